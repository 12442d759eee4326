// Which of the two "Show whitespace" settings a document follows: code files keep their own
// (`show_ws_code`), every other document shares `show_ws`. The `ShowWhitespace` command flips the
// one of the active document, and the text view reads the one of the document it draws.
#pragma once

#include <cstddef>

namespace quorvel {

struct App;
class Document;

// 1 when syntax highlighting is on and `doc` is in a code language (C to Makefile), else 0.
std::size_t whitespace_setting_index(const App& app, const Document* doc);
// The same for the active document.
std::size_t whitespace_setting_index(const App& app);
// Whether the view of `doc` shows spaces, tabs and line ends.
bool shows_whitespace(const App& app, const Document& doc);

}  // namespace quorvel
