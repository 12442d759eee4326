/*
 * Guesses the encoding and line-break style of a text sample, converts between stored bytes and
 * UTF-8, and finds, counts or measures characters and breaks directly in the encoded bytes.
 * detect_encoding picks a kind and a content start; sniff_encoding takes such a pair and builds
 * the Encoding whose methods do the remaining work. UTF-8, UTF-16 and the single-byte code pages
 * each have their own path, and the code pages share constant decode tables plus reverse maps
 * built on first use. The SSE2 loops only handle whole blocks; the plain loops after them finish
 * the rest and give the same results alone.
 */
#include "encoding.h"

#include <utf8proc.h>

#include <cstring>
#include <unordered_map>

#include "utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

namespace {

using u8 = unsigned char;

// The cast matters because char may be signed: a byte such as 0xE2 would otherwise be negative,
// fail the range tests below and index the tables out of bounds.
inline u8 byte_at(std::string_view s, std::size_t i) { return static_cast<u8>(s[i]); }

// ---------------------------------------------------------------------------------------------
// Code pages. Bytes 00..7F are ASCII in all three; these are the code points of bytes 80..FF as
// the WHATWG single-byte decoders give them (the bytes Windows leaves unassigned decode to the C1
// control of the same value).

constexpr std::array<char16_t, 128> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

constexpr std::array<char16_t, 128> kWindows1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

using DecodeTable = std::array<char32_t, 256>;

// A zero in `high` would stand for a byte without a character: it becomes U+FFFD, which
// build_reverse_table skips, so no character would ever encode to that byte.
constexpr DecodeTable build_code_page_table(const std::array<char16_t, 128>& high) {
    DecodeTable t{};
    for (std::size_t b = 0; b < 128; ++b) t[b] = static_cast<char32_t>(b);
    for (std::size_t b = 0; b < 128; ++b) t[128 + b] = high[b] != 0 ? high[b] : utf8::kReplacement;
    return t;
}

// Latin-1 needs no list, since each byte value is its own code point.
constexpr DecodeTable build_latin1_table() {
    DecodeTable t{};
    for (std::size_t b = 0; b < 256; ++b) t[b] = static_cast<char32_t>(b);
    return t;
}

constexpr DecodeTable kDecode1252 = build_code_page_table(kWindows1252High);
constexpr DecodeTable kDecode1251 = build_code_page_table(kWindows1251High);
constexpr DecodeTable kDecodeLatin1 = build_latin1_table();

// Every kind other than the two Windows pages falls to Latin-1, so callers must deal with UTF-8
// and UTF-16 before they ask for a table.
const DecodeTable& decode_table(EncodingKind kind) {
    switch (kind) {
        case EncodingKind::Windows1252: return kDecode1252;
        case EncodingKind::Windows1251: return kDecode1251;
        default: return kDecodeLatin1;
    }
}

using ReverseTable = std::unordered_map<char32_t, u8>;

// Inverts a decode table, so that U+20AC gives 0x80 for Windows-1252 but 0x88 for Windows-1251.
// Building it from the decode table keeps both directions in agreement.
ReverseTable build_reverse_table(const DecodeTable& decode) {
    ReverseTable r;
    r.reserve(256);
    for (std::size_t b = 0; b < 256; ++b) {
        if (decode[b] == utf8::kReplacement) continue;
        r.emplace(decode[b], static_cast<u8>(b));  // emplace keeps the first byte found
    }
    return r;
}

// Built once on first use; function-local statics give the one-time guard.
const ReverseTable& reverse_table(EncodingKind kind) {
    // The cases must pair up with those of decode_table; otherwise a character would be decoded
    // with one page and encoded with another.
    switch (kind) {
        case EncodingKind::Windows1252: {
            static const ReverseTable t = build_reverse_table(kDecode1252);
            return t;
        }
        case EncodingKind::Windows1251: {
            static const ReverseTable t = build_reverse_table(kDecode1251);
            return t;
        }
        default: {
            static const ReverseTable t = build_reverse_table(kDecodeLatin1);
            return t;
        }
    }
}

// The byte for `c` in a code page, or none when the page lacks it: U+20AC has no byte in Latin-1.
// ASCII is answered without touching the map, as it is the same in all three pages.
std::optional<u8> code_page_byte(EncodingKind kind, char32_t c) {
    if (c < 0x80) return static_cast<u8>(c);
    const ReverseTable& r = reverse_table(kind);
    auto it = r.find(c);
    if (it == r.end()) return std::nullopt;
    return it->second;
}

// ---------------------------------------------------------------------------------------------
// UTF-8 structure.

// Length a lead byte announces: 2, 3 or 4, or 0 for a byte that cannot start a sequence.
inline std::size_t utf8_lead_len(u8 b) {
    // C0 and C1 could only start overlong two-byte forms, F5 and up would pass U+10FFFF, and
    // 80..BF are continuation bytes; all of these fall through to 0.
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Whether `b` may follow lead `lead` as the second byte of a well-formed sequence (this is what
// excludes overlong forms, surrogates and values above U+10FFFF).
inline bool utf8_second_ok(u8 lead, u8 b) {
    switch (lead) {
        // For instance E0 9F BF would spell U+07FF, which fits in two bytes, ED A0 80 would spell
        // the surrogate U+D800, and F4 90 80 80 would spell U+110000.
        case 0xE0: return b >= 0xA0 && b <= 0xBF;
        case 0xED: return b >= 0x80 && b <= 0x9F;
        case 0xF0: return b >= 0x90 && b <= 0xBF;
        case 0xF4: return b >= 0x80 && b <= 0x8F;
        default: return b >= 0x80 && b <= 0xBF;
    }
}

inline bool is_cont(u8 b) { return (b & 0xC0) == 0x80; }

// How many bytes from s[i] form the longest prefix of a well-formed sequence (at least 1 when
// s[i] is not ASCII), and whether that prefix is a whole character.
struct Utf8Step {
    std::size_t len;
    bool complete;
};

// Needs i < s.size() and a non-ASCII byte there; an ASCII byte would come back as incomplete. E2
// 82 AC gives {3, true}, E2 82 at the end gives {2, false}, and E2 41 gives {1, false} because 41
// cannot follow E2. The length is never 0, so callers always move on.
inline Utf8Step utf8_step(std::string_view s, std::size_t i) {
    const u8 lead = byte_at(s, i);
    const std::size_t need = utf8_lead_len(lead);
    if (need == 0) return {1, false};
    const std::size_t n = s.size();
    if (i + 1 >= n || !utf8_second_ok(lead, byte_at(s, i + 1))) return {1, false};
    std::size_t k = 2;
    while (k < need && i + k < n && is_cont(byte_at(s, i + k))) ++k;
    return {k, k == need};
}

// Only for a sequence that utf8_step called complete, as nothing is checked here. E2 82 AC: the
// lead leaves 2, then (2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
inline char32_t utf8_value(std::string_view s, std::size_t i, std::size_t len) {
    const u8 lead = byte_at(s, i);
    char32_t c = len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (byte_at(s, i + k) & 0x3F);
    return c;
}

// Index of the first byte at or after `i` that is not ASCII (or s.size()).
inline std::size_t skip_ascii(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    const char* p = s.data();
#if defined(__SSE2__)
    // 32 bytes a step while every byte is ASCII; the words below find where that ends.
    while (i + 32 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        // movemask gathers the top bit of each byte, which is set exactly for non-ASCII bytes;
        // ORing both halves first lets one test cover all 32.
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
        i += 32;
    }
#endif
    while (i + 8 <= n) {
        std::uint64_t w;
        // memcpy allows a load from any alignment. The mask is the same in every byte, so the
        // machine's byte order does not matter.
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ULL) break;
        i += 8;
    }
    while (i < n && byte_at(s, i) < 0x80) ++i;
    return i;
}

struct Utf8Check {
    std::size_t valid_up_to;  // every byte before this is well-formed
    bool incomplete_tail;     // the fault is a cut-off character that runs to the very end
};

// Stops at the first fault. A sample cut out of a longer text may end inside a character, and
// incomplete_tail lets detect_encoding tell that case from real damage.
Utf8Check check_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (true) {
        i = skip_ascii(s, i);
        if (i >= n) return {n, false};
        Utf8Step st = utf8_step(s, i);
        if (!st.complete) {
            // A text ending in E2 82 is a tail, since the two good bytes reach the end. E2 82 41
            // is not, because 41 breaks the sequence, and a final FF is not, because no character
            // starts with it.
            const bool tail = utf8_lead_len(byte_at(s, i)) != 0 && i + st.len == n &&
                              (st.len >= 2 || i + 1 == n);
            return {i, tail};
        }
        i += st.len;
    }
}

// Appends `s` to `out` with one U+FFFD for each malformed stretch. What is already in `out` stays.
void append_utf8_lossy(std::string_view s, std::string& out) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        std::size_t run = i;
        // Copy the longest well-formed run at once.
        while (true) {
            run = skip_ascii(s, run);
            if (run >= n) break;
            Utf8Step st = utf8_step(s, run);
            if (!st.complete) break;
            run += st.len;
        }
        out.append(s.data() + i, run - i);
        i = run;
        if (i >= n) break;
        out.append("\xEF\xBF\xBD");
        // Skips the whole broken prefix, so E2 82 followed by "A" yields one U+FFFD and then "A",
        // not two replacements.
        i += utf8_step(s, i).len;
    }
}

