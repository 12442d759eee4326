// The bookmark list of the Home tab's bookmarks menu: one row per bookmark of the active
// document, "Line n" ("Line ~n" while the line index has not counted that far), the bookmark at
// the caret selected; a click moves the caret there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

class Document;

// The row's label for the bookmark at `offset`.
std::string bookmark_row_label(const Document& doc, std::uint64_t offset);

// Moves the caret (no selection) to a bookmark: kept within the text, on a character start,
// scrolled into view and centred, counted as a jump.
void go_to_bookmark(Document& doc, std::uint64_t offset);

// Draws the rows into the current menu inside a scroll area at most 320 points high (only the
// rows in view are built); the bookmark clicked, if any. The caller moves the caret with
// go_to_bookmark and closes the menu.
std::optional<std::uint64_t> bookmark_list(const Document& doc);

}  // namespace quorvel
