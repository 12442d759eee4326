// Highlighting works on one line (or one row of a wrapped line) at a time: the highlighter gets
// the text, the state the previous line ended in and an optional list to append coloured spans
// to, and returns the state at the end of the text. Whatever crosses a line break lives in
// HighlightState, a small record of bytes that the checkpoint job stores once per 64 KiB.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "view/highlight/language.h"

namespace quorvel {

enum class SpanKind : std::uint8_t {
    Keyword = 0, String = 1, Number = 2, Comment = 3, Tag = 4, Attribute = 5, Key = 6,
    LevelError = 7, LevelWarn = 8, LevelInfo = 9, LevelDebug = 10, LogTime = 11,
    Punctuation = 12, Column = 13, Type = 14, Function = 15, Variable = 16, Meta = 17,
};
inline constexpr std::uint8_t kSpanKindCount = 18;
// What a highlighter uses internally for "this word gets no colour"; no span carries it.
inline constexpr std::uint8_t kNoKind = 255;

struct HighlightSpan {
    std::uint64_t start = 0;  // from the start of the text handed to the highlighter
    std::uint64_t end = 0;    // exclusive
    std::uint8_t kind = 0;    // a SpanKind
    std::uint8_t sub = 0;     // Column: the column number (wrapping at 256)
    friend constexpr bool operator==(const HighlightSpan&, const HighlightSpan&) = default;
};

enum class HighlightMode : std::uint8_t {
    StringRaw = 0,       // a string without backslash escapes
    StringEscaped = 1,   // a string where a backslash escapes the next byte
    Normal = 2,
    BlockComment = 3,    // also XML, SQL, CSS and Markdown comments
    LineComment = 4,     // the rest of the line is a comment
    Delimited = 6,       // a raw or long string, or a fenced block, ending at `delimiter`
    Heredoc = 7,         // a heredoc body ending at a line that starts with `delimiter`
    PhpHtml = 8,         // PHP: the HTML outside the PHP tags
    XmlTag = 9,          // inside a tag, between its name and its '>'
    XmlCdata = 10,
    YamlBlock = 11,      // inside a YAML block scalar
};

inline constexpr std::size_t kDelimiterCapacity = 20;

struct HighlightState {
    bool line_started = false;     // a byte other than space, TAB or CR was seen on this line
    bool heredoc_pending = false;  // a heredoc opened on this line; its body starts on the next
    HighlightMode mode = HighlightMode::Normal;
    std::uint8_t depth = 0;        // comment nesting; for strings: 1 when it may continue
    bool doubled_quote = false;    // two quotes in a row stay inside the string
    std::uint8_t quote = 0;
    std::uint8_t quote_count = 0;  // 1, or 3 for a triple-quoted string
    std::array<char, kDelimiterCapacity> delimiter{};
    std::uint8_t delimiter_len = 0;
    std::uint8_t aux = 0;          // YAML block indent + 1; Dockerfile continuation; CSS brace depth

    // Every field 0 and Normal; a PHP document starts in its HTML.
    static HighlightState initial() { return {}; }
    static HighlightState initial_for(Language language) {
        HighlightState s;
        if (language.tag == LanguageTag::Php) s.mode = HighlightMode::PhpHtml;
        return s;
    }
    std::string_view delimiter_text() const { return {delimiter.data(), delimiter_len}; }
    void set_delimiter(std::string_view text) {
        delimiter_len = std::uint8_t(std::min(text.size(), kDelimiterCapacity));
        delimiter = {};
        for (std::size_t i = 0; i < delimiter_len; ++i) delimiter[i] = text[i];
    }
    friend bool operator==(const HighlightState&, const HighlightState&) = default;
};

using SpanList = std::vector<HighlightSpan>;

// Appends a span (sub 0) when a list is given.
inline void push_span(SpanList* spans, std::uint64_t start, std::uint64_t end, SpanKind kind) {
    if (spans && end > start) spans->push_back({start, end, std::uint8_t(kind), 0});
}

// Highlights one line or row and returns the state at its end. `at_line_end`: the text ends
// where its line ends (a wrapped row that stops inside its line keeps its state untouched by
// the end-of-line rules).
HighlightState highlight_line(Language language, HighlightState state, std::string_view text, bool at_line_end,
                              SpanList* spans);

// JSON carries no state across lines, yet a string decides how the rest of its line reads, so
// a long minified line would be read from its start. A resume point of a JSON text is an offset
// where its highlighter, run from the text's start, begins a token or steps over a byte between
// tokens (the text's start and end are ones): highlighting from there gives exactly the spans of
// the whole text that start there or later.
// The last resume point at or before `to`, found by reading the tokens from the resume point
// `from` (at most `to`) on without their spans.
std::size_t json_resume_point(std::string_view text, std::size_t from, std::size_t to);
// The JSON spans of `text` from the resume point `from` on, of the tokens that start before
// `until`: those of the whole text (a string past `until` is still read to its end and its key
// colour decided as there).
void highlight_json_part(std::string_view text, std::size_t from, std::size_t until, SpanList* spans);

// The XML highlighter on its own; PHP runs it over the HTML between its tags.
void highlight_xml(HighlightState& state, std::string_view text, SpanList* spans);

// The code highlighter of tags 7 to 22 (code.cpp); nothing for other languages or an empty text.
void highlight_code_line(Language language, HighlightState& state, std::string_view text, SpanList* spans);

// The markup highlighters of stylesheets, Markdown, YAML and build files (markup.cpp).
void highlight_markup_line(Language language, HighlightState& state, std::string_view text, bool at_line_end,
                           SpanList* spans);

// Character classes shared by the highlighters.
inline bool is_word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}
inline bool is_blank_byte(unsigned char c) { return c == ' ' || c == '\t'; }
inline bool is_digit_byte(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_alpha_byte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace quorvel