// ---------------------------------------------------------------------------------------------
// UTF-16 units.

inline std::uint16_t unit_at(std::string_view s, std::size_t i, bool le) {
    // Reads bytes i and i + 1, so the caller must have checked that both exist.
    const u8 a = byte_at(s, i), b = byte_at(s, i + 1);
    return le ? static_cast<std::uint16_t>(a | (b << 8)) : static_cast<std::uint16_t>((a << 8) | b);
}

inline void put_unit(std::string& out, std::uint16_t u, bool le) {
    if (le) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    } else {
        out.push_back(static_cast<char>(u >> 8));
        out.push_back(static_cast<char>(u & 0xFF));
    }
}

// Decodes the first character of `b`. An odd last byte gives U+FFFD with length 1 and an unpaired
// surrogate U+FFFD with length 2, so a loop that adds the length always ends.
DecodedChar decode_utf16(std::string_view b, bool le) {
    if (b.size() < 2) return {utf8::kReplacement, 1};
    const std::uint16_t u = unit_at(b, 0, le);
    if (u < 0xD800 || u > 0xDFFF) return {u, 2};
    if (u <= 0xDBFF && b.size() >= 4) {
        const std::uint16_t v = unit_at(b, 2, le);
        if (v >= 0xDC00 && v <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            return {0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00), 4};
        }
    }
    return {utf8::kReplacement, 2};
}

// ---------------------------------------------------------------------------------------------
// Line-break measurement of a sample.

// The breaks of a sample by kind. The guess asks only which kinds occur, so the LF count of a
// sample without any CR stops at 1.
struct BreakCounts {
    std::uint64_t lf = 0, crlf = 0, lone = 0;
};

