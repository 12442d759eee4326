// Taking text out of the editor: the selection as a fenced Markdown code block captioned with
// the file name and line, and the caret's location as "path:line".
#pragma once

#include <string>
#include <string_view>

#include "view/highlight/language.h"
#include "view/highlight/span.h"

namespace quorvel {

struct App;

// The word after the opening fence for a language (empty for plain text).
std::string_view fence_word(Language language);
// The caption line (when not empty), the fence with the language's word, the text without its
// trailing line breaks, the fence; the fence is one backtick longer than the text's longest run,
// and at least three.
std::string markdown_fenced_block(std::string_view text, Language language, std::string_view caption);

// "&", "<", ">" and the double quote as entities (the ampersand first, so it is escaped once).
std::string escape_html_text(std::string_view text);
// The text as coloured HTML: a caption line (when not empty) above a preformatted block in the
// language's colours, each line highlighted from `state` on; `dark` picks the dark colours of
// the plain, log and data languages.
std::string copy_as_html(std::string_view text, Language language, HighlightState state, bool dark,
                         std::string_view caption);

// CopyHtml: the selection as HTML and as plain text on the clipboard.
void copy_selection_as_html(App& app);
// CopyMarkdown: the selection as a Markdown block on the clipboard.
void copy_selection_as_markdown(App& app);
// CopyFileLine: "path:line" of the caret on the clipboard.
void copy_file_location(App& app);

}  // namespace quorvel
