// The one highlighter of the sixteen code languages, driven by their descriptions
// (code_spec.h); the rules only some languages have (heredocs, raw strings, template literals,
// PHP between HTML, Rust attributes and lifetimes, shell variables) are keyed on the language.
#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "view/highlight/code_spec.h"
#include "view/highlight/line_state.h"
#include "view/highlight/span.h"

namespace quorvel {

namespace {

using M = HighlightMode;
using T = LanguageTag;

// The class of the previous token of the line.
enum Prev : std::uint8_t {
    kLineStart = 0, kAfterDot = 1, kAfterScope = 2, kAfterWord = 3, kAfterValue = 4, kAfterClose = 5, kAfterPunct = 6,
};

bool ident_start(unsigned char c) { return is_alpha_byte(c) || c == '_' || c >= 0x80; }
bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }

std::size_t utf8_length(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

bool in_list(std::span<const std::string_view> list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

struct Line {
    Language lang;
    const CodeLanguageSpec& spec;
    HighlightState& s;
    std::string_view t;
    SpanList* spans;
    std::uint8_t prev = kLineStart;
    std::uint8_t preset = kNoKind;
    std::string_view last_word;
    // The state-only pass: the bytes a token that changes the state or swallows such a byte can
    // start with; everything between them is words, numbers, blanks and plain punctuation.
    const ByteSet* starts = nullptr;
    bool gave_up = false;  // the line needs the full pass

    void span(std::size_t a, std::size_t b, SpanKind kind) { push_span(spans, a, std::min(b, t.size()), kind); }
    bool at(std::size_t i, std::string_view what) const { return i <= t.size() && t.substr(i).starts_with(what); }
    unsigned char byte(std::size_t i) const { return i < t.size() ? static_cast<unsigned char>(t[i]) : 0; }

    // Continues a string from `from`; the span starts at `span_start`. Returns where scanning goes on.
    std::size_t scan_string(std::size_t from, std::size_t span_start) {
        const char q = char(s.quote);
        const bool escapes = s.mode == M::StringEscaped;
        std::size_t k = from;
        while (k < t.size()) {
            if (escapes && t[k] == '\\') {
                k += 2;
                continue;
            }
            if (t[k] == q) {
                if (s.quote_count == 3) {
                    if (k + 2 < t.size() && t[k + 1] == q && t[k + 2] == q) {
                        std::size_t e = k + 3;
                        while (e < t.size() && t[e] == q) ++e;
                        span(span_start, e, SpanKind::String);
                        s.mode = M::Normal;
                        return e;
                    }
                } else {
                    if (s.doubled_quote && k + 1 < t.size() && t[k + 1] == q) {
                        k += 2;
                        continue;
                    }
                    span(span_start, k + 1, SpanKind::String);
                    s.mode = M::Normal;
                    return k + 1;
                }
            }
            ++k;
        }
        span(span_start, t.size(), SpanKind::String);
        return t.size();
    }

    std::size_t scan_block_comment(std::size_t from, std::size_t span_start) {
        const std::string_view open = spec.block_open, close = spec.block_close;
        const bool ruby = lang.tag == T::Ruby;
        std::size_t k = from;
        for (;;) {
            std::size_t c = std::string_view::npos;
            if (ruby) {
                if (k == 0 && t.starts_with(close)) c = 0;
            } else {
                c = t.find(close, k);
            }
            if (spec.nested_comments) {
                const std::size_t o = t.find(open, k);
                if (o != std::string_view::npos && (c == std::string_view::npos || o < c)) {
                    if (s.depth < 255) ++s.depth;
                    k = o + open.size();
                    continue;
                }
            }
            if (c == std::string_view::npos) {
                span(span_start, t.size(), SpanKind::Comment);
                return t.size();
            }
            if (spec.nested_comments && s.depth > 1) {
                --s.depth;
                k = c + close.size();
                continue;
            }
            span(span_start, c + close.size(), SpanKind::Comment);
            s.mode = M::Normal;
            s.depth = 0;
            return c + close.size();
        }
    }

    std::size_t scan_to_delimiter(std::size_t from, std::size_t span_start) {
        const std::size_t d = t.find(s.delimiter_text(), from);
        if (d == std::string_view::npos || s.delimiter_len == 0) {
            span(span_start, t.size(), SpanKind::String);
            return t.size();
        }
        const std::size_t e = d + s.delimiter_len;
        span(span_start, e, SpanKind::String);
        s.mode = M::Normal;
        return e;
    }

    void open_string(M mode, char quote, std::uint8_t count, bool continues, bool doubled) {
        s.mode = mode;
        s.quote = std::uint8_t(quote);
        s.quote_count = count;
        s.depth = continues ? 1 : 0;
        s.doubled_quote = doubled;
    }

    std::size_t open_delimited(std::string_view delimiter, std::size_t from, std::size_t span_start) {
        s.mode = M::Delimited;
        s.set_delimiter(delimiter);
        prev = kAfterValue;
        return scan_to_delimiter(from, span_start);
    }

    // PHP's open tag at `i`: its length, or 0 when none starts there.
    std::size_t php_open_tag_len(std::size_t i) const {
        if (!at(i, "<?")) return 0;
        if (t.size() >= i + 5) {
            std::string lower(t.substr(i, 5));
            for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (lower == "<?php" && (i + 5 == t.size() || !is_word_byte(byte(i + 5)))) return 5;
        }
        if (at(i, "<?=")) return 3;
        if (i + 2 == t.size() || byte(i + 2) == '\t' || byte(i + 2) == '\r' || byte(i + 2) == ' ') return 2;
        return 0;
    }

    // The HTML of a PHP file between `a` and `b`, from a fresh XML state.
    void html(std::size_t a, std::size_t b) {
        if (!spans || b <= a) return;
        HighlightState xml;
        SpanList inner;
        highlight_xml(xml, t.substr(a, b - a), &inner);
        for (HighlightSpan sp : inner) {
            sp.start += a;
            sp.end += a;
            spans->push_back(sp);
        }
    }

    // A bracketed attribute from `i` (at '#'): Meta up to the matching ']'.
    std::size_t attribute(std::size_t i) {
        std::size_t k = i + 1;
        int depth = 0;
        while (k < t.size()) {
            if (t[k] == '[') ++depth;
            else if (t[k] == ']' && --depth == 0) {
                ++k;
                span(i, k, SpanKind::Meta);
                return k;
            }
            ++k;
        }
        span(i, t.size(), SpanKind::Meta);
        return t.size();
    }

    // A heredoc opener of `opener_len` bytes at `i`; none when no word follows it.
    std::optional<std::size_t> heredoc(std::size_t i, std::size_t opener_len) {
        std::size_t k = i + opener_len;
        while (k < t.size() && is_blank_byte(t[k])) ++k;
        char quote = 0;
        if (k < t.size() && (t[k] == '"' || t[k] == '\'')) quote = t[k++];
        if (k >= t.size() || !ident_start(t[k])) return std::nullopt;
        std::size_t e = k;
        while (e < t.size() && is_word_byte(t[e])) ++e;
        if (e - k > kDelimiterCapacity) return std::nullopt;
        s.set_delimiter(t.substr(k, e - k));
        s.heredoc_pending = true;
        if (quote && e < t.size() && t[e] == quote) ++e;
        span(i, e, SpanKind::String);
        prev = kAfterValue;
        return e;
    }

    // The string opener at `i` by the language's table: its length, with the state set; 0 for none.
    std::size_t string_opener(std::size_t i) {
        const unsigned char c = byte(i);
        const bool triple_double = at(i, "\"\"\"");
        const bool triple_single = at(i, "'''");
        switch (lang.tag) {
        case T::CSharp: {
            std::size_t k = i;
            bool at_sign = false;
            while (k < t.size() && k - i < 2 && (t[k] == '$' || t[k] == '@')) {
                at_sign = at_sign || t[k] == '@';
                ++k;
            }
            if (at(k, "\"\"\"")) {
                open_string(M::StringRaw, '"', 3, true, false);
                return k - i + 3;
            }
            if (k > i && byte(k) == '"') {
                open_string(at_sign ? M::StringRaw : M::StringEscaped, '"', 1, false, false);
                return k - i + 1;
            }
            break;
        }
        case T::Java:
        case T::Swift:
            if (triple_double) {
                open_string(M::StringEscaped, '"', 3, true, false);
                return 3;
            }
            break;
        case T::Kotlin:
            if (triple_double) {
                open_string(M::StringRaw, '"', 3, true, false);
                return 3;
            }
            break;
        case T::JavaScript:
        case T::TypeScript:
            if (c == '`') {
                open_string(M::StringEscaped, '`', 1, true, false);
                return 1;
            }
            break;
        case T::Go:
            if (c == '`') {
                open_string(M::StringRaw, '`', 1, true, false);
                return 1;
            }
            break;
        case T::Rust:
            if (c == '"') {
                open_string(M::StringEscaped, '"', 1, true, false);
                return 1;
            }
            break;
        case T::Php:
        case T::Ruby:
            if (c == '"' || c == '\'' || c == '`') {
                open_string(M::StringEscaped, char(c), 1, true, false);
                return 1;
            }
            break;
        case T::Python:
        case T::Dart:
            if (triple_double || triple_single) {
                open_string(M::StringEscaped, char(c), 3, true, false);
                return 3;
            }
            break;
        case T::Shell:
            if (c == '"') {
                open_string(M::StringEscaped, '"', 1, true, false);
                return 1;
            }
            if (c == '\'') {
                open_string(M::StringRaw, '\'', 1, true, false);
                return 1;
            }
            break;
        case T::PowerShell:
            if (c == '"' || c == '\'') {
                open_string(M::StringRaw, char(c), 1, true, true);
                return 1;
            }
            break;
        default:
            break;
        }
        if (c == '"' || c == '\'') {
            open_string(M::StringEscaped, char(c), 1, false, false);
            return 1;
        }
        return 0;
    }

    // A prefix identifier [i, e) directly followed by a quote (or, in Rust, '#'): the end of the
    // string it opens, or none when the identifier is no prefix.
    std::optional<std::size_t> prefixed_string(std::size_t i, std::size_t e) {
        const std::string_view w = t.substr(i, e - i);
        const unsigned char q = byte(e);
        switch (lang.tag) {
        case T::C:
            if ((w == "R" || w == "u8R" || w == "LR" || w == "UR" || w == "uR") && q == '"') {
                std::size_t k = e + 1;
                while (k < t.size() && k - (e + 1) <= 16 && t[k] != '(' && t[k] != ' ' && t[k] != ')' &&
                       t[k] != '\\' && t[k] != '\t')
                    ++k;
                if (k < t.size() && t[k] == '(' && k - (e + 1) <= 16) {
                    std::string delimiter = ")" + std::string(t.substr(e + 1, k - (e + 1))) + "\"";
                    return open_delimited(delimiter, k + 1, i);
                }
                return std::nullopt;
            }
            if ((w == "u8" || w == "L" || w == "U" || w == "u") && (q == '"' || q == '\'')) {
                open_string(M::StringEscaped, char(q), 1, false, false);
                prev = kAfterValue;
                return scan_string(e + 1, i);
            }
            return std::nullopt;
        case T::Rust:
            if ((w == "b" || w == "c") && q == '"') {
                open_string(M::StringEscaped, '"', 1, true, false);
                prev = kAfterValue;
                return scan_string(e + 1, i);
            }
            if (w == "b" && q == '\'') {
                open_string(M::StringEscaped, '\'', 1, false, false);
                prev = kAfterValue;
                return scan_string(e + 1, i);
            }
            if ((w == "r" || w == "br" || w == "cr") && (q == '"' || q == '#')) {
                std::size_t k = e;
                while (k < t.size() && t[k] == '#' && k - e < 19) ++k;
                if (byte(k) != '"') return std::nullopt;
                std::string delimiter = "\"" + std::string(k - e, '#');
                return open_delimited(delimiter, k + 1, i);
            }
            return std::nullopt;
        case T::Python: {
            if (q != '"' && q != '\'') return std::nullopt;
            if (w.size() > 2) return std::nullopt;
            for (char ch : w) {
                const char l = char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
                if (l != 'b' && l != 'f' && l != 'r' && l != 'u') return std::nullopt;
            }
            const bool triple = at(e, std::string(3, char(q)));
            open_string(M::StringEscaped, char(q), triple ? 3 : 1, triple, false);
            prev = kAfterValue;
            return scan_string(e + (triple ? 3 : 1), i);
        }
        case T::Dart: {
            if (w != "r" || (q != '"' && q != '\'')) return std::nullopt;
            const bool triple = at(e, std::string(3, char(q)));
            open_string(M::StringRaw, char(q), triple ? 3 : 1, triple, false);
            prev = kAfterValue;
            return scan_string(e + (triple ? 3 : 1), i);
        }
        default:
            return std::nullopt;
        }
    }

    bool regex_allowed() const {
        if (prev == kLineStart || prev == kAfterPunct) return true;
        if (prev != kAfterWord) return false;
        static constexpr std::string_view kWords[] = {"do", "in", "of", "new", "case", "else", "void", "await",
                                                      "throw", "yield", "delete", "return", "typeof", "instanceof"};
        return std::find(std::begin(kWords), std::end(kWords), last_word) != std::end(kWords);
    }

    std::size_t number(std::size_t i) {
        const bool hex = t[i] == '0' && (byte(i + 1) == 'x' || byte(i + 1) == 'X');
        std::size_t k = i;
        while (k < t.size()) {
            const unsigned char c = t[k];
            if (is_alpha_byte(c) || is_digit_byte(c) || c == '_') {
                ++k;
            } else if (c == '.' && is_digit_byte(byte(k + 1))) {
                ++k;
            } else if ((c == '+' || c == '-') && !hex && k > i && (t[k - 1] == 'e' || t[k - 1] == 'E')) {
                ++k;
            } else if (c == '\'' && lang.tag == T::C && (is_alpha_byte(byte(k + 1)) || is_digit_byte(byte(k + 1)))) {
                ++k;
            } else {
                break;
            }
        }
        span(i, k, SpanKind::Number);
        prev = kAfterValue;
        return k;
    }

    std::uint8_t classify_identifier(std::string_view w, std::size_t after) {
        if (preset != kNoKind) return preset;
        std::size_t k = after;
        while (k < t.size() && is_blank_byte(t[k])) ++k;
        if (byte(k) == '(') return std::uint8_t(SpanKind::Function);
        if (prev != kAfterDot && word_in_sorted_list(spec.types, w, spec.case_insensitive))
            return std::uint8_t(SpanKind::Type);
        bool lower = false;
        int upper = 0;
        for (const char c : w) {
            lower = lower || is_lower(c);
            upper += is_upper(c) ? 1 : 0;
        }
        if (spec.capitalised_types && is_upper(w.front()) && w.size() > 1 && lower) return std::uint8_t(SpanKind::Type);
        if (upper >= 2 && !lower) return std::uint8_t(SpanKind::Number);
        return kNoKind;
    }

    std::size_t identifier(std::size_t i) {
        std::size_t e = i;
        while (e < t.size() && is_word_byte(t[e])) ++e;
        std::uint8_t kind = kNoKind;
        bool decided = false;
        if (lang.tag == T::PowerShell) {
            bool extended = false;
            while (byte(e) == '-' && is_alpha_byte(byte(e + 1))) {
                e += 1;
                while (e < t.size() && is_word_byte(t[e])) ++e;
                extended = true;
            }
            if (extended) {
                kind = std::uint8_t(SpanKind::Function);
                decided = true;
            }
        } else if (lang.tag == T::Ruby) {
            if ((byte(e) == '?' || byte(e) == '!') && byte(e + 1) != '=') ++e;
        } else if (lang.tag == T::Shell) {
            while ((byte(e) == '-' || byte(e) == '.') && is_word_byte(byte(e + 1))) {
                e += 1;
                while (e < t.size() && is_word_byte(t[e])) ++e;
            }
            const bool declares = last_word == "export" || last_word == "typeset" || last_word == "declare" ||
                                  last_word == "readonly" || last_word == "local";
            if (byte(e) == '=' && (prev == kLineStart || prev >= kAfterPunct || declares)) {
                kind = std::uint8_t(SpanKind::Variable);
                decided = true;
            }
        }
        const std::string_view w = t.substr(i, e - i);
        if (!decided && (byte(e) == '"' || byte(e) == '\'' || (lang.tag == T::Rust && byte(e) == '#'))) {
            if (auto end = prefixed_string(i, e)) {
                preset = kNoKind;
                return *end;
            }
        }
        if (!decided && lang.tag == T::Rust && byte(e) == '!' && byte(e + 1) != '=') {
            ++e;
            kind = std::uint8_t(SpanKind::Function);
            decided = true;
        }
        // Without a span list only the state matters, and the kind of a word never changes it.
        if (!spans) {
            preset = kNoKind;
            prev = kAfterWord;
            last_word = w;
            return e;
        }
        if (!decided && prev != kAfterDot && word_in_sorted_list(spec.keywords, w, spec.case_insensitive)) {
            if (word_in_sorted_list(literal_keywords(), w, spec.case_insensitive)) {
                kind = std::uint8_t(SpanKind::Number);
            } else if (w == "this" || w == "self" || w == "cls") {
                kind = std::uint8_t(SpanKind::Variable);
            } else {
                kind = std::uint8_t(SpanKind::Keyword);
            }
            if (e > i) span(i, e, SpanKind(kind));
            preset = in_list(spec.type_intro, w)       ? std::uint8_t(SpanKind::Type)
                     : in_list(spec.function_intro, w) ? std::uint8_t(SpanKind::Function)
                                                       : kNoKind;
            prev = kAfterWord;
            last_word = w;
            return e;
        }
        if (!decided && lang.tag == T::Shell && is_shell_builtin(w)) {
            kind = std::uint8_t(SpanKind::Function);
            decided = true;
        }
        if (!decided) kind = classify_identifier(w, e);
        preset = kNoKind;
        if (kind != kNoKind) span(i, e, SpanKind(kind));
        prev = kAfterWord;
        last_word = w;
        return e;
    }

    // The rules of single languages at `i`; none when none applies.
    std::optional<std::size_t> language_rule(std::size_t i) {
        const unsigned char c = byte(i);
        switch (lang.tag) {
        case T::Rust:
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
        case T::Php:
            if (at(i, "?>")) {
                span(i, i + 2, SpanKind::Tag);
                s.mode = M::PhpHtml;
                return i + 2;
            }
            if (const std::size_t n = php_open_tag_len(i)) {
                span(i, i + n, SpanKind::Tag);
                return i + n;
            }
            if (c == '$' && (byte(i + 1) == '$' || is_word_byte(byte(i + 1)))) {
                std::size_t e = i;
                while (byte(e) == '$') ++e;
                while (e < t.size() && is_word_byte(t[e])) ++e;
                span(i, e, SpanKind::Variable);
                prev = kAfterWord;
                return e;
            }
            if (at(i, "<<<")) {
                if (auto e = heredoc(i, 3)) return e;
                return std::nullopt;
            }
            if (c == '#' && byte(i + 1) == '[') return attribute(i);
            return std::nullopt;
        case T::Shell:
            if (c == '$') {
                const unsigned char n = byte(i + 1);
                if (n == '{') {
                    const std::size_t close = t.find('}', i + 2);
                    const std::size_t e = close == std::string_view::npos ? t.size() : close + 1;
                    span(i, e, SpanKind::Variable);
                    prev = kAfterWord;
                    return e;
                }
                if (is_word_byte(n)) {
                    std::size_t e = i + 1;
                    while (e < t.size() && is_word_byte(t[e])) ++e;
                    span(i, e, SpanKind::Variable);
                    prev = kAfterWord;
                    return e;
                }
                if (n == '\'') {
                    open_string(M::StringEscaped, '\'', 1, true, false);
                    prev = kAfterValue;
                    return scan_string(i + 2, i);
                }
                if (n == '!' || n == '#' || n == '$' || n == '*' || n == '-' || n == '?' || n == '@') {
                    span(i, i + 2, SpanKind::Variable);
                    prev = kAfterWord;
                    return i + 2;
                }
                return std::nullopt;
            }
            if (at(i, "<<") && !at(i, "<<<")) {
                if (auto e = heredoc(i, at(i, "<<-") ? 3 : 2)) return e;
            }
            return std::nullopt;
        case T::Ruby:
            if ((c == '$' || c == '@') && (byte(i + 1) == '@' || is_word_byte(byte(i + 1)))) {
                std::size_t e = i + 1;
                while (byte(e) == '@') ++e;
                while (e < t.size() && is_word_byte(t[e])) ++e;
                span(i, e, SpanKind::Variable);
                prev = kAfterWord;
                return e;
            }
            if (c == ':' && (i == 0 || (t[i - 1] != ':' && !is_word_byte(t[i - 1]))) && ident_start(byte(i + 1))) {
                std::size_t e = i + 1;
                while (e < t.size() && is_word_byte(t[e])) ++e;
                if (byte(e) == '?' || byte(e) == '!') ++e;
                span(i, e, SpanKind::Number);
                prev = kAfterValue;
                return e;
            }
            if (at(i, "<<~") || at(i, "<<-")) {
                if (auto e = heredoc(i, 3)) return e;
            } else if (at(i, "<<") && (byte(i + 2) == '"' || byte(i + 2) == '\'' || is_upper(byte(i + 2)))) {
                if (auto e = heredoc(i, 2)) return e;
            }
            return std::nullopt;
        case T::Lua:
            if (c == '[') {
                std::size_t k = i + 1;
                while (byte(k) == '=' && k - (i + 1) < 18) ++k;
                if (byte(k) == '[') {
                    const std::string delimiter = "]" + std::string(k - (i + 1), '=') + "]";
                    return open_delimited(delimiter, k + 1, i);
                }
            }
            return std::nullopt;
        case T::PowerShell:
            if (c == '@' && (byte(i + 1) == '"' || byte(i + 1) == '\'')) {
                const std::string delimiter{char(byte(i + 1)), '@'};
                return open_delimited(delimiter, i + 2, i);
            }
            if (c == '-' && is_alpha_byte(byte(i + 1))) {
                std::size_t e = i + 1;
                while (e < t.size() && is_word_byte(t[e])) ++e;
                if (word_in_sorted_list(powershell_operator_words(), t.substr(i + 1, e - i - 1), true)) {
                    span(i, e, SpanKind::Keyword);
                    prev = kAfterPunct;
                    return e;
                }
                return std::nullopt;
            }
            if (c == '$') {
                const unsigned char n = byte(i + 1);
                if (n == '{') {
                    const std::size_t close = t.find('}', i + 2);
                    const std::size_t e = close == std::string_view::npos ? t.size() : close + 1;
                    span(i, e, SpanKind::Variable);
                    prev = kAfterWord;
                    return e;
                }
                if (is_word_byte(n)) {
                    std::size_t e = i + 1;
                    while (e < t.size() && is_word_byte(t[e])) ++e;
                    if (byte(e) == ':' && is_word_byte(byte(e + 1))) {
                        ++e;
                        while (e < t.size() && is_word_byte(t[e])) ++e;
                    }
                    span(i, e, SpanKind::Variable);
                    prev = kAfterWord;
                    return e;
                }
                if (n == '$' || n == '?' || n == '^') {
                    span(i, i + 2, SpanKind::Variable);
                    prev = kAfterWord;
                    return i + 2;
                }
            }
            return std::nullopt;
        default:
            return std::nullopt;
        }
    }

    std::size_t directive(std::size_t i) {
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

    std::size_t regex(std::size_t i) {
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

    std::size_t punctuation(std::size_t i) {
        const unsigned char c = t[i];
        preset = kNoKind;
        if (c == ')' || c == ']') {
            prev = kAfterClose;
        } else if (c == '.') {
            prev = kAfterDot;
        } else if (c == ':') {
            prev = i > 0 && t[i - 1] == ':' ? kAfterScope : kAfterPunct;
        } else if (c == '>' && i > 0 && t[i - 1] == '-' && (lang.tag == T::C || lang.tag == T::Php)) {
            prev = kAfterDot;
        } else if (c == '@' && spec.annotations && is_word_byte(byte(i + 1))) {
            std::size_t e = i + 1;
            while (e < t.size() && (is_word_byte(t[e]) || t[e] == '.')) ++e;
            span(i, e, SpanKind::Meta);
            prev = kAfterWord;
            return e;
        } else {
            prev = kAfterPunct;
        }
        return i + 1;
    }

    // One token in Normal mode at `i`.
    std::size_t normal(std::size_t i) {
        const unsigned char c = t[i];
        if (c == ' ' || c == '\t' || c == '\r') return i + 1;
        const bool first_nonblank = !s.line_started;
        s.line_started = true;
        const bool shell_hash_word = lang.tag == T::Shell && c == '#' && i > 0 &&
                                     std::string_view("\t &();|").find(t[i - 1]) == std::string_view::npos;
        if (!spec.block_open.empty() && at(i, spec.block_open) && (lang.tag != T::Ruby || i == 0)) {
            s.mode = M::BlockComment;
            s.depth = 1;
            return scan_block_comment(i + spec.block_open.size(), i);
        }
        if (!shell_hash_word) {
            for (const std::string_view marker : spec.line_comments) {
                if (!at(i, marker)) continue;
                if (lang.tag == T::Php && at(i, "#[")) continue;
                if (lang.tag == T::Php) {
                    const std::size_t close = t.find("?>", i);
                    if (close != std::string_view::npos) {
                        span(i, close, SpanKind::Comment);
                        return close;
                    }
                }
                span(i, t.size(), SpanKind::Comment);
                s.mode = M::LineComment;
                return t.size();
            }
        }
        const bool directive_language = lang.tag == T::C || lang.tag == T::CSharp || lang.tag == T::Swift;
        if (c == '#' && first_nonblank && directive_language) return directive(i);
        if (auto e = language_rule(i)) return *e;
        if (const std::size_t n = string_opener(i)) {
            prev = kAfterValue;
            return scan_string(i + n, i);
        }
        if (c == '/' && (lang.tag == T::JavaScript || lang.tag == T::TypeScript) && regex_allowed()) return regex(i);
        if (is_digit_byte(c)) return number(i);
        if (ident_start(c)) return identifier(i);
        return punctuation(i);
    }

    // Normal mode in the state-only pass: jumps to the next byte of `starts` and reads the token
    // there. The tokens in between never change the state (words only matter with spans), but a
    // word directly before a quote, '#' or '-' may be a string prefix or a number that swallows
    // it, and a JavaScript slash depends on the previous token: such lines take the full pass.
    std::size_t quick(std::size_t i) {
        const std::size_t j = i == 0 && lang.tag == T::Ruby ? 0 : find_byte_of(t, i, *starts);
        if (!s.line_started) {
            for (std::size_t k = i; k < j; ++k) {
                if (t[k] != ' ' && t[k] != '\t' && t[k] != '\r') {
                    s.line_started = true;
                    break;
                }
            }
        }
        if (j >= t.size()) return t.size();
        const unsigned char c = t[j];
        const bool swallowable = c == '"' || c == '\'' || c == '#' || c == '-';
        const bool script = lang.tag == T::JavaScript || lang.tag == T::TypeScript;
        // A C number takes a quote even after the sign of its exponent ("1e+'a").
        const bool after_sign = j > 0 && (t[j - 1] == '+' || t[j - 1] == '-');
        if ((swallowable && j > 0 && is_word_byte(t[j - 1])) || (c == '\'' && lang.tag == T::C && after_sign) ||
            (script && c == '/' && byte(j + 1) != '/' && byte(j + 1) != '*')) {
            gave_up = true;
            return t.size();
        }
        return normal(j);
    }

    void run() {
        std::size_t i = 0;
        while (i < t.size()) {
            switch (s.mode) {
            case M::StringRaw:
            case M::StringEscaped:
                i = scan_string(i, i);
                break;
            case M::BlockComment:
                i = scan_block_comment(i, i);
                break;
            case M::LineComment:
                span(i, t.size(), SpanKind::Comment);
                return;
            case M::Delimited:
                i = scan_to_delimiter(i, i);
                break;
            case M::Heredoc: {
                std::size_t k = i;
                if (!s.line_started) {
                    while (k < t.size() && is_blank_byte(t[k])) ++k;
                    const std::string_view d = s.delimiter_text();
                    if (!d.empty() && at(k, d) && (k + d.size() == t.size() || !is_word_byte(byte(k + d.size())))) {
                        span(k, k + d.size(), SpanKind::String);
                        s.mode = M::Normal;
                        s.line_started = true;
                        i = k + d.size();
                        break;
                    }
                }
                span(i, t.size(), SpanKind::String);
                for (std::size_t j = i; j < t.size(); ++j) {
                    if (!is_blank_byte(t[j])) s.line_started = true;
                }
                return;
            }
            case M::PhpHtml: {
                std::size_t from = i;
                for (;;) {
                    const std::size_t p = t.find("<?", from);
                    if (p == std::string_view::npos) {
                        html(i, t.size());
                        return;
                    }
                    if (const std::size_t n = php_open_tag_len(p)) {
                        html(i, p);
                        span(p, p + n, SpanKind::Tag);
                        s.mode = M::Normal;
                        i = p + n;
                        break;
                    }
                    from = p + 1;
                }
                break;
            }
            case M::Normal:
                i = starts ? quick(i) : normal(i);
                break;
            default:
                s.mode = M::Normal;
                break;
            }
        }
    }
};

// Per language: the first bytes of its comment markers and string openers and of the rules
// that read a state or swallow quotes ('#' directives, attributes, variables in braces,
// heredocs, here-strings, long brackets, PHP tags). Ruby's "=begin" only counts at the line
// start, which the pass always reads as a token.
ByteSet quick_starts_for(Language language) {
    const CodeLanguageSpec& spec = *code_language_spec(language);
    ByteSet set("\"'");
    if (!spec.block_open.empty() && language.tag != T::Ruby) set.add(spec.block_open[0]);
    for (const std::string_view marker : spec.line_comments) set.add(marker[0]);
    switch (language.tag) {
    case T::C:
    case T::Swift: set.add('#'); break;
    case T::CSharp: set = ByteSet("\"'/#$@"); break;
    case T::JavaScript:
    case T::TypeScript:
    case T::Go: set.add('`'); break;
    case T::Rust: set.add('#'); break;
    case T::Php: set = ByteSet("\"'/#`<?"); break;
    case T::Shell: set = ByteSet("\"'#$<"); break;
    case T::Ruby: set = ByteSet("\"'#`<"); break;
    case T::Lua: set.add('['); break;
    case T::PowerShell: set = ByteSet("\"'#<@$"); break;
    default: break;
    }
    return set;
}

const ByteSet& quick_starts(Language language) {
    static const std::array<ByteSet, 16> sets = [] {
        std::array<ByteSet, 16> out;
        for (std::size_t k = 0; k < out.size(); ++k)
            out[k] = quick_starts_for(Language::of(LanguageTag(std::size_t(T::C) + k)));
        return out;
    }();
    return sets[std::size_t(language.tag) - std::size_t(T::C)];
}

}  // namespace

bool code_line_state(Language language, HighlightState& state, std::string_view text) {
    const CodeLanguageSpec* described = code_language_spec(language);
    if (!described || text.empty()) return true;
    HighlightState s = state;
    Line line{language, *described, s, text, nullptr};
    line.starts = &quick_starts(language);
    line.run();
    if (line.gave_up) return false;
    state = s;
    return true;
}

namespace {

// What a quote byte opens in Normal mode, by the language's string table; a quote that opens
// nothing the pass follows (a Rust character or lifetime) hands its line to the line-by-line pass.
struct QuoteRule {
    bool opens = false;
    M mode = M::StringEscaped;
    bool continues = false;  // the string may run over line ends
    bool doubled = false;    // two quotes in a row stay inside it
    bool triple = false;     // three quotes open a string that only three quotes close
    M triple_mode = M::StringEscaped;
};

// The bytes the pass stops at, at most 16, the LF first; the vector search compares against
// all sixteen slots (the first eight when no more are needed), the unused ones repeat the LF.
struct StopSet {
    std::array<bool, 256> has{};
    std::array<unsigned char, 16> bytes{};
    std::uint8_t count = 0;

    StopSet() { add('\n'); }
    void add(char ch) {
        const auto c = static_cast<unsigned char>(ch);
        if (has[c] || count == bytes.size()) return;
        has[c] = true;
        bytes[count++] = c;
        for (std::size_t k = count; k < bytes.size(); ++k) bytes[k] = '\n';
    }
    void add(std::string_view list) {
        for (const char c : list) add(c);
    }
};

// What a stop byte does in Normal mode: nothing (a backslash, a star), open a string, maybe
// open a comment, or what the language's own rules say.
enum : std::uint8_t { kActNone = 0, kActQuote, kActComment, kActRule };

// How the pass reads one language: its comment markers from the language's description, what
// each quote opens, and the bytes it stops at.
struct StreamRules {
    std::string_view block_open, block_close;
    bool nested = false;
    std::array<std::string_view, 2> line_comments{};
    std::array<QuoteRule, 256> quotes{};
    bool prefixes = false;  // a word can open a string
    StopSet stops;
    std::array<std::uint8_t, 256> action{};  // what a stop does in Normal mode
};

StreamRules stream_rules_for(Language language) {
    StreamRules r;
    const CodeLanguageSpec& spec = *code_language_spec(language);
    const T tag = language.tag;
    r.prefixes = tag == T::Rust || tag == T::Python || tag == T::Dart;
    if (language.tag != T::Ruby) {  // "=begin" counts only at a line start, which the pass checks there
        r.block_open = spec.block_open;
        r.block_close = spec.block_close;
        r.nested = spec.nested_comments;
    }
    for (std::size_t k = 0; k < spec.line_comments.size() && k < r.line_comments.size(); ++k)
        r.line_comments[k] = spec.line_comments[k];
    r.quotes['"'] = r.quotes['\''] = QuoteRule{true, M::StringEscaped, false, false, false, M::StringEscaped};
    const QuoteRule continuing{true, M::StringEscaped, true, false, false, M::StringEscaped};
    std::string_view extra;
    switch (language.tag) {
    case T::CSharp:
        r.quotes['"'].triple = true;
        r.quotes['"'].triple_mode = M::StringRaw;
        extra = "#$@";
        break;
    case T::Swift:
        r.quotes['"'].triple = true;
        extra = "#";
        break;
    case T::Kotlin:
        r.quotes['"'].triple = true;
        r.quotes['"'].triple_mode = M::StringRaw;
        break;
    case T::Python:
    case T::Dart:
        r.quotes['"'].triple = r.quotes['\''].triple = true;
        break;
    case T::Rust:
        r.quotes['"'] = continuing;
        r.quotes['\''] = QuoteRule{};
        extra = "#";
        break;
    case T::Php:
        r.quotes['"'] = r.quotes['\''] = r.quotes['`'] = continuing;
        extra = "`?<#";
        break;
    case T::Ruby:
        r.quotes['"'] = r.quotes['\''] = r.quotes['`'] = continuing;
        extra = "`<";
        break;
    case T::Shell:
        r.quotes['"'] = continuing;
        r.quotes['\''] = QuoteRule{true, M::StringRaw, true, false, false, M::StringRaw};
        extra = "$<";
        break;
    case T::Lua: extra = "["; break;
    case T::PowerShell:
        r.quotes['"'] = r.quotes['\''] = QuoteRule{true, M::StringRaw, true, true, false, M::StringRaw};
        extra = "@$";
        break;
    default: break;
    }
    r.stops.add("\n\\\"'");
    if (!r.block_open.empty()) {
        r.stops.add(r.block_open[0]);
        r.stops.add(r.block_close[0]);
    }
    for (const std::string_view marker : r.line_comments)
        if (!marker.empty()) r.stops.add(marker[0]);
    r.stops.add(extra);
    for (std::size_t k = 1; k < r.stops.count; ++k) r.action[r.stops.bytes[k]] = kActRule;
    r.action['\\'] = kActNone;
    if (!r.block_open.empty()) {
        r.action[static_cast<unsigned char>(r.block_close[0])] = kActRule;
        r.action[static_cast<unsigned char>(r.block_open[0])] = kActComment;
    }
    for (const std::string_view marker : r.line_comments)
        if (!marker.empty()) r.action[static_cast<unsigned char>(marker[0])] = kActComment;
    for (std::size_t c = 0; c < 256; ++c)
        if (r.quotes[c].opens && r.action[c] != kActComment) r.action[c] = kActQuote;
    return r;
}

const StreamRules& stream_rules(Language language) {
    static const std::array<StreamRules, 16> rules = [] {
        std::array<StreamRules, 16> out;
        for (std::size_t k = 0; k < out.size(); ++k) out[k] = stream_rules_for(Language::of(LanguageTag(std::size_t(T::C) + k)));
        return out;
    }();
    return rules[std::size_t(language.tag) - std::size_t(T::C)];
}

// The stop bytes of a text 64 bytes at a time (and with `Lf` its LFs), as bit masks per block,
// so that the many stops of a line cost one comparison pass over its bytes. The set holds up to
// `Width` bytes (8 or 16); with `Lf` its first byte is the LF.
template <class Set, std::size_t Width, bool Lf>
class BlockScan {
public:
    BlockScan(std::string_view text, const Set& set) : t_(text), set_(set) {
#if defined(__SSE2__)
        for (std::size_t k = 0; k < Width; ++k) want_[k] = _mm_set1_epi8(static_cast<char>(set.bytes[k]));
#endif
    }

    // The first stop at or after `i`, or the text size.
    std::size_t next(std::size_t i) { return first_of(i, stops_); }
    // The first LF at or after `i`, or the text size.
    std::size_t next_lf(std::size_t i)
        requires Lf
    {
        return first_of(i, lfs_);
    }

private:
    std::size_t first_of(std::size_t i, const std::uint64_t& mask) {
        while (i < t_.size()) {
            const std::size_t block = i & ~std::size_t(63);
            if (block != base_) load(block);
            const std::uint64_t m = mask & (~std::uint64_t(0) << (i - block));
            if (m) return block + std::size_t(__builtin_ctzll(m));
            i = block + 64;
        }
        return t_.size();
    }

    void load(std::size_t block) {
        base_ = block;
        const std::size_t n = std::min<std::size_t>(64, t_.size() - block);
        const char* p = t_.data() + block;
        std::uint64_t stops = 0, lfs = 0;
#if defined(__SSE2__)
        if (n == 64) {
            // In locals: a store to the members could alias the vectors, which would then be
            // read again from memory after every store.
            const __m128i w0 = want_[0], w1 = want_[1], w2 = want_[2], w3 = want_[3];
            const __m128i w4 = want_[4], w5 = want_[5], w6 = want_[6], w7 = want_[7];
            const bool wide = Width > 8 && set_.count > 8;
            for (std::size_t k = 0; k < 4; ++k) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
                const __m128i first = _mm_cmpeq_epi8(v, w0);
                __m128i hit = _mm_or_si128(first, _mm_cmpeq_epi8(v, w1));
                hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, w2), _mm_cmpeq_epi8(v, w3)));
                hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, w4), _mm_cmpeq_epi8(v, w5)));
                hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, w6), _mm_cmpeq_epi8(v, w7)));
                if (wide) {
                    for (std::size_t w = 8; w < Width; ++w) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, want_[w]));
                }
                stops |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(hit)) & 0xFFFF) << (16 * k);
                if constexpr (Lf) lfs |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(first)) & 0xFFFF) << (16 * k);
            }
            stops_ = stops;
            lfs_ = lfs;
            return;
        }
