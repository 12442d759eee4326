/*
 * Checks how text encodings are detected, decoded, encoded and searched for line breaks. Many
 * tests walk a table of byte samples with expected results and name the failing case, since the
 * samples themselves print badly. Others fill buffers from a generator with a fixed seed and
 * compare the answers with a plain loop written out in the test, and one compares code pages with
 * the system's iconv. Samples that hold zero bytes carry the s suffix, because a plain literal
 * converted to a string ends at its first zero. Searches over a slice also take its absolute
 * offset, which decides where UTF-16 units begin.
 */
#include "encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

// These share a content start of 0 and have CR-only breaks off; tests that need CR-only build
// their own Encoding with the last field true.
constexpr Encoding kUtf8{0, EncodingKind::Utf8, false};
constexpr Encoding kLe{0, EncodingKind::Utf16Le, false};
constexpr Encoding kBe{0, EncodingKind::Utf16Be, false};
constexpr Encoding k1252{0, EncodingKind::Windows1252, false};
constexpr Encoding k1251{0, EncodingKind::Windows1251, false};
constexpr Encoding kLatin1{0, EncodingKind::Iso8859_1, false};

// The view carries its length, so zero bytes in s are repeated too, provided the caller passes a
// string with the s suffix. A count of zero or less gives an empty string.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(DetectEncoding, FirstRuleThatAppliesDecides) {
    struct Case {
        const char* name;
        std::string sample;
        // Whether the sample is the complete file. A character cut off at the end is accepted in a
        // partial sample but counts as invalid in a whole file.
        bool whole;
        EncodingKind kind;
        // Expected length of the byte order mark in bytes, 0 where the kind was found without one.
        std::size_t bom;
    };
    const std::string two_byte_chars = repeat("\xC3\xA9", 100);
    // Neighbouring cases sit on either side of a rule. Four stray bytes give 4 × 20 = 80, below
    // the 100 good characters, so the text stays UTF-8. E9 and FC give Windows-1252 inside words
    // of ASCII letters but Windows-1251 on their own. FF FE 00 00 must stay UTF-16 LE, although
    // the same four bytes are also the UTF-32 LE mark.
    const std::vector<Case> cases = {
        {"single ASCII byte", "A", true, EncodingKind::Utf8, 0},
        {"empty", "", true, EncodingKind::Utf8, 0},
        {"UTF-8 mark", "\xEF\xBB\xBFhi", true, EncodingKind::Utf8, 3},
        {"LE mark alone", "\xFF\xFE", true, EncodingKind::Utf16Le, 2},
        {"LE mark before 00 00", "\xFF\xFE\0\0"s, true, EncodingKind::Utf16Le, 2},
        {"BE mark", "\xFE\xFF\0A"s, true, EncodingKind::Utf16Be, 2},
        {"LE without mark", "A\0B\0C\0\n\0"s, true, EncodingKind::Utf16Le, 0},
        {"BE without mark", "\0A\0B"s, true, EncodingKind::Utf16Be, 0},
        {"valid UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", true, EncodingKind::Utf8, 0},
        {"cut character, sample", "abc\xE2\x82", false, EncodingKind::Utf8, 0},
        // With `whole` the cut character is a fault; rule 5 sees one invalid byte pair and no valid
        // character, and the statistics pick a code page (E2 is high, 82 mid: H = M).
        {"cut character, whole file", "abc\xE2\x82", true, EncodingKind::Windows1252, 0},
        {"100 good chars, 4 stray", two_byte_chars + "\x80\x81\x82\x83", true, EncodingKind::Utf8, 0},
        // 5 stray bytes: 5 × 20 = 100 is not below 100; H = 100 (C3) < M = 105: 81 present.
        {"100 good chars, 5 stray", two_byte_chars + "\x80\x81\x82\x83\x84", true, EncodingKind::Iso8859_1, 0},
        {"Cyrillic 1251 prose", "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0", true, EncodingKind::Windows1251, 0},
        {"caf then 81", "caf\x81", true, EncodingKind::Iso8859_1, 0},
        {"1252 words", "caf\xE9 \xFC" "ber alles", true, EncodingKind::Windows1252, 0},
        {"E9 FC alone", "\xE9\xFC", true, EncodingKind::Windows1251, 0},
        {"surrogate encoded in UTF-8 is not valid", "ab\xED\xA0\x80", true, EncodingKind::Windows1252, 0},
    };
    for (const Case& c : cases) {
        const DetectedEncoding d = detect_encoding(c.sample, c.whole);
        EXPECT_EQ(d.kind, c.kind) << c.name;
        EXPECT_EQ(d.bom_len, c.bom) << c.name;
    }
}

TEST(DetectEncoding, Utf16TestUsesStrictThresholdsAndOnlyFirst64KiB) {
    // 10 units, 3 with a zero odd byte: 3 × 10 = 30 is not more than 30.
    std::string s = "a\0b\0c\0defghijklmnopq"s;
    // The arithmetic in this test needs exactly 10 units. Without the s suffix, the string would
    // end after the first letter and the thresholds would not be reached at all.
    ASSERT_EQ(s.size(), 20u);
    EXPECT_EQ(detect_encoding(s, true).kind, EncodingKind::Utf8);
    // Index 7 is the odd byte of the fourth unit, so now 4 × 10 = 40 is more than 30.
    s[7] = 0;  // a fourth one
    EXPECT_EQ(detect_encoding(s, true).kind, EncodingKind::Utf16Le);

    // LE text in the first 64 KiB decides, whatever follows.
    std::string big = repeat("x\0"s, 32768) + repeat("yyyy", 100000);
    // The first part is 32,768 units of 2 bytes, exactly 64 KiB. If the 400,000 bytes after it
    // were counted too, zero odd bytes would make up only 32,768 of 232,768 units, about 14%, and
    // the test for more than 30% would fail.
    EXPECT_EQ(detect_encoding(big, false).kind, EncodingKind::Utf16Le);
}

