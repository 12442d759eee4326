/*
 * Turns the selection into coloured HTML or a fenced Markdown block, and the caret into a location
 * with its line number, for the clipboard. The builders in the first half work on strings alone,
 * so the caller passes in the language, the highlight state and the caption. The copy commands
 * below them take the active document, stop early with a status or an error when there is nothing
 * fit to copy, build the text and hand it over. Success is reported only after the clipboard has
 * taken the text.
 */
#include "app/find/textops/copy_as.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/ops/clipboard/clipboard_history.h"
#include "app/ops/clipboard/clipboard_owner.h"
#include "app/ops/code/code_paint.h"
#include "app/ops/code/highlight_index.h"
#include "app/ui/error.h"
#include "app/ui/theme.h"
#include "textutil.h"
#include "utf8.h"
#include "view/highlight/row_states.h"
#include "file/paths.h"
#include "remote/address.h"
#include "i18n.h"
#include "app/ui/ui_context.h"

namespace quorvel {

namespace {

// Counted in bytes and compared with ">", so a selection of exactly 4,194,304 bytes still passes.
// This limit is tested on the selection's offsets, before its text is read; the smaller HTML limit
// is tested on the text itself.
constexpr std::uint64_t kCopyAsLimit = 4'194'304;
constexpr std::uint64_t kCopyHtmlLimit = 2'097'152;

std::string hex_colour(Rgba c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

// A UTF-8 continuation byte has the form 10xxxxxx, so masking with 0xC0 leaves 0x80. In "é" (C3
// A9) offset 1 is refused and offset 2, the end, is accepted. The range test comes first, so the
// index is never past the line.
bool on_char_boundary(std::string_view line, std::uint64_t at) {
    return at == 0 || at >= line.size() || (static_cast<unsigned char>(line[at]) & 0xC0) != 0x80;
}

// The caption of a copy: the file's name (the remote file's when the tab shows one, else the
// path's, else the tab's title) and the first line, from 1.
std::string copy_caption(const Document& doc) {
    std::string name;
    // A remote address that does not parse leaves `remote` empty, and the name then comes from the
    // path or the tab as for a local file.
    if (const std::optional<RemoteAddress> remote =
            doc.remote_location ? parse_remote_address(*doc.remote_location) : std::nullopt) {
        name = remote_file_name(*remote);
    } else {
        name = doc.path() ? tab_name_of(*doc.path()) : doc.tab_name();
    }
    // The caption is one line of text, as the tab shows the name: a file name's line break would
    // split it, and bytes that are not UTF-8 are not text the clipboard can carry.
    return one_row_text(display_path(std::filesystem::path(name))) + ":" + std::to_string(doc.tree.line_of_offset(doc.selection_start()).line + 1);
}

}  // namespace

std::string_view fence_word(Language language) {
    using T = LanguageTag;
    switch (language.tag) {
    case T::Plain: return "";
    case T::Log: return "log";
    case T::Json: return "json";
    case T::Xml: return "xml";
    // The tag covers tables with other delimiters too: a tab gives "tsv", a semicolon or a comma
    // gives "csv".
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
    // Reached only by a value that is none of the cases above; with no default case, a compiler's
    // switch warning can point out a tag added later.
    return "";
}

std::string markdown_fenced_block(std::string_view text, Language language, std::string_view caption) {
    std::size_t longest = 0, run = 0;
    for (const char c : text) {
        // Any other character ends the run, so backticks spread over the text do not add up.
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // A run of three in the text gives a fence of four, which the text cannot close early; text
    // without backticks gives max(3, 1), the usual three.
    const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::string out;
    if (!caption.empty()) out += std::string(caption) + "\n";
    out += fence + std::string(fence_word(language)) + "\n";
    out += std::string(text) + "\n";
    out += fence + "\n";
    return out;
}

// One pass over the input, and what is written is not read again: "&lt;" in the text becomes
// "&amp;lt;" and shows as it was typed. Bytes of multi-byte characters pass through unchanged.
std::string escape_html_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string copy_as_html(std::string_view text, Language language, HighlightState state, bool dark,
                         std::string_view caption) {
    using T = LanguageTag;
    // These languages take the fixed colours below, chosen by `dark`; the others take their
    // background and text colour from the syntax palette.
    const bool data_language = language.tag == T::Plain || language.tag == T::Log || language.tag == T::Json ||
                               language.tag == T::Xml || language.tag == T::Csv || language.tag == T::Sql ||
                               language.tag == T::Ini;
    std::string background, foreground;
    if (data_language) {
        background = dark ? "#1e1e1e" : "#f6f8fa";
        foreground = dark ? "#d4d4d4" : "#24292f";
    } else {
        const SyntaxPalette palette = syntax_palette(dark);
        background = hex_colour(palette.background);
        foreground = hex_colour(palette.text);
        // The palette has the last word on darkness, so the span colours further down suit the
        // background it gave.
        dark = palette.dark;
    }
    const std::uint8_t bits = accessibility_bits();
    // This compares the declaration order of the tags, so the place a new tag gets in the enum
    // decides whether it has the code look. High contrast turns that look off.
    const bool code_look = language.tag >= T::C && (bits & kHighContrast) == 0;
    const CodeTheme theme = code_theme();

    std::string out = "<div>";
    if (!caption.empty()) {
        out += "<div style=\"font-family:sans-serif;font-size:90%;color:#888\">" + escape_html_text(caption) + "</div>";
    }
    out += "<pre style=\"font-family:Consolas,'Courier New',monospace;background:" + background + ";color:" + foreground +
           ";padding:8px;margin:0\">";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::size_t start = 0;
    bool first = true;
    // With "<=" an empty text still makes one pass and gives an empty block. For "a\r\nb" the
    // first pass ends at offset 2 and drops the "\r", the next starts at 3 and leaves at the
    // break.
    while (start <= text.size()) {
        const std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!first) out += '\n';
        first = false;
        SpanList spans;
        // Empty lines go through here too, since each line's resulting state is the next one's
        // start; a comment over several lines keeps its colour that way.
        state = highlight_line(language, state, line, true, &spans);
        std::uint64_t at = 0;
        for (const HighlightSpan& span : spans) {
            // Skips a span that is empty, overlaps the last one, runs past the line or cuts a
            // character. Its text is not lost, because `at` stays put: after 0-3, a span 2-5 is
            // skipped and the bytes from 3 on come out uncoloured.
            if (span.start < at || span.end > line.size() || span.end <= span.start ||
                !on_char_boundary(line, span.start) || !on_char_boundary(line, span.end))
                continue;
            out += escape_html_text(line.substr(at, span.start - at));
            out += "<span style=\"color:" + hex_colour(span_colour(span.kind, span.sub, code_look, theme, dark, bits)) +
                   "\">" + escape_html_text(line.substr(span.start, span.end - span.start)) + "</span>";
            at = span.end;
        }
        out += escape_html_text(line.substr(at));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    out += "</pre></div>";
    return out;
}

void copy_selection_as_html(App& app) {
    Document* doc = app.active_document();
    if (!doc) return;
    if (!doc->has_selection()) {
        app.set_status(std::string(translate("Select the text to copy.")));
        return;
    }
    if (doc->selection_end() - doc->selection_start() > kCopyAsLimit) {
        show_error(app, std::string(translate("The selection is too large to copy this way (over 4 MB).")));
        return;
    }
    const std::optional<std::string> text = doc->selection_text(kCopyAsLimit);
    if (!text) return;
    // A selection between the two limits gets this far and is refused here, with advice to select
    // less.
    if (text->size() > kCopyHtmlLimit) {
        show_error(app, std::string(translate("Copy as HTML works on up to 2 MB. Select a smaller part.")));
        return;
    }
    const Language language = app.settings.syntax ? doc->language() : Language{};
    const HighlightCheckpoints* checkpoints = highlight_checkpoints(app, *doc, language);
    // The state where the selection starts matters: a selection that begins inside a block comment
    // must be coloured as one. When it cannot be had, the language's initial state is used.
    const HighlightState state = highlight_state_at(doc->tree, language, doc->selection_start(), checkpoints)
                                     .value_or(HighlightState::initial_for(language));
    const std::string html = copy_as_html(*text, language, state, interface_dark(app), copy_caption(*doc));
    // The returned value is the reason for a refusal; an empty one means the clipboard took both
    // forms.
    if (const std::optional<std::string> refused = put_html_on_clipboard(html, *text)) {
        // The plain text is the last way left; when the clipboard takes not even that, say why.
        if (!copy_or_show_refusal(app, *text)) return;
        app.set_status(std::string(translate("HTML could not be put on the clipboard; copied as plain text")) + " (" +
                       *refused + ")");
        return;
    }
    // The history and the self-test see this copy like every other one.
    note_copied_text(*text);
    app.set_status(std::string(translate("Copied.")));
}

void copy_selection_as_markdown(App& app) {
    Document* doc = app.active_document();
    if (!doc) return;
    if (!doc->has_selection()) {
        app.set_status(std::string(translate("Select the text to copy.")));
        return;
    }
    if (doc->selection_end() - doc->selection_start() > kCopyAsLimit) {
        show_error(app, std::string(translate("The selection is too large to copy this way (over 4 MB).")));
        return;
    }
    const std::optional<std::string> text = doc->selection_text(kCopyAsLimit);
    if (!text) return;
    const Language language = app.settings.syntax ? doc->language() : Language{};
    // The size limit applies to the selection, not to the block, which is longer by its caption
    // and fences. On a refusal the message has been shown already, so the status is left alone.
    if (!copy_or_show_refusal(app, markdown_fenced_block(*text, language, copy_caption(*doc)))) return;
    app.set_status(std::string(translate("Copied.")));
}

void copy_file_location(App& app) {
    Document* doc = app.active_document();
    if (!doc) return;
    // A remote file is where it was read from, even when a temporary copy holds its text; other
    // temporary copies (unpacked, standard input) have no location worth pasting.
    std::string location;
    if (doc->remote_location) {
        // A password in the address is a secret: neither the clipboard nor the status bar gets it.
        location = address_without_password(*doc->remote_location);
    } else if (doc->path() && !doc->is_unpacked_copy) {
        location = display_path(*doc->path());
    } else {
        app.set_status(std::string(translate("Save the document first: it has no file.")));
        return;
    }
    // Lines count from 0 here and from 1 in the copied text, hence the + 1 below. `exact` only
    // chooses the status message; an estimated number is copied as well.
    const LineNumber line = doc->tree.line_of_offset(doc->caret());
    const std::string text = location + ":" + std::to_string(line.line + 1);
    if (!copy_or_show_refusal(app, text)) return;
    app.set_status(translate_format(line.exact ? "Copied {text}"
                                               : "Copied {text} (the line number is an estimate until indexing ends)",
                                    {{"text", text}}));
}

}  // namespace quorvel
