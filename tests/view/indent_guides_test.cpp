// Indent guides: the guessed indentation step, the depths of blank rows and the lines drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/indent_guides.h"

namespace quorvel {
namespace {

TEST(IndentGuidesTest, GuessesTheIndentationStep) {
    struct Case {
        std::string text;
        std::uint32_t step;
    };
    const std::vector<Case> cases{
        {"a\n  b\n    c\n  d\n", 2},
        {"a\n    b\n        c\n      d\n    e\n", 4},                   // 4-space blocks, one 2-space continuation
        {"a\n    b\n      c\n    d\n      e\n", 2},                    // equal counts: the smaller step
        {"a\n\tb\n\t\tc\n", 4},                                        // TABs
        {"a\n b\n  c\n   d\n", 4},                                     // steps of 1 are never counted
        {"a\n          b\n", 4},                                       // nor steps above 8
        {"", 4},
        {"a\nb\n", 4},
        {"a\n\tb\n\tc\n  d\n    e\n      f\n        g\n", 2},          // more space lines than TAB lines
        {"a\n  b\n\n  \t \r\n    c\n", 2},                            // blank lines are skipped
    };
    for (const Case& c : cases) EXPECT_EQ(guess_indent_unit(c.text), c.step) << c.text;
}

TEST(IndentGuidesTest, BlankRowsTakeTheSmallerNeighbour) {
    const std::vector<GuideEntry> entries{{false, 0}, {true, 8}, {false, 0}, {true, 4}, {false, 0}};
    EXPECT_EQ(fill_blank_depths(entries), (std::vector<std::uint32_t>{8, 8, 4, 4, 4}));
    EXPECT_EQ(fill_blank_depths({{false, 0}, {false, 0}}), (std::vector<std::uint32_t>{0, 0}));
}

TEST(IndentGuidesTest, OneLinePerLevelAndRunOfDeeperRows) {
    GuideGeometry g;
    g.text_left = 40;
    g.char_width = 10;
    g.row_height = 20;
    g.first_top = 100;
    // Depths 0, 4, 8, 8, 4, 0 with a step of 4: level 0 spans rows 1 to 4, level 1 rows 2 and 3.
    const std::vector<std::uint32_t> depths{0, 4, 8, 8, 4, 0};
    EXPECT_EQ(guide_segments(depths, 4, g),
              (std::vector<GuideSegment>{{40.5f, 120, 200}, {80.5f, 140, 180}}));
    // Scrolled so that the first level's column is left of the text: it is not drawn.
    g.hscroll = 15;
    EXPECT_EQ(guide_segments(depths, 4, g), (std::vector<GuideSegment>{{65.5f, 140, 180}}));
    EXPECT_TRUE(guide_segments({0, 0}, 4, g).empty());
}

}  // namespace
}  // namespace quorvel
