// The column chart without a window: what its job leaves in the slot (partial and final charts,
// a cancel), the row labels and bar sizes, the header texts and the conditions a bar click
// prepares.
#include "app/tables/chart_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "index.h"
#include "support/scratch_dir.h"
#include "support/text_kinds.h"
#include "text/tree.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Calls the chart code directly, with no window drawn. column_chart_job reads a table from a piece
// tree and leaves its outcome in a JobSlot, whose state the test reads afterwards. The other tests
// feed hand-made values to the helpers that turn a chart into labels, sizes, header texts and row
// conditions.
TEST(ChartPanel, JobLeavesTheFinalChartAndACancelKeepsWhatWasShown) {
    test::ScratchDir dir("chart-job");
    std::string csv = "city,amount\n";
    for (int i = 0; i < 600; ++i) csv += fmt::format("c{},{}\n", i % 3, i % 50);
    csv += "\nnone,\n";
    const PieceTree tree = test::tree_of(dir.write("t.csv", csv));
    JobSlot<ChartSlot> slot;
    column_chart_job(tree, Dialect{}, 1, true, slot, CancelFlag(), ProgressPair::new_pair(tree.len()), {});
    const ChartSlot s = slot.get();
    ASSERT_TRUE(s.done);
    EXPECT_FALSE(s.error);
    ASSERT_TRUE(s.result);
    EXPECT_EQ(s.result->kind, ChartKind::Numbers);
    EXPECT_EQ(s.result->values, 600u);
    // Each of the 600 values must fall in exactly one bar: the largest value (49) dropped at the
    // top edge, or a value counted in two neighbours, would shift this sum.
    std::uint64_t sum = 0;
    for (const ChartBar& b : s.result->bars) sum += b.count;
    EXPECT_EQ(sum, 600u);
    // The empty line is not counted; the empty cell is.
    EXPECT_EQ(chart_header_texts(*s.result).other, "(1 empty or other)");

    JobSlot<ChartSlot> cancelled;
    // Plays the part of a chart already on show. The flag is set before the job starts, so the job
    // must finish without an error and without clearing this result.
    cancelled.update([](ChartSlot& c) { c.result = ColumnChart{{ChartBar{"kept", 1}}, 1}; });
    CancelFlag cancel;
    cancel.set();
    column_chart_job(tree, Dialect{}, 1, true, cancelled, cancel, ProgressPair::new_pair(tree.len()), {});
    const ChartSlot c = cancelled.get();
    EXPECT_TRUE(c.done);
    EXPECT_FALSE(c.error);
    ASSERT_TRUE(c.result);
    EXPECT_EQ(c.result->bars.at(0).label, "kept");
}

TEST(ChartPanel, LabelsAreCutAt35CharactersAndBarsKeepTheirProportion) {
    // 34 characters fit whole; from 35 on, the first 33 and an ellipsis remain, again 34 in all.
    const std::string forty(40, 'x');
    EXPECT_EQ(chart_row_label(forty), std::string(33, 'x') + "\u2026");
    EXPECT_EQ(chart_row_label(std::string(34, 'y')), std::string(34, 'y'));
    EXPECT_EQ(chart_row_label(std::string(35, 'y')), std::string(33, 'y') + "\u2026");
    // Characters, not bytes.
    std::string wide;
    for (int i = 0; i < 34; ++i) wide += "\u00e9";
    EXPECT_EQ(chart_row_label(wide), wide);

    struct Case {
        float width;
        std::uint64_t count, largest;
        float label, bar;
    };
    // The numbers fit one rule: the label takes 35% of the width up to 260, and a full bar gets
    // the rest less 90, so width 300 gives 105 and 300 - 105 - 90 = 105. At width 100 nothing
    // would be left, yet half a bar is still 5. A tiny share, or a largest count of 0, gives a bar
    // of 1.
    const Case cases[] = {
        {300, 10, 10, 105, 105}, {2000, 10, 10, 260, 1650}, {2000, 1, 1'000'000, 260, 1}, {100, 5, 10, 35, 5},
        {300, 0, 0, 105, 1},
    };
    for (const Case& c : cases) {
        const ChartRowGeometry g = chart_row_geometry(c.width, c.count, c.largest);
        EXPECT_FLOAT_EQ(g.label_width, c.label) << c.width;
        EXPECT_FLOAT_EQ(g.bar_width, c.bar) << c.width << " " << c.count;
    }
}

TEST(ChartPanel, BarClicksPrepareConditionsOnTheChartedColumn) {
    using V = std::vector<RowCondition>;
    auto same = [](const V& a, const V& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].column != b[i].column || a[i].op != b[i].op || a[i].value != b[i].value) return false;
        return true;
    };
    EXPECT_TRUE(same(chart_bar_conditions(ChartBar{"10 – 20", 4, 10, 20}, ChartKind::Numbers, 2),
                     V{{2, ConditionOp::Greater, "10"}, {2, ConditionOp::Less, "20"}}));
    // 0.1 + 0.2 needs all 17 digits; a shorter text would read back as another number and move the
    // bar's edge. The empty label shows that the bounds come from the bar's numbers.
    EXPECT_TRUE(same(chart_bar_conditions(ChartBar{"", 4, 0.25, 0.1 + 0.2}, ChartKind::Numbers, 0),
                     V{{0, ConditionOp::Greater, "0.25"}, {0, ConditionOp::Less, "0.30000000000000004"}}));
    EXPECT_TRUE(same(chart_bar_conditions(ChartBar{"Tashkent", 4}, ChartKind::Text, 1), V{{1, ConditionOp::Is, "Tashkent"}}));
    // A times bar gives no conditions, even though it carries the bounds 0 and 1.
    EXPECT_TRUE(chart_bar_conditions(ChartBar{"2024-05-01 10:00:00", 4, 0, 1}, ChartKind::Times, 1).empty());
}

TEST(ChartPanel, HeaderNamesTheModeAndTheFiftyMostFrequent) {
    ColumnChart text;
    text.kind = ChartKind::Text;
    text.values = 1234;
    text.bars.resize(50);
    const ChartHeaderTexts t = chart_header_texts(text);
    EXPECT_EQ(t.counted, "text \u00b7 1,234 rows");
    EXPECT_EQ(t.other, "");
    EXPECT_EQ(t.most_frequent, "the 50 most frequent");
    text.bars.resize(3);
    EXPECT_EQ(chart_header_texts(text).most_frequent, "");
    ColumnChart times;
    times.kind = ChartKind::Times;
    times.skipped = 2;
    times.overflow = 1;
    EXPECT_EQ(chart_header_texts(times).counted, "times \u00b7 0 rows");
    EXPECT_EQ(chart_header_texts(times).other, "(3 empty or other)");
}

}  // namespace
}  // namespace quorvel
