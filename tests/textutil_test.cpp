/*
 * Checks small text helpers that clean file names, format sizes, shorten paths, cut text by
 * characters and make text fit on one row. Each test runs a table of inputs and expected outputs
 * through one helper, and the tests share no state. Non-ASCII text is written as hex bytes, so the
 * tables show where a character starts and ends and can include bytes that are not UTF-8.
 */
#include "textutil.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(SanitizeFileName, ReplacesOnlyForbiddenCharacters) {
    struct Case {
        std::string in, out;
    };
    // Slashes and backslashes stay, so a name with folders in it keeps its parts. The NUL case
    // gives its length, because building a string from the bare literal would stop at the NUL.
    const Case cases[] = {
        {"", ""},
        {"a:b?.txt", "a_b_.txt"},
        {"<>:\"|?*", "_______"},
        {"dir/sub\\name.log", "dir/sub\\name.log"},
        {std::string("a\0b", 3), "a_b"},
        {"tab\there\x1f\x7f", "tab_here__"},
        {"x\xC2\x80y\xC2\x9Fz", "x_y_z"},              // U+0080 and U+009F: one "_" each
        {"\xC2\xA0\xC3\xA9\xE2\x80\x9C", "\xC2\xA0\xC3\xA9\xE2\x80\x9C"},  // U+00A0, é, “ kept
        {"caf\xC3\xA9 \xF0\x9F\x98\x80.csv", "caf\xC3\xA9 \xF0\x9F\x98\x80.csv"},
        {"bad\xFF\xC2", "bad\xFF\xC2"},                // not UTF-8: kept byte for byte
    };
    for (const Case& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

TEST(FormatSize, BytesBelowAKibibyteThenTwoDecimalsInTheChosenUnit) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const std::uint64_t KiB = 1024, MiB = KiB * KiB, GiB = MiB * KiB, TiB = GiB * KiB;
    // 1048575 is one byte short of a MiB, so it is shown in KB, where 1023.999 rounds to 1024.00.
    // The largest value is just under 2^64, and 2^64 / 2^40 = 2^24 = 16777216.
    const Case cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},  // the unit is chosen before rounding
        {MiB, "1.00 MB"},
        {5 * MiB + MiB / 4, "5.25 MB"},
        {3 * GiB, "3.00 GB"},
        {TiB, "1.00 TB"},
        {5 * TiB * KiB, "5120.00 TB"},  // nothing above TB
        {UINT64_MAX, "16777216.00 TB"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

TEST(PathToStringLossy, LastComponentOrTheWholePath) {
    struct Case {
        std::string path, text;
    };
    // A trailing slash or "." is dropped before the last part is taken, but a path ending in ".."
    // has no name to show and comes back whole. The byte 0xFF becomes U+FFFD, written EF BF BD.
    const Case cases[] = {
        {"/var/log/app.log", "app.log"},
        {"app.log", "app.log"},
        {"logs/", "logs"},
        {"logs/.", "logs"},
        {"/var/log//", "log"},
        {"/", "/"},
        {"", ""},
        {"/var/..", "/var/.."},
        {"..", ".."},
        {"/tmp/caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
        {"/tmp/bad\xFFname", "bad\xEF\xBF\xBDname"},
    };
    for (const Case& c : cases) EXPECT_EQ(path_to_string_lossy(c.path), c.text) << c.path;
}

TEST(TakeChars, CutsBetweenCharactersNeverInsideOne) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string out;
    };
    // The count is in code points: three characters of the mixed text are 3 + 3 + 4 = 10 bytes. A
    // count beyond the end gives the whole text.
    const Case cases[] = {
        {"hello", 0, ""},
        {"hello", 3, "hel"},
        {"hello", 5, "hello"},
        {"hello", 99, "hello"},
        {"", 4, ""},
        {"\xC3\xA9t\xC3\xA9", 1, "\xC3\xA9"},
        {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},
        {"\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80!", 3, "\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80"},
        // A combining accent is a character of its own.
        {"e\xCC\x81x", 1, "e"},
        {"e\xCC\x81x", 2, "e\xCC\x81"},
    };
    for (const Case& c : cases) EXPECT_EQ(take_chars(c.text, c.count), c.out) << c.text << " " << c.count;
}

TEST(OneRowText, ControlCharactersBecomeEscapes) {
    struct Case {
        std::string in, out;
        // The default lets a case name the tab mode only where it differs.
        RowTabs tabs = RowTabs::Escape;
    };
    // Backslashes already in the text are not doubled, so the result is for showing and cannot be
    // turned back into the input for certain.
    const Case cases[] = {
        {"", ""},
        {"/index.html", "/index.html"},
        {std::string("/p\0secret", 9), "/p\\0secret"},
        {"two\nlines\r\n", "two\\nlines\\r\\n"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"a\tb", "a\\tb"},
        {"\tindented\x01", "\tindented\\x01", RowTabs::Keep},
        {"\x1f\x7f", "\\x1f\\x7f"},
        {"x\xC2\x85y\xC2\x9Fz", "x\\x85y\\x9fz"},                 // C1 controls by their code point
        {"\xC2\xA0\xC3\xA9 C:\\dir\\n", "\xC2\xA0\xC3\xA9 C:\\dir\\n"},  // U+00A0, é and backslashes kept
        {"bad\xFF\xC2", "bad\xFF\xC2"},                             // not UTF-8: kept byte for byte
    };
    for (const Case& c : cases) EXPECT_EQ(one_row_text(c.in, c.tabs), c.out) << c.in;
}

}  // namespace
}  // namespace quorvel
