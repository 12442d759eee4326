// The text runs screen readers are given: characters, runs of 255, positions and the caret.
#include <gtest/gtest.h>

#include <string>

#include "support/typed_text.h"
#include "view/a11y.h"
#include "view/text_rows.h"

namespace quorvel {
namespace {

using test::typed;

A11yLine line_of(const PieceTree& tree, std::uint64_t start, std::uint32_t columns = 1000) {
    const VisualLine row = visual_line_at(tree, start, false, 0);
    const RowCells cells = *layout_visible_cells(tree, row.start, row.end, 0, columns);
    return a11y_line(row, cells, 0, 10, 50, 100, 900, 20);
}

TEST(A11yTest, CharactersOfALineAndItsBreak) {
    const PieceTree tree = typed("a\tb\xC3\xA9\x01\xFF\n");
    const A11yLine l = line_of(tree, 0);
    EXPECT_EQ(l.text, "a\tb\xC3\xA9\x01\xEF\xBF\xBD\n");
    EXPECT_EQ(l.character_lengths, (std::vector<std::uint8_t>{1, 1, 1, 2, 1, 3, 1}));
    EXPECT_EQ(l.character_positions, (std::vector<float>{0, 10, 40, 50, 60, 70, 80}));
    EXPECT_EQ(l.character_widths, (std::vector<float>{10, 30, 10, 10, 10, 10, 0}));
    EXPECT_EQ(l.offsets, (std::vector<std::uint64_t>{0, 1, 2, 3, 5, 6, 7}));
    // A row cut at the view's right edge gets no line break.
    EXPECT_EQ(line_of(tree, 0, 3).text, "a\t");
}

TEST(A11yTest, LongLinesAreCutIntoLinkedRuns) {
    const PieceTree tree = typed(std::string(600, 'x') + "\n\n");
    const A11yLine l = line_of(tree, 0);
    const std::vector<A11yRun> runs = a11y_runs(l);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].value.size(), 255u);
    EXPECT_EQ(runs[1].value.size(), 255u);
    EXPECT_EQ(runs[2].value, std::string(90, 'x') + "\n") << "600 characters and the break";
    EXPECT_FALSE(runs[0].previous);
    EXPECT_EQ(runs[0].next, 1u);
    EXPECT_EQ(runs[2].previous, 1u);
    EXPECT_FALSE(runs[2].next);
    EXPECT_FLOAT_EQ(runs[1].character_positions.front(), 0) << "each run starts at 0";
    EXPECT_FLOAT_EQ(runs[1].left, 50 + 2550);
    // An empty line still gets one run, holding its line break.
    const std::vector<A11yRun> empty = a11y_runs(line_of(tree, 601));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].value, "\n");
    EXPECT_EQ(a11y_runs(A11yLine{}).size(), 1u);
}

TEST(A11yTest, CaretAndSelectionPositions) {
    const PieceTree tree = typed(std::string(300, 'y') + "\nline two\n");
    std::vector<A11yLine> lines{line_of(tree, 0), line_of(tree, 301)};
    EXPECT_EQ(a11y_position(0, lines[0], 255), (A11yPosition{0, 0, 255})) << "the end of a full run stays in it";
    EXPECT_EQ(a11y_position(0, lines[0], 256), (A11yPosition{0, 1, 1}));
    EXPECT_EQ(a11y_position(1, lines[1], 301), (A11yPosition{1, 0, 0}));
    const auto both = a11y_selection(lines, 2, 305);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->anchor, (A11yPosition{0, 0, 2}));
    EXPECT_EQ(both->focus, (A11yPosition{1, 0, 4}));
    // An anchor scrolled out of view: the selection is empty at the caret.
    const std::vector<A11yLine> second{lines[1]};
    const auto empty = a11y_selection(second, 2, 305);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->anchor, empty->focus);
    EXPECT_FALSE(a11y_selection(second, 2, 3)) << "the caret off screen";
    EXPECT_EQ(a11y_caret_description(tree, 303), "Ln 2, Col 3");
    EXPECT_EQ(a11y_view_summary(lines, "Ln 2, Col 3", empty),
              "2 rows; Ln 2, Col 3; first: " + std::string(300, 'y') + "; selection anchor 0:0:4 focus 0:0:4");
}

}  // namespace
}  // namespace quorvel
