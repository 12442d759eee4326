// Folds in the text view: hidden lines get no rows, steps pass over them, and the caret or the
// top of the view never stays inside a hidden part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document/document.h"
#include "support/typed_text.h"
#include "view/folds.h"
#include "view/text_rows.h"

namespace quorvel {
namespace {

using test::typed;

// Lines "L0" to "L19", four bytes each ("Lnn\n" from L10 on, "Ln\n" before): offsets by line.
struct Lines {
    std::string text;
    std::vector<std::uint64_t> starts;
    Lines() {
        for (int i = 0; i < 20; ++i) {
            starts.push_back(text.size());
            text += "L" + std::to_string(i) + "\n";
        }
    }
    // The fold of lines a+1 .. b-1 (line a stays, line b closes).
    Fold fold(int a, int b) const {
        return Fold{starts[std::size_t(a)], starts[std::size_t(b)], starts[std::size_t(a + 1)], std::uint64_t(b - a - 1)};
    }
};

std::vector<std::uint64_t> row_starts(const std::vector<VisualLine>& rows) {
    std::vector<std::uint64_t> out;
    for (const VisualLine& r : rows) out.push_back(r.start);
    return out;
}

TEST(FoldsTest, HiddenLinesGetNoRowsAndStepsPassOverThem) {
    const Lines l;
    const PieceTree tree = typed(l.text);
    // Lines 3..8 hidden under line 2 (closing line 9), and 12..14 under line 11.
    const std::vector<Fold> folds{l.fold(2, 9), l.fold(11, 15)};
    const auto rows = visible_rows(tree, 0, 12, false, 0, &folds);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(row_starts(*rows), (std::vector<std::uint64_t>{l.starts[0], l.starts[1], l.starts[2], l.starts[9],
                                                             l.starts[10], l.starts[11], l.starts[15], l.starts[16],
                                                             l.starts[17], l.starts[18], l.starts[19], l.text.size()}));
    const VisualLine first_line = visual_line_at(tree, l.starts[2], false, 0);
    EXPECT_EQ(step_rows(tree, first_line, 1, false, 0, folds).start, l.starts[9]) << "down from the fold's line";
    const VisualLine closing = visual_line_at(tree, l.starts[9], false, 0);
    EXPECT_EQ(step_rows(tree, closing, -1, false, 0, folds).start, l.starts[2]) << "up from the closing line";
    EXPECT_EQ(step_rows(tree, closing, 3, false, 0, folds).start, l.starts[15]);
    EXPECT_EQ(step_rows(tree, visual_line_at(tree, l.starts[16], false, 0), -6, false, 0, folds).start, l.starts[1]);
    EXPECT_EQ(scroll_top_by(tree, l.starts[1], 2, false, 0, &folds), l.starts[9]);
    // A nested fold inside a hidden part: the search jumps to the end of the one found.
    const std::vector<Fold> nested{l.fold(2, 9), l.fold(4, 7)};
    EXPECT_EQ(step_rows(tree, first_line, 1, false, 0, nested).start, l.starts[9]);
    EXPECT_EQ(hiding_fold(folds, l.starts[5])->start, l.starts[2]);
    EXPECT_FALSE(hiding_fold(folds, l.starts[9])) << "the closing line stays visible";
    EXPECT_FALSE(hiding_fold(folds, l.starts[2])) << "so does the first line";
}

TEST(FoldsTest, TheCaretAndTheTopLeaveHiddenParts) {
    const Lines l;
    Document doc(1, {});
    doc.tree = typed(l.text);
    doc.load_state.phase = LoadPhase::Ready;
    doc.folds.folds = {l.fold(2, 9), l.fold(11, 15)};
    doc.folds.version = doc.version();
    // The top inside a hidden part shows the fold's first line at the top.
    doc.set_view_top(l.starts[5]);
    settle_folds(doc);
    EXPECT_EQ(doc.view_top(), l.starts[2]);
    EXPECT_EQ(doc.folds.folds.size(), 2u);
    // A caret that arrives inside a hidden part opens that fold and leaves the other.
    doc.set_caret(l.starts[13]);
    settle_folds(doc);
    ASSERT_EQ(doc.folds.folds.size(), 1u);
    EXPECT_EQ(doc.folds.folds[0].start, l.starts[2]);
    // An edit anywhere drops every fold.
    doc.set_caret(l.starts[19]);
    doc.type_text("x");
    settle_folds(doc);
    EXPECT_TRUE(doc.folds.folds.empty());
    // Clicked markers open only their folds.
    std::vector<Fold> folds{l.fold(2, 9), l.fold(11, 15)};
    retain_unclicked_folds(folds, {l.starts[11]});
    ASSERT_EQ(folds.size(), 1u);
    EXPECT_EQ(folds[0].start, l.starts[2]);
}

}  // namespace
}  // namespace quorvel
