// The per-line highlighters of stylesheets, Markdown, YAML, Dockerfiles and Makefiles. The
// shell parts of the last two go to the code highlighter as Shell, from a fresh state, so that
// nothing of a shell line carries to the next.
#include <algorithm>
#include <string>

#include "view/highlight/line_state.h"
#include "view/highlight/span.h"

namespace quorvel {

namespace {

using M = HighlightMode;

// Reads 0 past the end, which lets the scanners look one byte ahead without a bounds check of
// their own.
unsigned char at_byte(std::string_view t, std::size_t i) { return i < t.size() ? static_cast<unsigned char>(t[i]) : 0; }
bool dash_word_byte(unsigned char c) { return is_word_byte(c) || c == '-'; }
// Returns `i` itself when no such byte stands there, so a caller that must move on has to check
// for that.
std::size_t dash_word_end(std::string_view t, std::size_t i) {
    while (i < t.size() && dash_word_byte(t[i])) ++i;
    return i;
}
// `at` is the opening quote and the result lies just after the closing one, or at the end of the
// text when the string is not closed; strings do not run on to the next line.
std::size_t quoted_end(std::string_view t, std::size_t at, char quote, bool escapes) {
    std::size_t i = at + 1;
    while (i < t.size()) {
        if (escapes && t[i] == '\\') {
            // Skips the escaped byte too, so \" does not close the string. A backslash in last
            // place moves `i` one past the end, which is why the function returns t.size() and not
            // `i`.
            i += 2;
            continue;
        }
        if (t[i] == quote) return i + 1;
        ++i;
    }
    return t.size();
}
bool is_hex(unsigned char c) { return is_digit_byte(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

void highlight_as_shell(std::string_view t, std::size_t from, SpanList* spans) {
    // Without a span list there is nothing to do, because the shell state is local and is thrown
    // away.
    if (!spans || from >= t.size()) return;
    HighlightState shell;
    SpanList inner;
    highlight_code_line(Language::of(LanguageTag::Shell), shell, t.substr(from), &inner);
    for (HighlightSpan s : inner) {
        // The inner spans count from the start of the substring. With `from` at 4, a span of 0 to
        // 3 becomes 4 to 7 in the line.
        s.start += from;
        s.end += from;
        spans->push_back(s);
    }
}

// Two things pass to the next line: `mode` for an open comment and `aux` for the number of open
// braces. `in_value` (after a property's colon) and `parens` start afresh with the line. The order
// of the branches matters, since several test the same first byte.
void css(HighlightState& s, std::string_view t, SpanList* spans) {
    std::size_t i = 0;
    bool in_value = false;
    int parens = 0;
    // Clips the end to the text, so callers may pass an end computed beyond it.
    auto span = [&](std::size_t a, std::size_t b, SpanKind k) { push_span(spans, a, std::min(b, t.size()), k); };
    if (s.mode == M::BlockComment) {
        const std::size_t close = t.find("*/");
        if (close == std::string_view::npos) {
            span(0, t.size(), SpanKind::Comment);
            return;
        }
        span(0, close + 2, SpanKind::Comment);
        s.mode = M::Normal;
        i = close + 2;
    }
    while (i < t.size()) {
        const unsigned char c = t[i];
        const unsigned char n = at_byte(t, i + 1);
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (t.substr(i).starts_with("!important")) {
            span(i, i + 10, SpanKind::Keyword);
            i += 10;
        } else if (c == '"' || c == '\'') {
            const std::size_t e = quoted_end(t, i, char(c), true);
            span(i, e, SpanKind::String);
            i = e;
        } else if (c == '#' && dash_word_byte(n)) {
            const std::size_t e = dash_word_end(t, i + 1);
            const std::size_t len = e - i - 1;
            // A colour has 3, 4, 6 or 8 hex digits. "#fff" in a value is a Number, while the same
            // text in a selector is an id and becomes an Attribute, as does "#header" because of
            // its "h".
            bool hex = len == 3 || len == 4 || len == 6 || len == 8;
            for (std::size_t k = i + 1; hex && k < e; ++k) hex = is_hex(t[k]);
            span(i, e, in_value && hex ? SpanKind::Number : SpanKind::Attribute);
            i = e;
        } else if (c == '$' && is_word_byte(n)) {
            const std::size_t e = dash_word_end(t, i + 1);
            span(i, e, SpanKind::Variable);
            i = e;
        } else if (c == '&') {
            span(i, i + 1, SpanKind::Keyword);
            ++i;
        } else if (c == '(') {
            ++parens;
            ++i;
        } else if (c == ')') {
            const int before = parens;
            parens = std::max(parens - 1, 0);
            // Inside a block the value goes on after ")". At top level, closing the outermost
            // parenthesis ends it: in "@media (min-width: 600px) and" the colon starts a value,
            // and "and" must not be read as part of it.
            in_value = in_value && (s.aux > 0 || before > 1);
            ++i;
        } else if ((c == '-' && is_digit_byte(n)) || is_digit_byte(c) || (c == '.' && is_digit_byte(n))) {
            std::size_t e = i + 1;
            while (e < t.size() && (is_alpha_byte(t[e]) || is_digit_byte(t[e]) || t[e] == '.' || t[e] == '%')) ++e;
            span(i, e, SpanKind::Number);
            i = e;
        } else if (c == '.' && dash_word_byte(n) && !in_value) {
            const std::size_t e = dash_word_end(t, i + 1);
            span(i, e, SpanKind::Attribute);
            in_value = false;
            i = e;
        } else if (c == '/' && n == '/' &&
                   (i == 0 || std::string_view("\t ;{}").find(t[i - 1]) != std::string_view::npos)) {
            span(i, t.size(), SpanKind::Comment);
            return;
        } else if (c == '/' && n == '*') {
            const std::size_t close = t.find("*/", i + 2);
            if (close == std::string_view::npos) {
                span(i, t.size(), SpanKind::Comment);
                s.mode = M::BlockComment;
                s.depth = 1;
                return;
            }
            span(i, close + 2, SpanKind::Comment);
            i = close + 2;
        } else if (c == ':') {
            // Outside a value, a colon directly before a word or a second colon starts a
            // pseudo-class or pseudo-element, as in "a:hover" or "p::before". Other colons begin a
            // value.
            if (!in_value && (n == ':' || is_word_byte(n))) {
                std::size_t e = i + 1;
                if (at_byte(t, e) == ':') ++e;
                e = dash_word_end(t, e);
                span(i, e, SpanKind::Meta);
                in_value = false;
                i = e;
            } else {
                in_value = true;
                ++i;
            }
        } else if (c == ';') {
            in_value = false;
            ++i;
        } else if (c == '@' && is_word_byte(n)) {
            const std::size_t e = dash_word_end(t, i + 1);
            std::size_t k = e;
            while (k < t.size() && is_blank_byte(t[k])) ++k;
            // A colon after the name, with blanks allowed between, makes it a Less variable
            // ("@width: 10px"); otherwise it is an at-rule such as "@media".
            span(i, e, at_byte(t, k) == ':' ? SpanKind::Variable : SpanKind::Keyword);
            i = e;
        } else if (c == '{') {
            // Stops at 255 instead of wrapping to 0, which would make a deeply nested block look
            // like top level.
            if (s.aux < 255) ++s.aux;
            in_value = false;
            ++i;
        } else if (c == '}') {
            // A stray "}" leaves the depth at 0.
            if (s.aux > 0) --s.aux;
            in_value = false;
            ++i;
        } else if (is_alpha_byte(c) || c == '_' || c >= 0x80 || (c == '-' && !is_digit_byte(n))) {
            // Takes at least one byte, so the loop moves on even when the first one is not a dash
            // word byte.
            const std::size_t e = std::max(dash_word_end(t, i), i + 1);
            const std::string_view w = t.substr(i, e - i);
            // The argument of url( is taken whole as a string, because an unquoted address can
            // hold ":", ";" and "//", which the other branches would act on. Without a ")" it runs
            // to the end of the line.
            if (at_byte(t, e) == '(' && ascii_lower(w) == "url") {
                span(i, e, SpanKind::Function);
                const std::size_t close = t.find(')', e + 1);
                const std::size_t inner_end = close == std::string_view::npos ? t.size() : close;
                span(e + 1, inner_end, SpanKind::String);
                i = close == std::string_view::npos ? t.size() : close + 1;
                continue;
            }
            if (at_byte(t, e) == '(') {
                span(i, e, SpanKind::Function);
            } else if (!in_value) {
                std::size_t k = e;
                while (k < t.size() && is_blank_byte(t[k])) ++k;
                // At top level and outside parentheses a word is part of a selector. Elsewhere it
                // also needs a colon behind it, after optional blanks, to be considered as a
                // property.
                if ((s.aux == 0 && parens == 0) || at_byte(t, k) != ':') {
                    span(i, e, SpanKind::Tag);
                } else {
                    // Tells a nested selector from a property. In "a:hover {" no blank follows the
                    // colon and a "{" comes later, so "a" is a Tag; in "color: red;" a blank
                    // follows, so "color" is a Key. The length test is needed because at_byte
                    // gives 0 past the end, which would pass as not blank.
                    const bool selector = !is_blank_byte(at_byte(t, k + 1)) && k + 1 < t.size() &&
                                          t.find('{', k + 1) != std::string_view::npos;
                    span(i, e, selector ? SpanKind::Tag : SpanKind::Key);
                }
                in_value = false;
            }
            i = e;
        } else {
            ++i;
        }
    }
}

// Checks for an open comment or fence first, then for what a whole line can be, and last scans for
// inline marks. An open comment or fence passes to the next line; emphasis, links and inline code
// end with theirs.
void markdown(HighlightState& s, std::string_view t, SpanList* spans) {
    auto span = [&](std::size_t a, std::size_t b, SpanKind k) { push_span(spans, a, std::min(b, t.size()), k); };
    std::size_t ind = 0;
    while (ind < t.size() && is_blank_byte(t[ind])) ++ind;
    std::size_t i = 0;
    if (s.mode == M::BlockComment) {
        const std::size_t close = t.find("-->");
        if (close == std::string_view::npos) {
            span(0, t.size(), SpanKind::Comment);
            return;
        }
        span(0, close + 3, SpanKind::Comment);
        s.mode = M::Normal;
        // Text behind the "-->" goes straight to the inline scan, so a "#" or a fence there does
        // not start a block.
        i = close + 3;
    } else {
        const std::string_view rest = t.substr(ind);
        if (s.mode == M::Delimited) {
            // The closing line has to begin with the stored run, after any indentation; a longer
            // run closes the fence too. Until then nothing inside is read as Markdown.
            if (s.delimiter_len > 0 && rest.starts_with(s.delimiter_text())) {
                span(ind, t.size(), SpanKind::Comment);
                s.mode = M::Normal;
            } else {
                span(0, t.size(), SpanKind::String);
            }
            return;
        }
        if (rest.size() > 2 && (rest.starts_with("```") || rest.starts_with("~~~"))) {
            // Counts the opening run up to kDelimiterCapacity. markup_line_state repeats this
            // step, and the two have to store the same delimiter.
            std::size_t n = 0;
            while (n < rest.size() && n < kDelimiterCapacity && rest[n] == rest[0]) ++n;
            s.set_delimiter(rest.substr(0, n));
            s.mode = M::Delimited;
            span(ind, t.size(), SpanKind::Comment);
            return;
        }
        std::size_t hashes = 0;
        while (hashes < rest.size() && rest[hashes] == '#') ++hashes;
        // Seven or more hashes, or a hash followed directly by text as in "#tag", do not make a
        // heading.
        if (hashes >= 1 && hashes <= 6 && (hashes == rest.size() || is_blank_byte(rest[hashes]))) {
            span(ind, t.size(), SpanKind::Variable);
            return;
        }
        // Three or more marks with nothing but spaces between them form a rule or a heading's
        // underline. This stands before the list test, since "- - -" would otherwise be a bullet,
        // and before the inline scan, which would take "***" for emphasis.
        if (rest.size() > 2) {
            std::size_t marks = 0;
            bool only = true;
            for (const char c : rest) {
                if (c == ' ') continue;
                if (c == '*' || c == '-' || c == '=' || c == '_') ++marks;
                else only = false;
            }
            if (only && marks >= 3) {
                span(ind, t.size(), SpanKind::Variable);
                return;
            }
        }
        if (!rest.empty() && rest[0] == '>') {
            span(ind, t.size(), SpanKind::Comment);
            return;
        }
        if (!rest.empty() && (rest[0] == '-' || rest[0] == '*' || rest[0] == '+') && rest.size() > 1 &&
            is_blank_byte(rest[1])) {
            span(ind, ind + 1, SpanKind::Variable);
            // Only the marker is coloured here; the item's text goes through the inline scan.
            i = ind + 1;
        } else {
            std::size_t d = 0;
            while (d < rest.size() && is_digit_byte(rest[d])) ++d;
            // Needs a blank after the "." or ")", so "3.14" is not a list item. For "12. x" `d` is
            // 2 and the span covers the three bytes "12.".
            if (d > 0 && d + 1 < rest.size() && (rest[d] == '.' || rest[d] == ')') && is_blank_byte(rest[d + 1])) {
                span(ind, ind + d + 1, SpanKind::Variable);
                i = ind + d + 1;
            }
        }
    }
    while (i < t.size()) {
        const unsigned char c = t[i];
        if (c == '[' || (c == '!' && at_byte(t, i + 1) == '[')) {
            const std::size_t close = t.find(']', i + 1);
            if (close == std::string_view::npos) {
                // Without a closing bracket the byte is plain text, and the scan goes on right
                // behind it.
                ++i;
                continue;
            }
            span(i, close + 1, SpanKind::Function);
            i = close + 1;
            // The target has to follow the "]" directly. If its ")" is missing, it runs to the end
            // of the line.
            if (at_byte(t, i) == '(') {
                const std::size_t p = t.find(')', i);
                const std::size_t e = p == std::string_view::npos ? t.size() : p + 1;
                span(i, e, SpanKind::Meta);
                i = e;
            }
        } else if (t.substr(i).starts_with("<!--")) {
            const std::size_t close = t.find("-->", i + 4);
            if (close == std::string_view::npos) {
                span(i, t.size(), SpanKind::Comment);
                s.mode = M::BlockComment;
                s.depth = 1;
                return;
            }
            span(i, close + 3, SpanKind::Comment);
            i = close + 3;
        } else if (t.substr(i).starts_with("<http")) {
            const std::size_t close = t.find('>', i);
            const std::size_t e = close == std::string_view::npos ? t.size() : close + 1;
            span(i, e, SpanKind::Meta);
            i = e;
        } else if (c == '*' || (c == '_' && !(i > 0 && (is_alpha_byte(t[i - 1]) || is_digit_byte(t[i - 1]))))) {
            std::size_t n = 0;
            while (i + n < t.size() && t[i + n] == char(c)) ++n;
            // A marker is at most three bytes long. For "**bold**" `n` and `m` are 2, `open_end`
            // is 2 and the match is at 6, so the span is 0 to 8.
            const std::size_t m = std::min<std::size_t>(n, 3);
            const std::string marker(m, char(c));
            const std::size_t open_end = i + m;
            std::size_t found = std::string_view::npos;
            // A space after the marker rules out emphasis, as in "2 * 3".
            if (at_byte(t, open_end) != ' ') {
                for (std::size_t k = t.find(marker, open_end); k != std::string_view::npos; k = t.find(marker, k + 1)) {
                    // Passes over candidates that cannot close: one directly behind the opening
                    // (nothing between them), one after a space, and an underscore with a letter
                    // or digit behind it.
                    if (k == open_end) continue;
                    if (t[k - 1] == ' ') continue;
                    const unsigned char after = at_byte(t, k + m);
                    if (c == '_' && (is_alpha_byte(after) || is_digit_byte(after))) continue;
                    found = k;
                    break;
                }
            }
            if (found == std::string_view::npos) {
                // With no closing marker the opening run is skipped as a unit, so its remaining
                // bytes are not tried as shorter markers.
                i = open_end;
                continue;
            }
            span(i, found + m, n == 1 ? SpanKind::Keyword : SpanKind::Number);
            i = found + m;
        } else if (c == '`') {
            std::size_t n = 0;
            while (i + n < t.size() && t[i + n] == '`') ++n;
            // The code ends at a run of at least as many backticks as opened it, so in "``a`b``"
            // the single one at index 3 is passed over and the span is 0 to 7.
            const std::size_t close = t.find(std::string(n, '`'), i + n);
            const std::size_t e = close == std::string_view::npos ? t.size() : close + n;
            span(i, e, SpanKind::String);
            i = e;
        } else {
            ++i;
        }
    }
}

// Decides between Number and String for a plain scalar. The words are matched in just these
// spellings. Past them, a digit, or a sign or dot with something behind it, may be followed by
// letters, digits, "_" and ".": "0x1F", "1_000" and "-.inf" pass, while "2024-01-31" fails at its
// dash.
bool yaml_constant(std::string_view v) {
    static constexpr std::string_view kWords[] = {"~", "on", "no", "off", "yes", "null", "Null", "NULL",
                                                  "true", "True", "TRUE", "false", "False", "FALSE"};
    if (std::find(std::begin(kWords), std::end(kWords), v) != std::end(kWords)) return true;
    if (v.empty()) return false;
    const unsigned char c = v[0];
    if (!(is_digit_byte(c) || (v.size() > 1 && (c == '+' || c == '-' || c == '.')))) return false;
    for (std::size_t k = 1; k < v.size(); ++k) {
        const unsigned char b = v[k];
        if (!(is_alpha_byte(b) || is_digit_byte(b) || b == '_' || b == '.')) return false;
    }
    return true;
}

// `from` is where the value begins and `indent` the indentation of the whole line, which is needed
// only when the value opens a block scalar.
void highlight_yaml_value(HighlightState& s, std::string_view t, std::size_t from, std::size_t indent,
                          SpanList* spans) {
    auto span = [&](std::size_t a, std::size_t b, SpanKind k) { push_span(spans, a, std::min(b, t.size()), k); };
    bool flow = false;
    std::size_t i = from;
    while (i < t.size()) {
        const unsigned char c = t[i];
        if (is_blank_byte(c) || c == ',' || c == '[' || c == ']' || c == '{' || c == '}') {
            // Once a bracket has opened, "," "]" and "}" end a plain scalar for the rest of the
            // line. Outside of that they belong to it, as in "a: x, y".
            if (c == '[' || c == '{') flow = true;
            ++i;
        } else if (c == '!') {
            const std::size_t sp = t.find(' ', i);
            const std::size_t e = sp == std::string_view::npos ? t.size() : sp;
            span(i, e, SpanKind::Meta);
            i = e;
        } else if (c == '"' || c == '\'') {
            const std::size_t e = quoted_end(t, i, char(c), c == '"');
            span(i, e, SpanKind::String);
            i = e;
        } else if (c == '#' && (i == 0 || is_blank_byte(t[i - 1]))) {
            span(i, t.size(), SpanKind::Comment);
            return;
        } else if ((c == '&' || c == '*') && is_word_byte(at_byte(t, i + 1))) {
            const std::size_t e = dash_word_end(t, i + 1);
            span(i, e, SpanKind::Variable);
            i = e;
        } else if ((c == '|' || c == '>') &&
                   t.find_first_not_of("0123456789+-", i + 1) == std::string_view::npos) {
            span(i, t.size(), SpanKind::Keyword);
            s.mode = M::YamlBlock;
            // Stores the least indentation that still belongs to the block. After "  key: |" the
            // indent is 2, so `aux` is 3 and a following line at indent 2 ends the block. The cap
            // keeps the value within a byte.
            s.aux = std::uint8_t(std::min<std::size_t>(indent + 1, 255));
            return;
        } else {
            std::size_t e = i;
            while (e < t.size()) {
                if (t[e] == '#' && e > 0 && t[e - 1] == ' ') break;
                if (flow && (t[e] == ',' || t[e] == ']' || t[e] == '}')) break;
                ++e;
            }
            std::size_t end = e;
            while (end > i && is_blank_byte(t[end - 1])) --end;
            span(i, end, yaml_constant(t.substr(i, end - i)) ? SpanKind::Number : SpanKind::String);
            // Moves on by at least one byte even if the scalar is empty, so the loop ends.
            i = std::max(e, i + 1);
        }
    }
}

void yaml(HighlightState& s, std::string_view t, SpanList* spans) {
    auto span = [&](std::size_t a, std::size_t b, SpanKind k) { push_span(spans, a, std::min(b, t.size()), k); };
    std::size_t indent = 0;
    while (indent < t.size() && is_blank_byte(t[indent])) ++indent;
    if (s.mode == M::YamlBlock) {
        bool blank = true;
        for (const char c : t) blank = blank && (c == ' ' || c == '\t' || c == '\r');
        // Blank lines belong to the block whatever their indentation. A line indented less than
        // `aux` ends it and is then read as an ordinary line, which is why there is no return
        // after the mode is reset.
        if (blank || indent >= s.aux) {
            span(0, t.size(), SpanKind::String);
            return;
        }
        s.mode = M::Normal;
    }
    if (at_byte(t, indent) == '#') {
        span(indent, t.size(), SpanKind::Comment);
        return;
    }
    std::size_t i = indent;
    // Document markers count only in the first column. What follows is read as a value, so "--- |"
    // opens a block scalar whose `aux` is 1.
    if (indent == 0 && (t.starts_with("---") || t.starts_with("..."))) {
        span(0, 3, SpanKind::Keyword);
        highlight_yaml_value(s, t, 3, indent, spans);
        return;
    }
    // Handles nested entries on one line, as in "- - a". A dash has to be followed by a blank or
    // the end of the line, so "-5" is left for the value.
    while (at_byte(t, i) == '-' && (i + 1 == t.size() || is_blank_byte(t[i + 1]))) {
        span(i, i + 1, SpanKind::Punctuation);
        ++i;
        while (i < t.size() && is_blank_byte(t[i])) ++i;
    }
    std::size_t value = i;
    const unsigned char c = at_byte(t, i);
    bool quoted_key = false;
    // A quoted string is a key only if a colon follows it. Otherwise `value` still points at the
    // quote and the string is coloured as a value.
    if (c == '"' || c == '\'') {
        const std::size_t e = quoted_end(t, i, char(c), c == '"');
        std::size_t k = e;
        while (k < t.size() && is_blank_byte(t[k])) ++k;
        if (at_byte(t, k) == ':') {
            span(i, e, SpanKind::Key);
            value = k + 1;
            quoted_key = true;
        }
    }
    if (!quoted_key) {
        for (std::size_t k = i; k < t.size(); ++k) {
            if (t[k] == '#' && k > 0 && t[k - 1] == ' ') break;
            if (t[k] == ':' && (k + 1 == t.size() || is_blank_byte(t[k + 1]))) {
                std::size_t end = k;
                while (end > i && is_blank_byte(t[end - 1])) --end;
                // A text that begins with one of these bytes is a tag, an anchor, a quoted string,
                // a flow collection or a block header, so the colon inside it does not make the
                // whole a key.
                if (end > i && std::string_view("!\"&'*>[{|").find(t[i]) == std::string_view::npos) {
                    span(i, end, SpanKind::Key);
                    value = k + 1;
                }
                break;
            }
        }
    }
    highlight_yaml_value(s, t, value, indent, spans);
}

void dockerfile(HighlightState& s, std::string_view t, SpanList* spans) {
    auto span = [&](std::size_t a, std::size_t b, SpanKind k) { push_span(spans, a, std::min(b, t.size()), k); };
    // `aux` is 1 when the line before ended in a backslash. Such a line is not searched for an
    // instruction or a comment but goes to the shell highlighter whole.
    const bool continued = s.aux == 1;
    const std::size_t last = t.find_last_not_of("\t\n\f\r ");
    // Set before the early returns, so that the FROM branch leaves it right for the next line as
    // well. Whitespace behind the backslash is ignored.
    s.aux = last != std::string_view::npos && t[last] == '\\' ? 1 : 0;
    std::size_t i = 0;
    while (i < t.size() && is_blank_byte(t[i])) ++i;
    std::size_t shell_from = i;
    if (!continued) {
        if (at_byte(t, i) == '#') {
            span(i, t.size(), SpanKind::Comment);
            // A backslash at the end of a comment does not continue it.
            s.aux = 0;
            return;
        }
        std::size_t e = i;
        while (e < t.size() && is_word_byte(t[e])) ++e;
        const std::string word = ascii_lower(t.substr(i, e - i));
        static constexpr std::string_view kInstructions[] = {
            "add", "arg", "cmd", "copy", "entrypoint", "env", "expose", "from", "healthcheck", "label",
            "maintainer", "onbuild", "run", "shell", "stopsignal", "user", "volume", "workdir"};
        if (std::find(std::begin(kInstructions), std::end(kInstructions), word) != std::end(kInstructions)) {
            span(i, e, SpanKind::Keyword);
            if (word == "from") {
                // Lowering keeps the length, so positions found in the copy fit `t`. In "FROM
                // golang AS build" the match is at 11, the keyword at 12 to 14 and the stage name
                // starts at 15.
                const std::string lower = ascii_lower(t);
                const std::size_t as = lower.find(" as ");
                if (as != std::string::npos) {
                    span(as + 1, as + 3, SpanKind::Keyword);
                    std::size_t k = as + 4;
                    while (k < t.size() && is_blank_byte(t[k])) ++k;
                    std::size_t n = k;
                    while (n < t.size() && is_word_byte(t[n])) ++n;
                    span(k, n, SpanKind::Type);
                    return;
                }
            }
            // What follows the instruction is coloured as shell. A line that begins with no known
            // instruction goes there from its first non-blank byte.
            shell_from = e;
        }
    }
    highlight_as_shell(t, shell_from, spans);
}

// A make variable reference at `i` ('$'): its end.
std::size_t make_reference(std::string_view t, std::size_t i) {
    const unsigned char open = at_byte(t, i + 1);
    // Only brackets of the opening kind are counted, which finds the right end of a nested
    // reference: for "$(a $(b))" the depth goes 1, 2, 1, 0 and the result is 9. An unclosed
    // reference runs to the end of the line.
    if (open == '(' || open == '{') {
        const char close = open == '(' ? ')' : '}';
        int depth = 0;
        for (std::size_t k = i + 1; k < t.size(); ++k) {
            if (t[k] == char(open)) ++depth;
            else if (t[k] == close && --depth == 0) return k + 1;
        }
        return t.size();
    }
    // A one-byte name such as "$@" or the escape "$$". The clip is for a "$" in last place.
    return std::min(i + 2, t.size());
}

void makefile(std::string_view t, SpanList* spans) {
    auto span = [&](std::size_t a, std::size_t b, SpanKind k) { push_span(spans, a, std::min(b, t.size()), k); };
    // A leading tab marks a recipe line. It is coloured as shell first, and the references are
    // pushed afterwards, so their spans can overlap the shell's and the list is not in order of
    // position.
    if (!t.empty() && t[0] == '\t') {
        highlight_as_shell(t, 1, spans);
        for (std::size_t k = 0; k < t.size();) {
            if (t[k] == '$') {
                const std::size_t e = make_reference(t, k);
                span(k, e, SpanKind::Variable);
                k = e;
            } else {
                ++k;
            }
        }
        return;
    }
    std::size_t i = 0;
    while (i < t.size() && is_blank_byte(t[i])) ++i;
    if (at_byte(t, i) == '#') {
        span(i, t.size(), SpanKind::Comment);
        return;
    }
    std::size_t e = i;
    while (e < t.size() && std::string_view("\t !#+:=?").find(t[e]) == std::string_view::npos) ++e;
    const std::string_view word = t.substr(i, e - i);
    static constexpr std::string_view kDirectives[] = {
        "else", "ifeq", "endef", "endif", "ifdef", "ifneq", "vpath", "define", "export", "ifndef", "include",
        "-include", "override", "sinclude", "undefine", "unexport"};
    // Where the last loop starts; it moves past the colon when the line turns out to be a rule.
    std::size_t rest = e;
    if (std::find(std::begin(kDirectives), std::end(kDirectives), word) != std::end(kDirectives)) {
        span(i, e, SpanKind::Keyword);
    } else {
        std::size_t k = e;
        while (k < t.size() && is_blank_byte(t[k])) ++k;
        // The operator may stand behind blanks, as in "CC := gcc". This is tested before the rule
        // check because ":=" contains a colon too.
        const std::string_view after = t.substr(std::min(k, t.size()));
        const bool assignment = after.starts_with("=") || after.starts_with(":=") || after.starts_with("::=") ||
                                after.starts_with("?=") || after.starts_with("+=") ||
                                (!word.empty() && after.starts_with("!="));
        if (assignment) {
            span(i, e, SpanKind::Variable);
        } else {
            const std::size_t colon = t.find(':', i);
            // A colon with "=" behind it is not a rule's. "a b: c" gives one span over both
            // targets, and ".PHONY: all" becomes a Keyword because of its leading dot.
            if (colon != std::string_view::npos && (colon + 1 == t.size() || t[colon + 1] != '=')) {
                const std::string_view before = t.substr(i, colon - i);
                const bool has_content = before.find_first_not_of(" \t") != std::string_view::npos;
                if (has_content && before.find('=') == std::string_view::npos) {
                    span(i, colon, t[i] == '.' ? SpanKind::Keyword : SpanKind::Function);
                    rest = colon + 1;
                }
            }
        }
    }
    for (std::size_t k = rest; k < t.size();) {
        const char c = t[k];
        if (c == '"' || c == '\'') {
            const std::size_t q = quoted_end(t, k, c, true);
            // Strings are skipped whole, so a "#" inside quotes starts no comment here.
            span(k, q, SpanKind::String);
            k = q;
        } else if (c == '#') {
            span(k, t.size(), SpanKind::Comment);
            return;
        } else if (c == '$') {
            const std::size_t r = make_reference(t, k);
            span(k, r, SpanKind::Variable);
            k = r;
        } else {
            ++k;
        }
    }
}

}  // namespace

// The flag for the line's end is unnamed because no family uses it. makefile() gets no state,
// since nothing in a Makefile carries over.
void highlight_markup_line(Language language, HighlightState& state, std::string_view text, bool,
                           SpanList* spans) {
    switch (language.tag) {
    case LanguageTag::Css: css(state, text, spans); break;
    case LanguageTag::Markdown: markdown(state, text, spans); break;
    case LanguageTag::Yaml: yaml(state, text, spans); break;
    case LanguageTag::Dockerfile: dockerfile(state, text, spans); break;
    case LanguageTag::Makefile: makefile(text, spans); break;
    default: break;
    }
}

// Only a few bytes change these states: braces and comments in stylesheets, comments and
// fences in Markdown, a block scalar's '|' or '>' in YAML, the last byte of a Dockerfile line;
// a Makefile carries nothing. Lines with such bytes in places that need reading take the full pass.
bool markup_line_state(Language language, HighlightState& s, std::string_view t) {
    switch (language.tag) {
    case LanguageTag::Css: {
        static const ByteSet starts("{}/\"'");
        if (s.mode == M::BlockComment) return t.find("*/") == std::string_view::npos;
        // Braces change `aux`, a slash may open a comment, and quotes may hide either of them.
        // Without these bytes the full pass would leave the state as it is.
        return find_byte_of(t, 0, starts) == t.size();
    }
    case LanguageTag::Markdown: {
        if (s.mode == M::BlockComment) {
            const std::size_t close = t.find("-->");
            if (close == std::string_view::npos) return true;
            // Tested before `mode` is changed, since a return of false must leave the state
            // untouched.
            if (t.find("<!--", close + 3) != std::string_view::npos) return false;
            s.mode = M::Normal;
            return true;
        }
        std::size_t ind = 0;
        while (ind < t.size() && is_blank_byte(t[ind])) ++ind;
        const std::string_view rest = t.substr(ind);
        if (s.mode == M::Delimited) {
            // Both outcomes are decided here, because the full pass reads nothing else on such a
            // line.
            if (s.delimiter_len > 0 && rest.starts_with(s.delimiter_text())) s.mode = M::Normal;
            return true;
        }
        if (rest.size() > 2 && (rest.starts_with("```") || rest.starts_with("~~~"))) {
            std::size_t n = 0;
            while (n < rest.size() && n < kDelimiterCapacity && rest[n] == rest[0]) ++n;
            s.set_delimiter(rest.substr(0, n));
            s.mode = M::Delimited;
            return true;
        }
        // The text "<!--" may stand in inline code, a link or a heading, where it opens nothing;
        // only the full pass can tell.
        return t.find("<!--") == std::string_view::npos;
    }
    case LanguageTag::Yaml: {
        static const ByteSet starts("|>");
        if (s.mode == M::YamlBlock) {
            std::size_t indent = 0;
            while (indent < t.size() && is_blank_byte(t[indent])) ++indent;
            bool blank = true;
            for (const char c : t) blank = blank && (c == ' ' || c == '\t' || c == '\r');
            if (blank || indent >= s.aux) return true;
            // The line leaves the block and may open another one. It goes to the full pass with
            // `mode` still YamlBlock, and that pass ends the block itself.
            if (find_byte_of(t, 0, starts) != t.size()) return false;
            s.mode = M::Normal;
            return true;
        }
        // With neither byte on the line no block scalar can begin, and that is the only change an
        // ordinary YAML line can make.
        return find_byte_of(t, 0, starts) == t.size();
    }
    case LanguageTag::Dockerfile: {
        // Read before `aux` is overwritten. The steps match dockerfile(), where only the comment
        // case differs from the backslash rule, so this pass can decide any line.
        const bool continued = s.aux == 1;
        const std::size_t last = t.find_last_not_of("\t\n\f\r ");
        s.aux = last != std::string_view::npos && t[last] == '\\' ? 1 : 0;
        std::size_t i = 0;
        while (i < t.size() && is_blank_byte(t[i])) ++i;
        if (!continued && at_byte(t, i) == '#') s.aux = 0;
        return true;
    }
    default:
        return true;
    }
}

}  // namespace quorvel
