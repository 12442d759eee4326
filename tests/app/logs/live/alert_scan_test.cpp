// The scan of the lines added to a log: complete lines only, each line once however many rules
// match it, the last 500 hits kept with all matches counted, hits cut to 2000 bytes and never
// starting with the byte-order mark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/logs/live/alert_scan.h"
#include "support/search_cases.h"

namespace quorvel {
namespace {

using test::plain;

// The matchers are compiled for one encoding, so pass the same one the scanned document is made
// with.
std::vector<Matcher> rules(const std::vector<SearchQuery>& queries, const Encoding& enc) {
    std::vector<Matcher> out;
    for (const SearchQuery& q : queries) out.push_back(test::compile(q, enc));
    return out;
}

// Keeps the order of the hits, so comparing the result checks their order as well as their text.
std::vector<std::string> texts(const AlertScan& scan) {
    std::vector<std::string> out;
    for (const AlertHit& hit : scan.hits) out.push_back(hit.text);
    return out;
}

// The leading 0 goes with text that has no byte-order mark; the marked documents below use 3 for
// UTF-8 and 2 for UTF-16, the sizes of their marks.
const Encoding kUtf8{0, EncodingKind::Utf8, false};

// The offset a scan returns is where the next one starts. The first two cases show such a pair:
// the second begins at the offset the first one returned, and finds the line that was unfinished
// before.
TEST(AlertScanTest, ScansCompleteLinesFromTheStartAndLeavesTheUnfinishedOne) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t start;
        std::vector<SearchQuery> queries;
        std::vector<std::string> hits;
        std::uint64_t next;
    };
    const std::string before = "INFO ok\n";
    // The next offset is the end of the last complete line, whether or not that line matched. In
    // the first case "ERROR boom" and its line feed are 11 bytes, so the scan stops 11 after its
    // start; in the second, 11 more for "ERROR half" and 10 for "INFO done" give 32.
    const Case cases[] = {
        {"new complete line; unfinished one waits", before + "ERROR boom\nERROR half", before.size(), {plain("ERROR")},
         {"ERROR boom"}, before.size() + 11},
        {"the unfinished line once it ends", before + "ERROR boom\nERROR half\nINFO done\n", before.size() + 11,
         {plain("ERROR")}, {"ERROR half"}, before.size() + 32},
        {"nothing complete yet", before + "ERROR", before.size(), {plain("ERROR")}, {}, before.size()},
        {"lines before the start never alert", "ERROR old\nERROR new\n", 10, {plain("ERROR")}, {"ERROR new"}, 20},
        {"a line matched by two rules is one hit", "x\nERROR FATAL\nWARN\n", 2, {plain("ERROR"), plain("FATAL"), plain("WARN")},
         {"ERROR FATAL", "WARN"}, 19},
        {"CR LF line ends are not part of the text", "a\r\nERROR x\r\n", 0, {plain("ERROR")}, {"ERROR x"}, 12},
        {"case-sensitive rule", "error\nERROR\n", 0, {plain("ERROR")}, {"ERROR"}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Doc doc(c.text, kUtf8);
        const auto scan = scan_alert_lines(doc.text, rules(c.queries, kUtf8), c.start, kAlertHitsKept, CancelFlag{});
        ASSERT_TRUE(scan.has_value());
        EXPECT_EQ(texts(*scan), c.hits);
        // Holds because these cases stay far below the number of hits kept; beyond it the two
        // counts part, as the next test shows.
        EXPECT_EQ(scan->matched, c.hits.size());
        EXPECT_EQ(scan->next_offset, c.next);
    }
}

// With 600 matches the first 100 are dropped, so the kept hits run from 100 to 599 while the count
// stays at 600.
TEST(AlertScanTest, KeepsTheLast500HitsAndCountsThemAll) {
    std::string text;
    for (int i = 0; i < 600; ++i) text += "ERROR " + std::to_string(i) + "\n";
    test::Doc doc(text, kUtf8);
    const auto scan = scan_alert_lines(doc.text, rules({plain("ERROR")}, kUtf8), 0, kAlertHitsKept, CancelFlag{});
    ASSERT_TRUE(scan.has_value());
    EXPECT_EQ(scan->matched, 600u);
    ASSERT_EQ(scan->hits.size(), 500u);
    EXPECT_EQ(scan->hits.front().text, "ERROR 100");
    EXPECT_EQ(scan->hits.back().text, "ERROR 599");
    // The position is a byte offset in the document, so it stays right after earlier hits were
    // dropped.
    EXPECT_EQ(scan->hits.front().line_start, text.find("ERROR 100\n"));
}

TEST(AlertScanTest, HitTextIsCutAndNeverHoldsTheByteOrderMark) {
    const std::string long_line = "ERROR " + std::string(3000, 'x');
    test::Doc doc(long_line + "\n", kUtf8);
    auto scan = scan_alert_lines(doc.text, rules({plain("ERROR")}, kUtf8), 0, kAlertHitsKept, CancelFlag{});
    ASSERT_TRUE(scan.has_value());
    ASSERT_EQ(scan->hits.size(), 1u);
    // The line is 3,006 bytes, well over the limit, and the kept part is its beginning with
    // nothing added to mark the cut.
    EXPECT_EQ(scan->hits[0].text, long_line.substr(0, kAlertHitBytes));

    const Encoding bom{3, EncodingKind::Utf8, false};
    test::Doc marked("\xEF\xBB\xBF" "ERROR first\n", bom);
    scan = scan_alert_lines(marked.text, rules({plain("ERROR")}, bom), 0, kAlertHitsKept, CancelFlag{});
    ASSERT_TRUE(scan.has_value());
    ASSERT_EQ(scan->hits.size(), 1u);
    EXPECT_EQ(scan->hits[0].text, "ERROR first");
    // The mark is left out of the text but not out of the position: the line still starts at
    // offset 0.
    EXPECT_EQ(scan->hits[0].line_start, 0u);

    const Encoding utf16{2, EncodingKind::Utf16Le, false};
    test::Doc wide(test::with_bom(utf16, "INFO\nERROR wide\n"), utf16);
    scan = scan_alert_lines(wide.text, rules({plain("ERROR")}, utf16), 0, kAlertHitsKept, CancelFlag{});
    ASSERT_TRUE(scan.has_value());
    // The document holds two-byte units, yet the hit compares equal to a plain narrow string, so
    // the text is converted before it is stored.
    EXPECT_EQ(texts(*scan), std::vector<std::string>{"ERROR wide"});
}

// A cancelled scan has no value at all, which differs from a finished scan without hits: that one
// still returns its next offset.
TEST(AlertScanTest, CancelledScanGivesNothing) {
    test::Doc doc("ERROR a\nERROR b\n", kUtf8);
    CancelFlag cancel;
    cancel.set();
    EXPECT_FALSE(scan_alert_lines(doc.text, rules({plain("ERROR")}, kUtf8), 0, kAlertHitsKept, cancel).has_value());
}

}  // namespace
}  // namespace quorvel