#endif
        for (std::size_t k = 0; k < n; ++k) {
            const auto c = static_cast<unsigned char>(p[k]);
            if (set_.has[c]) stops |= std::uint64_t(1) << k;
            if (Lf && c == '\n') lfs |= std::uint64_t(1) << k;
        }
        stops_ = stops;
        lfs_ = lfs;
    }

    std::string_view t_;
    const Set& set_;
#if defined(__SSE2__)
    __m128i want_[Width];
#endif
    std::size_t base_ = std::string_view::npos;
    std::uint64_t stops_ = 0;
    std::uint64_t lfs_ = 0;
};
using StopScan = BlockScan<StopSet, 16, true>;

// The fields the pass changes, in one word: mode, quote, quote count, depth, doubled quote.
using Packed = std::uint64_t;
constexpr Packed pack(M mode, std::uint8_t quote, std::uint8_t count, std::uint8_t depth, bool doubled) {
    return Packed(std::uint8_t(mode)) | Packed(quote) << 8 | Packed(count) << 16 | Packed(depth) << 24 |
           Packed(doubled ? 1 : 0) << 32;
}
constexpr M mode_of(Packed p) { return M(p & 0xFF); }
constexpr std::uint8_t quote_of(Packed p) { return std::uint8_t(p >> 8); }
constexpr std::uint8_t count_of(Packed p) { return std::uint8_t(p >> 16); }
constexpr std::uint8_t depth_of(Packed p) { return std::uint8_t(p >> 24); }
constexpr bool doubled_of(Packed p) { return (p >> 32) & 1; }

