// Small pure text helpers for names and sizes that the engines put into messages and file
// names: file-name cleaning, human-readable byte counts, a path's name as text, and cutting a
// text after a number of characters. None of them fails or translates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

// The same text with every character that a portable file name may not hold replaced by "_":
// control characters (U+0000–U+001F, U+007F–U+009F) and < > : " | ? *. Everything else,
// "/" and "\" included, is kept; bytes that are not UTF-8 are kept as they are.
std::string sanitize_file_name(std::string_view text);

// Every character that is not a letter or digit of any script, "-", "." or "_" becomes "_";
// the result has as many characters as the text.
std::string sanitize_name_for_file(std::string_view text);

// Below 1,024 the count and " B"; otherwise the count in KB, MB, GB or TB (powers of 1,024,
// the unit chosen before rounding) with two decimals: 1.50 KB, 1024.00 KB, 5120.00 TB.
std::string format_size(std::uint64_t bytes);

// The path's last component as text (bytes that are not UTF-8 become U+FFFD); a path with no
// last component (a root, an empty path, one ending in "..") gives the whole path's display form.
std::string path_to_string_lossy(const std::filesystem::path& path);

// The first `count` characters (Unicode scalar values) of `text`, all of it when shorter; the
// cut never falls inside a character.
std::string take_chars(std::string_view text, std::size_t count);

// Whether a TAB is drawn as it is (a line's indentation) or as an escape (inside a name).
enum class RowTabs : bool { Escape, Keep };

// Outside text (a file name, a URL, a cell) as it is drawn on one row: each control character
// becomes an escape, so a line feed cannot break the row and a NUL cannot end it early: "\0",
// "\t", "\n", "\r", and "\x1b" with two lower-case hex digits for the others (U+0000–U+001F,
// U+007F and U+0080–U+009F). Everything else, backslashes and bytes that are not UTF-8
// included, is kept. Only for drawing: the text itself is never changed.
std::string one_row_text(std::string_view text, RowTabs tabs = RowTabs::Escape);

}  // namespace quorvel