// `whole` says that `c` runs to the end of the text. In the result lf leaves out the LFs that
// belong to a CRLF, so the three counts never overlap.
BreakCounts measure_breaks_bytes(std::string_view c, bool whole) {
    BreakCounts r;
    if (c.empty()) return r;  // an empty view may have no data for memchr to look at
    // Most texts hold no CR at all: then every break is an LF, and only whether there is one
    // matters to the guess, so the first one ends the look.
    if (!std::memchr(c.data(), '\r', c.size())) {
        r.lf = std::memchr(c.data(), '\n', c.size()) ? 1 : 0;
        return r;
    }
    const std::uint64_t lf_total = count_byte(c, '\n');
    const char* p = c.data();
    const char* end = p + c.size();
    while (p < end) {
        const void* hit = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
        if (!hit) break;
        const char* q = static_cast<const char*>(hit);
        // When the sample is only a part, an LF may follow just beyond it; calling this CR lone
        // could turn a plain CRLF text into a mixed one, so it is left out.
        if (q + 1 == end) {
            if (whole) ++r.lone;
        } else if (q[1] == '\n') {
            ++r.crlf;
        } else {
            ++r.lone;
        }
        p = q + 1;
    }
    // Every CRLF holds one LF: "a\r\nb\n" has two LFs and one CRLF, which leaves one plain LF.
    r.lf = lf_total - r.crlf;
    return r;
}

// Counts by unit, because in UTF-16 the bytes 0D and 0A also occur as halves of other characters.
// `c` must start on a unit boundary; an odd last byte is ignored.
BreakCounts measure_breaks_units(std::string_view c, bool le, bool whole) {
    BreakCounts r;
    const std::size_t units = c.size() / 2;
    for (std::size_t k = 0; k < units; ++k) {
        const std::uint16_t u = unit_at(c, 2 * k, le);
        if (u == 0x0A) {
            ++r.lf;
        } else if (u == 0x0D) {
            if (k + 1 == units) {
                if (whole) ++r.lone;
            } else if (unit_at(c, 2 * k + 2, le) == 0x0A) {
                ++r.crlf;
                // Steps over the LF of this pair, which would otherwise be counted again as a
                // plain LF.
                ++k;
            } else {
                ++r.lone;
            }
        }
    }
    return r;
}

// How many bytes of `c` lie below `limit` (which is at least 1).
std::size_t count_below(std::string_view c, u8 limit) {
    std::size_t n = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Unsigned bytes have no direct less-than in SSE2, so x < limit is tested as min(x, limit - 1)
    // == x. A limit of 0 would wrap to 255 and match everything.
    const __m128i top = _mm_set1_epi8(static_cast<char>(limit - 1));
    while (i + 16 <= c.size()) {
        // 8-bit lanes, summed before they can pass 255.
        const std::size_t end = i + std::min<std::size_t>((c.size() - i) / 16, 255) * 16;
        __m128i below = zero;
        for (; i < end; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.data() + i));
            // A match is 0xFF, that is -1, so subtracting it adds one to the lane.
            below = _mm_sub_epi8(below, _mm_cmpeq_epi8(_mm_min_epu8(x, top), x));
        }
        // The sum of absolute differences against zero adds up each group of eight lanes, leaving
        // two 64-bit totals to combine.
        const __m128i sums = _mm_sad_epu8(below, zero);
        n += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; i < c.size(); ++i) n += byte_at(c, i) < limit;
    return n;
}

// Looks at no more than the first 64 KiB. UTF-16 is judged by its zero units, since zero bytes are
// normal there; other text by its NUL bytes and control characters.
bool looks_binary(std::string_view c, bool utf16) {
    const std::size_t b = std::min<std::size_t>(c.size(), 65536);
    if (b == 0) return false;
    if (utf16) {
        const std::size_t w = b / 2;
        if (w == 0) return false;
        std::size_t z = 0;
        for (std::size_t k = 0; k < w; ++k) z += (c[2 * k] == 0 && c[2 * k + 1] == 0);
        // More than one zero unit in a hundred means binary: with 200 units, two still pass as
        // text and three do not.
        return z * 100 > w;
    }
    // Text has no NUL and few bytes below 32 (breaks and tabs among them): when there is no NUL
    // and fewer than a tenth of the bytes lie below 32, fewer still are control bytes.
    if (!std::memchr(c.data(), 0, b) && count_below(c.substr(0, b), 32) * 10 <= b) return false;
    std::size_t nul = 0, ctrl = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, counted in 8-bit lanes that are summed before they can pass 255.
    const __m128i zero = _mm_setzero_si128();
    const __m128i below_space = _mm_set1_epi8(31);
    const auto sum_lanes = [&](__m128i acc) {
        const __m128i s = _mm_sad_epu8(acc, zero);
        return static_cast<std::size_t>(_mm_cvtsi128_si64(s)) + static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
    };
    while (i + 16 <= b) {
        const std::size_t end = i + std::min<std::size_t>((b - i) / 16, 255) * 16;
        __m128i nuls = zero, ctrls = zero;
        for (; i < end; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.data() + i));
            // Marks every byte from 0 to 31; the mask below then takes out tab, LF, form feed, CR
            // and escape, which occur in ordinary text. Keep that list equal to the one in the
            // plain loop.
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, below_space), x);
            const __m128i text = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(9)), _mm_cmpeq_epi8(x, _mm_set1_epi8(10))),
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(12)), _mm_cmpeq_epi8(x, _mm_set1_epi8(13))),
                             _mm_cmpeq_epi8(x, _mm_set1_epi8(27))));
            nuls = _mm_sub_epi8(nuls, _mm_cmpeq_epi8(x, zero));
            ctrls = _mm_sub_epi8(ctrls, _mm_andnot_si128(text, control));
        }
        nul += sum_lanes(nuls);
        ctrl += sum_lanes(ctrls);
    }
