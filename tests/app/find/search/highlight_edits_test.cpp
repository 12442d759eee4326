// The Highlights window's rules: the flag marks after a pattern, and applying one frame's edits
// (a removal, then an addition through the colour rules of add_highlight).
#include "app/find/search/highlights_window.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(HighlightFlagMarks, InTheirOrder) {
    EXPECT_EQ(highlight_flag_marks(SearchQuery{"x"}), "");
    EXPECT_EQ(highlight_flag_marks(SearchQuery{"x", true, true, true}), " .* Aa W");
    EXPECT_EQ(highlight_flag_marks(SearchQuery{"x", false, true, false}), " Aa");
}

TEST(ApplyHighlightEdits, RemovesThenAddsInTheFreedColour) {
    std::vector<Highlight> list;
    for (std::uint64_t c = 0; c < 8; ++c) list.push_back(Highlight{true, c, SearchQuery{"p" + std::to_string(c)}});
    HighlightEdits edits;
    edits.remove = 3;
    edits.add = SearchQuery{"new"};
    EXPECT_TRUE(apply_highlight_edits(list, edits));
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[3].query.pattern, "p4") << "later entries move up";
    EXPECT_EQ(list.back().query.pattern, "new");
    EXPECT_EQ(list.back().colour, 3u) << "the removed entry's colour is free again";

    // The same pattern and flags again only switches its entry back on.
    list.back().enabled = false;
    EXPECT_TRUE(apply_highlight_edits(list, HighlightEdits{false, std::nullopt, SearchQuery{"new"}}));
    EXPECT_EQ(list.size(), 8u);
    EXPECT_TRUE(list.back().enabled);

    EXPECT_FALSE(apply_highlight_edits(list, HighlightEdits{false, 99, std::nullopt})) << "a row past the list";
    EXPECT_FALSE(apply_highlight_edits(list, HighlightEdits{}));
    EXPECT_TRUE(apply_highlight_edits(list, HighlightEdits{true, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace quorvel
