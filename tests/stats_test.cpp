/*
 * Runs stats_scan over short byte strings with known line, break, NUL and invalid-byte counts. A
 * table drives the main test: each row's text goes through the trees that TextKinds builds and
 * four window sizes, and must give the same record every time. Two further tests cover text whose
 * lines end at a lone CR, and a scan cancelled before it starts.
 */
#include "stats.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"
#include "support/text_kinds.h"

namespace quorvel {
namespace {

Encoding utf8() { return Encoding{}; }

Encoding utf16le() {
    Encoding e;
    e.kind = EncodingKind::Utf16Le;
    e.content_start = 2;
    return e;
}

// The break counts are disjoint: "a\r\nb" has crlf 1 but lf 0 and cr 0. `longest` holds the length
// in bytes without the break, the zero-based line and its start byte; `invalid` counts bytes, so a
// cut sequence of two and one of three give 5.
struct StatsCase {
    const char* label;
    std::string bytes;
    Encoding encoding;
    std::uint64_t lines, lf, crlf, cr;
    LongestLine longest;
    std::uint64_t nul;
    std::uint64_t invalid;
    std::optional<std::uint64_t> first_invalid;
    bool final_break;
};

TEST(Stats, RecordsOfSmallTextsOverEveryWindowSize) {
    const std::vector<StatsCase> cases = {
        {"a CR LF b", "a\r\nb", utf8(), 2, 0, 1, 0, {1, 0, 0}, 0, 0, std::nullopt, false},
        {"lone CR at the end", "ab\rc\r", utf8(), 1, 0, 0, 2, {5, 0, 0}, 0, 0, std::nullopt, false},
        {"two LFs", "\n\n", utf8(), 2, 2, 0, 0, {0, 0, 0}, 0, 0, std::nullopt, true},
        {"empty", "", utf8(), 0, 0, 0, 0, {0, 0, 0}, 0, 0, std::nullopt, false},
        {"equal longest: the first wins", "abc\nxyz\nq\n", utf8(), 3, 3, 0, 0, {3, 0, 0}, 0, 0, std::nullopt, true},
        {"NUL bytes", std::string("a\0b\n\0", 5), utf8(), 2, 1, 0, 0, {3, 0, 0}, 2, 0, std::nullopt, false},
        {"cut lead byte at the end", "ok\n\xC3", utf8(), 2, 1, 0, 0, {2, 0, 0}, 0, 1, 3, false},
        {"two-byte characters everywhere", "\xC3\xA9\xC3\xA9\n\xC3\xA9", utf8(), 2, 1, 0, 0, {4, 0, 0}, 0, 0, std::nullopt, false},
        {"maximal invalid subparts", "\xE2\x82x\xF0\x9F\x98\n", utf8(), 1, 1, 0, 0, {6, 0, 0}, 0, 5, 0, true},
        {"code page never reports UTF-8 errors", "\xE9t\xE9\n", Encoding{0, EncodingKind::Windows1252, false}, 1, 1, 0,
         0, {3, 0, 0}, 0, 0, std::nullopt, true},
        {"UTF-16: NUL counts zero units", std::string("\xFF\xFE" "a\0\0\0\n\0b\0", 10), utf16le(), 2, 1, 0, 0,
         {4, 0, 2}, 1, 0, std::nullopt, false},
    };
    for (const auto& c : cases) {
        test::TextKinds texts(c.bytes, c.encoding);
        for (const std::uint64_t window : {1ull, 2ull, 3ull, 4096ull}) {
            for (const auto& [name, tree] : texts.cases()) {
                SCOPED_TRACE(std::string(c.label) + " / " + name + " / window " + std::to_string(window));
                // Small windows part a CR from its LF and cut multi-byte characters, so the counts
                // must carry over from one window to the next. UTF-16 doubles the size to keep
                // each window at whole two-byte units.
                const auto s = stats_scan(tree, CancelFlag{}, nullptr, c.encoding.utf16() ? window * 2 : window);
                ASSERT_TRUE(s.has_value());
                EXPECT_EQ(s->scanned, c.bytes.size());
                EXPECT_EQ(s->lines, c.lines);
                EXPECT_EQ(s->lf, c.lf);
                EXPECT_EQ(s->crlf, c.crlf);
                EXPECT_EQ(s->cr, c.cr);
                EXPECT_EQ(s->longest, c.longest);
                EXPECT_EQ(s->nul, c.nul);
                EXPECT_EQ(s->invalid_utf8, c.invalid);
                EXPECT_EQ(s->first_invalid, c.first_invalid);
                EXPECT_EQ(s->final_break, c.final_break);
                EXPECT_TRUE(s->done);
            }
        }
    }
}

TEST(Stats, CrOnlyDocumentsEndLinesAtEveryCr) {
    Encoding cr_only;
    cr_only.cr_only = true;
    test::TextKinds texts("a\rb\r\nc\r", cr_only);
    const auto s = stats_scan(texts.reference(), CancelFlag{});
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->lines, 3u);
    EXPECT_EQ(s->crlf, 1u);
    EXPECT_EQ(s->cr, 2u);
    EXPECT_TRUE(s->final_break);
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(s->longest, (LongestLine{2, 2, 4}));  // "\nc": the LF belongs to the next line
}

TEST(Stats, CancelledScanGivesNothing) {
    test::TextKinds texts("abc\ndef\n", Encoding{});
    CancelFlag cancel;
    cancel.set();
    EXPECT_FALSE(stats_scan(texts.reference(), cancel).has_value());
}

}  // namespace
}  // namespace quorvel
