// Side-by-side alignment against a drawn layout: A has ten lines; B has two lines inserted after
// A's third, lacks A's line 6 and has three lines for A's line 8.
//
//   row  A    B        row  A    B
//    0   a0   b0        7   a5   b7
//    1   a1   b1        8   a6   -
//    2   a2   b2        9   a7   b8
//    3   -    b3       10   a8   b9
//    4   -    b4       11   -    b10
//    5   a3   b5       12   -    b11
//    6   a4   b6       13   a9   b12
#include "compare/side_alignment.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorvel {
namespace {

const std::vector<Change> kChanges = {
    {3, 0, 0, 0, 3, 2, 0, 0},
    {6, 1, 0, 0, 8, 0, 0, 0},
    {8, 1, 0, 0, 9, 3, 0, 0},
};

// The layout above: the line each side shows on each row, none for a filler.
const std::vector<std::optional<std::uint64_t>> kRowsA = {0, 1, 2, {}, {}, 3, 4, 5, 6, 7, 8, {}, {}, 9};
const std::vector<std::optional<std::uint64_t>> kRowsB = {0, 1, 2, 3, 4, 5, 6, 7, {}, 8, 9, 10, 11, 12};

TEST(SideAlignment, EveryLineAndFillerSitsOnItsRowOfTheLayout) {
    for (const bool side_b : {false, true}) {
        SCOPED_TRACE(side_b ? "B" : "A");
        const auto& rows = side_b ? kRowsB : kRowsA;
        std::uint64_t fillers_seen = 0;
        for (std::uint64_t row = 0; row < rows.size(); ++row) {
            // The top of a view starting on this row: the next line and the fillers above it.
            std::uint64_t next = row;
            while (!rows[next]) ++next;
            EXPECT_EQ(top_at_row(kChanges, side_b, row), (AlignedTop{*rows[next], next - row})) << "row " << row;
            if (!rows[row]) {
                ++fillers_seen;
                continue;
            }
            EXPECT_EQ(aligned_row(kChanges, side_b, *rows[row]), row) << "line " << *rows[row];
            EXPECT_EQ(fillers_before(kChanges, side_b, *rows[row]), fillers_seen) << "line " << *rows[row];
            fillers_seen = 0;
        }
        // Past the last difference lines go on one row each.
        EXPECT_EQ(top_at_row(kChanges, side_b, 20), (AlignedTop{side_b ? 19u : 16u, 0}));
    }
    // Without differences both sides are the same rows.
    EXPECT_EQ(aligned_row({}, false, 7), 7u);
    EXPECT_EQ(top_at_row({}, true, 7), (AlignedTop{7, 0}));
    EXPECT_EQ(fillers_before({}, true, 7), 0u);
}

}  // namespace
}  // namespace quorvel
