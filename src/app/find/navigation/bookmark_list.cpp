/*
 * Turns a bookmark's offset, clamped to the text length, into a line label counted from one, and
 * passes jumps on to the document.
 */
#include "app/find/navigation/bookmark_list.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/document/document.h"
#include "i18n.h"

namespace quorvel {

std::string bookmark_row_label(const Document& doc, std::uint64_t offset) {
    const LineNumber at = doc.tree.line_of_offset(std::min(offset, doc.tree.len()));
    const std::string n = fmt::format("{}{}", at.exact ? "" : "~", at.line + 1);
    return translate_format("Line {n}", {{"n", n}});
}

void go_to_bookmark(Document& doc, std::uint64_t offset) { doc.jump_to_offset(offset); }

}  // namespace quorvel