#endif
    for (; i < b; ++i) {
        const u8 x = byte_at(c, i);
        if (x >= 32) continue;
        nul += (x == 0);
        ctrl += !(x == 9 || x == 10 || x == 12 || x == 13 || x == 27);
    }
    // Binary when NULs pass 1 % or control bytes pass 10 % of the bytes looked at. A NUL counts
    // towards both, and an exact 1 % or 10 % is still text.
    return nul * 100 > b || ctrl * 10 > b;
}

// ---------------------------------------------------------------------------------------------
// UTF-16 break searches. `first` is the absolute offset of s[0]; `lo` the lowest position a hit
// may have. A LE break is the break byte at an even absolute offset with a 0 after it; a BE break
// is the break byte at an odd absolute offset with a 0 before it (the unit starts at that 0).

inline bool le_hit(std::string_view s, std::size_t d, std::uint64_t first) {
    // The parity test drops pairs that straddle two units: in 41 0A 00 42 from offset 0 the 0A is
    // followed by a 0, but it sits at an odd offset and is the upper half of U+0A41.
    return ((d + first) & 1) == 0 && d + 1 < s.size() && s[d + 1] == 0;
}
// Here `d` is the break byte, so the unit starts at d - 1. In 41 00 0A 42 from offset 0 the 0A
// follows a 0, but its even offset makes it the upper half of U+0A42.
inline bool be_hit(std::string_view s, std::size_t d, std::uint64_t first) {
    return d > 0 && ((d + first) & 1) == 1 && s[d - 1] == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::optional<EncodingKind> encoding_from_name(std::string_view name) {
    // The index is cast straight to the enum, so kEncodingNames must keep the order of the
    // enumerators. The name has to match exactly, case included.
    for (std::size_t k = 0; k < kEncodingKindCount; ++k) {
        if (kEncodingNames[k] == name) return static_cast<EncodingKind>(k);
    }
    return std::nullopt;
}

// Code pages have no byte order mark and give an empty view.
std::string_view bom_bytes(EncodingKind kind) {
    switch (kind) {
        case EncodingKind::Utf8: return "\xEF\xBB\xBF";
        case EncodingKind::Utf16Le: return "\xFF\xFE";
        case EncodingKind::Utf16Be: return "\xFE\xFF";
        default: return {};
    }
}

// A character cut off at the end also makes the text invalid here, unlike in detect_encoding with
// a partial sample.
bool is_valid_utf8(std::string_view bytes) { return check_utf8(bytes).valid_up_to == bytes.size(); }

// Tries the most certain signs first: a byte order mark, zero bytes in the pattern of UTF-16,
// strict UTF-8, UTF-8 with a few faults, and last the code pages, which accept any bytes. Empty
// input is UTF-8. The number in the result is the length of the mark, 0 without one.
DetectedEncoding detect_encoding(std::string_view s, bool whole) {
    const std::size_t n = s.size();
    if (n >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") return {EncodingKind::Utf8, 3};
    if (n >= 2 && s.substr(0, 2) == "\xFF\xFE") return {EncodingKind::Utf16Le, 2};
    if (n >= 2 && s.substr(0, 2) == "\xFE\xFF") return {EncodingKind::Utf16Be, 2};

    // A sample without a zero byte in its first 64 KiB has no zero half of any unit to count.
    if (n >= 4 && std::memchr(s.data(), 0, std::min<std::size_t>(n, 65536))) {
        const std::size_t m = std::min<std::size_t>(n, 65536);
        const std::size_t u = m / 2;
        std::size_t even_zero = 0, odd_zero = 0;
        std::size_t k = 0;
#if defined(__SSE2__)
        // Eight units at a time; the even bytes are the low halves of the 16-bit lanes.
        const __m128i zero = _mm_setzero_si128();
        // On the little-endian machines that have SSE2, the low half of each 16-bit lane is the
        // byte at the even offset, so this mask keeps the zeros found at even offsets.
        const __m128i even_bytes = _mm_set1_epi16(0x00FF);
        const auto sum_lanes = [&](__m128i acc) {
            const __m128i s16 = _mm_sad_epu8(acc, zero);
            return static_cast<std::size_t>(_mm_cvtsi128_si64(s16)) +
                   static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s16, s16)));
        };
        while (k + 8 <= u) {
            // A lane gains at most one per vector, so at most 255 vectors are added up before the
            // lanes are summed.
            const std::size_t end = k + std::min<std::size_t>((u - k) / 8, 255) * 8;
            __m128i zeros = zero, evens = zero;
            for (; k < end; k += 8) {
                const __m128i z = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + 2 * k)), zero);
                zeros = _mm_sub_epi8(zeros, z);
                evens = _mm_sub_epi8(evens, _mm_and_si128(z, even_bytes));
            }
            const std::size_t all = sum_lanes(zeros), even = sum_lanes(evens);
            even_zero += even;
            odd_zero += all - even;
        }
