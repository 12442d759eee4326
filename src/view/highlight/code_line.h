// The line-by-line pass of the code highlighter, shared by the files of its language families:
// code.cpp (the pass and the rules every language shares), code_c_family.cpp (the C-like
// languages' rules and their whole-line pass), code_scripting.cpp (the scripting languages'
// rules) and code_stream.cpp (the whole-line pass of the other languages). Internal to them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "view/highlight/code_spec.h"
#include "view/highlight/line_state.h"
#include "view/highlight/span.h"

namespace quorvel::code_highlight {

using M = HighlightMode;
using T = LanguageTag;

// The class of the previous token of the line.
enum Prev : std::uint8_t {
    kLineStart = 0, kAfterDot = 1, kAfterScope = 2, kAfterWord = 3, kAfterValue = 4, kAfterClose = 5, kAfterPunct = 6,
};

inline bool ident_start(unsigned char c) { return is_alpha_byte(c) || c == '_' || c >= 0x80; }
inline bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }

inline std::size_t utf8_length(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

inline bool in_list(std::span<const std::string_view> list, std::string_view word) {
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
    std::size_t scan_string(std::size_t from, std::size_t span_start);
    std::size_t scan_block_comment(std::size_t from, std::size_t span_start);
    std::size_t scan_to_delimiter(std::size_t from, std::size_t span_start);
    void open_string(M mode, char quote, std::uint8_t count, bool continues, bool doubled);
    std::size_t open_delimited(std::string_view delimiter, std::size_t from, std::size_t span_start);

    // PHP's open tag at `i`: its length, or 0 when none starts there.
    std::size_t php_open_tag_len(std::size_t i) const;

    // The HTML of a PHP file between `a` and `b`, from a fresh XML state.
    void html(std::size_t a, std::size_t b);

    // A bracketed attribute from `i` (at '#'): Meta up to the matching ']'.
    std::size_t attribute(std::size_t i);

    // A heredoc opener of `opener_len` bytes at `i`; none when no word follows it.
    std::optional<std::size_t> heredoc(std::size_t i, std::size_t opener_len);

    // The string opener at `i` by the language's table: its length, with the state set; 0 for none.
    std::size_t string_opener(std::size_t i);

    // A prefix identifier [i, e) directly followed by a quote (or, in Rust, '#'): the end of the
    // string it opens, or none when the identifier is no prefix.
    std::optional<std::size_t> prefixed_string(std::size_t i, std::size_t e);
    bool regex_allowed() const;
    std::size_t number(std::size_t i);
    std::uint8_t classify_identifier(std::string_view w, std::size_t after);
    std::size_t identifier(std::size_t i);

    // The rules of single languages at `i`; none when none applies.
    std::optional<std::size_t> language_rule(std::size_t i);

    // Rust's character literals, lifetimes and attributes. None when none applies at `i`.
    std::optional<std::size_t> rust_rule(std::size_t i);

    // PHP's tags, variables, heredocs and attributes. None when none applies at `i`.
    std::optional<std::size_t> php_rule(std::size_t i);

    // The shell's variables and heredocs. None when none applies at `i`.
    std::optional<std::size_t> shell_rule(std::size_t i);

    // Ruby's variables, symbols and heredocs. None when none applies at `i`.
    std::optional<std::size_t> ruby_rule(std::size_t i);

    // Lua's long brackets. None when none applies at `i`.
    std::optional<std::size_t> lua_rule(std::size_t i);

    // PowerShell's here-strings, operators and variables. None when none applies at `i`.
    std::optional<std::size_t> powershell_rule(std::size_t i);
    std::size_t directive(std::size_t i);
    std::size_t regex(std::size_t i);
    std::size_t punctuation(std::size_t i);

    // One token in Normal mode at `i`.
    std::size_t normal(std::size_t i);

    // Normal mode in the state-only pass: jumps to the next byte of `starts` and reads the token
    // there. The tokens in between never change the state (words only matter with spans), but a
    // word directly before a quote, '#' or '-' may be a string prefix or a number that swallows
    // it, and a JavaScript slash depends on the previous token: such lines take the full pass.
    std::size_t quick(std::size_t i);
    void run();
};

// The whole-line state pass of the code languages other than C, Java, JavaScript, TypeScript
// and Go (code_stream.cpp): the lines from `from` while they end before `until`, each at most
// `max_line` bytes; returns where it stopped, `state` the state there.
std::size_t other_lines_state(Language language, HighlightState& state, std::string_view b, std::size_t from,
                              std::size_t until, std::size_t max_line);

}  // namespace quorvel::code_highlight
