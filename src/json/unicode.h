// The Unicode character properties the structured-data engines test names with: the
// Alphabetic property and the numeric general categories (path text, field query detection,
// file names made from table names), and full lower-case mapping (case-insensitive names).
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

bool is_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_numeric_char(char32_t c);
// Letters, digits and other numbers (is_alphabetic or is_numeric_char).
inline bool is_name_char(char32_t c) { return is_alphabetic(c) || is_numeric_char(c); }
// Full Unicode lower-case mapping of UTF-8 text (invalid bytes become U+FFFD).
std::string lower_full(std::string_view text);

}  // namespace quorvel