#endif
        for (; k < u; ++k) {
            even_zero += (s[2 * k] == 0);
            odd_zero += (s[2 * k + 1] == 0);
        }
        // Latin text in UTF-16 LE has zeros in the upper, odd bytes. LE needs them in over 30 % of
        // the units and zeros at even offsets in under 5 %: "Hi" as 48 00 69 00 has u = 2,
        // odd_zero = 2 and even_zero = 0. BE is the mirror image.
        if (odd_zero * 10 > u * 3 && even_zero * 20 < u) return {EncodingKind::Utf16Le, 0};
        if (even_zero * 10 > u * 3 && odd_zero * 20 < u) return {EncodingKind::Utf16Be, 0};
    }

    const Utf8Check check = check_utf8(s);
    // A partial sample may end inside a character, so that one fault is forgiven; in a whole text
    // it counts as damage.
    if (check.valid_up_to == n || (check.incomplete_tail && !whole)) return {EncodingKind::Utf8, 0};

    // The text is not clean UTF-8, so this weighs whole multi-byte characters against stray bytes.
    // After a fault it moves on by one byte only, so that a character right behind it is still
    // found.
    std::size_t valid = 0, invalid = 0;
    for (std::size_t i = 0; i < n;) {
        const u8 b = byte_at(s, i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t need = utf8_lead_len(b);
        if (need != 0 && i + need <= n) {
            Utf8Step st = utf8_step(s, i);
            if (st.complete) {
                ++valid;
                i += need;
                continue;
            }
        }
        ++invalid;
        ++i;
    }
    // Fewer than one fault per 20 good characters still means UTF-8: with 100 good ones, 4 faults
    // pass (80 < 100) and 5 do not.
    if (valid > 0 && invalid * 20 < valid) return {EncodingKind::Utf8, 0};

    // Sorts the bytes for the choice among code pages: `high` is C0..FF, `mid` is 80..BF, and
    // `unusual` counts the five bytes that Windows-1252 leaves unassigned.
    std::size_t high = 0, mid = 0, unusual = 0, letters = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const u8 b = byte_at(s, i);
        if (b >= 0xC0) {
            ++high;
        } else if (b >= 0x80) {
            ++mid;
            unusual += (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D);
        } else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            ++letters;
        }
    }
    // In Windows-1251 the range C0..FF holds the Russian letters, so a text full of them beats
    // both the symbols and the Latin letters. With 40 high, 10 mid and 60 letters, 400 > 300
    // holds; with 30 high and 70 letters, 300 > 300 does not.
    if (high > mid && high * 10 > (letters + high) * 3) return {EncodingKind::Windows1251, 0};
    if (unusual > 0) return {EncodingKind::Iso8859_1, 0};
    return {EncodingKind::Windows1252, 0};
}

// Completes a known or proposed kind with the content start, the break style and the binary
// verdict. `whole` means the same as in detect_encoding.
EncodingGuess sniff_encoding(std::string_view s, bool whole, EncodingKind kind, std::uint64_t proposed_start) {
    const std::size_t n = s.size();
    // The start is limited to the sample, since substr below throws when the position lies past
    // the end.
    std::size_t c = static_cast<std::size_t>(std::min<std::uint64_t>(proposed_start, n));
    if (!is_code_page(kind)) {
        const std::string_view bom = bom_bytes(kind);
        // A mark that is really there overrides the proposed start, so it is never measured as
        // content.
        if (s.starts_with(bom)) c = bom.size();
    }
    const std::string_view content = s.substr(c);
    const BreakCounts bc = is_utf16(kind) ? measure_breaks_units(content, kind == EncodingKind::Utf16Le, whole)
                                          : measure_breaks_bytes(content, whole);

    EncodingGuess g;
    if (bc.lf + bc.crlf > 0) {
        // Any two kinds together make the text mixed. CRs alone do not reach this branch and are
        // reported as Cr.
        if (bc.lone > 0 || (bc.lf > 0 && bc.crlf > 0)) {
            g.line_break = LineBreakKind::Mixed;
        } else {
            g.line_break = bc.lf > 0 ? LineBreakKind::Lf : LineBreakKind::Crlf;
        }
    } else {
        g.line_break = bc.lone > 0 ? LineBreakKind::Cr : LineBreakKind::None;
    }
    // The last field, cr_only, is set only when lone CRs are the sole breaks. In a mixed text a
    // lone CR therefore does not switch the encoding to CR breaks.
    g.encoding = Encoding{c, kind, bc.lf + bc.crlf == 0 && bc.lone > 0};
    g.binary = looks_binary(content, is_utf16(kind));
    return g;
}

// ---------------------------------------------------------------------------------------------
// Decoding and encoding.

DecodedChar Encoding::decode_char(std::string_view b) const {
    switch (kind) {
        case EncodingKind::Utf8: {
            if (b.empty()) return {utf8::kReplacement, 1};
            const u8 lead = byte_at(b, 0);
            if (lead < 0x80) return {lead, 1};
            Utf8Step st = utf8_step(b, 0);
            // Moves on by a single byte, as last_char_len does for malformed input. A cut-off E2
            // 82 is thus two replacement characters here, while decode_into writes one for the
            // pair.
            if (!st.complete) return {utf8::kReplacement, 1};
            return {utf8_value(b, 0, st.len), st.len};
        }
        case EncodingKind::Utf16Le: return decode_utf16(b, true);
        case EncodingKind::Utf16Be: return decode_utf16(b, false);
        // A code page reads its byte without a size check, so `b` must not be empty here, though
        // the UTF-8 and UTF-16 cases accept that.
        default: return {decode_table(kind)[byte_at(b, 0)], 1};
    }
}

