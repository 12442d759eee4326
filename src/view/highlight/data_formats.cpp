// The entry point of every highlighter, the rules applied at every line end, and the
// highlighters of logs, JSON, XML, CSV, SQL and INI.
#include <algorithm>
#include <array>
#include <string>

#include "view/highlight/line_state.h"
#include "view/highlight/span.h"

namespace quorvel {

namespace {

using M = HighlightMode;

// Folds only A to Z; other bytes, UTF-8 ones included, must be identical.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
        if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
        if (x != y) return false;
    }
    return true;
}

// From an opening quote at `at`: the index after the closing quote, or the text end. A
// backslash skips the next byte when `escapes`.
std::size_t quoted_end(std::string_view t, std::size_t at, char quote, bool escapes) {
    // An escape at the very end can carry `i` past the text; the loop then stops and the text end
    // is returned, so the result never exceeds `t.size()`.
    std::size_t i = at + 1;
    while (i < t.size()) {
        if (escapes && t[i] == '\\') {
            i += 2;
            continue;
        }
        if (t[i] == quote) return i + 1;
        ++i;
    }
    return t.size();
}

// A run of ASCII letters, digits, '_' and '.' from `at`.
std::size_t number_run_end(std::string_view t, std::size_t at) {
    // Deliberately loose, so "0x1F", "1_000" and "1.5e3" are each one run. A sign ends it: "1e-5"
    // stops after "1e".
    std::size_t i = at;
    while (i < t.size()) {
        const unsigned char c = t[i];
        if (!(is_alpha_byte(c) || is_digit_byte(c) || c == '_' || c == '.')) break;
        ++i;
    }
    return i;
}

std::size_t word_end(std::string_view t, std::size_t at) {
    std::size_t i = at;
    while (i < t.size() && is_word_byte(t[i])) ++i;
    return i;
}

// Digits are left out so that a number is not taken for a word; bytes from 0x80 up let a word
// start with a non-ASCII UTF-8 character.
bool word_start_byte(unsigned char c) { return is_alpha_byte(c) || c == '_' || c >= 0x80; }

// Marks a leading time stamp, if there is one, then scans the rest for quoted strings, level words
// and numbers. It keeps no state, so a string left open ends with the line.
void highlight_log(std::string_view t, SpanList* spans) {
    std::size_t i = 0;
    // Four leading digits in a line of at least 8 bytes are enough to count as a time stamp.
    if (t.size() >= 8 && is_digit_byte(t[0]) && is_digit_byte(t[1]) && is_digit_byte(t[2]) && is_digit_byte(t[3])) {
        std::size_t e = 0;
        // The run is capped at 40 bytes, and the blanks it ends with are cut off afterwards: in
        // "1234-56-78 warn" it stops at the 'w' with e = 11, and the span covers 10 bytes.
        while (e < t.size() && e < 40) {
            const unsigned char c = t[e];
            if (!(is_digit_byte(c) || c == ' ' || c == '+' || c == ',' || c == '-' || c == '.' || c == '/' || c == ':' ||
                  c == 'T' || c == 'Z'))
                break;
            ++e;
        }
        while (e > 0 && t[e - 1] == ' ') --e;
        push_span(spans, 0, e, SpanKind::LogTime);
        i = e;
    }
    while (i < t.size()) {
        const unsigned char c = t[i];
        if (c == '"') {
            const std::size_t e = quoted_end(t, i, '"', true);
            push_span(spans, i, std::min(e, t.size()), SpanKind::String);
            i = std::min(e, t.size());
        } else if (is_word_byte(c)) {
            // Levels are compared with the whole word, in either case: "WARN" matches, "warnings"
            // does not.
            const std::size_t e = word_end(t, i);
            const std::string_view w = t.substr(i, e - i);
            struct Level {
                std::string_view word;
                SpanKind kind;
            };
            static constexpr Level kLevels[] = {
                {"error", SpanKind::LevelError}, {"fatal", SpanKind::LevelError}, {"critical", SpanKind::LevelError},
                {"severe", SpanKind::LevelError}, {"exception", SpanKind::LevelError}, {"warn", SpanKind::LevelWarn},
                {"warning", SpanKind::LevelWarn}, {"info", SpanKind::LevelInfo}, {"notice", SpanKind::LevelInfo},
                {"debug", SpanKind::LevelDebug}, {"trace", SpanKind::LevelDebug}, {"verbose", SpanKind::LevelDebug},
            };
            bool found = false;
            for (const Level& l : kLevels) {
                if (ascii_equal_ignoring_case(w, l.word)) {
                    push_span(spans, i, e, l.kind);
                    found = true;
                    break;
                }
            }
            // The whole word is marked when it starts with a digit, so the unit in "12ms" belongs
            // to the number.
            if (!found && is_digit_byte(c)) push_span(spans, i, e, SpanKind::Number);
            i = e;
        } else {
            ++i;
        }
    }
}

