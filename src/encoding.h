// How the bytes of a document are read. A document stays in the bytes of its own file; the
// `Encoding` record says which of the six encodings they are in, where the text starts after a
// byte-order mark, and whether line breaks are lone CRs. Everything else here is a pure function
// over raw bytes: measuring a file's first bytes, decoding to UTF-8, encoding back, and counting
// and finding line breaks (the hot kernels under the line index).
//
// Bytes are passed as std::string_view (any byte values) and returned as std::string.
// Line-break rules everywhere: the break unit is LF, or CR when `cr_only` is set; a CR LF pair
// is one break, found at its LF. In UTF-16 a break is a whole 16-bit unit at an even absolute
// file offset; a byte 0A at an odd absolute offset is never a break.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

enum class EncodingKind : std::uint8_t {
    Utf8 = 0,
    Utf16Le = 1,
    Utf16Be = 2,
    Windows1252 = 3,
    Windows1251 = 4,
    Iso8859_1 = 5,
};

inline constexpr std::size_t kEncodingKindCount = 6;

// Display names; settings and recovery files store encodings by these exact texts.
inline constexpr std::array<std::string_view, kEncodingKindCount> kEncodingNames = {
    "UTF-8", "UTF-16 LE", "UTF-16 BE", "Windows-1252", "Windows-1251", "ISO-8859-1",
};

constexpr std::string_view encoding_name(EncodingKind kind) {
    return kEncodingNames[static_cast<std::size_t>(kind)];
}

// Byte-for-byte (case-sensitive) lookup of a display name.
std::optional<EncodingKind> encoding_from_name(std::string_view name);

// The byte-order mark of a kind: EF BB BF, FF FE, FE FF, or empty for the 8-bit code pages.
std::string_view bom_bytes(EncodingKind kind);

constexpr bool is_utf16(EncodingKind kind) {
    return kind == EncodingKind::Utf16Le || kind == EncodingKind::Utf16Be;
}
constexpr bool is_code_page(EncodingKind kind) {
    return kind == EncodingKind::Windows1252 || kind == EncodingKind::Windows1251 ||
           kind == EncodingKind::Iso8859_1;
}

enum class LineBreakKind : std::uint8_t { Lf = 0, Crlf = 1, Cr = 2, Mixed = 3, None = 4 };

// The break written for a kind, before encoding: a mixed file gets LF, a file without any break
// gets the platform's own (CRLF on Windows, LF elsewhere, where a CR ends up in every line of a
// new script or a pasted text).
#ifdef _WIN32
inline constexpr std::string_view kPlatformLineBreak = "\r\n";
#else
inline constexpr std::string_view kPlatformLineBreak = "\n";
#endif
inline constexpr std::array<std::string_view, 5> kLineBreakText = {"\n", "\r\n", "\r", "\n", kPlatformLineBreak};

constexpr std::string_view line_break_text(LineBreakKind kind) {
    return kLineBreakText[static_cast<std::size_t>(kind)];
}

struct DecodedChar {
    char32_t code_point = 0;
    std::size_t len = 0;  // bytes used, at least 1 for non-empty input
};

// Result of `Encoding::find_nth_break`: when found, `pos` is the offset within the slice of the
// break's first byte (the unit start for UTF-16); otherwise `pos` is the number of bytes scanned.
struct NthBreak {
    bool found = false;
    std::size_t pos = 0;
};

struct Encoding {
    std::uint64_t content_start = 0;  // bytes of byte-order mark before the text: 0, 2 or 3
    EncodingKind kind = EncodingKind::Utf8;
    bool cr_only = false;  // CR is the break everywhere and LF an ordinary character

    constexpr bool utf16() const { return is_utf16(kind); }
    // Bytes per code unit, and so the byte length of one break unit: 2 for UTF-16, else 1.
    constexpr std::size_t unit() const { return utf16() ? 2 : 1; }
    // The byte searched for when looking for breaks: 0D when CR-only, else 0A.
    constexpr unsigned char break_byte() const { return cr_only ? 0x0D : 0x0A; }

