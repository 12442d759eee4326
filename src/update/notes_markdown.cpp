/*
 * Reads release notes in two passes. read_blocks goes through the text line by line and collects
 * raw blocks, joining wrapped lines, and parse_notes_markdown then hands their texts to
 * parse_inline_markdown, except for code, which is kept as it stands. Styling has to wait for the
 * second pass because a bold run or a link may begin on one line and end on the next. Input that
 * fits no rule falls through to plain text, so there is no error path.
 */
#include "update/notes_markdown.h"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

// Compares plain characters and not the locale's idea of a space, so bytes of UTF-8 sequences are
// never taken for blanks.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The result is a view into the same characters, so it lives no longer than the text it came from.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool all_digits(std::string_view s) {
    // The empty case needs its own test, since all_of is true for an empty range.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The characters a backslash can escape: "\*" becomes "*", while a backslash before a letter stays
// in the text.
bool is_ascii_punctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// A block whose text is still plain: styling runs once the whole text is known.
struct RawBlock {
    enum class Kind : std::uint8_t { Heading, Item, Paragraph, Code } kind;
    std::string text;
    // Set for bullet and numbered items; other blocks keep 0.
    std::size_t indent = 0;
};

// "| a | b |" without the outer bars, split at every bar, the cells keeping their spaces.
std::vector<std::string_view> table_cells(std::string_view line) {
    while (!line.empty() && line.front() == '|') line.remove_prefix(1);
    while (!line.empty() && line.back() == '|') line.remove_suffix(1);
    std::vector<std::string_view> cells;
    for (;;) {
        const std::size_t bar = line.find('|');
        // For the last cell `bar` is npos and substr takes the rest. A line of bars alone gives
        // one empty cell, so the result is never empty.
        cells.push_back(line.substr(0, bar));
        if (bar == std::string_view::npos) break;
        line.remove_prefix(bar + 1);
    }
    return cells;
}

// Recognises the line under a table's header, such as "|---|:-:|". An empty cell rules it out.
bool is_separator_row(const std::vector<std::string_view>& cells) {
    return std::all_of(cells.begin(), cells.end(), [](std::string_view c) {
        return !c.empty() && std::all_of(c.begin(), c.end(), [](char ch) { return ch == '-' || ch == ':' || ch == ' '; });
    });
}

