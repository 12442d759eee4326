// Release notes drawn in a window: each version's "What's new in {v}", then its headings,
// paragraphs, items and code, the words flowing to the window's width; links open in the web
// browser when clicked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "update/notes_markdown.h"

namespace quorvel {

// Draws `entries` into the current window; answers the address of a link clicked this frame.
std::optional<std::string> release_notes_view(const std::vector<NotesEntry>& entries);

// Opens an http or https address in the user's web browser (anything else is refused).
void open_web_address(const std::string& url);

}  // namespace quorvel
