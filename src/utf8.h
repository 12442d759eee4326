// Small UTF-8 helpers shared by the text engines: stepping over scalar values (invalid bytes
// step as one U+FFFD each), appending a scalar, and the Unicode White_Space property.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the scalar starting at text[i] and advances i past it. A malformed sequence
// (bad lead, truncated, overlong, surrogate, above U+10FFFF) yields U+FFFD and advances one byte.
char32_t next(std::string_view text, std::size_t& i);

// Appends the UTF-8 form of `c` (U+FFFD for surrogates and values above U+10FFFF).
void append(std::string& out, char32_t c);

// The Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// `text` without White_Space characters at both ends.
std::string_view trim_white_space(std::string_view text);

// Whether `text` is well-formed UTF-8.
bool is_valid(std::string_view text);

}  // namespace quorvel::utf8
