// The rules of the scripting languages in the code highlighter: PHP (its tags, the HTML
// around them, variables), the shell's and PowerShell's variables, heredocs and here-strings,
// Ruby's variables and symbols, Lua's long brackets.
#include <string>

#include "view/highlight/code_line.h"

namespace quorvel::code_highlight {

// PHP's open tag at `i`: its length, or 0 when none starts there.
std::size_t Line::php_open_tag_len(std::size_t i) const {
    if (!at(i, "<?")) return 0;
    // The name is compared in lower case, so <?PHP counts. A word byte right after it refuses the
    // tag: <?phpx gives 0, while <?php at the end of the text gives 5.
    if (t.size() >= i + 5) {
        std::string lower(t.substr(i, 5));
        for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower == "<?php" && (i + 5 == t.size() || !is_word_byte(byte(i + 5)))) return 5;
    }
    if (at(i, "<?=")) return 3;
    // A bare <? needs a blank or the end of the text after it. That keeps <?xml from opening PHP:
    // its x leads to the 0 below.
    if (i + 2 == t.size() || byte(i + 2) == '\t' || byte(i + 2) == '\r' || byte(i + 2) == ' ') return 2;
    return 0;
}

// The HTML of a PHP file between `a` and `b`, from a fresh XML state.
void Line::html(std::size_t a, std::size_t b) {
    if (!spans || b <= a) return;
    HighlightState xml;
    SpanList inner;
    highlight_xml(xml, t.substr(a, b - a), &inner);
    for (HighlightSpan sp : inner) {
        // The inner spans count from the start of the cut-out piece: with a = 10, a span of 0 to 5
        // is stored as 10 to 15.
        sp.start += a;
        sp.end += a;
        spans->push_back(sp);
    }
}

// A heredoc opener of `opener_len` bytes at `i`; none when no word follows it.
std::optional<std::size_t> Line::heredoc(std::size_t i, std::size_t opener_len) {
    std::size_t k = i + opener_len;
    while (k < t.size() && is_blank_byte(t[k])) ++k;
    char quote = 0;
    if (k < t.size() && (t[k] == '"' || t[k] == '\'')) quote = t[k++];
    // Both refusals come before s, the spans or prev are touched, so another rule can still be
    // tried at i. A shift such as 1 << 2 ends here, as 2 starts no identifier.
    if (k >= t.size() || !ident_start(t[k])) return std::nullopt;
    std::size_t e = k;
    while (e < t.size() && is_word_byte(t[e])) ++e;
    if (e - k > kDelimiterCapacity) return std::nullopt;
    s.set_delimiter(t.substr(k, e - k));
    // The mode stays as it is, because the rest of the opener's line is still code and the body
    // starts on the next line.
    s.heredoc_pending = true;
    // The closing quote is coloured but kept out of the delimiter: for <<'EOF' at i = 0 the word
    // is bytes 3 to 6 and the span ends at 7.
    if (quote && e < t.size() && t[e] == quote) ++e;
    span(i, e, SpanKind::String);
    prev = kAfterValue;
    return e;
}

// PHP's tags, variables, heredocs and attributes. None when none applies at `i`.
std::optional<std::size_t> Line::php_rule(std::size_t i) {
    const unsigned char c = byte(i);
    if (at(i, "?>")) {
        span(i, i + 2, SpanKind::Tag);
        s.mode = M::PhpHtml;
        return i + 2;
    }
    // The length doubles as the test, 0 meaning no tag. Unlike ?> above, this leaves the mode
    // alone.
    if (const std::size_t n = php_open_tag_len(i)) {
        span(i, i + n, SpanKind::Tag);
        return i + n;
    }
    if (c == '$' && (byte(i + 1) == '$' || is_word_byte(byte(i + 1)))) {
        // Every leading dollar goes into the one span, so $$name is a single variable of 6 bytes.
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
    // A # without the bracket gets no rule here, since kPhpLine lists it as a comment opener.
    if (c == '#' && byte(i + 1) == '[') return attribute(i);
    return std::nullopt;
}

// The shell's variables and heredocs. None when none applies at `i`.
std::optional<std::size_t> Line::shell_rule(std::size_t i) {
    const unsigned char c = byte(i);
    if (c == '$') {
        const unsigned char n = byte(i + 1);
        if (n == '{') {
            // With no closing brace in the text, the variable runs to the end of the line.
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
            // The string is opened in the state before it is scanned. Scanning starts past the $
            // and the quote, while i is handed on as the place where the string began.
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
        // The dash of <<- must be counted in the opener: after two bytes heredoc() would meet the
        // dash instead of a word and refuse.
        if (auto e = heredoc(i, at(i, "<<-") ? 3 : 2)) return e;
    }
    return std::nullopt;
}

// Ruby's variables, symbols and heredocs. None when none applies at `i`.
std::optional<std::size_t> Line::ruby_rule(std::size_t i) {
    const unsigned char c = byte(i);
    if ((c == '$' || c == '@') && (byte(i + 1) == '@' || is_word_byte(byte(i + 1)))) {
        std::size_t e = i + 1;
        while (byte(e) == '@') ++e;
        while (e < t.size() && is_word_byte(t[e])) ++e;
        span(i, e, SpanKind::Variable);
        prev = kAfterWord;
        return e;
    }
    // In Foo::Bar the first colon follows a word byte and the second follows a colon, so neither
    // starts a symbol. Testing i == 0 first keeps t[i - 1] in range.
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
        // heredoc() skips blanks, so the condition above looks at the next byte itself: list <<
        // Item stays an append, while <<SQL opens a heredoc.
        if (auto e = heredoc(i, 2)) return e;
    }
    return std::nullopt;
}

// Lua's long brackets. None when none applies at `i`.
std::optional<std::size_t> Line::lua_rule(std::size_t i) {
    const unsigned char c = byte(i);
    if (c == '[') {
        std::size_t k = i + 1;
        while (byte(k) == '=' && k - (i + 1) < 18) ++k;
        if (byte(k) == '[') {
            // The closer repeats the opener's run of equals signs: for [==[ at 0, k stops at 3,
            // the delimiter is ]==] and the content starts at 4. The cap of 18 keeps the closer
            // within 20 bytes; after a longer run byte(k) is still an equals sign and no bracket
            // is taken.
            const std::string delimiter = "]" + std::string(k - (i + 1), '=') + "]";
            return open_delimited(delimiter, k + 1, i);
        }
    }
    return std::nullopt;
}

// PowerShell's here-strings, operators and variables. None when none applies at `i`.
std::optional<std::size_t> Line::powershell_rule(std::size_t i) {
    const unsigned char c = byte(i);
    if (c == '@' && (byte(i + 1) == '"' || byte(i + 1) == '\'')) {
        // The closer mirrors the opener: @' ends at '@.
        const std::string delimiter{char(byte(i + 1)), '@'};
        return open_delimited(delimiter, i + 2, i);
    }
    if (c == '-' && is_alpha_byte(byte(i + 1))) {
        std::size_t e = i + 1;
        while (e < t.size() && is_word_byte(t[e])) ++e;
        // The dash is in the span but not in the lookup, so -EQ searches for EQ in any case. A
        // parameter such as -Path is not listed and gets no span here.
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
            // The colon joins the name just when a word byte follows: $env:PATH is one variable,
            // while $type::Name stops before the first colon.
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
}

}  // namespace quorvel::code_highlight
