// The text runs screen readers are given: characters, runs of 255, positions and the caret.
#include <gtest/gtest.h>

#include <string>

#include "support/typed_text.h"
#include "view/a11y.h"
#include "view/text_rows.h"

namespace quorvel {
namespace {

using test::typed;

// Follows text from the piece tree to what a screen reader is given. line_of lays out the row at a
// byte offset and a11y_line turns its cells into characters with lengths, positions and widths;
// a11y_runs then cuts the line, and add_text_area_nodes links the runs into a node tree with the
// caret and selection. The numbers passed here make a column 10 wide and put the text's left edge
// at 50, which the expected values below rely on.
A11yLine line_of(const PieceTree& tree, std::uint64_t start, std::uint32_t columns = 1000) {
    const VisualLine row = visual_line_at(tree, start, false, 0);
    const RowCells cells = *layout_visible_cells(tree, row.start, row.end, 0, columns);
    return a11y_line(row, cells, 0, 10, 50, 100, 900, 20);
}

TEST(A11yTest, CharactersOfALineAndItsBreak) {
    const PieceTree tree = typed("a\tb\xC3\xA9\x01\xFF\n");
    const A11yLine l = line_of(tree, 0);
    EXPECT_EQ(l.text, "a\tb\xC3\xA9\x01\xEF\xBF\xBD\n");
    // Lengths count bytes of the text handed out, not of the source: the stray byte FF is one byte
    // in the tree but is read as U+FFFD, which takes three.
    EXPECT_EQ(l.character_lengths, (std::vector<std::uint8_t>{1, 1, 1, 2, 1, 3, 1}));
    EXPECT_EQ(l.character_positions, (std::vector<float>{0, 10, 40, 50, 60, 70, 80}));
    // The tab starts in column 1 and reaches the stop at column 4, so it is 30 wide; the line
    // break takes no width.
    EXPECT_EQ(l.character_widths, (std::vector<float>{10, 30, 10, 10, 10, 10, 0}));
    // Offsets count source bytes. The two-byte é at 3 moves the next character to 5, while the
    // replaced byte at 6 moves on by one only.
    EXPECT_EQ(l.offsets, (std::vector<std::uint64_t>{0, 1, 2, 3, 5, 6, 7}));
    // A row cut at the view's right edge gets no line break.
    EXPECT_EQ(line_of(tree, 0, 3).text, "a\t");
}

TEST(A11yTest, LongLinesAreCutIntoLinkedRuns) {
    // The first line has 601 characters with its break, cut as 255 + 255 + 91. The second break
    // makes an empty line that starts at offset 601.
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
    // Since positions restart in each run, the run's left edge has to carry the distance: 255
    // characters of 10 after the edge at 50.
    EXPECT_FLOAT_EQ(runs[1].left, 50 + 2550);
    // An empty line still gets one run, holding its line break.
    const std::vector<A11yRun> empty = a11y_runs(line_of(tree, 601));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].value, "\n");
    EXPECT_EQ(a11y_runs(A11yLine{}).size(), 1u);
}

// An A11yPosition here is line, run in that line, and index in that run. Offset 256 lies one past
// the first full run and so becomes run 1, index 1.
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
    // Both numbers start from 1: offset 303 is two characters into the line that begins at 301.
    EXPECT_EQ(a11y_caret_description(tree, 303), "Ln 2, Col 3");
    EXPECT_EQ(a11y_view_summary(lines, "Ln 2, Col 3", empty),
              "2 rows; Ln 2, Col 3; first: " + std::string(300, 'y') + "; selection anchor 0:0:4 focus 0:0:4");
}

TEST(A11yTest, TextAreaNodesCarryTheRunsAndTheCaret) {
    const PieceTree tree = typed(std::string(600, 'x') + "\nshort\n");
    const std::vector<A11yLine> lines{line_of(tree, 0), line_of(tree, 601)};
    platform::A11yTree nodes;
    const A11yTextArea area{"notes.txt", "Ln 2, Col 3", true, true, 50, 100, 900, 500};
    add_text_area_nodes(nodes, area, lines, a11y_selection(lines, 3, 603));
    ASSERT_EQ(nodes.nodes.size(), 5u) << "the area, three runs of the long line, one of the short";
    const platform::A11yNode& text = nodes.nodes[0];
    EXPECT_EQ(text.id, "text-view");
    EXPECT_EQ(text.role, platform::A11yRole::MultiLineText);
    EXPECT_EQ(text.label, "notes.txt");
    EXPECT_EQ(text.description, "Ln 2, Col 3");
    EXPECT_TRUE(text.read_only);
    const platform::A11yNode& middle = nodes.nodes[2];
    EXPECT_EQ(middle.id, "a11y-run-0-1");
    EXPECT_EQ(middle.parent, 0u);
    EXPECT_EQ(middle.previous, 1u);
    EXPECT_EQ(middle.next, 3u);
    EXPECT_EQ(nodes.nodes[4].id, "a11y-run-1-0");
    // Previous and next link runs within one line only.
    EXPECT_EQ(nodes.nodes[4].previous, platform::kNoA11yNode) << "a new line starts a new chain";
    // The caret and the anchor as (run node, index), and as a client reads them.
    EXPECT_EQ(text.focus, (platform::A11yRunPosition{4, 2}));
    // Node 0 is the area, so runs start at node 1. Offset 3 falls in the first run, and offset 603
    // is two past the short line's start at 601, in node 4.
    EXPECT_EQ(text.anchor, (platform::A11yRunPosition{1, 3}));
    const platform::A11yText read = platform::a11y_text_of(nodes, 0);
    EXPECT_EQ(read.utf8, std::string(600, 'x') + "\nshort\n");
    // Every character here is one byte and the lines begin at offset 0, so the index in the joined
    // text equals the offset in the tree.
    EXPECT_EQ(read.caret, 603u);
    EXPECT_EQ(read.selection, (std::pair<std::size_t, std::size_t>{3, 603}));
}

TEST(A11yTest, ScrollBarValueIsTheTopsShareOfTheText) {
    struct Case {
        std::uint64_t top, length;
        double value;
    };
    // The value is a whole percentage, rounded: 5 of 1000 is 0.5 and gives 1, 994 of 1000 is 99.4
    // and gives 99. An empty text gives 0 instead of dividing by zero, and the last case needs
    // lengths beyond 32 bits.
    for (const Case c : {Case{0, 0, 0}, Case{0, 1000, 0}, Case{5, 1000, 1}, Case{994, 1000, 99}, Case{1000, 1000, 100},
                         Case{(1ULL << 33) - 1, 1ULL << 33, 100}}) {
        platform::A11yTree nodes;
        add_scroll_bar_node(nodes, "vbar", 0, 0, 14, 400, c.top, c.length);
        ASSERT_EQ(nodes.nodes.size(), 1u);
        EXPECT_EQ(nodes.nodes[0].role, platform::A11yRole::ScrollBar);
        EXPECT_EQ(nodes.nodes[0].minimum, 0);
        EXPECT_EQ(nodes.nodes[0].maximum, 100);
        EXPECT_EQ(nodes.nodes[0].current, c.value) << c.top << " of " << c.length;
    }
}

}  // namespace
}  // namespace quorvel
