/*
 * Builds clipboard text from the active document. One command wraps the selection in a Markdown
 * block whose caption gives its name and first line; the other writes the caret's path and line.
 * Both leave the clipboard alone when they refuse, and tell the user why through the App's status
 * or error text.
 */
#include "app/textops/copy_as.h"

#include <algorithm>

#include "app/app.h"
#include "app/frame/message_route.h"
#include "file/paths.h"
#include "i18n.h"

namespace quorvel {

namespace {

// 4 × 1024 × 1024 bytes; a selection of exactly this size is still copied, since only a larger one
// is refused.
constexpr std::uint64_t kCopyAsLimit = 4'194'304;

}  // namespace

std::string_view fence_word(Language language) {
    using T = LanguageTag;
    switch (language.tag) {
    case T::Plain: return "";
    case T::Log: return "log";
    case T::Json: return "json";
    case T::Xml: return "xml";
    // The one language whose word depends on more than its tag: tab-separated tables get their
    // own.
    case T::Csv: return language.delimiter == '\t' ? "tsv" : "csv";
    case T::Sql: return "sql";
    case T::Ini: return "ini";
    case T::C: return "cpp";
    case T::CSharp: return "csharp";
    case T::Java: return "java";
    case T::JavaScript: return "javascript";
    case T::TypeScript: return "typescript";
    case T::Go: return "go";
    case T::Rust: return "rust";
    case T::Php: return "php";
    case T::Python: return "python";
    case T::Shell: return "bash";
    case T::Kotlin: return "kotlin";
    case T::Swift: return "swift";
    case T::Dart: return "dart";
    case T::Ruby: return "ruby";
    case T::Lua: return "lua";
    case T::PowerShell: return "powershell";
    case T::Css: return "css";
    case T::Markdown: return "markdown";
    case T::Yaml: return "yaml";
    case T::Dockerfile: return "dockerfile";
    case T::Makefile: return "makefile";
    }
    return "";
}

std::string markdown_fenced_block(std::string_view text, Language language, std::string_view caption) {
    std::size_t longest = 0, run = 0;
    for (const char c : text) {
        // Any other character ends the run, so only backticks in a row count. A text holding ```
        // gives longest = 3 and a fence of four, which the text cannot close early; a text without
        // backticks gives max(3, 1) = 3.
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::string out;
    if (!caption.empty()) out += std::string(caption) + "\n";
    out += fence + std::string(fence_word(language)) + "\n";
    // The line break is put back after the trailing ones were cut, so the closing fence always
    // starts its own line; a text of line breaks alone leaves one empty line.
    out += std::string(text) + "\n";
    out += fence + "\n";
    return out;
}

void copy_selection_as_markdown(App& app) {
    Document* doc = app.active_document();
    if (!doc) return;
    if (!doc->has_selection()) {
        app.set_status(std::string(translate("Select the text to copy.")));
        return;
    }
    // Compared by offsets before any text is fetched, so a huge selection is never read into
    // memory.
    if (doc->selection_end() - doc->selection_start() > kCopyAsLimit) {
        app.error_text = std::string(translate("The selection is too large to copy this way (over 4 MB)."));
        return;
    }
    const std::optional<std::string> text = doc->selection_text(kCopyAsLimit);
    if (!text) return;
    // With syntax highlighting switched off, the document's language is not asked for and a
    // default Language picks the fence word.
    const Language language = app.settings.syntax ? doc->language() : Language{};
    const std::string name = doc->path() ? tab_name_of(*doc->path()) : doc->tab_name();
    // Lines are counted from zero inside the tree and from one in the caption: index 41 is written
    // as 42.
    const std::uint64_t line = doc->tree.line_of_offset(doc->selection_start()).line + 1;
    set_clipboard_through_ui(markdown_fenced_block(*text, language, name + ":" + std::to_string(line)));
    app.set_status(std::string(translate("Copied.")));
}

void copy_file_location(App& app) {
    Document* doc = app.active_document();
    if (!doc) return;
    // An unpacked copy does have a path, but it is refused like a document without a file.
    if (!doc->path() || doc->is_unpacked_copy) {
        app.set_status(std::string(translate("Save the document first: it has no file.")));
        return;
    }
    const LineNumber line = doc->tree.line_of_offset(doc->caret());
    const std::string text = display_path(*doc->path()) + ":" + std::to_string(line.line + 1);
    set_clipboard_through_ui(text);
    // The location is copied in either case; only the status text tells that the line number may
    // still change.
    app.set_status(translate_format(line.exact ? "Copied {text}"
                                               : "Copied {text} (the line number is an estimate until indexing ends)",
                                    {{"text", text}}));
}

}  // namespace quorvel