// One token of the JSON highlighter from the resume point `i` (a string, a number, a word, a
// punctuation mark or a byte stepped over), its span pushed when a list is given: the next
// resume point. A string ends as quoted_end ends it, found a vector at a time.
std::size_t json_token(std::string_view t, std::size_t i, SpanList* spans) {
    static const ByteSet kStringStop("\"\\");
    const unsigned char c = t[i];
    if (c == '"') {
        std::size_t e = i + 1;
        for (;;) {
            e = find_byte_of(t, e, kStringStop);
            if (e >= t.size() || t[e] == '"') break;
            e += 2;  // a backslash and the byte it escapes
        }
        // Steps past the closing quote, and also brings `e` back to the text end when no quote was
        // found or an escape overshot it.
        e = std::min(e + 1, t.size());
        // Only a look ahead tells a key from a value: `"a" : 1` makes "a" a key. Just spaces are
        // skipped, so a TAB before the colon leaves it a String.
        std::size_t k = e;
        while (k < t.size() && t[k] == ' ') ++k;
        push_span(spans, i, e, k < t.size() && t[k] == ':' ? SpanKind::Key : SpanKind::String);
        return e;
    }
    // A '-' counts only directly before a digit. The run starts at i + 1 because '-' is not a byte
    // that number_run_end accepts; "1e-5" therefore comes out as two numbers, "1e" and "-5".
    if (is_digit_byte(c) || (c == '-' && i + 1 < t.size() && is_digit_byte(t[i + 1]))) {
        const std::size_t e = number_run_end(t, i + 1);
        push_span(spans, i, e, SpanKind::Number);
        return e;
    }
    if (word_start_byte(c)) {
        const std::size_t e = word_end(t, i);
        const std::string_view w = t.substr(i, e - i);
        if (w == "null" || w == "true" || w == "false") push_span(spans, i, e, SpanKind::Keyword);
        return e;
    }
    // Blanks and any other bytes get no span; stepping over them one at a time keeps the scan
    // moving.
    if (c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}') push_span(spans, i, i + 1, SpanKind::Punctuation);
    return i + 1;
}

}  // namespace

// Finds the start of the last token that begins at or before `to`. `from` must itself be a token
// start, or the inside of a string could be read as plain JSON. In `{"ab":1}` with from 0 and to
// 3, tokens start at 0, 1 and 5, so the answer is 1, the opening quote.
std::size_t json_resume_point(std::string_view t, std::size_t from, std::size_t to) {
    if (to >= t.size()) return t.size();
    std::size_t last = from;
    // Walks with the highlighter's own tokenizer, without a list, so the points found are exactly
    // those highlight_json_part passes through.
    for (std::size_t i = from; i <= to; i = json_token(t, i, nullptr)) last = i;
    return last;
}

// Colours the tokens that start in [from, until); the last may end beyond `until`. Parts cut at
// resume points give the same tokens as one pass over the line, as long as `t` is the full line,
// since a string looks past its end for the colon of a key.
void highlight_json_part(std::string_view t, std::size_t from, std::size_t until, SpanList* spans) {
    for (std::size_t i = from; i < t.size() && i < until;) i = json_token(t, i, spans);
}

