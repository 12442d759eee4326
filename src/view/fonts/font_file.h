// Reading font files with FreeType: the whole file into shared bytes, face 0 of it opened from
// memory, whether its character map has a code point, and the checks a user's font must pass
// (a usable face, Latin letters, and whether i and M advance alike). Safe from any thread: each
// thread uses a FreeType library of its own.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "error.h"

namespace quorvel {

using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The whole file in memory.
IoResult<FontBytes> read_font_file(const std::filesystem::path& path);

enum class FontCheckError : std::uint8_t {
    NotAFont,   // the reader refused the bytes; `detail` says why
    NoLatin,    // no character map, or none for i or M
};
struct FontCheckFailure {
    FontCheckError kind = FontCheckError::NotAFont;
    std::string detail;
};

// Opens face 0 of the bytes and answers whether the font is monospaced: the advances of i and
// M are both present and equal, or both absent.
std::expected<bool, FontCheckFailure> check_user_font(std::span<const std::uint8_t> bytes);

// Whether face 0 of the bytes opens, has a character map of at least 4 bytes, and maps `c` to a
// glyph. Unusable bytes answer false.
bool font_bytes_have_char(std::span<const std::uint8_t> bytes, char32_t c);

// Whether the bytes are a TrueType or OpenType font, or a collection of them: the formats the
// toolkit's own rasteriser reads. FreeType reads more (Type 1 fonts, for one), which the text
// view may use but the widgets' atlas must not be given.
bool sfnt_font_bytes(std::span<const std::uint8_t> bytes);

}  // namespace quorvel