// Three pieces of state pass from line to line: `code` is set while inside a fence, `continuable`
// says that the last line may be carried on by plain text, and `table_row` that it was a table
// row.
std::vector<RawBlock> read_blocks(std::string_view text) {
    std::vector<RawBlock> blocks;
    std::optional<std::string> code;
    bool continuable = false, table_row = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Notes with Windows line ends would otherwise carry a carriage return into code blocks.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Comes before the other rules, so that "# x" or "- x" inside a fence stays code with its
        // indentation.
        if (code) {
            if (trim(line).starts_with("```")) {
                blocks.push_back({RawBlock::Kind::Code, std::move(*code)});
                // Moving the text out leaves the optional set; without the reset the reader would
                // stay in code mode.
                code.reset();
            } else {
                *code += std::string(line) + "\n";
            }
            continue;
        }
        // Both flags fall with each line outside a fence and are raised again only by the branches
        // that want them, so a blank line, a rule or a heading ends a paragraph without further
        // code.
        const bool was_continuable = std::exchange(continuable, false);
        const bool was_table_row = std::exchange(table_row, false);
        const std::string_view trimmed = trim(line);
        if (trimmed.empty()) continue;
        if (trimmed == "---" || trimmed == "***" || trimmed == "___") continue;
        // Whatever follows the opening marks, such as a language name, is dropped.
        if (trimmed.starts_with("```")) {
            code = std::string();
            continue;
        }
        const std::size_t hashes = trimmed.find_first_not_of('#');
        // The upper limit also rules out npos, which a line of nothing but "#" gives, so the index
        // is in range. "## Fixes ##" becomes "Fixes"; "#12" has no space after the mark and is
        // read as a paragraph.
        if (hashes >= 1 && hashes <= 6 && hashes != std::string_view::npos && trimmed[hashes] == ' ') {
            std::string_view heading = trim(trimmed.substr(hashes + 1));
            while (heading.ends_with('#')) heading.remove_suffix(1);
            blocks.push_back({RawBlock::Kind::Heading, std::string(trim(heading))});
            continue;
        }
        // This is the position of the first character that is not a space or tab; one exists
        // because `trimmed` is not empty. A tab counts as one character, and halves are rounded
        // down: 4 spaces give step 2, 3 give step 1.
        const std::size_t leading = line.size() - std::string_view(line).substr(line.find_first_not_of(" \t")).size();
        const std::size_t indent = leading / 2;
        if (trimmed.starts_with("- ") || trimmed.starts_with("* ") || trimmed.starts_with("+ ")) {
            blocks.push_back({RawBlock::Kind::Item, std::string(trim(trimmed.substr(2))), indent});
            continuable = true;
            continue;
        }
        // One to three digits are accepted: "12. Text" has its dot at 2, while "2024. Text" has it
        // at 4 and is a paragraph. Unlike a bullet, the number stays in the text, where
        // is_numbered_item looks for it.
        if (const std::size_t dot = trimmed.find(". "); dot != std::string_view::npos && dot >= 1 && dot <= 3 &&
                                                         all_digits(trimmed.substr(0, dot))) {
            blocks.push_back({RawBlock::Kind::Item, std::string(trimmed), indent});
            continuable = true;
            continue;
        }
        if (trimmed.starts_with('|')) {
            const std::vector<std::string_view> cells = table_cells(trimmed);
            if (is_separator_row(cells)) {
                // The row just above a separator is the table's header, which is taken back out,
                // so that only the data rows become items.
                if (was_table_row && !blocks.empty()) blocks.pop_back();
                continue;
            }
            std::string joined;
            for (std::size_t i = 0; i < cells.size(); ++i) joined += (i ? " \xC2\xB7 " : "") + std::string(cells[i]);
            blocks.push_back({RawBlock::Kind::Item, std::move(joined), 0});
            // `continuable` stays false, so text right after a table starts its own paragraph
            // instead of running into the last row.
            table_row = true;
            continue;
        }
        std::string_view paragraph = trimmed;
        while (paragraph.starts_with('>')) paragraph.remove_prefix(1);
        paragraph = trim(paragraph);
        // Joins wrapped lines with one space: "- first" followed by "  more" becomes one item,
        // "first more".
        if (was_continuable && !blocks.empty() &&
            (blocks.back().kind == RawBlock::Kind::Item || blocks.back().kind == RawBlock::Kind::Paragraph)) {
            blocks.back().text += " " + std::string(paragraph);
        } else {
            blocks.push_back({RawBlock::Kind::Paragraph, std::string(paragraph)});
        }
        continuable = true;
    }
    // A fence that is never closed keeps its lines as a code block instead of losing them.
    if (code) blocks.push_back({RawBlock::Kind::Code, std::move(*code)});
    return blocks;
}

// A link's label is one plain string with no spans inside, so bold and code marks are taken out:
// "**Fix** `x`" becomes "Fix x". A single "*" stays.
std::string without_markers(std::string_view label) {
    std::string out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label.substr(i).starts_with("**")) {
            ++i;
            continue;
        }
        if (label[i] != '`') out += label[i];
    }
    return out;
}

// The length of a bare web address at the start of `text`, without trailing sentence marks.
std::size_t bare_address_length(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && !is_blank(text[n]) && text[n] != ')' && text[n] != '<' && text[n] != '>') ++n;
    while (n > 0 && std::string_view(",.!:;?").find(text[n - 1]) != std::string_view::npos) --n;
    return n;
}

}  // namespace

std::optional<MarkdownLink> parse_markdown_link(std::string_view text) {
    if (!text.starts_with('[')) return std::nullopt;
    const std::size_t close = text.find(']');
    // The length is tested before the character after "]" is read, as the bracket may be the last
    // one.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != '(') return std::nullopt;
    const std::size_t paren = text.find(')', close + 2);
    if (paren == std::string_view::npos) return std::nullopt;
    std::string_view inside = trim(text.substr(close + 2, paren - close - 2));
    if (inside.empty()) return std::nullopt;
    // A title after the address is cut off at the first blank. For "[a](b c)" the brackets lie at
    // 2 and 7, giving label "a", address "b" and length 8.
    const std::size_t space = std::find_if(inside.begin(), inside.end(), is_blank) - inside.begin();
    return MarkdownLink{std::string(text.substr(1, close - 1)), std::string(inside.substr(0, space)), paren + 1};
}

