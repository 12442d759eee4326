/*
 * Checks the chart of a table's first column from small CSV texts: which kind is chosen, how bars
 * are cut and labelled, and what is counted or skipped. Most cases go through chart_of(), which
 * runs the whole scan; the bin limit is tested by feeding add_to_bin() directly. The last test
 * covers small windows, cancelling and a failing read.
 */
#include "table/chart.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "table/table_fixture.h"

namespace quorvel {
namespace {

// A failed scan is reported here and gives an empty chart, so the test goes on; callers must check
// the bars before indexing them.
ColumnChart chart_of(const std::string& csv, bool header = false, std::uint64_t window = kWalkWindow) {
    const auto c = column_chart_scan(test::tree_of_bytes(csv), Dialect{}, 0, header, CancelFlag(), nullptr, {}, window);
    EXPECT_TRUE(c);
    return c ? *c : ColumnChart{};
}

std::string lines(const std::vector<std::string>& cells) {
    std::string out;
    for (const auto& c : cells) out += c + "\n";
    return out;
}

TEST(ColumnChart, KindsWidthsAndLabels) {
    const ColumnChart equal = chart_of("5\n5\n5\n");
    EXPECT_EQ(equal.kind, ChartKind::Numbers);
    ASSERT_EQ(equal.bars.size(), 1u);
    EXPECT_EQ(equal.bars[0].label, "5 – 6");
    EXPECT_EQ(equal.bars[0].count, 3u);

    std::vector<std::string> tenths;
    for (int i = 1; i <= 99; ++i) tenths.push_back(std::to_string(i / 10) + "." + std::to_string(i % 10));
    const ColumnChart t = chart_of(lines(tenths));
    ASSERT_FALSE(t.bars.empty());
    // Bars are 0.2 wide from 0, so bar 3 starts at 3 * 0.2. In doubles that is 0.6000000000000001,
    // which must not show in the label.
    EXPECT_EQ(t.bars[3].label, "0.6 – 0.8");
    EXPECT_EQ(t.values, 99u);

    const ColumnChart epoch = chart_of("1700000000\n1700000600\n");
    EXPECT_EQ(epoch.kind, ChartKind::Numbers);

    std::vector<std::string> mixed;
    for (int i = 0; i < 79; ++i) mixed.push_back(std::to_string(i));
    for (int i = 0; i < 21; ++i) mixed.push_back("w" + std::to_string(i % 3));
    // 79 numbers among 100 cells are too few for a number chart. There are 82 different texts but
    // only 50 bars; w0, w1 and w2 occur 7 times each and every number once, so w0 leads.
    const ColumnChart text = chart_of(lines(mixed));
    EXPECT_EQ(text.kind, ChartKind::Text);
    EXPECT_EQ(text.bars.size(), 50u);
    EXPECT_EQ(text.bars[0].label, "w0");

    std::vector<std::string> times;
    for (int s = 0; s <= 600; s += 30) times.push_back(fmt::format("12:{:02}:{:02}", s / 60, s % 60));
    const ColumnChart tm = chart_of(lines(times));
    EXPECT_EQ(tm.kind, ChartKind::Times);
    ASSERT_FALSE(tm.bars.empty());
    EXPECT_EQ(tm.bars[0].end - tm.bars[0].start, 10'000);
    EXPECT_EQ(tm.bars[0].label, "12:00:00");

    // Quoted empty cells and a lone space are skipped, not counted as a text of their own.
    const ColumnChart empty = chart_of("\"\"\n \n\"\"\n");
    EXPECT_EQ(empty.kind, ChartKind::Text);
    EXPECT_TRUE(empty.bars.empty());
    EXPECT_EQ(empty.skipped, 3u);

    // The blank first line is not taken for the header: name is, leaving three values. The first a
    // stands at offset 6, after one break and the five bytes of the header line.
    const ColumnChart headed = chart_of("\nname\na\nb\na\n", true);
    EXPECT_EQ(headed.values, 3u);
    ASSERT_EQ(headed.bars.size(), 2u);
    EXPECT_EQ(headed.bars[0].label, "a");
    EXPECT_EQ(headed.bars[0].first_offset, 6u);
}

TEST(ColumnChart, BinsStayWithinTheLimit) {
    ChartAccumulator acc;
    acc.kind = ChartKind::Numbers;
    for (int i = 0; i < 401; ++i) add_to_bin(acc, i * 4.0, static_cast<std::uint64_t>(i));  // sparse bins
    EXPECT_LE(acc.bins.size(), kChartBins);
    // At widths up to 4 each of the 401 values has a bin of its own; at 8 they fall into bins 0 to
    // 200.
    EXPECT_EQ(acc.width, 8);  // one doubling would have left 401 bins
    ChartAccumulator neg;
    neg.kind = ChartKind::Numbers;
    for (int i = -200; i <= 200; ++i) add_to_bin(neg, i, 10);
    EXPECT_EQ(neg.width, 2);
    // Bins round down, not towards zero: -200 and -199 both go to bin -100, where rounding towards
    // zero would put -199 in bin -99.
    EXPECT_EQ(neg.bins.begin()->first, -100);
    EXPECT_EQ(neg.bins.begin()->second.count, 2u);
}

TEST(ColumnChart, LargeTableAndFailures) {
    std::string big;
    for (int i = 0; i < 5000; ++i) big += std::to_string(i % 100) + "\n";
    // The text is 14,500 bytes long, so windows of 4096 cut it several times, and each row must
    // still be counted exactly once.
    const ColumnChart c = chart_of(big, false, 4096);
    EXPECT_EQ(c.values, 5000u);
    std::uint64_t total = 0;
    for (const ChartBar& b : c.bars) total += b.count;
    EXPECT_EQ(total, 5000u);
    CancelFlag cancel;
    cancel.set();
    EXPECT_EQ(column_chart_scan(test::tree_of_bytes(big), Dialect{}, 0, false, cancel, nullptr, {}).error(), WalkOutcome::Cancelled);
    test::FailingText failing(big, test::kUtf8, 10'000);
    EXPECT_EQ(column_chart_scan(failing.text, Dialect{}, 0, false, CancelFlag(), nullptr, {}, 4096).error(),
              WalkOutcome::ReadFailed);
}

}  // namespace
}  // namespace quorvel
