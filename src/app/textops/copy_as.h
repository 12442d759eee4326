// Taking text out of the editor: the selection as a fenced Markdown code block captioned with
// the file name and line, and the caret's location as "path:line".
#pragma once

#include <string>
#include <string_view>

#include "view/highlight/language.h"

namespace quorvel {

struct App;

// The word after the opening fence for a language (empty for plain text).
std::string_view fence_word(Language language);
// The caption line (when not empty), the fence with the language's word, the text without its
// trailing line breaks, the fence; the fence is one backtick longer than the text's longest run,
// and at least three.
std::string markdown_fenced_block(std::string_view text, Language language, std::string_view caption);

// CopyMarkdown: the selection as a Markdown block on the clipboard.
void copy_selection_as_markdown(App& app);
// CopyFileLine: "path:line" of the caret on the clipboard.
void copy_file_location(App& app);

}  // namespace quorvel
