// The time between the caret line's timestamp and that of the nearest timestamped line above it,
// which the status bar shows for a log. It looks at most 64 KiB above the caret line and never
// uses a line the window cuts, so it stays cheap wherever the caret moves.
#pragma once

#include <cstdint>
#include <optional>

#include "text/tree.h"

namespace quorvel {

struct App;

// The caret line's time minus the previous timestamped line's time, in ms; none when either has
// no time, when only one of them has a date, or when no such line is within 64 KiB. Both with a
// known zone: the difference is taken in UTC.
std::optional<std::int64_t> caret_time_gap(const PieceTree& text, std::uint64_t line_start);

// For the active tab when it is a loaded log shown as text; computed again only when the
// document, its version or the caret's line changes.
std::optional<std::int64_t> caret_time_delta(const App& app);

}  // namespace quorvel
