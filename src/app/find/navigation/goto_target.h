// Reading what the person typed into the go-to window: a line or a byte offset, absolute, from
// the caret, from the end, or a share of the file.
#pragma once

#include <optional>
#include <string_view>

#include "app/document/document.h"

namespace quorvel {

// "1,000", "0x1F00", "+100", "-0x10" (offsets only), "$", "$-100", "50%". Spaces, commas and
// underscores between digits are ignored; any other character makes the text unreadable (none).
// `offsets` reads the byte-offset forms instead of the line forms.
std::optional<GoToTarget> parse_goto_target(std::string_view text, bool offsets);

}  // namespace quorvel
