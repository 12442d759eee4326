/*
 * Reads font files into memory and answers questions about them through FreeType. check_user_font
 * and font_bytes_have_char both open face 0 with open_face and reject a font without a usable
 * character map; the Face on their stack closes it on every return. Nothing is shared between
 * calls but the library of the calling thread. sfnt_font_bytes looks at the first bytes alone and
 * needs no FreeType.
 */
#include "view/fonts/font_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

namespace quorvel {

namespace {

// One FreeType library per thread: a library may not be shared between threads that use it at
// the same time, and the fallback worker reads fonts while the window builds its set.
FT_Library thread_library() {
    struct Holder {
        FT_Library library = nullptr;
        Holder() { FT_Init_FreeType(&library); }
        ~Holder() {
            if (library) FT_Done_FreeType(library);
        }
    };
    // Made at a thread's first call and freed when that thread ends. Faces must be closed before
    // that, which holds here because they are locals of the functions below.
    thread_local Holder holder;
    return holder.library;
}

struct Face {
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

FT_Error open_face(std::span<const std::uint8_t> bytes, Face& out) {
    FT_Library library = thread_library();
    if (!library) return FT_Err_Cannot_Open_Resource;
    // FreeType does not copy the bytes, so they must outlive the face in `out`.
    return FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &out.face);
}

// A character map the font has and that is long enough to be real.
bool has_usable_cmap(FT_Face face) {
    if (!face->charmap) return false;
    if (!FT_IS_SFNT(face)) return true;  // Type 1 and the like carry their encoding elsewhere
    FT_ULong length = 0;
    // With a length of 0 and no buffer FreeType loads nothing and only reports the size of the
    // table.
    if (FT_Load_Sfnt_Table(face, TTAG_cmap, 0, nullptr, &length) != 0) return false;
    return length >= 4;
}

std::string error_text(FT_Error error) {
    // FreeType may be built without its error texts and then gives null; the number is shown
    // instead.
    if (const char* text = FT_Error_String(error)) return text;
    return fmt::format("FreeType error {}", error);
}

}  // namespace

IoResult<FontBytes> read_font_file(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return io_fail(IoError::from_errno(errno));
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    std::uint8_t block[65536];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, file);
        bytes->insert(bytes->end(), block, block + n);
        // A short read means the end or an error, and ferror below tells which. A file of 70000
        // bytes comes as 65536 and 4464; one of exactly 65536 needs a second read that returns 0.
        // An empty file succeeds with no bytes.
        if (n < sizeof block) break;
    }
    const bool failed = std::ferror(file) != 0;
    // Kept before fclose, which may change errno.
    const int code = errno;
    std::fclose(file);
    if (failed) return io_fail(IoError::from_errno(code));
    return FontBytes(std::move(bytes));
}

std::expected<bool, FontCheckFailure> check_user_font(std::span<const std::uint8_t> bytes) {
    Face f;
    if (const FT_Error error = open_face(bytes, f); error != 0)
        return std::unexpected(FontCheckFailure{FontCheckError::NotAFont, error_text(error)});
    if (!has_usable_cmap(f.face)) return std::unexpected(FontCheckFailure{FontCheckError::NoLatin, {}});
    const FT_UInt i = FT_Get_Char_Index(f.face, U'i');
    const FT_UInt m = FT_Get_Char_Index(f.face, U'M');
    // Glyph 0 is FreeType's answer for a character the font does not map.
    if (i == 0 || m == 0) return std::unexpected(FontCheckFailure{FontCheckError::NoLatin, {}});
    FT_Fixed advance_i = 0, advance_m = 0;
    // Advances are taken in font units, so no size has to be set on the face. An advance of 0
    // counts as absent.
    const bool has_i = FT_Get_Advance(f.face, i, FT_LOAD_NO_SCALE, &advance_i) == 0 && advance_i != 0;
    const bool has_m = FT_Get_Advance(f.face, m, FT_LOAD_NO_SCALE, &advance_m) == 0 && advance_m != 0;
    // One advance without the other means not monospaced. Otherwise 600 and 600 give true, 250 and
    // 830 give false, and two absent ones give true.
    if (has_i != has_m) return false;
    return !has_i || advance_i == advance_m;
}

bool font_bytes_have_char(std::span<const std::uint8_t> bytes, char32_t c) {
    Face f;
    if (open_face(bytes, f) != 0 || !has_usable_cmap(f.face)) return false;
    return FT_Get_Char_Index(f.face, FT_ULong(c)) != 0;
}

bool sfnt_font_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12) return false;
    // Put together with the first byte highest, whatever the byte order of the machine: the
    // letters OTTO are 4F 54 54 4F and give 0x4F54544F.
    const std::uint32_t tag = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
                              std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
    // Version 1.0 TrueType, Apple's "true", OpenType with CFF outlines, and a collection.
    return tag == 0x00010000 || tag == 0x74727565 || tag == 0x4F54544F || tag == 0x74746366;
}

}  // namespace quorvel