namespace {

// The extra bytes keep names such as "xs:element" and "data-id" in one piece.
bool xml_name_byte(unsigned char c) { return is_word_byte(c) || c == '-' || c == '.' || c == ':'; }

// Gives each field a Column span with its number, quotes included. In `a,"b,c",d` the fields are
// the bytes 0-1, 2-7 and 8-9, because the comma inside the quotes is stepped over. A quoted field
// does not run on to the next line.
void highlight_csv(std::string_view t, char delimiter, SpanList* spans) {
    std::size_t field = 0;
    unsigned column = 0;
    std::size_t i = 0;
    auto column_span = [&](std::size_t end) {
        // Pushed directly because the span also carries the column number, which is cut to 8 bits
        // and so starts again at 0 after column 255. An empty field gets no span but still counts
        // as a column.
        if (spans && end > field) spans->push_back({field, end, std::uint8_t(SpanKind::Column), std::uint8_t(column)});
    };
    while (i < t.size()) {
        const char c = t[i];
        if (c == '"') {
            ++i;
            while (i < t.size()) {
                if (t[i] == '"') {
                    // Two quotes in a row stand for one inside the field and do not close it.
                    if (i + 1 < t.size() && t[i + 1] == '"') {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            if (i < t.size()) ++i;  // past the closing quote
        } else if (c == delimiter) {
            column_span(i);
            push_span(spans, i, i + 1, SpanKind::Punctuation);
            field = i + 1;
            ++column;
            ++i;
        } else {
            ++i;
        }
    }
    // No delimiter follows the last field, so its span is pushed here.
    column_span(t.size());
}

// Must stay sorted and in lower case for the binary search. The array size has to match the number
// of words: a larger one would leave empty entries at the end and break the order.
constexpr std::array<std::string_view, 88> kSqlWords{
    "add", "all", "alter", "and", "as", "asc", "auto_increment", "begin", "between", "bigint", "boolean", "by",
    "case", "char", "charset", "commit", "constraint", "create", "database", "date", "datetime", "decimal",
    "default", "delete", "desc", "distinct", "double", "drop", "else", "end", "engine", "exists", "false", "float",
    "foreign", "from", "grant", "group", "having", "if", "in", "index", "inner", "insert", "int", "integer", "into",
    "is", "join", "key", "left", "like", "limit", "lock", "not", "null", "offset", "on", "or", "order", "outer",
    "primary", "references", "returning", "revoke", "right", "rollback", "select", "set", "smallint", "table",
    "tables", "text", "then", "timestamp", "transaction", "true", "union", "unique", "unlock", "update", "use",
    "values", "varchar", "view", "when", "where", "with",
};

bool is_sql_word(std::string_view w) {
    // Longer than any word in the list, so nothing is missed, and the copy below stays short.
    if (w.size() > 32) return false;
    std::string lower(w);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return std::binary_search(kSqlWords.begin(), kSqlWords.end(), std::string_view(lower));
}

// Only a block comment lasts beyond the line, through `s.mode`; a string left open ends with the
// text. sql_line_state follows the same rules without spans and must reach the same state, so a
// change to comments or strings here belongs there too.
void highlight_sql(HighlightState& s, std::string_view t, SpanList* spans) {
    std::size_t i = 0;
    if (s.mode == M::BlockComment) {
        const std::size_t close = t.find("*/");
        if (close == std::string_view::npos) {
            push_span(spans, 0, t.size(), SpanKind::Comment);
            return;
        }
        push_span(spans, 0, close + 2, SpanKind::Comment);
        s.mode = M::Normal;
        i = close + 2;
    }
    while (i < t.size()) {
        const unsigned char c = t[i];
        // The two-byte openers read the next byte, which does not exist at the last position.
        const bool last = i + 1 == t.size();
        if (c == '#' || (!last && c == '-' && t[i + 1] == '-')) {
            push_span(spans, i, t.size(), SpanKind::Comment);
            return;
        }
        if (!last && c == '/' && t[i + 1] == '*') {
            const std::size_t close = t.find("*/", i + 2);
            if (close == std::string_view::npos) {
                push_span(spans, i, t.size(), SpanKind::Comment);
                s.mode = M::BlockComment;
                s.depth = 1;
                return;
            }
            push_span(spans, i, close + 2, SpanKind::Comment);
            i = close + 2;
        } else if (c == '"' || c == '\'' || c == '`') {
            const std::size_t e = std::min(quoted_end(t, i, char(c), true), t.size());
            // A backtick encloses a name rather than a text value, hence the different kind.
            push_span(spans, i, e, c == '`' ? SpanKind::Key : SpanKind::String);
            i = e;
        } else if (is_digit_byte(c)) {
            const std::size_t e = number_run_end(t, i);
            push_span(spans, i, e, SpanKind::Number);
            i = e;
        } else if (word_start_byte(c)) {
            const std::size_t e = word_end(t, i);
            if (is_sql_word(t.substr(i, e - i))) push_span(spans, i, e, SpanKind::Keyword);
            i = e;
        } else {
            ++i;
        }
    }
}

// Reads each line alone: a comment, a section header, or an optional key followed by a value.
// Without a separator the whole line is scanned as a value.
void highlight_ini(std::string_view t, SpanList* spans) {
    std::size_t i = 0;
    while (i < t.size() && is_blank_byte(t[i])) ++i;
    if (i == t.size()) return;
    if (t[i] == '#' || t[i] == ';' || t.substr(i).starts_with("//")) {
        push_span(spans, i, t.size(), SpanKind::Comment);
        return;
    }
    // The rest of the line is marked as the header, including anything after the ']'.
    if (t[i] == '[') {
        push_span(spans, i, t.size(), SpanKind::Tag);
        return;
    }
    std::size_t value = i;
    // The first of the two separators wins: "a=b:c" splits at '=', while "a:b=c" splits at ':'.
    // Blanks before the separator fall inside the key's span.
    const std::size_t sep = t.find_first_of(":=", i);
    if (sep != std::string_view::npos) {
        push_span(spans, i, sep, SpanKind::Key);
        push_span(spans, sep, sep + 1, SpanKind::Punctuation);
        value = sep + 1;
    }
    for (std::size_t k = value; k < t.size();) {
        const unsigned char c = t[k];
        if (c == '"' || c == '\'') {
            // A backslash escapes only in double quotes; in single quotes the next quote closes
            // the string.
            const std::size_t e = std::min(quoted_end(t, k, char(c), c == '"'), t.size());
            push_span(spans, k, e, SpanKind::String);
            // Needs a space before it, so the value in "color=#fff" is not taken for a comment.
            k = e;
        } else if (c == '#' && k > 0 && t[k - 1] == ' ') {
            push_span(spans, k, t.size(), SpanKind::Comment);
            return;
        } else if (is_digit_byte(c) || (c == '-' && k + 1 < t.size() && is_digit_byte(t[k + 1]))) {
            const std::size_t e = number_run_end(t, k + 1);
            push_span(spans, k, e, SpanKind::Number);
            k = e;
        } else if (is_word_byte(c)) {
            const std::size_t e = word_end(t, k);
            const std::string_view w = t.substr(k, e - k);
            // Compared as written, so "True" or "ON" stays plain.
            if (w == "on" || w == "no" || w == "off" || w == "yes" || w == "null" || w == "true" || w == "false")
                push_span(spans, k, e, SpanKind::Keyword);
            k = e;
        } else {
            ++k;
        }
    }
}

}  // namespace

// Decides what the next line starts in. Strings and line comments are settled first, because a
// pending heredoc begins only from Normal; block comments and open XML tags or CDATA pass through
// unchanged. mode_after_line applies the same rule for strings and line comments in the whole-line
// pass, so the two must agree.
void end_of_line(HighlightState& s, std::string_view text) {
    s.line_started = false;
    if (s.mode == M::StringRaw || s.mode == M::StringEscaped) {
        // A depth of 0 marks a string that may not run over the line end; a final backslash still
        // carries it on to the next line.
        if (s.depth == 0 && (text.empty() || text.back() != '\\')) s.mode = M::Normal;
    } else if (s.mode == M::LineComment) {
        s.mode = M::Normal;
    }
    if (s.mode == M::Normal && s.heredoc_pending) s.mode = M::Heredoc;
    // Cleared even when no heredoc began, so that the request cannot take effect on a later line.
    s.heredoc_pending = false;
}

// A state machine over `s.mode`: each turn of the loop reads one piece in the current mode and may
// switch it. The mode is kept between calls, so comments, CDATA and tags can span lines.
// xml_line_state makes the same moves without spans and has to change along with it.
void highlight_xml(HighlightState& s, std::string_view t, SpanList* spans) {
    std::size_t i = 0;
    while (i < t.size()) {
        if (s.mode == M::BlockComment) {
            const std::size_t close = t.find("-->", i);
            if (close == std::string_view::npos) {
                push_span(spans, i, t.size(), SpanKind::Comment);
                return;
            }
            push_span(spans, i, close + 3, SpanKind::Comment);
            s.mode = M::Normal;
            i = close + 3;
        } else if (s.mode == M::XmlCdata) {
            const std::size_t close = t.find("]]>", i);
            if (close == std::string_view::npos) {
                push_span(spans, i, t.size(), SpanKind::String);
                return;
            }
            push_span(spans, i, close + 3, SpanKind::String);
            s.mode = M::Normal;
            i = close + 3;
        } else if (s.mode == M::XmlTag) {
            const unsigned char c = t[i];
            if (c == '"' || c == '\'') {
                // XML has no backslash escapes. A value left open ends with the line, but the mode
                // stays XmlTag, so the next line goes on inside the tag and not inside the value.
                const std::size_t e = std::min(quoted_end(t, i, char(c), false), t.size());
                push_span(spans, i, e, SpanKind::String);
                // Tested before the plain '>' so that "/>" and "?>" are each marked as one piece.
                i = e;
            } else if ((c == '/' || c == '?') && i + 1 < t.size() && t[i + 1] == '>') {
                push_span(spans, i, i + 2, SpanKind::Tag);
                s.mode = M::Normal;
                i += 2;
            } else if (c == '>') {
                push_span(spans, i, i + 1, SpanKind::Tag);
                s.mode = M::Normal;
                ++i;
            } else if (xml_name_byte(c)) {
                std::size_t e = i;
                while (e < t.size() && xml_name_byte(t[e])) ++e;
                push_span(spans, i, e, SpanKind::Attribute);
                i = e;
            } else {
                ++i;
            }
        } else {
            // A mode this highlighter does not use is read as plain text.
            if (s.mode != M::Normal) s.mode = M::Normal;
            const std::string_view rest = t.substr(i);
            if (rest.starts_with("<!--")) {
                // Starting 4 bytes on keeps the dashes of "<!--" from being part of the closer, so
                // "<!-->" stays open.
                const std::size_t close = t.find("-->", i + 4);
                if (close == std::string_view::npos) {
                    push_span(spans, i, t.size(), SpanKind::Comment);
                    s.mode = M::BlockComment;
                    s.depth = 1;
                    return;
                }
                push_span(spans, i, close + 3, SpanKind::Comment);
                // This and the comment test must come before the plain '<' below, which would
                // otherwise take both for tags. Only the 9 bytes of the opener are a Tag; the
                // content and its "]]>" become a String.
                i = close + 3;
            } else if (rest.starts_with("<![CDATA[")) {
                push_span(spans, i, i + 9, SpanKind::Tag);
                s.mode = M::XmlCdata;
                i += 9;
            } else if (t[i] == '&') {
                // Takes at most 12 bytes from the '&', with the ';' or space that ends it: "&amp;"
                // gives 5 bytes, and in "a & b" the span is "& ".
                std::size_t e = i + 1;
                while (e < t.size() && e - i < 12 && t[e] != ';' && t[e] != ' ') ++e;
                if (e < t.size() && e - i < 12 && (t[e] == ';' || t[e] == ' ')) ++e;
                push_span(spans, i, e, SpanKind::Keyword);
                i = e;
            } else if (t[i] == '<') {
                // The marks and the name join the '<' in one span, as in "</b" or "<?xml". A '<'
                // with no name after it also opens a tag.
                std::size_t e = i + 1;
                while (e < t.size() && (t[e] == '!' || t[e] == '/' || t[e] == '?')) ++e;
                while (e < t.size() && xml_name_byte(t[e])) ++e;
                push_span(spans, i, e, SpanKind::Tag);
                s.mode = M::XmlTag;
                i = e;
            } else {
                ++i;
            }
        }
    }
}

// Finds the mode highlight_sql would leave, jumping between the bytes that can open a comment or
// string. Words and numbers are passed over because they never change the mode.
bool sql_line_state(HighlightState& s, std::string_view t) {
    static const ByteSet starts("#-/\"'`");
    std::size_t i = 0;
    if (s.mode == M::BlockComment) {
        const std::size_t close = t.find("*/");
        if (close == std::string_view::npos) return true;
        s.mode = M::Normal;
        i = close + 2;
    }
    for (;;) {
        i = find_byte_of(t, i, starts);
        if (i + 1 >= t.size()) return true;  // none, or a last byte that starts nothing
        const char c = t[i];
        // The rest is a comment that ends with the line, so the mode needs no change.
        if (c == '#' || (c == '-' && t[i + 1] == '-')) return true;
        if (c == '/' && t[i + 1] == '*') {
            const std::size_t close = t.find("*/", i + 2);
            if (close == std::string_view::npos) {
                s.mode = M::BlockComment;
                s.depth = 1;
                return true;
            }
            i = close + 2;
        } else if (c == '"' || c == '\'' || c == '`') {
            i = std::min(quoted_end(t, i, c, true), t.size());
        } else {
            ++i;
        }
    }
}

// Follows the mode changes of highlight_xml with no spans, searching for just the bytes that
// matter in the current mode. Names and blanks inside a tag are skipped because they leave the
// mode alone.
bool xml_line_state(HighlightState& s, std::string_view t) {
    static const ByteSet text_starts("<&");
    static const ByteSet tag_starts("\"'/?>");
    std::size_t i = 0;
    while (i < t.size()) {
        if (s.mode == M::BlockComment) {
            const std::size_t close = t.find("-->", i);
            if (close == std::string_view::npos) return true;
            s.mode = M::Normal;
            i = close + 3;
        } else if (s.mode == M::XmlCdata) {
            const std::size_t close = t.find("]]>", i);
            if (close == std::string_view::npos) return true;
            s.mode = M::Normal;
            i = close + 3;
        } else if (s.mode == M::XmlTag) {
            i = find_byte_of(t, i, tag_starts);
            if (i >= t.size()) return true;
            const char c = t[i];
            // A quoted value is skipped whole, since a '>' inside it does not end the tag.
            if (c == '"' || c == '\'') {
                i = std::min(quoted_end(t, i, c, false), t.size());
            } else if (c == '>') {
                s.mode = M::Normal;
                ++i;
            } else if (i + 1 < t.size() && t[i + 1] == '>') {
                s.mode = M::Normal;
                i += 2;
            } else {
                ++i;
            }
        } else {
            s.mode = M::Normal;
            i = find_byte_of(t, i, text_starts);
            if (i >= t.size()) return true;
            const std::string_view rest = t.substr(i);
            if (rest.starts_with("<!--")) {
                const std::size_t close = t.find("-->", i + 4);
                if (close == std::string_view::npos) {
                    s.mode = M::BlockComment;
                    s.depth = 1;
                    return true;
                }
                i = close + 3;
            } else if (rest.starts_with("<![CDATA[")) {
                // The same order of tests as in highlight_xml, needed for the same result.
                s.mode = M::XmlCdata;
                i += 9;
            } else if (t[i] == '&') {
                // An entity runs to ';' or a blank within 12 bytes and may swallow a '<'.
                std::size_t e = i + 1;
                while (e < t.size() && e - i < 12 && t[e] != ';' && t[e] != ' ') ++e;
                if (e < t.size() && e - i < 12 && (t[e] == ';' || t[e] == ' ')) ++e;
                i = e;
            } else {
                std::size_t e = i + 1;
                while (e < t.size() && (t[e] == '!' || t[e] == '/' || t[e] == '?')) ++e;
                while (e < t.size() && xml_name_byte(t[e])) ++e;
                s.mode = M::XmlTag;
                i = e;
            }
        }
    }
    return true;
}

// Works on its own copy of the state and returns the one that follows. With a null `spans` only
// the state is wanted, so Log, JSON, CSV and INI, which carry nothing from line to line, are
// skipped. Pass `at_line_end` as false for a piece that stops inside a line, so that its strings
// and line comments stay open.
HighlightState highlight_line(Language language, HighlightState state, std::string_view text, bool at_line_end,
                              SpanList* spans) {
    switch (language.tag) {
    case LanguageTag::Plain:
        break;
    case LanguageTag::Log:
        if (spans) highlight_log(text, spans);
        break;
    case LanguageTag::Json:
        if (spans) highlight_json_part(text, 0, text.size(), spans);
        break;
    case LanguageTag::Csv:
        // Any delimiter other than a TAB is treated as a comma.
        if (spans) highlight_csv(text, language.delimiter == '\t' ? '\t' : ',', spans);
        break;
    case LanguageTag::Ini:
        if (spans) highlight_ini(text, spans);
        break;
    case LanguageTag::Xml:
        highlight_xml(state, text, spans);
        break;
    case LanguageTag::Sql:
        highlight_sql(state, text, spans);
        break;
    case LanguageTag::Css:
    case LanguageTag::Markdown:
    case LanguageTag::Yaml:
    case LanguageTag::Dockerfile:
    case LanguageTag::Makefile:
        highlight_markup_line(language, state, text, at_line_end, spans);
        break;
    default:
        highlight_code_line(language, state, text, spans);
        break;
    }
    // Must come after the highlighter, since it judges the mode this text ended in.
    if (at_line_end) end_of_line(state, text);
    return state;
}

}  // namespace quorvel
