// The one highlighter of the sixteen code languages, driven by their descriptions
// (code_spec.h): the line-by-line pass and the rules every language shares. The rules only
// some languages have live with their family: code_c_family.cpp (C-like languages, Rust) and
// code_scripting.cpp (PHP, shell, Ruby, Lua, PowerShell).
#include <array>
#include <string>

#include "view/highlight/code_line.h"

namespace quorvel {

namespace code_highlight {

// Continues a string from `from`; the span starts at `span_start`. Returns where scanning goes on.
std::size_t Line::scan_string(std::size_t from, std::size_t span_start) {
    // The closing rule comes from the state and not from the arguments, because the string may
    // have been opened on an earlier line. open_string must have filled in the quote, its count
    // and the doubling flag.
    const char q = char(s.quote);
    const bool escapes = s.mode == M::StringEscaped;
    std::size_t k = from;
    while (k < t.size()) {
        if (escapes && t[k] == '\\') {
            // Steps over the escaped character, so an escaped quote closes nothing. A backslash at
            // the end of the line leaves k past the end, which is why the code after the loop uses
            // the line's size.
            k += 2;
            continue;
        }
        if (t[k] == q) {
            if (s.quote_count == 3) {
                // One or two quotes inside a triple-quoted string are content and fall through to
                // the plain step below.
                if (k + 2 < t.size() && t[k + 1] == q && t[k + 2] == q) {
                    // Further quotes directly after the closing three are taken into the string:
                    // with four in a row the span ends after the fourth, so the extra one doesn't
                    // open a new string.
                    std::size_t e = k + 3;
                    while (e < t.size() && t[e] == q) ++e;
                    span(span_start, e, SpanKind::String);
                    s.mode = M::Normal;
                    return e;
                }
            } else {
                // Where a doubled quote stands for a quote, 'it''s' is one string; the pair is
                // skipped and the search goes on.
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
    // No closing quote on this line: the rest is coloured and the mode stays as it is, leaving the
    // string open in the state.
    span(span_start, t.size(), SpanKind::String);
    return t.size();
}

std::size_t Line::scan_block_comment(std::size_t from, std::size_t span_start) {
    const std::string_view open = spec.block_open, close = spec.block_close;
    const bool ruby = lang.tag == T::Ruby;
    std::size_t k = from;
    for (;;) {
        std::size_t c = std::string_view::npos;
        if (ruby) {
            // Ruby's closing marker counts at the start of a line and nowhere else, so a search
            // through the line would end the comment too early.
            if (k == 0 && t.starts_with(close)) c = 0;
        } else {
            c = t.find(close, k);
        }
        if (spec.nested_comments) {
            const std::size_t o = t.find(open, k);
            // An opener matters when it comes before the next closer; otherwise the closer has to
            // be handled first for the depth to be right.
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
        // The depth field also serves open_string as its flag for strings that continue, so no
        // nesting count is left in it.
        s.depth = 0;
        return c + close.size();
    }
}

std::size_t Line::scan_to_delimiter(std::size_t from, std::size_t span_start) {
    const std::size_t d = t.find(s.delimiter_text(), from);
    // An empty delimiter would be found at once at any position, so the length is tested too and
    // the string takes the rest of the line.
    if (d == std::string_view::npos || s.delimiter_len == 0) {
        span(span_start, t.size(), SpanKind::String);
        return t.size();
    }
    const std::size_t e = d + s.delimiter_len;
    span(span_start, e, SpanKind::String);
    s.mode = M::Normal;
    return e;
}

// Records how the string ends but colours nothing; scan_string must follow, starting behind the
// opener. The depth field holds 1 for a string that may run on to the next line and 0 for one that
// may not.
void Line::open_string(M mode, char quote, std::uint8_t count, bool continues, bool doubled) {
    s.mode = mode;
    s.quote = std::uint8_t(quote);
    s.quote_count = count;
    s.depth = continues ? 1 : 0;
    s.doubled_quote = doubled;
}

// The delimiter is the whole closing text, quotes included. Scanning begins at once, so a string
// that closes on the same line is back in Normal mode on return.
std::size_t Line::open_delimited(std::string_view delimiter, std::size_t from, std::size_t span_start) {
    s.mode = M::Delimited;
    s.set_delimiter(delimiter);
    prev = kAfterValue;
    return scan_to_delimiter(from, span_start);
}

// A bracketed attribute from `i` (at '#'): Meta up to the matching ']'.
std::size_t Line::attribute(std::size_t i) {
    std::size_t k = i + 1;
    int depth = 0;
    while (k < t.size()) {
        // Counts nested brackets: in "#[a([1])]" the depth goes 1, 2, 1, 0, and the span ends at
        // the last bracket.
        if (t[k] == '[') ++depth;
        else if (t[k] == ']' && --depth == 0) {
            ++k;
            span(i, k, SpanKind::Meta);
            return k;
        }
        ++k;
    }
    // An unclosed attribute colours the rest of the line but sets no mode, so nothing of it is
    // carried to the next line.
    span(i, t.size(), SpanKind::Meta);
    return t.size();
}

// The string opener at `i` by the language's table: its length, with the state set; 0 for none.
std::size_t Line::string_opener(std::size_t i) {
    const unsigned char c = byte(i);
    // Triple quotes are tested before the single-quote rules, or """ would read as an empty string
    // followed by a new opener.
    const bool triple_double = at(i, "\"\"\"");
    const bool triple_single = at(i, "'''");
    switch (lang.tag) {
    case T::CSharp: {
        std::size_t k = i;
        bool at_sign = false;
        // Takes up to two of '$' and '@' in either order. For $@" k stops 2 further on and the
        // opener is 3 long; for $""" it is 4. An '@' makes backslashes ordinary characters, while
        // '$' alone keeps them as escapes.
        while (k < t.size() && k - i < 2 && (t[k] == '$' || t[k] == '@')) {
            at_sign = at_sign || t[k] == '@';
            ++k;
        }
        if (at(k, "\"\"\"")) {
            open_string(M::StringRaw, '"', 3, true, false);
            return k - i + 3;
        }
        // Without a prefix a plain quote is left to the common rule after the switch.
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
        // Template literals run over line ends and obey backslashes; Go's backtick strings below
        // run on as well but take backslashes literally.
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
            // A backslash is an ordinary character in PowerShell, so "C:\" closes at its second
            // quote; a quote inside is written twice.
            open_string(M::StringRaw, char(c), 1, true, true);
            return 1;
        }
        break;
    default:
        break;
    }
    // The common rule: a string with backslash escapes that isn't marked as continuing. Languages
    // that handle their quotes above have returned already.
    if (c == '"' || c == '\'') {
        open_string(M::StringEscaped, char(c), 1, false, false);
        return 1;
    }
    return 0;
}

// A prefix identifier [i, e) directly followed by a quote (or, in Rust, '#'): the end of the
// string it opens, or none when the identifier is no prefix.
std::optional<std::size_t> Line::prefixed_string(std::size_t i, std::size_t e) {
    // The quote stands at e. Success means that the string has been opened and scanned and prev
    // set; on a plain none the state is unchanged, and identifier goes on to treat the word as an
    // ordinary one.
    const std::string_view w = t.substr(i, e - i);
    const unsigned char q = byte(e);
    switch (lang.tag) {
    case T::C:
        if ((w == "R" || w == "u8R" || w == "LR" || w == "UR" || w == "uR") && q == '"') {
            std::size_t k = e + 1;
            // Collects the raw string's delimiter, which C++ limits to 16 characters. The loop can
            // step to 17, and the test after it then turns the string down.
            while (k < t.size() && k - (e + 1) <= 16 && t[k] != '(' && t[k] != ' ' && t[k] != ')' &&
                   t[k] != '\\' && t[k] != '\t')
                ++k;
            if (k < t.size() && t[k] == '(' && k - (e + 1) <= 16) {
                // The closer is built from the opener: R"ab(x)ab" looks for )ab", so a quote or a
                // parenthesis alone doesn't end it.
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
            // Hashes without a quote after them are no string: r#type is a raw identifier. For
            // r##"a"## two hashes are counted, and the string ends at "##.
            if (byte(k) != '"') return std::nullopt;
            std::string delimiter = "\"" + std::string(k - e, '#');
            return open_delimited(delimiter, k + 1, i);
        }
        return std::nullopt;
    case T::Python: {
        if (q != '"' && q != '\'') return std::nullopt;
        if (w.size() > 2) return std::nullopt;
        for (char ch : w) {
            // Prefix letters count in either case, so Rb is taken like rb.
            const char l = char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
            if (l != 'b' && l != 'f' && l != 'r' && l != 'u') return std::nullopt;
        }
        const bool triple = at(e, std::string(3, char(q)));
        // Escaped mode fits r strings too: in Python a backslash before a quote keeps a raw string
        // open as well.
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

std::size_t Line::number(std::size_t i) {
    // In a hexadecimal number 'e' is a digit and no exponent: 0x1e+2 ends before the plus, while
    // 1e+2 is one number.
    const bool hex = t[i] == '0' && (byte(i + 1) == 'x' || byte(i + 1) == 'X');
    std::size_t k = i;
    while (k < t.size()) {
        const unsigned char c = t[k];
        // Taking all letters covers hexadecimal digits, exponents and suffixes such as 10UL
        // without a list of them.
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

// The first rule that fits wins. An introducing keyword's preset comes first, then a following
// parenthesis makes a function, then come the type list and the spelling: Foo is a type by its
// capital and small letters, MAX_SIZE a constant, and a lone T stays plain.
std::uint8_t Line::classify_identifier(std::string_view w, std::size_t after) {
    if (preset != kNoKind) return preset;
    std::size_t k = after;
    while (k < t.size() && is_blank_byte(t[k])) ++k;
    if (byte(k) == '(') return std::uint8_t(SpanKind::Function);
    // After a dot the word is a member's name, so the list of types doesn't apply.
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

std::size_t Line::identifier(std::size_t i) {
    std::size_t e = i;
    while (e < t.size() && is_word_byte(t[e])) ++e;
    std::uint8_t kind = kNoKind;
    bool decided = false;
    if (lang.tag == T::PowerShell) {
        bool extended = false;
        // A hyphen followed by a letter joins the parts of a command name, so Get-ChildItem is one
        // function name and not a subtraction.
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
        // Ruby method names may end in '?' or '!', as in empty?, but in a!=b the mark belongs to
        // the operator.
        if ((byte(e) == '?' || byte(e) == '!') && byte(e + 1) != '=') ++e;
    } else if (lang.tag == T::Shell) {
        while ((byte(e) == '-' || byte(e) == '.') && is_word_byte(byte(e + 1))) {
            e += 1;
            while (e < t.size() && is_word_byte(t[e])) ++e;
        }
        const bool declares = last_word == "export" || last_word == "typeset" || last_word == "declare" ||
                              last_word == "readonly" || last_word == "local";
        // An assignment counts where a command may begin or after a declaring word: X=1 and export
        // X=1 colour X, while in echo a=b the a is an argument. The >= leans on the order of the
        // kAfter constants, so a new one has to be placed with care.
        if (byte(e) == '=' && (prev == kLineStart || prev >= kAfterPunct || declares)) {
            kind = std::uint8_t(SpanKind::Variable);
            decided = true;
        }
    }
    const std::string_view w = t.substr(i, e - i);
    if (!decided && (byte(e) == '"' || byte(e) == '\'' || (lang.tag == T::Rust && byte(e) == '#'))) {
        if (auto end = prefixed_string(i, e)) {
            // The string has used up the word, so a kind meant for the next name must not wait for
            // a later one.
            preset = kNoKind;
            return *end;
        }
    }
    // A macro call such as println! takes its mark into the name; a != comparison does not.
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
    // A keyword after a dot is a member's name, as in promise.catch, and goes on to be classified
    // like other words.
    if (!decided && prev != kAfterDot && word_in_sorted_list(spec.keywords, w, spec.case_insensitive)) {
        if (word_in_sorted_list(literal_keywords(), w, spec.case_insensitive)) {
            kind = std::uint8_t(SpanKind::Number);
        } else if (w == "this" || w == "self" || w == "cls") {
            kind = std::uint8_t(SpanKind::Variable);
        } else {
            kind = std::uint8_t(SpanKind::Keyword);
        }
        if (e > i) span(i, e, SpanKind(kind));
        // The kind waits for the next word: blanks keep it, while punctuation clears it and
        // another keyword replaces it.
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
    // A word without a kind gets no span, but prev and last_word below are still updated for the
    // tokens that follow.
    if (kind != kNoKind) span(i, e, SpanKind(kind));
    prev = kAfterWord;
    last_word = w;
    return e;
}

// The rules of single languages at `i`; none when none applies.
std::optional<std::size_t> Line::language_rule(std::size_t i) {
    switch (lang.tag) {
    case T::Rust: return rust_rule(i);
    case T::Php: return php_rule(i);
    case T::Shell: return shell_rule(i);
    case T::Ruby: return ruby_rule(i);
    case T::Lua: return lua_rule(i);
    case T::PowerShell: return powershell_rule(i);
    default: return std::nullopt;
    }
}

std::size_t Line::punctuation(std::size_t i) {
    const unsigned char c = t[i];
    // A name announced by a keyword must follow it directly; after punctuation the next word is
    // judged on its own.
    preset = kNoKind;
    if (c == ')' || c == ']') {
        prev = kAfterClose;
    } else if (c == '.') {
        prev = kAfterDot;
    } else if (c == ':') {
        // The first colon of "::" is read as plain punctuation; the second sees it behind itself
        // and changes the context to a scope.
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
std::size_t Line::normal(std::size_t i) {
    // The order of the tests carries meaning: comments go before the language rules, those before
    // the strings, and punctuation takes what is left. A rule moved ahead of another can take over
    // its characters.
    const unsigned char c = t[i];
    if (c == ' ' || c == '\t' || c == '\r') return i + 1;
    // Must be read before the flag is set on the next line, since the directive test below needs
    // the earlier value.
    const bool first_nonblank = !s.line_started;
    s.line_started = true;
    // In the shell a '#' inside a word is an ordinary character: echo a#b has no comment, echo #b
    // has one. The list holds the characters after which a word may begin.
    const bool shell_hash_word = lang.tag == T::Shell && c == '#' && i > 0 &&
                                 std::string_view("\t &();|").find(t[i - 1]) == std::string_view::npos;
    // Tried before the line markers, so a block opener that starts with a line marker is still
    // read as a block.
    if (!spec.block_open.empty() && at(i, spec.block_open) && (lang.tag != T::Ruby || i == 0)) {
        s.mode = M::BlockComment;
        s.depth = 1;
        return scan_block_comment(i + spec.block_open.size(), i);
    }
    if (!shell_hash_word) {
        for (const std::string_view marker : spec.line_comments) {
            if (!at(i, marker)) continue;
            // In PHP "#[" opens an attribute, so the '#' marker must not turn it into a comment.
            if (lang.tag == T::Php && at(i, "#[")) continue;
            if (lang.tag == T::Php) {
                const std::size_t close = t.find("?>", i);
                if (close != std::string_view::npos) {
                    // A closing tag ends a PHP line comment. The tag itself is left for the next
                    // token, and the mode stays Normal.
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
    // Runs ahead of the string openers, so a language can claim a quote or a prefix before the
    // common table sees it.
    if (auto e = language_rule(i)) return *e;
    if (const std::size_t n = string_opener(i)) {
        prev = kAfterValue;
        return scan_string(i + n, i);
    }
    // Comments have been tried above, so what is left is a division or a regular expression, and
    // the token before the slash settles which.
    if (c == '/' && (lang.tag == T::JavaScript || lang.tag == T::TypeScript) && regex_allowed()) return regex(i);
    if (is_digit_byte(c)) return number(i);
    if (ident_start(c)) return identifier(i);
    return punctuation(i);
}

// Normal mode in the state-only pass: jumps to the next byte of `starts` and reads the token
// there. The tokens in between never change the state (words only matter with spans), but a
// word directly before a quote, '#' or '-' may be a string prefix or a number that swallows
// it, and a JavaScript slash depends on the previous token: such lines take the full pass.
std::size_t Line::quick(std::size_t i) {
    const std::size_t j = i == 0 && lang.tag == T::Ruby ? 0 : find_byte_of(t, i, *starts);
    if (!s.line_started) {
        // Skipped text must still mark the line as started, or the '#' in "a # b" would pass for
        // the first character and be read as a directive.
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
        // Returning the line's size ends the loop in run, and code_line_state then drops this
        // attempt. A quote right after a word byte, as in u8"x" or 1'000, is such a case.
        gave_up = true;
        return t.size();
    }
    return normal(j);
}

// Hands the line to the scanner for the current mode until it is used up. A scanner that finds its
// closer sets Normal and returns the place behind it, so one line can finish a comment, read code
// and open a string.
void Line::run() {
    std::size_t i = 0;
    while (i < t.size()) {
        switch (s.mode) {
        case M::StringRaw:
        case M::StringEscaped:
            // A string carried over from the line above is a value like one opened here: a
            // slash after it divides (a template literal ending in "` / 2").
            i = scan_string(i, i);
            prev = kAfterValue;
            break;
        case M::BlockComment:
            i = scan_block_comment(i, i);
            break;
        case M::LineComment:
            span(i, t.size(), SpanKind::Comment);
            return;
        case M::Delimited:
            i = scan_to_delimiter(i, i);
            prev = kAfterValue;
            break;
        case M::Heredoc: {
            std::size_t k = i;
            // The closing word counts as the first text on the line. What follows must not
            // continue the word: with the delimiter EOT, "EOT;" closes the text and "EOTX" does
            // not.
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
            // A line with text on it is marked as started, so the search for the closing word is
            // not repeated further along it.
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
                // A "<?" that php_open_tag_len gives no length for stays part of the HTML, and the
                // search resumes one byte further on.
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
            // starts is set by code_line_state alone, so the colouring pass reads every token and
            // the state pass may jump ahead.
            i = starts ? quick(i) : normal(i);
            break;
        // Other modes are replaced by Normal without moving on, so the same byte is read again as
        // code.
        default:
            s.mode = M::Normal;
            break;
        }
    }
}

namespace {

// Per language: the first bytes of its comment markers and string openers and of the rules
// that read a state or swallow quotes ('#' directives, attributes, variables in braces,
// heredocs, here-strings, long brackets, PHP tags). Ruby's "=begin" only counts at the line
// start, which the pass always reads as a token.
ByteSet quick_starts_for(Language language) {
    // Dereferenced without a test, so the language must have a description.
    const CodeLanguageSpec& spec = *code_language_spec(language);
    ByteSet set("\"'");
    if (!spec.block_open.empty() && language.tag != T::Ruby) set.add(spec.block_open[0]);
    for (const std::string_view marker : spec.line_comments) set.add(marker[0]);
    switch (language.tag) {
    case T::C:
    case T::Swift: set.add('#'); break;
    // Assigning replaces what was gathered above, so such a string must also name the quotes and
    // the first bytes of the comment markers. A byte left out would be jumped over, and the state
    // after the line could be wrong.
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
    // Built once, at the first call. It needs the sixteen code languages' tags to follow one
    // another from T::C on, because a set's index is its tag's distance from that one; a further
    // language means a larger array.
    static const std::array<ByteSet, 16> sets = [] {
        std::array<ByteSet, 16> out;
        for (std::size_t k = 0; k < out.size(); ++k)
            out[k] = quick_starts_for(Language::of(LanguageTag(std::size_t(T::C) + k)));
        return out;
    }();
    return sets[std::size_t(language.tag) - std::size_t(T::C)];
}
}  // namespace

}  // namespace code_highlight

// Advances the state without colouring. True means that the state is valid for the next line;
// false means that this line needs highlight_code_line, which can start from the same state
// because it was not changed.
bool code_line_state(Language language, HighlightState& state, std::string_view text) {
    using code_highlight::Line;
    using code_highlight::quick_starts;
    const CodeLanguageSpec* described = code_language_spec(language);
    if (!described || text.empty()) return true;
    // Works on a copy, because the pass may give up after it has already changed the mode.
    HighlightState s = state;
    Line line{language, *described, s, text, nullptr};
    line.starts = &quick_starts(language);
    line.run();
    if (line.gave_up) return false;
    state = s;
    return true;
}

// Reads every token and advances the caller's state directly. A null span list is allowed and
// gives the exact state alone, which suits lines the quick pass gave up on. An empty line or a
// language without a description leaves the state as it was.
void highlight_code_line(Language language, HighlightState& state, std::string_view text, SpanList* spans) {
    using code_highlight::Line;
    const CodeLanguageSpec* described = code_language_spec(language);
    if (!described || text.empty()) return;
    Line line{language, *described, state, text, spans};
    line.run();
}

}  // namespace quorvel