TEST(SniffEncoding, LineBreakKindsAndCrOnly) {
    struct Case {
        const char* name;
        std::string sample;
        bool whole;
        EncodingKind kind;
        LineBreakKind expect;
        // True only where CR is the sole kind of break found; a single LF or CRLF beside it makes
        // the text Mixed and leaves this false.
        bool cr_only;
    };
    // A CR that ends a partial sample may be the first half of a CRLF, so it is left out; at the
    // end of a whole file it is a lone CR. The runs of 70,000 letters put a break beyond the first
    // 64 KiB, so a scan that stops there would miss it. CR CR LF is a lone CR followed by a CRLF,
    // hence Mixed.
    const std::vector<Case> cases = {
        {"mixed CRLF and LF", "a\r\nb\nc", true, EncodingKind::Utf8, LineBreakKind::Mixed, false},
        {"CR only", "a\rb\rc", true, EncodingKind::Utf8, LineBreakKind::Cr, true},
        {"trailing CR of a sample", "a\r", false, EncodingKind::Utf8, LineBreakKind::None, false},
        {"trailing CR of a whole file", "a\r", true, EncodingKind::Utf8, LineBreakKind::Cr, true},
        {"LF", "a\nb\n", true, EncodingKind::Utf8, LineBreakKind::Lf, false},
        {"CRLF", "a\r\nb\r\n", true, EncodingKind::Windows1252, LineBreakKind::Crlf, false},
        {"CRLF with a lone CR", "a\r\nb\rc", true, EncodingKind::Utf8, LineBreakKind::Mixed, false},
        {"CR CR LF", "a\r\r\n", true, EncodingKind::Utf8, LineBreakKind::Mixed, false},
        {"no breaks", "abc", true, EncodingKind::Utf8, LineBreakKind::None, false},
        {"one LF at the end of 70 KiB", std::string(70'000, 'x') + "\n", true, EncodingKind::Utf8, LineBreakKind::Lf,
         false},
        {"LFs, then a CR ending a sample", "a\nb\nc\r", false, EncodingKind::Utf8, LineBreakKind::Lf, false},
        {"LFs, then a CR ending a whole file", "a\nb\nc\r", true, EncodingKind::Utf8, LineBreakKind::Mixed, false},
        {"a lone CR far after LFs", "a\n" + std::string(70'000, 'x') + "\rb", true, EncodingKind::Utf8,
         LineBreakKind::Mixed, false},
        {"LE CRLF", "\xFF\xFE" "a\0\r\0\n\0b\0\r\0\n\0"s, true, EncodingKind::Utf16Le, LineBreakKind::Crlf, false},
        {"BE CR only", "\xFE\xFF\0a\0\r\0b\0\r"s, true, EncodingKind::Utf16Be, LineBreakKind::Cr, true},
        // In LE, the bytes 0D 0A straddling two units are no break at all.
        {"LE misaligned bytes", "a\r\nx"s, true, EncodingKind::Utf16Le, LineBreakKind::None, false},
        {"LE odd last byte ignored", "a\0\n"s, true, EncodingKind::Utf16Le, LineBreakKind::None, false},
    };
    for (const Case& c : cases) {
        // The kind is given, not detected, so it must come back unchanged. This lets a short
        // sample such as 61 0D 0A 78 be read as the two UTF-16 units 0D61 and 780A, neither of
        // them a break.
        const EncodingGuess g = sniff_encoding(c.sample, c.whole, c.kind, 0);
        EXPECT_EQ(g.line_break, c.expect) << c.name;
        EXPECT_EQ(g.encoding.cr_only, c.cr_only) << c.name;
        EXPECT_EQ(g.encoding.kind, c.kind) << c.name;
    }
}

TEST(SniffEncoding, ContentStartAndEmptyContent) {
    // The sample is nothing but the mark, so the content is empty. Empty content must be neither
    // binary nor have a line break kind, which also guards the percentage tests against a length
    // of zero.
    const EncodingGuess bom_only = sniff_encoding("\xFF\xFE", true, EncodingKind::Utf16Le, 2);
    EXPECT_EQ(bom_only.encoding.content_start, 2u);
    EXPECT_FALSE(bom_only.binary);
    EXPECT_EQ(bom_only.line_break, LineBreakKind::None);

    // A chosen kind without its mark takes the proposed start, clamped to the sample.
    EXPECT_EQ(sniff_encoding("abc", true, EncodingKind::Utf8, 0).encoding.content_start, 0u);
    // The proposed start 7 lies past the 3 bytes of the sample, so it becomes 3 and the content is
    // empty.
    EXPECT_EQ(sniff_encoding("abc", true, EncodingKind::Utf8, 7).encoding.content_start, 3u);
    // The mark wins over a proposed start; code pages never have one.
    EXPECT_EQ(sniff_encoding("\xEF\xBB\xBFx", true, EncodingKind::Utf8, 0).encoding.content_start, 3u);
    // Read as Windows-1252, EF BB BF are three ordinary characters, so they belong to the content
    // and nothing is skipped.
    EXPECT_EQ(sniff_encoding("\xEF\xBB\xBFx", true, EncodingKind::Windows1252, 0).encoding.content_start, 0u);
}

TEST(SniffEncoding, BinaryTest) {
    // Zeros go to indexes 0, 7, 14 and so on, controls to 1, 8, 15 and so on, so the two sets
    // never overwrite each other and the counts stay exact. The largest index used, for 181
    // controls, is 1 + 180 × 7 = 1261, inside the 2000 bytes.
    auto with = [](std::size_t zeros, std::size_t ctrl) {
        std::string s(2000, 'a');
        for (std::size_t i = 0; i < zeros; ++i) s[i * 7] = '\0';
        for (std::size_t i = 0; i < ctrl; ++i) s[1 + i * 7] = '\x01';
        return s;
    };
    struct Case {
        const char* name;
        std::string sample;
        EncodingKind kind;
        bool binary;
    };
    // Two strict limits apply: NULs over 1%, or controls over 10% with NULs counted among them.
    // With 2000 bytes, 20 NULs and 180 controls make 200, and 200 × 10 = 2000 is not more than
    // 2000; one more control tips it. For UTF-16 the count is of whole units, so the zero high
    // bytes of ASCII letters do not matter: 3 zero units in 203 give 300 > 203, while 1 in 200
    // gives 100. A single byte forms no unit, so it is not binary.
    const std::vector<Case> cases = {
        {"21 NULs in 2000", with(21, 0), EncodingKind::Utf8, true},
        {"20 NULs in 2000", with(20, 0), EncodingKind::Utf8, false},
        {"20 NULs + 181 controls", with(20, 181), EncodingKind::Utf8, true},
        {"20 NULs + 180 controls", with(20, 180), EncodingKind::Utf8, false},
        {"tabs, breaks, FF, ESC are text", repeat("\t\n\f\r\x1b", 100), EncodingKind::Utf8, false},
        {"DEL is text", std::string(100, '\x7f'), EncodingKind::Windows1252, false},
        {"UTF-16 text, 3 zero units in 203", repeat("a\0"s, 200) + "\0\0\0\0\0\0"s, EncodingKind::Utf16Le, true},
        {"UTF-16 text, 1 zero unit in 200", repeat("a\0"s, 199) + "\0\0"s, EncodingKind::Utf16Le, false},
        {"one byte of UTF-16 content", "\xFF\xFE\0"s, EncodingKind::Utf16Le, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sniff_encoding(c.sample, true, c.kind, 0).binary, c.binary) << c.name;
    }
}

// The binary test and the UTF-16 test count bytes a word at a time: the counts must be those of
// a plain count wherever the bytes lie (at a word's edges, in the tail after the last whole word,
// beside bytes of 80 and above), right at each threshold.
TEST(SniffEncoding, ThresholdsHoldWhereverTheBytesLie) {
    // The fixed seed yields the same samples on each run, so a failing round can be repeated.
    std::mt19937 rng(11);
    // Text of letters and UTF-8 sequences (bytes of 80 and above), `special` placed at random.
    auto sample = [&](std::size_t len, std::size_t count, char special) {
        std::string s;
        while (s.size() < len) s += rng() % 3 == 0 ? "\xC3\xA9" : "ab";
        // Both pieces are two bytes long, so an odd len is overshot by one byte. Cutting back
        // gives the exact length and may leave a lone C3 at the end.
        s.resize(len);
        // Random positions can repeat, so count is an upper limit. The expected results below are
        // therefore taken from the finished buffer, not from the number of writes.
        for (std::size_t i = 0; i < count; ++i) s[rng() % len] = special;
        return s;
    };
    // The short lengths leave bytes over after whole 8-byte words, and the last three lie around
    // the 64 KiB limit of the test.
    for (std::size_t len : {9u, 15u, 23u, 100u, 1001u, 65535u, 65536u, 65543u}) {
        // Only the first 65,536 bytes are judged. At length 65,543 a NUL may land in the last 7
        // bytes, and it must not change the result.
        const std::size_t b = std::min<std::size_t>(len, 65536);
        for (int round = 0; round < 20; ++round) {
            // NULs near 1% and other controls near 10% of the bytes the test looks at.
            std::string s = sample(len, b / 100 + rng() % 3, '\0');
            // Attempts at 8% to 13% of the judged bytes, so the share falls on both sides of the
            // 10% limit. The value 08 sits just below the tab and 1F just below the space, the
            // edges of what counts as a control.
            for (std::size_t i = 0, n = b * (8 + rng() % 6) / 100; i < n; ++i) s[rng() % len] = "\x01\x08\x1f"[rng() % 3];
            // Control bytes that count as text. They may overwrite NULs and controls placed
            // before, which is one more reason to count only after this step.
            for (std::size_t i = 0; i < b / 20; ++i) s[rng() % len] = "\t\n\f\r\x1b"[rng() % 5];
            std::size_t nul = 0, ctrl = 0;
            for (std::size_t i = 0; i < b; ++i) {
                // Where plain char is signed, bytes of 80 and above would be negative and pass as
                // smaller than 32.
                const unsigned char x = static_cast<unsigned char>(s[i]);
                nul += x == 0;
                // A NUL passes this test as well, so it adds to both counters, matching the rule
                // that NULs are part of the 10%.
                ctrl += x < 32 && x != 9 && x != 10 && x != 12 && x != 13 && x != 27;
            }
            // Both limits are strict: with b = 100, one NUL gives 100 and stays text, two give 200
            // and make it binary.
            EXPECT_EQ(sniff_encoding(s, true, EncodingKind::Utf8, 0).binary, nul * 100 > b || ctrl * 10 > b)
                << len << " bytes, " << nul << " NULs, " << ctrl << " controls";

            // Without any NUL: controls near 10%, or few controls beside many breaks and tabs.
            std::string u = sample(len, 0, '\0');
            // Even rounds mix 2% to 7% counted controls with 4% to 13% tabs, breaks and ESC.
            // Together they can pass 10% while the counted ones do not, so a count of everything
            // below 32 would give the wrong answer. Odd rounds place 8% to 12% counted controls
            // alone.
            const bool many_breaks = round % 2 == 0;
            for (std::size_t i = 0, n = b * (many_breaks ? 2 + rng() % 6 : 8 + rng() % 5) / 100; i < n; ++i) {
                u[rng() % len] = "\x01\x08\x1f"[rng() % 3];
            }
            for (std::size_t i = 0, n = many_breaks ? b * (4 + rng() % 10) / 100 : 0; i < n; ++i) {
                u[rng() % len] = "\t\n\f\r\x1b"[rng() % 5];
            }
            std::size_t u_ctrl = 0;
            for (std::size_t i = 0; i < b; ++i) {
                const unsigned char x = static_cast<unsigned char>(u[i]);
                u_ctrl += x < 32 && x != 9 && x != 10 && x != 12 && x != 13 && x != 27;
            }
            EXPECT_EQ(sniff_encoding(u, true, EncodingKind::Utf8, 0).binary, u_ctrl * 10 > b)
                << len << " bytes without NUL, " << u_ctrl << " controls";

            // Zero bytes near 30% of the odd ones, few even ones: UTF-16 LE or not.
            std::string t = sample(len, 0, '\0');
            const std::size_t units = std::min<std::size_t>(len, 65536) / 2;
            // Tries 30% to 50% of the units, but repeated positions bring the real share down, so
            // it lands on both sides of 30%. The index is at most 2 × units - 1, which stays
            // within the buffer even when len is odd.
            for (std::size_t i = 0, n = units * 3 / 10 + rng() % (units / 5 + 1); i < n; ++i) t[2 * (rng() % units) + 1] = '\0';
            // At most one unit in forty gets a zero even byte, so the limit of one in twenty is
            // never reached here and the odd bytes decide the outcome.
            for (std::size_t i = 0; i < units / 40; ++i) t[2 * (rng() % units)] = '\0';
            std::size_t even = 0, odd = 0;
            for (std::size_t k = 0; k < units; ++k) {
                even += t[2 * k] == 0;
                odd += t[2 * k + 1] == 0;
            }
            const bool le = odd * 10 > units * 3 && even * 20 < units;
            // Compares only whether UTF-16 LE was chosen; which other kind is picked depends on
            // later rules that this loop does not model.
            EXPECT_EQ(detect_encoding(t, true).kind == EncodingKind::Utf16Le, le)
                << len << " bytes, " << odd << " odd and " << even << " even zeros";
        }
    }
}

TEST(EncodingNames, ExactMatchOnly) {
    EXPECT_EQ(encoding_from_name("UTF-8"), EncodingKind::Utf8);
    EXPECT_EQ(encoding_from_name("utf-8"), std::nullopt);
    EXPECT_EQ(encoding_from_name("ISO-8859-1"), EncodingKind::Iso8859_1);
    // Casting 0 to kEncodingKindCount - 1 relies on the enumerators being numbered without gaps
    // from 0. Each kind must have a name of its own, or the lookup would return another kind.
    for (std::size_t k = 0; k < kEncodingKindCount; ++k) {
        const auto kind = static_cast<EncodingKind>(k);
        EXPECT_EQ(encoding_from_name(encoding_name(kind)), kind);
    }
}

TEST(CodePages, WhatwgDecodersAndRoundTrip) {
    struct Case {
        Encoding enc;
        unsigned char byte;
        char32_t cp;
    };
    // Bytes without a character in a code page, such as 81 in Windows-1252 or 98 in Windows-1251,
    // decode to the control character of the same value instead of U+FFFD.
    const std::vector<Case> cases = {
        {k1252, 0x80, 0x20AC}, {k1252, 0x81, 0x0081}, {k1252, 0x8D, 0x008D}, {k1252, 0x8F, 0x008F},
        {k1252, 0x90, 0x0090}, {k1252, 0x9D, 0x009D}, {k1252, 0x9F, 0x0178}, {k1252, 0x83, 0x0192},
        {k1252, 0xE9, 0x00E9}, {k1251, 0x80, 0x0402}, {k1251, 0x88, 0x20AC}, {k1251, 0x98, 0x0098},
        {k1251, 0xA5, 0x0490}, {k1251, 0xB9, 0x2116}, {k1251, 0xC0, 0x0410}, {k1251, 0xFF, 0x044F},
        {kLatin1, 0x80, 0x0080}, {kLatin1, 0xFF, 0x00FF}, {k1251, 0x41, 0x41},
    };
    for (const Case& c : cases) {
        const std::string b(1, static_cast<char>(c.byte));
        const DecodedChar d = c.enc.decode_char(b);
        EXPECT_EQ(d.code_point, c.cp) << encoding_name(c.enc.kind) << " byte " << int(c.byte);
        EXPECT_EQ(d.len, 1u);
    }
    // Every byte decodes to a distinct character in all three, so every byte survives a round trip.
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (const Encoding& e : {k1252, k1251, kLatin1}) {
        const std::string text = e.decode_to_string(all);
        EXPECT_TRUE(e.can_encode(text)) << encoding_name(e.kind);
        // If two bytes decoded to one character, encode could return only one of them and the
        // result would differ from the 256 input bytes.
        EXPECT_EQ(e.encode(text), all) << encoding_name(e.kind);
    }
}

// Every byte 80..FF of the three code pages against the system's own converter. The C library
// leaves the bytes unassigned that Windows leaves unassigned (1252: 81, 8D, 8F, 90, 9D; 1251: 98);
// the web's decoders give those the C1 control of the same value.
TEST(CodePages, EveryHighByteDecodesAsTheSystemConverterSays) {
    if (!test::tool_available("iconv")) GTEST_SKIP() << "iconv is missing";
    const test::ScratchDir dir("code-pages");
    std::string lines;
    // One byte per line ties each output line to its byte by position, even when iconv drops the
    // byte. None of 80 to FF is an LF, so the lines split cleanly.
    for (int b = 0x80; b <= 0xFF; ++b) lines += std::string(1, static_cast<char>(b)) + "\n";
    const auto input = dir.write("high-bytes.txt", lines);
    const struct {
        Encoding enc;
        const char* iconv_name;
        std::vector<int> unassigned;
    } pages[] = {
        {k1252, "CP1252", {0x81, 0x8D, 0x8F, 0x90, 0x9D}},
        {k1251, "CP1251", {0x98}},
        {kLatin1, "ISO-8859-1", {}},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.iconv_name);
        // -c leaves out what the converter has no character for, so such a byte's line is empty.
        const test::ToolRun run = test::run_tool({"iconv", "-c", "-f", page.iconv_name, "-t", "UTF-8", input.string()});
        // Other non-zero exit codes pass, because iconv can report one after leaving characters
        // out with -c, which is expected for two of the pages. The output itself is checked below.
        ASSERT_NE(run.exit_code, -1);
        std::vector<std::string> expected;
        for (std::size_t at = 0; at < run.out.size();) {
            const std::size_t lf = run.out.find('\n', at);
            // This must stop the test: with npos, the next start would be npos + 1 = 0 and the
            // loop would never end.
            ASSERT_NE(lf, std::string::npos);
            expected.push_back(run.out.substr(at, lf - at));
            at = lf + 1;
        }
        // Exactly one line for each of the 128 bytes, which the index b - 0x80 below depends on.
        ASSERT_EQ(expected.size(), 128u);
        for (int b = 0x80; b <= 0xFF; ++b) {
            const std::string byte(1, static_cast<char>(b));
            std::string want = expected[std::size_t(b - 0x80)];
            const bool unassigned = std::find(page.unassigned.begin(), page.unassigned.end(), b) != page.unassigned.end();
            // Checks both directions: each listed byte must be dropped by the converter, and no
            // other byte may be.
            EXPECT_EQ(want.empty(), unassigned) << "byte " << b;
            // In UTF-8, U+0080 to U+00BF are C2 followed by a byte equal to the code point, so 81
            // becomes C2 81. The highest listed byte is 9D, well inside that range.
            if (want.empty()) want = "\xC2" + std::string(1, static_cast<char>(b));  // U+0080 + (b - 0x80)
            EXPECT_EQ(page.enc.decode_to_string(byte), want) << "byte " << b;
            EXPECT_EQ(page.enc.encode(want), byte) << "byte " << b;
        }
    }
}

TEST(Encode, MissingCharactersBecomeQuestionMarks) {
    const std::string euro = "\xE2\x82\xAC";
    EXPECT_EQ(k1252.encode(euro), "\x80");
    EXPECT_EQ(k1251.encode(euro), "\x88");
    // One question mark stands for the whole character, not for each of its three UTF-8 bytes.
    EXPECT_EQ(kLatin1.encode(euro), "?");
    EXPECT_FALSE(kLatin1.can_encode(euro));
    EXPECT_TRUE(k1252.can_encode(euro));
    EXPECT_FALSE(k1252.can_encode("a\xD0\x96"));  // Cyrillic Zhe
    EXPECT_EQ(k1252.encode("a\xD0\x96z"), "a?z");
    EXPECT_EQ(k1251.encode("a\xD0\x96z"), "a\xC6z");
    // U+0080 is only a C1 control in ISO-8859-1; Windows-1252's byte 80 is the euro sign.
    EXPECT_EQ(k1252.encode("\xC2\x80"), "?");
    EXPECT_EQ(kLatin1.encode("\xC2\x80"), "\x80");
    EXPECT_TRUE(kLe.can_encode("\xF0\x9F\x98\x80"));
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the high surrogate D83D, and
    // its lower ten, 0x200, give the low surrogate DE00; each is then written low byte first.
    EXPECT_EQ(kLe.encode("A\xF0\x9F\x98\x80"), "A\0\x3D\xD8\x00\xDE"s);
    EXPECT_EQ(kBe.encode("A\xF0\x9F\x98\x80"), "\0A\xD8\x3D\xDE\x00"s);
    // Encoding to UTF-8 copies the text as it is: the invalid byte FF is neither replaced nor
    // dropped, so raw bytes survive.
    EXPECT_EQ(kUtf8.encode("\xFF raw"), "\xFF raw");
}

TEST(Decode, Utf8LossyReplacesEachMaximalInvalidPart) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string r = "\xEF\xBF\xBD";
    // An invalid part is the longest run that could still begin a valid character: F0 9F 98 is one
    // part and gives one U+FFFD, while C0 80 has no such start and gives two. Literals are split
    // after an escape when a hex digit follows, as in 82 before the letter b, since the escape
    // would otherwise swallow the letter.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xE2\x82" "b", "a" + r + "b"},             // one cut character, one replacement
        {"a\xE2\x82", "a" + r},
        {"\xC0\x80", r + r},                        // C0 never starts a character
        {"\xED\xA0\x80", r + r + r},                // surrogate: ED A0 is no valid prefix
        {"\xF4\x90\x80\x80", r + r + r + r},        // above U+10FFFF
        {"\xF0\x9F\x98", r},
        {"\x80\x80x", r + r + "x"},
        {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
    };
    for (const Case& c : cases) EXPECT_EQ(kUtf8.decode_to_string(c.in), c.out) << c.in;
}

