// The spans the text view paints for a visible range: highlights in list order, then the search
// matches, then the bracket pair at the caret, each kept only where it reaches into the range.
#include <gtest/gtest.h>

#include "view/match_overlay.h"
#include "text/tree.h"

namespace quorvel {
namespace {

std::shared_ptr<const Matcher> plain(const std::string& text) {
    return std::make_shared<const Matcher>(*Matcher::compile(SearchQuery{text, false, true}, Encoding{}));
}

TEST(OverlaySpans, HighlightsThenSearchThenBracketsWithinTheRange) {
    PieceTree text;
    text.replace(0, 0, "f(ab) ab\nlater (x)\n");
    MatchOverlay o;
    o.highlights.push_back({plain("f"), 1});
    o.search = plain("ab");
    o.search_colour = 2;
    o.brackets = {{1, 2, 3}, {4, 5, 3}, {15, 16, 3}, {17, 18, 3}};
    const std::vector<OverlaySpan> spans = overlay_spans(o, text, 0, 9);
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> got;
    for (const OverlaySpan& s : spans) got.emplace_back(s.start, s.end, s.colour);
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> expected{
        {0, 1, 1}, {2, 4, 2}, {6, 8, 2}, {1, 2, 3}, {4, 5, 3}};
    EXPECT_EQ(got, expected) << "the pair on the second line lies outside the rows asked for";
}

// A term that matches every other byte of the rows on screen must not stall the frame: each
// matcher paints at most its first 2,000 matches there, the next matcher still gets its own.
TEST(OverlaySpans, EachMatcherPaintsAtMostTwoThousandMatches) {
    PieceTree text;
    std::string rows;
    for (int i = 0; i < 5000; ++i) rows += "x ";
    text.replace(0, 0, rows + "end\n");
    MatchOverlay o;
    o.highlights.push_back({plain("x"), 1});
    o.search = plain("end");
    o.search_colour = 2;
    const std::vector<OverlaySpan> spans = overlay_spans(o, text, 0, text.len());
    ASSERT_EQ(spans.size(), kOverlaySpanLimit + 1);
    EXPECT_EQ(spans[kOverlaySpanLimit - 1].start, 2 * (kOverlaySpanLimit - 1)) << "the first 2,000, in order";
    EXPECT_EQ(spans.back().colour, 2u);
    EXPECT_EQ(spans.back().start, 10000u);
}

}  // namespace
}  // namespace quorvel