const std::array<bool, 256> kWordBytes = [] {
    std::array<bool, 256> out{};
    for (std::size_t c = 0; c < 256; ++c) out[c] = is_word_byte(static_cast<unsigned char>(c));
    return out;
}();


// The whole-line pass of the code languages other than C, Java, JavaScript, TypeScript and Go
// (whose pass below is written for their few rules), driven by the languages' comment markers
// and string tables.
std::size_t other_lines_state(Language language, HighlightState& state, std::string_view b, std::size_t from,
                              std::size_t until, std::size_t max_line) {
    if (!language.is_code() || from >= until || from >= b.size()) return from;
    const StreamRules& rules = stream_rules(language);
    const T tag = language.tag;
    HighlightState s = state;
    if (s.line_started || s.heredoc_pending) return from;
    if (s.mode == M::StringEscaped || s.mode == M::StringRaw) {
        if (!rules.stops.has[s.quote] || (s.quote_count != 1 && s.quote_count != 3)) return from;
    } else if (s.mode == M::BlockComment) {
        if (rules.block_open.empty() || s.depth == 0) return from;
    } else if (s.mode != M::Normal) {
        return from;
    }
    // Ruby's block comment opens only where a line starts; such a line takes the line-by-line pass.
    if (tag == T::Ruby && s.mode == M::Normal && b[from] == '=') return from;
    const auto word = [&](std::size_t k) { return kWordBytes[static_cast<unsigned char>(b[k])]; };
    // Whether `what` (a marker of a few bytes) starts at k.
    const auto at = [&](std::size_t k, std::string_view what) {
        if (what.size() > b.size() - k) return false;
        for (std::size_t m = 0; m < what.size(); ++m)
            if (b[k + m] != what[m]) return false;
        return true;
    };
    StopScan scan(b, rules.stops);
    M mode = s.mode;
    std::uint8_t quote = s.quote, count = s.quote_count, depth = s.depth;
    bool doubled = s.doubled_quote;
    Packed at_start = pack(mode, quote, count, depth, doubled);  // the fields where the current line starts
    std::size_t ls = from;                                       // the current line's start
    std::size_t limit = std::min(b.size(), ls + max_line);       // where the current line must have ended
    std::size_t i = from;
    std::size_t j = 0;
    char c = 0, n = 0;

    // Each mode has its own loop, so that the mode is where the code is rather than a value to
    // test at every stop; every loop stops before a line that does not end within the limits or
    // at a stop whose next byte is out of sight, and hands each LF to `line_end`.
    if (mode == M::Normal) goto normal;
    if (mode == M::BlockComment) goto block;
    goto string;

normal:
    j = scan.next(i);
    if (j >= limit) goto done;
    c = b[j];
    if (c == '\n') goto line_end;
    if (j + 1 >= limit) goto done;
    n = b[j + 1];
    i = j + 1;
    switch (rules.action[static_cast<unsigned char>(c)]) {
    case kActQuote: {
        // A word directly before a quote may be a string prefix.
        if (rules.prefixes && j > ls && word(j - 1)) goto done;
        const QuoteRule& q = rules.quotes[static_cast<unsigned char>(c)];
        quote = std::uint8_t(c);
        if (q.triple && n == c && j + 2 < b.size() && b[j + 2] == c) {
            mode = q.triple_mode;
            count = 3;
            depth = 1;
            doubled = false;
            i = j + 3;
        } else {
            mode = q.mode;
            count = 1;
            depth = q.continues ? 1 : 0;
            doubled = q.doubled;
        }
        goto string;
    }
    case kActComment:
        if (c == '-' && tag == T::Lua && j > ls && word(j - 1)) goto done;  // "1e--x": the number takes a '-'
        if (!rules.block_open.empty() && c == rules.block_open[0] && at(j, rules.block_open)) {
            mode = M::BlockComment;
            depth = 1;
            i = j + rules.block_open.size();
            goto block;
        }
        for (const std::string_view marker : rules.line_comments) {
            if (marker.empty() || c != marker[0] || (marker.size() > 1 && n != marker[1])) continue;
            if (tag == T::Shell && j > ls && std::string_view("\t &();|").find(b[j - 1]) == std::string_view::npos)
                break;  // a '#' inside a word
            if (tag == T::Php && c == '#' && n == '[') goto done;  // an attribute
            mode = M::LineComment;
            goto line_comment;
        }
        [[fallthrough]];
    case kActRule: {
        // The rules of single languages: the bytes that open what the line-by-line pass reads
        // (directives, heredocs, long brackets, here-strings, PHP tags, attributes, Rust
        // characters and lifetimes, variables in braces).
        bool hand_over = false;
        switch (tag) {
        case T::CSharp: hand_over = c == '#' || ((c == '$' || c == '@') && (n == '"' || n == '$' || n == '@')); break;
        case T::Swift: hand_over = c == '#'; break;
        case T::Rust: hand_over = c == '\'' || (c == '#' && ((j > ls && word(j - 1)) || n == '[' || n == '!')); break;
        case T::Php: hand_over = (c == '?' && n == '>') || (c == '<' && (n == '?' || n == '<')); break;
        case T::Shell: hand_over = (c == '$' && (n == '{' || n == '\'')) || (c == '<' && n == '<'); break;
        case T::Ruby: hand_over = c == '<' && n == '<'; break;
        case T::Lua: hand_over = c == '[' && (n == '[' || n == '='); break;
        case T::PowerShell: hand_over = (c == '@' && (n == '"' || n == '\'')) || (c == '$' && n == '{'); break;
        default: break;
        }
        if (hand_over) goto done;
        goto normal;
    }
    default:
        goto normal;
    }

string:
    j = scan.next(i);
    if (j >= limit) goto done;
    c = b[j];
    if (c == '\n') goto line_end;
    if (j + 1 >= limit) goto done;
    i = j + 1;
    if (c == char(quote)) {
        n = b[j + 1];
        if (count == 3) {
            if (j + 2 >= limit) goto done;
            if (n != c || b[j + 2] != c) goto string;
            std::size_t e = j + 3;
            while (e < limit && b[e] == c) ++e;
            i = e;
        } else if (doubled && n == c) {
            i = j + 2;
            goto string;
        }
        mode = M::Normal;
        goto normal;
    }
    // An escape takes the next byte, but a backslash at the end of the text (before the line's
    // CR LF or LF) takes nothing more.
    if (c == '\\' && mode == M::StringEscaped && b[j + 1] != '\n') i = j + 2;
    goto string;

block:
    j = scan.next(i);
    if (j >= limit) goto done;
    c = b[j];
    if (c == '\n') goto line_end;
    if (j + 1 >= limit) goto done;
    i = j + 1;
    if (rules.nested && c == rules.block_open[0] && at(j, rules.block_open)) {
        if (depth < 255) ++depth;
        i = j + rules.block_open.size();
    } else if (c == rules.block_close[0] && at(j, rules.block_close)) {
        i = j + rules.block_close.size();
        if (rules.nested && depth > 1) {
            --depth;
        } else {
            mode = M::Normal;
            depth = 0;
            goto normal;
        }
    }
    goto block;

line_comment:
    if (tag == T::Php) {
        // "?>" ends the comment and the PHP code; the line-by-line pass reads that line.
        j = scan.next(i);
        if (j >= limit) goto done;
        if (b[j] == '\n') goto line_end;
        if (j + 1 >= limit || (b[j] == '?' && b[j + 1] == '>')) goto done;
        i = j + 1;
        goto line_comment;
    }
    j = scan.next_lf(i);
    if (j >= limit) goto done;
    goto line_end;

line_end: {
    // The line ends at j: its text is [ls, te).
    std::size_t te = j;
    if (te > ls && b[te - 1] == '\r') --te;
    if (mode == M::StringEscaped || mode == M::StringRaw) {
        if (depth == 0 && (te == ls || b[te - 1] != '\\')) mode = M::Normal;
    } else if (mode == M::LineComment) {
        mode = M::Normal;
    }
    ls = i = j + 1;
    at_start = pack(mode, quote, count, depth, doubled);
    if (ls >= until) goto done;
    limit = std::min(b.size(), ls + max_line);
    if (mode == M::Normal) {
        if (tag == T::Ruby && ls < b.size() && b[ls] == '=') goto done;
        goto normal;
    }
    if (mode == M::BlockComment) goto block;
    goto string;
}

done:
    s.mode = mode_of(at_start);
    s.quote = quote_of(at_start);
    s.quote_count = count_of(at_start);
    s.depth = depth_of(at_start);
    s.doubled_quote = doubled_of(at_start);
    state = s;
    return ls;
}

}  // namespace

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

std::size_t code_lines_state(Language language, HighlightState& state, std::string_view b, std::size_t from,
                             std::size_t until, std::size_t max_line) {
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

void highlight_code_line(Language language, HighlightState& state, std::string_view text, SpanList* spans) {
    const CodeLanguageSpec* described = code_language_spec(language);
    if (!described || text.empty()) return;
    Line line{language, *described, state, text, spans};
    line.run();
}

}  // namespace quorvel
