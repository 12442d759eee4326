// The state a line leaves behind, found without spans and faster than highlighting it: each
// highlighter that carries state has a pass that jumps over the bytes that cannot start a
// state-changing token (a memchr-like search for a small set of bytes) and hands a line to its
// full highlighter when the line holds something the quick pass does not decide on its own.
// Either way the result is exactly the state `highlight_line` gives without a span list.
#pragma once

#include <string_view>

#include "view/highlight/span.h"

namespace quorvel {

// Equal to highlight_line(language, state, text, at_line_end, nullptr).
HighlightState line_end_state(Language language, HighlightState state, std::string_view text, bool at_line_end);

// The rules every highlighter applies where a line ends (data_formats.cpp).
void end_of_line(HighlightState& state, std::string_view text);

// The quick passes of the families; each leaves `state` as its full highlighter would (without
// the line-end rules) and returns true, or returns false with `state` untouched when the line
// needs the full highlighter.
bool code_line_state(Language language, HighlightState& state, std::string_view text);    // code.cpp
bool markup_line_state(Language language, HighlightState& state, std::string_view text);  // markup.cpp
bool xml_line_state(HighlightState& state, std::string_view text);                        // data_formats.cpp
bool sql_line_state(HighlightState& state, std::string_view text);                        // data_formats.cpp

// A set of at most eight bytes and the search for the first of them.
struct ByteSet {
    std::array<unsigned char, 8> bytes{};
    std::uint8_t count = 0;
    std::array<bool, 256> has{};

    constexpr ByteSet() = default;
    explicit ByteSet(std::string_view list);
    void add(unsigned char c);
};
// The first index at or after `from` whose byte is in `set`, or text.size().
std::size_t find_byte_of(std::string_view text, std::size_t from, const ByteSet& set);

}  // namespace quorvel

namespace quorvel {

// The state-only pass over whole lines of `bytes` from `from` (a line start, `state` the state
// there) for the code languages, without a call per line: each line ends at an LF, its text
// without a CR before it, and its LF lies less than `max_line` bytes after its start. Stops at
// the first line start at or after `until`, before a line it cannot decide alone (a heredoc, a
// long bracket, a PHP tag, ...) or that does not end within those limits, and returns that line
// start with `state` the state there (`from` for other languages or a state it does not continue).
std::size_t code_lines_state(Language language, HighlightState& state, std::string_view bytes, std::size_t from,
                             std::size_t until, std::size_t max_line);

}  // namespace quorvel