TEST(Decode, CharByCharRules) {
    struct Case {
        const char* name;
        Encoding enc;
        std::string in;
        char32_t cp;
        std::size_t len;
    };
    // The length says how far a caller moves on. On invalid UTF-8 it is 1, even for the cut E2 82,
    // whereas decoding a whole string replaces that pair once. In UTF-16 an unpaired surrogate
    // takes its full unit of 2 bytes, and only a single leftover byte has length 1.
    const std::vector<Case> cases = {
        {"ascii", kUtf8, "a", 'a', 1},
        {"bad lead", kUtf8, "\xFF", 0xFFFD, 1},
        {"cut", kUtf8, "\xE2\x82", 0xFFFD, 1},
        {"overlong", kUtf8, "\xE0\x80\x80", 0xFFFD, 1},
        {"euro", kUtf8, "\xE2\x82\xAC", 0x20AC, 3},
        {"LE unit", kLe, "A\0"s, 'A', 2},
        {"LE one byte", kLe, "A", 0xFFFD, 1},
        {"LE pair", kLe, "\x3D\xD8\x00\xDE"s, 0x1F600, 4},
        {"LE high alone", kLe, "\x3D\xD8" "A\0"s, 0xFFFD, 2},
        {"LE high at end", kLe, "\x3D\xD8", 0xFFFD, 2},
        {"LE high then 1 byte", kLe, "\x3D\xD8\x00"s, 0xFFFD, 2},
        {"LE low alone", kLe, "\x00\xDE"s, 0xFFFD, 2},
        {"BE pair", kBe, "\xD8\x3D\xDE\x00"s, 0x1F600, 4},
        {"BE unit", kBe, "\x04\x16", 0x0416, 2},
    };
    for (const Case& c : cases) {
        const DecodedChar d = c.enc.decode_char(c.in);
        EXPECT_EQ(d.code_point, c.cp) << c.name;
        EXPECT_EQ(d.len, c.len) << c.name;
    }
    // Whole-string UTF-16 decode: unpaired surrogates and an odd trailing byte each give U+FFFD.
    EXPECT_EQ(kLe.decode_to_string("a\0\x00\xDE" "b\0\x3D\xD8" "c\0Z"s), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD");
    EXPECT_EQ(kBe.decode_to_string("\0a\xD8\x3D\xDE\x00"s), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(k1251.decode_to_string("ab\xC6"), "ab\xD0\x96");
}

TEST(LastCharLen, Cases) {
    struct Case {
        const char* name;
        Encoding enc;
        std::string in;
        std::size_t len;
    };
    // The length is found by looking back from the end, and a lead byte counts only if its
    // character ends exactly there. In E2 82 AC AC the euro sign ends one byte early, so the last
    // AC stands alone with length 1. For UTF-16 a low surrogate needs the matching high one before
    // it to make 4; otherwise it is 2. Only empty input gives 0, so a caller stepping backwards
    // makes progress.
    const std::vector<Case> cases = {
        {"empty", kUtf8, "", 0},
        {"whole euro", kUtf8, "a\xE2\x82\xAC", 3},
        {"cut euro", kUtf8, "a\xE2\x82", 1},
        {"ascii", kUtf8, "ab", 1},
        {"lone continuation", kUtf8, "\x80", 1},
        {"starts inside continuations", kUtf8, "\x82\xAC", 1},
        {"four continuations", kUtf8, "a\x80\x80\x80\x80", 1},
        {"four-byte char", kUtf8, "\xF0\x9F\x98\x80", 4},
        {"lead too long for tail", kUtf8, "\xE2\x82\xAC\xAC", 1},
        {"invalid three bytes", kUtf8, "\xE0\x80\x80", 1},
        {"code page", k1252, "\xE9\xE9", 1},
        {"LE one byte", kLe, "a", 1},
        {"LE unit", kLe, "a\0"s, 2},
        {"LE pair", kLe, "a\0\x3D\xD8\x00\xDE"s, 4},
        {"LE low alone", kLe, "a\0\x00\xDE"s, 2},
        {"LE low with 2 bytes", kLe, "\x00\xDE"s, 2},
        {"BE pair", kBe, "\xD8\x3D\xDE\x00"s, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(c.enc.last_char_len(c.in), c.len) << c.name;
}

TEST(LineBreaks, EncodedBreakFollowsCrOnly) {
    EXPECT_EQ(encoded_line_break(kUtf8, LineBreakKind::Lf), "\n");
    // Mixed text has no single style to follow, so it gets a plain LF.
    EXPECT_EQ(encoded_line_break(kUtf8, LineBreakKind::Mixed), "\n");
#ifdef _WIN32
    EXPECT_EQ(encoded_line_break(kUtf8, LineBreakKind::None), "\r\n");
#else
    EXPECT_EQ(encoded_line_break(kUtf8, LineBreakKind::None), "\n") << "a text without breaks gets the platform's";
#endif
    EXPECT_EQ(encoded_line_break(kLe, LineBreakKind::Crlf), "\r\0\n\0"s);
    EXPECT_EQ(encoded_line_break(kBe, LineBreakKind::Lf), "\0\n"s);
    const Encoding cr{0, EncodingKind::Utf16Be, true};
    // The CR-only flag overrides the requested CRLF, because in such a text an LF would not be a
    // break.
    EXPECT_EQ(encoded_line_break(cr, LineBreakKind::Crlf), "\0\r"s);
}

TEST(LineBreaks, CountRespectsUnitsAndParity) {
    const Encoding le_cr{0, EncodingKind::Utf16Le, true};
    const Encoding cr{0, EncodingKind::Utf8, true};
    struct Case {
        const char* name;
        Encoding enc;
        std::string in;
        // Absolute offset of the first byte of the slice. UTF-16 units begin at even absolute
        // offsets here, so an odd value means the slice starts with the second half of a unit.
        std::uint64_t abs;
        std::uint64_t count;
    };
    // In the LE case starting at 1, the first 0A is the high byte of a cut unit and the next whole
    // unit is 00 0A, which is U+0A00, so the count is 0. In the BE case starting at 5, the x is
    // skipped and 00 0A forms a whole unit, giving 1.
    const std::vector<Case> cases = {
        {"LE even", kLe, "\n\0\n\0"s, 0, 2},
        {"LE odd start", kLe, "\n\0\n\0"s, 1, 0},
        {"LE odd start, one byte left", kLe, "x\n"s, 1, 0},
        {"BE", kBe, "\0\n\0a\0\n"s, 0, 2},
        {"BE odd start", kBe, "x\0\n\0a"s, 5, 1},
        {"CRLF once", kUtf8, "a\r\nb\r\n", 0, 2},
        {"lone CR not a break", kUtf8, "a\rb", 0, 0},
        {"CR only", cr, "a\rb\r\nc", 0, 2},
        {"LE CR only", le_cr, "\r\0\n\0\r\0"s, 0, 2},
        {"8-bit 0A inside LE units", kLe, "\0\n\n\0"s, 0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(count_line_breaks(c.enc, c.in, c.abs), c.count) << c.name;
}

// The kernels must agree with a plain loop at every length and alignment, and must not overflow
// their lane counters on long runs of equal bytes.
TEST(LineBreaks, KernelsAgreeWithPlainCount) {
    std::mt19937 rng(7);
    std::string buf(300000, '\0');
    // With only four values, an LF beside a zero is frequent at odd positions too, so a unit count
    // that ignored alignment would come out too high.
    for (char& ch : buf) ch = "\n\0a\r"[rng() % 4];
    // Lengths one below, at and one above a boundary. Note that 4080 = 16 × 255, and a one-byte
    // counter wraps after 255 hits.
    for (std::size_t len : {0u, 1u, 15u, 16u, 17u, 4079u, 4080u, 4081u, 65535u, 65536u, 65537u, 131073u, 299999u}) {
        for (std::size_t off : {0u, 1u, 3u}) {
            // The view is cut at the end of the buffer, so the longest length at offset 3 covers
            // 299,997 bytes.
            const std::string_view s = std::string_view(buf).substr(off, len);
            std::uint64_t bytes = 0, units = 0;
            for (char ch : s) bytes += ch == '\n';
            // Units are paired from the start of the slice, whatever its offset in the buffer, and
            // an odd last byte is ignored. Writing k + 1 < size avoids size - 1, which would wrap
            // around for the empty slice.
            for (std::size_t k = 0; k + 1 < s.size(); k += 2) units += s[k] == '\n' && s[k + 1] == 0;
            EXPECT_EQ(count_byte(s, '\n'), bytes) << len << "+" << off;
            EXPECT_EQ(count_u16(s, 0x000A), units) << len << "+" << off;
        }
    }
    const std::string lfs(100000, '\n');
    EXPECT_EQ(count_byte(lfs, '\n'), 100000u);
    const std::string le_lfs = repeat("\n\0"s, 100001);
    EXPECT_EQ(count_u16(le_lfs, 0x000A), 100001u);
    EXPECT_EQ(count_line_breaks(kLe, le_lfs, 0), 100001u);
    // The extra zero in front shifts the pairing, so the same bytes now read as 00 0A units in BE;
    // the zero left over at the end is no unit and is not counted.
    EXPECT_EQ(count_line_breaks(kBe, "\0"s + le_lfs, 0), 100001u);
}

// The last break found far back, past the tails the search looks at first: decoy break bytes
// of UTF-16 (the high byte of another character) near the end, the real break before them.
TEST(LineBreaks, LastBreakFarBackPastDecoys) {
    for (const std::size_t distance : {std::size_t{10}, std::size_t{4095}, std::size_t{4097}, std::size_t{40'000},
                                       std::size_t{300'001}}) {
        for (const Encoding& e : {kUtf8, kLe, kBe}) {
            const std::size_t size = distance + 64;
            std::string s(size, 'a');
            // Works out to 64 for each distance, so distance is how far the break's start lies
            // from the end of the buffer.
            const std::size_t at = (size - distance) & ~std::size_t{1};  // an even unit start
            if (e.kind == EncodingKind::Utf16Be) {
                s[at] = 0;
                s[at + 1] = '\n';
            } else {
                s[at] = '\n';
                if (e.kind == EncodingKind::Utf16Le) s[at + 1] = 0;
            }
            // Decoys after it: an LF byte paired with a non-zero byte is no UTF-16 break.
            if (e.utf16()) {
                // Setting the lowest bit of k picks the second byte of a unit, so the unit holds
                // 61 0A: U+0A61 in LE and U+610A in BE. A search that stops at the first 0A it
                // meets from the end would return one of these.
                for (std::size_t k = at + 8; k + 1 < size; k += 1000) s[k | 1] = '\n';
            }
            SCOPED_TRACE(std::string(encoding_name(e.kind)) + " distance " + std::to_string(distance));
            EXPECT_EQ(e.rfind_line_break(s, 0), at);
            const std::string none(distance, 'a');
            // With no break at all, the search must run to the front of the slice and report
            // nothing.
            EXPECT_FALSE(e.rfind_line_break(none, 0).has_value());
        }
    }
}

// The searches over one slice must agree with each other and with the count, for every
// encoding and for slices that start at odd and even absolute offsets.
TEST(LineBreaks, SearchesAgreeWithCount) {
    std::mt19937 rng(11);
    const std::vector<Encoding> encodings = {kUtf8, kLe, kBe, {0, EncodingKind::Utf8, true},
                                             {0, EncodingKind::Utf16Le, true}, {0, EncodingKind::Utf16Be, true}};
    for (int round = 0; round < 40; ++round) {
        std::string s(1 + rng() % 300, 'a');
        // Two of the five values are zero, so pairs that form a UTF-16 break turn up often, both
        // aligned and misaligned.
        for (char& ch : s) ch = "\n\0\r\0b"[rng() % 5];
        for (const Encoding& e : encodings) {
            for (std::uint64_t abs : {0u, 1u, 6u, 9u}) {
                // Reference: break unit start positions in the slice.
                std::vector<std::size_t> starts;
                const unsigned char bb = e.break_byte();
                for (std::size_t d = 0; d < s.size(); ++d) {
                    if (static_cast<unsigned char>(s[d]) != bb) continue;
                    if (e.kind == EncodingKind::Utf16Le) {
                        // In LE the break byte comes first, so it must lie at an even absolute
                        // offset, with its zero byte still inside the slice.
                        if ((d + abs) % 2 == 0 && d + 1 < s.size() && s[d + 1] == 0) starts.push_back(d);
                    } else if (e.kind == EncodingKind::Utf16Be) {
                        // In BE the break byte comes second, at an odd absolute offset. The unit
                        // starts one byte earlier, so a break byte at index 0 has its zero outside
                        // the slice and does not count.
                        if ((d + abs) % 2 == 1 && d > 0 && s[d - 1] == 0) starts.push_back(d - 1);
                    } else {
                        starts.push_back(d);
                    }
                }
                const std::string label = std::string(encoding_name(e.kind)) + (e.cr_only ? " CR" : "") +
                                          " abs " + std::to_string(abs) + " round " + std::to_string(round);
                // A wrong count ends the test here, since the checks below build on the same list
                // of starts.
                ASSERT_EQ(count_line_breaks(e, s, abs), starts.size()) << label;
                const auto last = e.rfind_line_break(s, abs);
                if (starts.empty()) {
                    EXPECT_FALSE(last.has_value()) << label;
                } else {
                    // Positions from this search and from find_nth_break are relative to the
                    // slice, while find_line_break works in absolute offsets.
                    EXPECT_EQ(last, starts.back()) << label;
                }
                for (std::size_t k = 0; k < starts.size(); ++k) {
                    // Breaks are numbered from 1, so index k in the list is break k + 1.
                    const NthBreak nb = e.find_nth_break(s, abs, k + 1);
                    EXPECT_TRUE(nb.found) << label;
                    EXPECT_EQ(nb.pos, starts[k]) << label;
                }
                EXPECT_FALSE(e.find_nth_break(s, abs, starts.size() + 1).found) << label;
                // find_line_break from every unit start gives the end of the next break unit.
                for (std::size_t from = 0; from <= s.size(); from += e.unit()) {
                    std::optional<std::uint64_t> want;
                    for (std::size_t st : starts) {
                        if (st >= from) {
                            // The result is the position after the break, which is where the next
                            // line begins. Starts are in rising order, so the first match is the
                            // nearest.
                            want = abs + st + e.unit();
                            break;
                        }
                    }
                    EXPECT_EQ(e.find_line_break(s, abs, abs + from), want) << label << " from " << from;
                }
            }
        }
    }
}

TEST(LineBreaks, FindLineBreakBounds) {
    EXPECT_EQ(kUtf8.find_line_break("", 0, 0), std::nullopt);
    EXPECT_EQ(kUtf8.find_line_break("a\nb", 10, 9), std::nullopt);   // start before the slice
    EXPECT_EQ(kUtf8.find_line_break("a\nb", 10, 14), std::nullopt);  // beyond its end
    // The slice covers offsets 10 to 12 and the LF is at 11, so the next line starts at 12.
    EXPECT_EQ(kUtf8.find_line_break("a\nb", 10, 10), 12u);
    EXPECT_EQ(kUtf8.find_line_break("a\nb", 10, 12), std::nullopt);
    // The high byte of a LE unit must lie inside the slice.
    EXPECT_EQ(kLe.find_line_break("a\0\n"s, 0, 0), std::nullopt);
}

TEST(LineBreaks, IsBreakAt) {
    const Encoding cr{0, EncodingKind::Utf8, true};
    EXPECT_TRUE(kUtf8.is_break_at("a\nb", 1));
    EXPECT_TRUE(kUtf8.is_break_at("a\r\nb", 1));
    EXPECT_FALSE(kUtf8.is_break_at("a\rb", 1));
    // A CR needs its LF inside the slice to count as a CRLF; at the very end it is not yet a
    // break.
    EXPECT_FALSE(kUtf8.is_break_at("a\r", 1));
    EXPECT_TRUE(cr.is_break_at("a\rb", 1));
    EXPECT_FALSE(cr.is_break_at("a\nb", 1));
    EXPECT_TRUE(kLe.is_break_at("a\0\r\0\n\0"s, 2));
    EXPECT_FALSE(kLe.is_break_at("a\0\r\0\n"s, 2));
    EXPECT_TRUE(kBe.is_break_at("\0a\0\n"s, 2));
    // Index 3 is the LF byte itself, but a BE break is recognised only at the start of its unit,
    // index 2.
    EXPECT_FALSE(kBe.is_break_at("\0a\0\n"s, 3));
    // A position past the end answers false instead of reading beyond the text.
    EXPECT_FALSE(kUtf8.is_break_at("ab", 5));
}

TEST(DisplayWidth, Rules) {
    struct Case {
        const char* name;
        Encoding enc;
        std::string in;
        std::uint64_t abs;
        std::uint32_t width;
    };
    // Tab stops are four columns apart: in the second case a ends at 1, the tab moves to 4, bc
    // reaches 6 and the last tab moves to 8. A tab already at a stop goes on to the next, from 4
    // to 8. Wide characters take two columns and combining marks none. In the UTF-16 case a and
    // the tab reach 4, and U+4E00 adds 2 to make 6.
    const std::vector<Case> cases = {
        {"ascii fast path", kUtf8, "hello world", 5, 11},
        {"tab stops", kUtf8, "a\tbc\t", 0, 8},
        {"tab at stop", kUtf8, "abcd\t", 0, 8},
        {"controls width 1", kUtf8, "\x01\x7f", 0, 2},
        {"wide CJK", kUtf8, "\xE4\xB8\xAD" "a", 0, 3},
        {"combining mark", kUtf8, "e\xCC\x81", 0, 1},
        {"mark at file start", kUtf8, "\xEF\xBB\xBF" "ab", 0, 2},
        {"invalid byte", kUtf8, "\xFF", 0, 1},
        {"C1 via code page", kLatin1, "\x85\xE9", 0, 2},
        {"UTF-16 with tab", kLe, "a\0\t\0\0\x4E"s, 0, 6},
    };
    for (const Case& c : cases) EXPECT_EQ(c.enc.display_width(c.in, c.abs), c.width) << c.name;
    // A default string_view has a null data pointer, so the width must come from its length of 0
    // without reading through the pointer.
    EXPECT_EQ(kUtf8.display_width(std::string_view(), 0), 0u);
}

}  // namespace
}  // namespace quorvel
