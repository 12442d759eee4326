// The rules of the C-like languages in the code highlighter (preprocessor directives, regular
// expressions of JavaScript and TypeScript, Rust's characters, lifetimes and attributes) and
// the whole-line state pass written for the few rules of C, Java, JavaScript, TypeScript and Go.
#include <array>
#include <iterator>

#include "view/highlight/code_block_scan.h"
#include "view/highlight/code_line.h"

namespace quorvel {

namespace code_highlight {

bool Line::regex_allowed() const {
    if (prev == kLineStart || prev == kAfterPunct) return true;
    if (prev != kAfterWord) return false;
    static constexpr std::string_view kWords[] = {"do", "in", "of", "new", "case", "else", "void", "await",
                                                  "throw", "yield", "delete", "return", "typeof", "instanceof"};
    return std::find(std::begin(kWords), std::end(kWords), last_word) != std::end(kWords);
}

// Rust's character literals, lifetimes and attributes. None when none applies at `i`.
std::optional<std::size_t> Line::rust_rule(std::size_t i) {
    const unsigned char c = byte(i);
    if (c == '\'') {
        const std::size_t n = utf8_length(byte(i + 1));
        if (i + 1 < t.size() && byte(i + 1) != '\\' && byte(i + 1) != '\'' && byte(i + 1 + n) == '\'') {
            span(i, i + n + 2, SpanKind::String);
            prev = kAfterValue;
            return i + n + 2;
        }
        if (byte(i + 1) == '\\') {
            const std::size_t close = i + 3 <= t.size() ? t.find('\'', i + 3) : std::string_view::npos;
            const std::size_t e = close == std::string_view::npos ? t.size() : close + 1;
            span(i, e, SpanKind::String);
            prev = kAfterValue;
            return e;
        }
        if (is_word_byte(byte(i + 1))) {
            std::size_t e = i + 1;
            while (e < t.size() && is_word_byte(t[e])) ++e;
            span(i, e, SpanKind::Tag);
            prev = kAfterWord;
            return e;
        }
        return i + 1;
    }
    if (c == '#' && (byte(i + 1) == '[' || at(i + 1, "!["))) return attribute(i);
    return std::nullopt;
}

std::size_t Line::directive(std::size_t i) {
    std::size_t k = i + 1;
    while (k < t.size() && is_blank_byte(t[k])) ++k;
    const std::size_t word = k;
    while (k < t.size() && is_word_byte(t[k])) ++k;
    span(i, k, SpanKind::Keyword);
    prev = kAfterPunct;
    const std::string_view w = t.substr(word, k - word);
    if (w == "import" || w == "include") {
        std::size_t j = k;
        while (j < t.size() && t[j] == ' ') ++j;
        if (byte(j) == '<') {
            const std::size_t close = t.find('>', j);
            const std::size_t e = close == std::string_view::npos ? t.size() : close + 1;
            span(j, e, SpanKind::String);
            return e;
        }
    }
    return k;
}

std::size_t Line::regex(std::size_t i) {
    std::size_t k = i + 1;
    bool in_class = false;
    while (k < t.size()) {
        const char c = t[k];
        if (c == '\\') {
            k += 2;
            continue;
        }
        if (c == '[') in_class = true;
        else if (c == ']') in_class = false;
        else if (c == '/' && !in_class) {
            ++k;
            while (k < t.size() && is_alpha_byte(t[k])) ++k;
            break;
        }
        ++k;
    }
    k = std::min(k, t.size());
    span(i, k, SpanKind::String);
    prev = kAfterValue;
    return k;
}

namespace {

// The bytes the line pass of the C-like languages stops at in every mode: line ends, quotes,
// slashes, stars and backslashes, and the bytes of the language's own rules that it hands to the
// line-by-line pass; none for the languages `other_lines_state` reads.
ByteSet stream_stops(Language language) {
    switch (language.tag) {
    case T::C: return ByteSet("\n\"'/*\\#");
    case T::Java: return ByteSet("\n\"'/*\\");
    case T::JavaScript:
    case T::TypeScript:
    case T::Go: return ByteSet("\n\"'/*\\`");
    default: return ByteSet();
    }
}

using ByteSetScan = BlockScan<ByteSet, 8, false>;

}  // namespace

}  // namespace code_highlight

std::size_t code_lines_state(Language language, HighlightState& state, std::string_view b, std::size_t from,
                             std::size_t until, std::size_t max_line) {
    using namespace code_highlight;
    static const std::array<ByteSet, 16> stop_sets = [] {
        std::array<ByteSet, 16> out;
        for (std::size_t k = 0; k < out.size(); ++k) out[k] = stream_stops(Language::of(LanguageTag(std::size_t(T::C) + k)));
        return out;
    }();
    if (!language.is_code()) return from;
    const ByteSet& stops = stop_sets[std::size_t(language.tag) - std::size_t(T::C)];
    if (stops.count == 0) return other_lines_state(language, state, b, from, until, max_line);
    if (from >= until) return from;
    const bool directives = language.tag == T::C;
    const bool script = language.tag == T::JavaScript || language.tag == T::TypeScript;
    const bool triple = language.tag == T::Java;
    HighlightState s = state;
    if (s.line_started || s.heredoc_pending) return from;
    if (s.mode == M::StringEscaped) {
        if ((s.quote != '"' && s.quote != '\'') || s.quote_count != 1 || s.doubled_quote) return from;
    } else if (s.mode != M::Normal && s.mode != M::BlockComment) {
        return from;
    }
    ByteSetScan scan(b, stops);
    // Only these fields change here; they live in locals, and those at the current line's start
    // in a second set (a copy of the whole record per line costs more than the rest of the line).
    M mode = s.mode;
    std::uint8_t quote = s.quote, count = s.quote_count, depth = s.depth;
    bool doubled = s.doubled_quote;
    M at_mode = mode;
    std::uint8_t at_quote = quote, at_count = count, at_depth = depth;
    bool at_doubled = doubled;
    std::size_t ls = from;  // the current line's start
    std::size_t i = from;
    std::size_t normal_from = from;  // where Normal mode last began on this line
    bool started = false;            // a byte before normal_from set the line's line_started
    for (;;) {
        const std::size_t limit = std::min(b.size(), ls + max_line);
        const std::size_t j = scan.next(i);
        // A line that does not end within the limits, or a stop whose next byte is out of sight.
        if (j >= limit || (b[j] != '\n' && j + 1 >= limit)) break;
        const char c = b[j];
        if (c != '\n') {
            i = j + 1;
            if (mode == M::Normal) {
                if (c == '/') {
                    const char n = b[j + 1];
                    if (n == '*') {
                        started = true;
                        mode = M::BlockComment;
                        depth = 1;
                        i = j + 2;
                    } else if (n == '/') {
                        mode = M::LineComment;  // up to the LF, whatever the stops on the way
                        i = j + 2;
                    } else {
                        if (script) break;  // a division or a regular expression: the previous token decides
                        started = true;
                    }
                } else if (c == '"' || c == '\'') {
                    // A prefix, a digit separator, or a quote a C number takes after its exponent's sign.
                    if (j > ls && (is_word_byte(b[j - 1]) ||
                                   (c == '\'' && directives && (b[j - 1] == '+' || b[j - 1] == '-'))))
                        break;
                    if (triple && c == '"' && b.substr(j).starts_with("\"\"\"")) break;
                    started = true;
                    mode = M::StringEscaped;
                    quote = std::uint8_t(c);
                    count = 1;
                    depth = 0;
                    doubled = false;
                } else if (c == '#') {
                    if (!started) {
                        for (std::size_t k = normal_from; k < j; ++k) {
                            if (b[k] != ' ' && b[k] != '\t' && b[k] != '\r') {
                                started = true;
                                break;
                            }
                        }
                    }
                    if (!started && directives) {
                        // A directive: its word, and for an include the <...> that follows.
                        started = true;
                        std::size_t k = j + 1;
                        while (k < limit && is_blank_byte(b[k])) ++k;
                        const std::size_t word = k;
                        while (k < limit && is_word_byte(b[k])) ++k;
                        const std::string_view w = b.substr(word, k - word);
                        i = k;
                        if (w == "import" || w == "include") {
                            std::size_t q = k;
                            while (q < limit && b[q] == ' ') ++q;
                            if (q < limit && b[q] == '<') {
                                std::size_t e = q;
                                while (e < limit && b[e] != '>' && b[e] != '\n') ++e;
                                if (e >= limit) break;
                                i = b[e] == '>' ? e + 1 : e;
                            }
                        }
                    }
                    started = true;
                } else if (c == '`') {
                    break;  // a template or raw string: the line-by-line pass reads it
                }
                // '*' and '\\' change nothing here.
            } else if (mode == M::LineComment) {
            } else if (mode == M::BlockComment) {
                if (c == '*' && b[j + 1] == '/') {
                    mode = M::Normal;
                    depth = 0;
                    i = normal_from = j + 2;
                }
            } else if (c == '\\') {
                // An escape takes the next byte, but a backslash at the end of the text (before
                // the line's CR LF or LF) takes nothing more.
                i = b[j + 1] == '\n' ? j + 1 : j + 2;
            } else if (c == char(quote)) {
                mode = M::Normal;
                normal_from = j + 1;
            }
            continue;
        }
        // The line ends at j: its text is [ls, te).
        std::size_t te = j;
        if (te > ls && b[te - 1] == '\r') --te;
        if (mode == M::StringEscaped) {
            if (depth == 0 && (te == ls || b[te - 1] != '\\')) mode = M::Normal;
        } else if (mode == M::LineComment) {
            mode = M::Normal;
        }
        ls = i = normal_from = j + 1;
        at_mode = mode;
        at_quote = quote;
        at_count = count;
        at_depth = depth;
        at_doubled = doubled;
        started = false;
        if (ls >= until) break;
    }
    s.mode = at_mode;
    s.quote = at_quote;
    s.quote_count = at_count;
    s.depth = at_depth;
    s.doubled_quote = at_doubled;
    state = s;
    return ls;
}

}  // namespace quorvel