// Appends to `out` without clearing it, and never fails: what cannot be decoded becomes U+FFFD.
void Encoding::decode_into(std::string_view b, std::string& out) const {
    if (kind == EncodingKind::Utf8) {
        append_utf8_lossy(b, out);
        return;
    }
    if (utf16()) {
        const bool le = kind == EncodingKind::Utf16Le;
        std::size_t i = 0;
        while (i < b.size()) {
            DecodedChar d = decode_utf16(b.substr(i), le);
            utf8::append(out, d.code_point);
            i += d.len;
        }
        return;
    }
    const DecodeTable& t = decode_table(kind);
    std::size_t i = 0;
    while (i < b.size()) {
        // ASCII runs are the same bytes in UTF-8 and are copied whole; only bytes from 80 up go
        // through the table.
        const std::size_t run = skip_ascii(b, i);
        out.append(b.data() + i, run - i);
        i = run;
        while (i < b.size() && byte_at(b, i) >= 0x80) utf8::append(out, t[byte_at(b, i++)]);
    }
}

std::string Encoding::decode_to_string(std::string_view b) const {
    std::string out;
    // Only a first estimate: the Windows-1252 byte 80 alone grows to the three bytes of U+20AC.
    out.reserve(b.size());
    decode_into(b, out);
    return out;
}

// For walking backwards: the length of the character that ends `b`, 0 only when `b` is empty.
// Malformed endings give a small step instead of an error.
std::size_t Encoding::last_char_len(std::string_view b) const {
    const std::size_t n = b.size();
    if (n == 0) return 0;
    if (is_code_page(kind)) return 1;
    if (utf16()) {
        if (n == 1) return 1;
        const bool le = kind == EncodingKind::Utf16Le;
        const std::uint16_t last = unit_at(b, n - 2, le);
        // Only a low surrogate can be the second half of a pair, so the unit before it is read
        // just in that case, and only if there are four bytes.
        if (!(last >= 0xDC00 && last <= 0xDFFF) || n < 4) return 2;
        const std::uint16_t prev = unit_at(b, n - 4, le);
        return (prev >= 0xD800 && prev <= 0xDBFF) ? 4 : 2;
    }
    // An ASCII byte, or a lead byte with nothing after it, is one step by itself.
    if (!is_cont(byte_at(b, n - 1))) return 1;
    // Walks back over the continuation bytes to a possible lead, no further than four, so a long
    // run of stray ones does not make each step cost the whole run.
    std::size_t k = n - 1;
    std::size_t conts = 0;
    while (conts < 4 && k > 0 && is_cont(byte_at(b, k))) {
        --k;
        ++conts;
    }
    if (is_cont(byte_at(b, k))) return 1;  // four continuation bytes, or the input starts inside them
    const std::size_t d = n - k;
    const std::size_t need = utf8_lead_len(byte_at(b, k));
    // The lead must announce exactly the bytes found: in "é" plus a stray 80 (C3 A9 80) the lead
    // wants 2 but 3 are there, so only the last byte is stepped over.
    if (need == 0 || need != d) return 1;
    return utf8_step(b, k).complete ? d : 1;
}

// Turns UTF-8 text into the bytes of this encoding and adds no byte order mark. For UTF-8 the text
// is returned unchanged, without a validity check.
std::string Encoding::encode(std::string_view text) const {
    if (kind == EncodingKind::Utf8) return std::string(text);
    std::string out;
    if (utf16()) {
        const bool le = kind == EncodingKind::Utf16Le;
        out.reserve(text.size() * 2);
        std::size_t i = 0;
        while (i < text.size()) {
            const char32_t c = utf8::next(text, i);
            // Beyond U+FFFF two units are needed: U+1F600 leaves v = 0xF600, which gives D83D
            // (0xD800 + 0x3D) and DE00 (0xDC00 + 0x200).
            if (c >= 0x10000) {
                const char32_t v = c - 0x10000;
                put_unit(out, static_cast<std::uint16_t>(0xD800 + (v >> 10)), le);
                put_unit(out, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)), le);
            } else {
                put_unit(out, static_cast<std::uint16_t>(c), le);
            }
        }
        return out;
    }
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t run = skip_ascii(text, i);
        out.append(text.data() + i, run - i);
        i = run;
        if (i >= text.size()) break;
        const char32_t c = utf8::next(text, i);
        const std::optional<u8> b = code_page_byte(kind, c);
        // A character the page lacks is lost as '?'. Ask can_encode first where that matters; it
        // looks up the same characters in the same map.
        out.push_back(b ? static_cast<char>(*b) : '?');
    }
    return out;
}

bool Encoding::can_encode(std::string_view text) const {
    if (!is_code_page(kind)) return true;
    std::size_t i = 0;
    while (i < text.size()) {
        i = skip_ascii(text, i);
        if (i >= text.size()) break;
        const char32_t c = utf8::next(text, i);
        if (!code_page_byte(kind, c)) return false;
    }
    return true;
}

std::string encoded_line_break(const Encoding& encoding, LineBreakKind kind) {
    // An encoding with CR breaks wins over the requested kind, so that an inserted break is one
    // its own break searches recognise.
    const std::string_view text = encoding.cr_only ? std::string_view("\r") : line_break_text(kind);
    return encoding.encode(text);
}

// ---------------------------------------------------------------------------------------------
// Counting kernels.