    // The character starting at bytes[0]; bad input gives U+FFFD. Must not be called with empty
    // bytes for the 1-byte kinds.
    DecodedChar decode_char(std::string_view bytes) const;
    // Appends the bytes decoded to UTF-8 (invalid input becomes U+FFFD).
    void decode_into(std::string_view bytes, std::string& out) const;
    std::string decode_to_string(std::string_view bytes) const;
    // Byte length of the last character of `bytes` (0 for empty input).
    std::size_t last_char_len(std::string_view bytes) const;

    // UTF-8 text into the document's bytes; characters an 8-bit code page lacks become "?".
    std::string encode(std::string_view text) const;
    // Whether every character of the UTF-8 text has a byte in this encoding.
    bool can_encode(std::string_view text) const;

    // Position of the last break in `bytes` (the start of its code unit), or none. `abs_offset`
    // is the absolute file offset of bytes[0] (decides UTF-16 alignment).
    std::optional<std::size_t> rfind_line_break(std::string_view bytes, std::uint64_t abs_offset) const;
    // The n-th (n >= 1) break in `bytes`.
    NthBreak find_nth_break(std::string_view bytes, std::uint64_t abs_offset, std::uint64_t n) const;
    // Absolute offset just after the first break at or after `abs_search_start`; none when the
    // slice is empty, the start lies before the slice or beyond its end, or no break follows.
    std::optional<std::uint64_t> find_line_break(std::string_view bytes, std::uint64_t abs_offset,
                                                 std::uint64_t abs_search_start) const;
    // Whether a line break begins at `pos` (a unit start): the break unit, or, unless CR-only, a
    // CR unit followed by an LF unit.
    bool is_break_at(std::string_view bytes, std::size_t pos) const;
    // Display columns of `bytes` counted from column 0 (TAB to the next multiple of 4; U+FEFF at
    // absolute offset 0 is the byte-order mark and has width 0).
    std::uint32_t display_width(std::string_view bytes, std::uint64_t abs_offset) const;

    friend bool operator==(const Encoding&, const Encoding&) = default;
};

// Display width of one character at display column `column` (TAB depends on it). `at_file_start`
// tells whether the character sits at absolute offset 0 (a U+FEFF there is the mark, width 0).
std::uint32_t char_display_width(char32_t c, std::uint32_t column, bool at_file_start);

struct EncodingGuess {
    Encoding encoding;
    LineBreakKind line_break = LineBreakKind::None;
    bool binary = false;
};

struct DetectedEncoding {
    EncodingKind kind = EncodingKind::Utf8;
    std::size_t bom_len = 0;
};

// The kind and byte-order-mark length of a file from its first bytes; `whole` tells that the
// sample is the entire file. Looks at most 64 KiB for the UTF-16 test, the whole sample otherwise.
DetectedEncoding detect_encoding(std::string_view sample, bool whole);

// Measures line breaks and binary content of a sample in a given kind. `proposed_start` is used
// as the content start unless the sample starts with the kind's byte-order mark.
EncodingGuess sniff_encoding(std::string_view sample, bool whole, EncodingKind kind,
                             std::uint64_t proposed_start);

// The break for `kind` in the document's bytes ("\r" whenever the document is CR-only).
std::string encoded_line_break(const Encoding& encoding, LineBreakKind kind);

// Number of line breaks in `bytes`, whose first byte lies at absolute file offset `abs_offset`.
std::uint64_t count_line_breaks(const Encoding& encoding, std::string_view bytes, std::uint64_t abs_offset);

// Counting kernels (vectorised): bytes equal to `value`, and 16-bit units equal to `value` with
// the slice read as little-endian units (a trailing odd byte is ignored).
std::uint64_t count_byte(std::string_view bytes, unsigned char value);
std::uint64_t count_u16(std::string_view bytes, std::uint16_t value);

// Whether the whole of `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace quorvel