// Plain characters gather in `run`, and a marker closes it into a span: "a **b** c" gives Text "a
// ", Bold "b" and Text " c". A "**" without a partner leaves the rest bold.
std::vector<NoteSpan> parse_inline_markdown(std::string_view text) {
    std::vector<NoteSpan> spans;
    std::string run;
    bool bold = false;
    auto close_run = [&] {
        if (run.empty()) return;
        if (bold) spans.emplace_back(note::Bold{std::move(run)});
        else spans.emplace_back(note::Text{std::move(run)});
        run.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        // Tested first, so that an escaped mark is taken as text before the rules below can see
        // it.
        if (rest[0] == '\\' && rest.size() > 1 && is_ascii_punctuation(rest[1])) {
            run += rest[1];
            i += 2;
            continue;
        }
        if (rest.starts_with("**")) {
            // The run has to be closed before `bold` changes, because its style is taken from the
            // flag at that moment.
            close_run();
            bold = !bold;
            i += 2;
            continue;
        }
        if (rest[0] == '`') {
            // Without a closing mark the backtick falls through to the end of the loop and is
            // shown as text.
            if (const std::size_t end = rest.find('`', 1); end != std::string_view::npos) {
                close_run();
                spans.emplace_back(note::Code{std::string(rest.substr(1, end - 1))});
                i += end + 1;
                continue;
            }
        }
        if (rest[0] == '!') {
            // The run stays open, so the text before and after an image forms one span.
            if (const auto link = parse_markdown_link(rest.substr(1))) {
                i += 1 + link->length;  // an image: nothing is shown
                continue;
            }
        }
        if (const auto link = parse_markdown_link(rest)) {
            close_run();
            spans.emplace_back(note::Link{without_markers(link->label), link->url});
            i += link->length;
            continue;
        }
        if (rest[0] == '<' && (rest.substr(1).starts_with("https://") || rest.substr(1).starts_with("http://"))) {
            if (const std::size_t end = rest.find('>'); end != std::string_view::npos) {
                close_run();
                const std::string address(rest.substr(1, end - 1));
                spans.emplace_back(note::Link{address, address});
                i += end + 1;
                continue;
            }
        }
        if (rest.starts_with("https://") || rest.starts_with("http://")) {
            // The scheme in front ends in a slash, which is not cut off as a sentence mark, so `n`
            // is never 0 and the loop moves on.
            const std::size_t n = bare_address_length(rest);
            close_run();
            const std::string address(rest.substr(0, n));
            spans.emplace_back(note::Link{address, address});
            i += n;
            continue;
        }
        run += rest[0];
        ++i;
    }
    close_run();
    return spans;
}

std::vector<NoteBlock> parse_notes_markdown(std::string_view text) {
    std::vector<NoteBlock> out;
    for (RawBlock& b : read_blocks(text)) {
        switch (b.kind) {
        case RawBlock::Kind::Heading: out.emplace_back(note::Heading{parse_inline_markdown(b.text)}); break;
        case RawBlock::Kind::Item: out.emplace_back(note::Item{parse_inline_markdown(b.text), b.indent}); break;
        case RawBlock::Kind::Paragraph:
            // A paragraph that held only an image has no spans left and is dropped; headings and
            // items are kept even when empty.
            if (auto spans = parse_inline_markdown(b.text); !spans.empty()) out.emplace_back(note::Paragraph{std::move(spans)});
            break;
        case RawBlock::Kind::Code: out.emplace_back(note::CodeBlock{std::move(b.text)}); break;
        }
    }
    return out;
}

bool is_numbered_item(const note::Item& item) {
    if (item.spans.empty()) return false;
    const auto* text = std::get_if<note::Text>(&item.spans.front());
    if (!text) return false;
    const std::size_t dot = text->text.find(". ");
    // A dot at position 0 leaves no digits in front, and all_digits refuses the empty text.
    return dot != std::string::npos && all_digits(std::string_view(text->text).substr(0, dot));
}

}  // namespace quorvel