std::uint64_t count_byte(std::string_view bytes, unsigned char value) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    std::uint64_t total = 0;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(static_cast<char>(value));
    const __m128i zero = _mm_setzero_si128();
    constexpr std::size_t kBlock = 255 * 16;  // 8-bit lane counters cannot pass 255
    const auto load = [](const char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    const auto widen = [&](__m128i acc) {
        const __m128i s = _mm_sad_epu8(acc, zero);
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(s)) +
               static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
    };
    while (n >= 16) {
        // At least 1, since n >= 16, so the loop always advances. The vectors are spread over four
        // accumulators, which lets the additions run side by side.
        const std::size_t vectors = std::min(n, kBlock) / 16;
        __m128i acc0 = zero, acc1 = zero, acc2 = zero, acc3 = zero;
        std::size_t v = 0;
        for (; v + 4 <= vectors; v += 4) {
            acc0 = _mm_sub_epi8(acc0, _mm_cmpeq_epi8(load(p), needle));
            acc1 = _mm_sub_epi8(acc1, _mm_cmpeq_epi8(load(p + 16), needle));
            acc2 = _mm_sub_epi8(acc2, _mm_cmpeq_epi8(load(p + 32), needle));
            acc3 = _mm_sub_epi8(acc3, _mm_cmpeq_epi8(load(p + 48), needle));
            p += 64;
        }
        for (; v < vectors; ++v) {
            acc0 = _mm_sub_epi8(acc0, _mm_cmpeq_epi8(load(p), needle));
            p += 16;
        }
        n -= vectors * 16;
        // Adding 8-bit lanes first would overflow; widen each accumulator on its own.
        total += widen(acc0) + widen(acc1) + widen(acc2) + widen(acc3);
    }
#endif
    // Counts the last bytes, fewer than 16 after the SSE2 loop, or everything without SSE2.
    for (std::size_t i = 0; i < n; ++i) total += (static_cast<u8>(p[i]) == value);
    return total;
}

std::uint64_t count_u16(std::string_view bytes, std::uint16_t value) {
    // Compares units as little-endian words on every machine, so big-endian callers pass the value
    // with its bytes swapped. An odd last byte is ignored.
    const char* p = bytes.data();
    std::size_t units = bytes.size() / 2;
    std::uint64_t total = 0;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi16(static_cast<short>(value));
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    constexpr std::size_t kBlockUnits = 65536 / 2;  // 4,096 vectors: 16-bit lanes stay below 4,097
    while (units >= 8) {
        const std::size_t vectors = std::min(units, kBlockUnits) / 8;
        __m128i acc0 = zero, acc1 = zero;
        std::size_t v = 0;
        for (; v + 2 <= vectors; v += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            acc0 = _mm_sub_epi16(acc0, _mm_cmpeq_epi16(a, needle));
            acc1 = _mm_sub_epi16(acc1, _mm_cmpeq_epi16(b, needle));
            p += 32;
        }
        if (v < vectors) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            acc0 = _mm_sub_epi16(acc0, _mm_cmpeq_epi16(a, needle));
            p += 16;
        }
        units -= vectors * 8;
        // Each lane is at most 2,048 per accumulator, so the signed multiply-add is exact.
        const __m128i s32 = _mm_add_epi32(_mm_madd_epi16(acc0, ones), _mm_madd_epi16(acc1, ones));
        // Widens the four 32-bit sums to 64 bits by pairing them with zeros, which is right
        // because none is negative.
        const __m128i s64 = _mm_add_epi64(_mm_unpacklo_epi32(s32, zero), _mm_unpackhi_epi32(s32, zero));
        total += static_cast<std::uint64_t>(_mm_cvtsi128_si64(s64)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s64, s64)));
    }
#endif
    for (std::size_t k = 0; k < units; ++k) {
        const std::uint16_t u = static_cast<std::uint16_t>(static_cast<u8>(p[2 * k]) |
                                                           (static_cast<u8>(p[2 * k + 1]) << 8));
        total += (u == value);
    }
    return total;
}

std::uint64_t count_line_breaks(const Encoding& e, std::string_view b, std::uint64_t abs_offset) {
    if (!e.utf16()) return count_byte(b, e.break_byte());
    // An odd offset means that `b` starts with the second half of a unit. Dropping that byte lines
    // the pairs up again; otherwise every unit would be read from two different characters.
    if (abs_offset & 1) b.remove_prefix(std::min<std::size_t>(1, b.size()));
    if (b.size() <= 1) return 0;
    const std::uint16_t unit = e.break_byte();
    // Units are compared as little-endian words: a BE break 00 0A reads as 0A00.
    const std::uint16_t word = e.kind == EncodingKind::Utf16Le ? unit : static_cast<std::uint16_t>(unit << 8);
    return count_u16(b, word);
}

// ---------------------------------------------------------------------------------------------
// Finding breaks.

std::optional<std::size_t> Encoding::rfind_line_break(std::string_view b, std::uint64_t a) const {
    // Gives where the last break starts, relative to `b`, whereas find_line_break gives the
    // absolute offset just past a break. `a` is the absolute offset of b[0] and matters only for
    // the parity of UTF-16 units.
    const int target = break_byte();
    std::size_t end = b.size();  // search [0, end)
    // The break is nearly always close to the end (a line's start before a match), so the search
    // looks at a growing tail first: the cost follows the distance to the break, not the size of
    // what lies before it, also where every byte handed to memrchr is checked (sanitizer builds).
    std::size_t span = 4096;
    while (end > 0) {
        const std::size_t lo = end > span ? end - span : 0;
        const void* hit = memrchr(b.data() + lo, target, end - lo);
        if (!hit) {
            if (lo == 0) return std::nullopt;
            // Nothing in this stretch, so the next one ends where it began and is eight times as
            // long: 4 KiB, 32 KiB, 256 KiB, up to 1 GiB. The hit tests look at all of `b`, so a
            // unit lying across two stretches is still found.
            end = lo;
            span = std::min<std::size_t>(span * 8, std::size_t{1} << 30);
            continue;
        }
        const std::size_t d = static_cast<std::size_t>(static_cast<const char*>(hit) - b.data());
        if (!utf16()) return d;
        if (kind == EncodingKind::Utf16Le) {
            if (le_hit(b, d, a)) return d;
        } else if (be_hit(b, d, a)) {
            return d - 1;
        }
        // The byte was half of some other character; the search goes on just before it.
        end = d;
    }
    return std::nullopt;
}

