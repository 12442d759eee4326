// The rows of the Home tab's bookmark list: one per bookmark of the active document, "Line n"
// ("Line ~n" while the line index has not counted that far); a click moves the caret there.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

class Document;

// The row's label for the bookmark at `offset`.
std::string bookmark_row_label(const Document& doc, std::uint64_t offset);

// Moves the caret (no selection) to a bookmark: kept within the text, on a character start,
// scrolled into view and centred, counted as a jump.
void go_to_bookmark(Document& doc, std::uint64_t offset);

}  // namespace quorvel
