// The editing conveniences for code: an opening bracket or quote brings its closing partner, a
// closing character that is already there is stepped over, an opener typed over a selection
// wraps it, Backspace between an empty pair deletes both, and Enter after an opener opens an
// indented block. Each answers whether it handled the key; when not, the plain edit follows.
#pragma once

#include <string_view>

#include "app/document/document.h"

namespace quorvel {

// The most bytes a typed opener wraps.
inline constexpr std::uint64_t kWrapLimit = 1'048'576;

// Whether the language has pairs at all (JSON and the code, style and build languages).
bool language_has_pairs(Language language);

// One typed character (UTF-8).
bool type_with_auto_pairs(Document& doc, std::string_view text, Language language);
// Backspace with the caret between an empty pair.
bool backspace_pair(Document& doc, Language language);
// Enter right after ( [ { (or a colon in Python and YAML); `unit` is one level of indentation
// when the row's own does not start with a TAB.
bool enter_after_opener(Document& doc, Language language, std::string_view unit);

}  // namespace quorvel