NthBreak Encoding::find_nth_break(std::string_view b, std::uint64_t a, std::uint64_t n) const {
    // Finds the n-th break counted from 1 and returns where it starts, relative to `b`. With fewer
    // breaks, or with n = 0, the answer is false and the size of `b`.
    const int target = break_byte();
    const char* base = b.data();
    std::size_t from = 0;
    std::uint64_t seen = 0;
    while (from < b.size()) {
        const void* hit = std::memchr(base + from, target, b.size() - from);
        if (!hit) break;
        const std::size_t d = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        std::size_t start = d;
        bool counts = true;
        if (kind == EncodingKind::Utf16Le) {
            counts = le_hit(b, d, a);
        } else if (kind == EncodingKind::Utf16Be) {
            counts = be_hit(b, d, a);
            // May wrap when d is 0, but be_hit has then already said no and the value is not used.
            start = d - 1;
        }
        if (!counts) {
            from = d + 1;
            continue;
        }
        if (++seen == n) return {true, start};
        // After a LE break the 0 behind the break byte is skipped too; in the other encodings the
        // break byte is the last one of the break.
        from = kind == EncodingKind::Utf16Le ? d + 2 : d + 1;
    }
    return {false, b.size()};
}

std::optional<std::uint64_t> Encoding::find_line_break(std::string_view b, std::uint64_t a,
                                                       std::uint64_t search_start) const {
    // The order of the tests matters: the subtraction is unsigned and would wrap if search_start
    // lay before `a`. A start exactly at the end is allowed and finds nothing.
    if (b.empty() || search_start < a || search_start - a > b.size()) return std::nullopt;
    const std::size_t rel = static_cast<std::size_t>(search_start - a);
    const int target = break_byte();
    const char* base = b.data();
    std::size_t from = kind == EncodingKind::Utf16Be ? rel + 1 : rel;  // a BE unit starts before its break byte
    while (from < b.size()) {
        const void* hit = std::memchr(base + from, target, b.size() - from);
        if (!hit) return std::nullopt;
        const std::size_t d = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        if (kind == EncodingKind::Utf16Le) {
            // The result is where the next line starts: past the break byte and its 0 for LE, past
            // the break byte alone for BE. With a = 100 and a LE break byte at d = 4 that is 106.
            if (le_hit(b, d, a)) return a + d + 2;
        } else if (kind == EncodingKind::Utf16Be) {
            if (be_hit(b, d, a)) return a + d + 1;
        } else {
            return a + d + 1;
        }
        from = d + 1;
    }
    return std::nullopt;
}

// `pos` is where a character starts, for UTF-16 the first byte of its unit. The CR of a CRLF also
// counts as a break, unless the encoding breaks at CR alone.
bool Encoding::is_break_at(std::string_view b, std::size_t pos) const {
    if (!utf16()) {
        if (pos >= b.size()) return false;
        const u8 x = byte_at(b, pos);
        if (x == break_byte()) return true;
        // A CR at the very end of `b` is not a break here, as the LF that would make it one cannot
        // be seen.
        return !cr_only && x == 0x0D && pos + 1 < b.size() && byte_at(b, pos + 1) == 0x0A;
    }
    if (pos + 1 >= b.size()) return false;
    const bool le = kind == EncodingKind::Utf16Le;
    const std::uint16_t u = unit_at(b, pos, le);
    if (u == break_byte()) return true;
    return !cr_only && u == 0x0D && pos + 3 < b.size() && unit_at(b, pos + 2, le) == 0x0A;
}

// Columns one character takes when it starts at `column`. The column matters only for tabs, which
// run to the next multiple of 4: from column 5 a tab takes 3 and ends at 8.
std::uint32_t char_display_width(char32_t c, std::uint32_t column, bool at_file_start) {
    if (c == '\t') return 4 - column % 4;
    // At the start of the file this character is the byte order mark and takes no room; elsewhere
    // it is measured like any other.
    if (c == 0xFEFF && at_file_start) return 0;
    // Control characters get a column each, so that they do not vanish from the width. The
    // shortcut in display_width relies on this, because it counts every ASCII byte but the tab as
    // one.
    if (c == utf8::kReplacement || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return 1;
    const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
    return w < 0 ? 1 : static_cast<std::uint32_t>(w);
}

std::uint32_t Encoding::display_width(std::string_view b, std::uint64_t abs_offset) const {
    if (b.empty()) return 0;  // an empty view may carry no pointer at all
    // Plain ASCII without tabs is as wide as it is long. UTF-16 must not come here, since its zero
    // bytes are ASCII as well and would be counted.
    if (!utf16() && skip_ascii(b, 0) == b.size() && std::memchr(b.data(), '\t', b.size()) == nullptr) {
        return static_cast<std::uint32_t>(b.size());
    }
    std::uint32_t column = 0;
    std::size_t i = 0;
    while (i < b.size()) {
        const DecodedChar d = decode_char(b.substr(i));
        // The running column is passed in because a tab's width depends on what stands before it;
        // `b` is therefore taken to start at column 0.
        column += char_display_width(d.code_point, column, abs_offset + i == 0);
        i += d.len;
    }
    return column;
}

}  // namespace quorvel
