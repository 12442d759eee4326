/*
 * Counts lines into time buckets with histogram_add and checks the counts, the matched counts and
 * the smallest offset of each bucket. Buckets start one second wide and are merged into wider ones
 * when there get to be too many, so a stored width can grow while lines are added. Merging parts
 * or using HistogramWriter must end in the same state as plain adding. For drawing, histogram_span
 * picks a bar width for a number of bars, and histogram_buckets sums the buckets into bars of a
 * given width.
 */
#include "log/histogram.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

TEST(TimeHistogramTest, BucketsFloorTowardMinusInfinity) {
    TimeHistogram h;
    // 999 belongs to bucket 0 and -1 to bucket -1000. Plain integer division rounds toward zero
    // and would put both in bucket 0, leaving two buckets instead of three.
    histogram_add(h, 999, 10, false);
    histogram_add(h, 1000, 20, true);
    histogram_add(h, -1, 30, false);
    ASSERT_EQ(h.buckets.size(), 3u);
    EXPECT_EQ(h.buckets.at(0).lines, 1u);
    EXPECT_EQ(h.buckets.at(1000).matched, 1u);
    EXPECT_EQ(h.buckets.at(-1000).first_offset, 30u);
}

TEST(TimeHistogramTest, CoarsensWhenFull) {
    TimeHistogram h;
    for (std::int64_t i = 0; i < 20'000; ++i) histogram_add(h, i * 1000, static_cast<std::uint64_t>(i), false);
    EXPECT_EQ(h.width, 1000);
    // The 20,000 one-second buckets still fit; one more forces ten-second buckets. They shrink to
    // 2,000, and the new line makes 2,001.
    EXPECT_EQ(histogram_add(h, 20'000'000, 1, false), 2001u);
    EXPECT_EQ(h.width, 10'000);
    EXPECT_EQ(h.buckets.at(0).lines, 10u);
    EXPECT_EQ(h.buckets.at(20'000'000).first_offset, 1u);

    TimeHistogram days;
    // The 259,200 seconds outgrow one-second and then ten-second buckets and end at one minute:
    // 259,200 / 60 = 4,320.
    for (std::int64_t s = 0; s < 3 * 86'400; ++s) histogram_add(days, s * 1000, static_cast<std::uint64_t>(s), s % 2);
    EXPECT_EQ(days.width, 60'000);
    EXPECT_EQ(days.buckets.size(), 4320u);
    std::uint64_t lines = 0, matched = 0;
    for (const auto& [start, b] : days.buckets) {
        lines += b.lines;
        matched += b.matched;
        EXPECT_EQ(start % 60'000, 0);
        // Each line's offset is its second number, so the smallest in a bucket is the bucket's
        // start in seconds.
        EXPECT_EQ(b.first_offset, static_cast<std::uint64_t>(start / 1000));
    }
    EXPECT_EQ(lines, 3u * 86'400);
    EXPECT_EQ(matched, 3u * 43'200);
}

TEST(TimeHistogramTest, FirstOffsetIsTheSmallestEver) {
    TimeHistogram h;
    histogram_add(h, 5000, 900, false);
    histogram_add(h, 5500, 100, false);
    histogram_add(h, 5900, 500, false);
    EXPECT_EQ(h.buckets.at(5000).first_offset, 100u);
    histogram_add(h, 6000, 50, false);
    auto bars = histogram_buckets(h, 10'000);
    ASSERT_EQ(bars.size(), 1u);
    // The bar's fields are start, lines, matched and first offset. The 50 comes from the later
    // bucket at 6000, so the bar takes the minimum and not its first bucket's value.
    EXPECT_EQ(bars[0], (HistogramBar{0, 4, 0, 50}));
}

// Parts of a run of lines counted apart and merged, in either order, or through the writer
// that keeps its last bucket, give the histogram of the whole run: also when the whole needs
// wider buckets than any part, and with times out of order and before 1970.
TEST(TimeHistogramTest, MergedPartsAndTheWriterEqualTheWhole) {
    struct Line {
        std::int64_t ms;
        std::uint64_t offset;
        bool matched;
    };
    std::vector<Line> lines;
    // The times run from -5,000 s to about 16,000 s in steps of 0.7 s, touching some 21,000
    // one-second buckets, more than fit.
    for (std::int64_t i = 0; i < 30'000; ++i) lines.push_back({i * 700 - 5'000'000, static_cast<std::uint64_t>(i), i % 3 == 0});
    lines.push_back({-1, 40'000, true});
    lines.push_back({3'000, 40'001, false});  // back to a bucket seen long before
    TimeHistogram whole;
    for (const Line& l : lines) histogram_add(whole, l.ms, l.offset, l.matched);
    ASSERT_GT(whole.width, 1000) << "the whole must coarsen for this case to mean anything";

    TimeHistogram written;
    HistogramWriter writer(written);
    for (const Line& l : lines) writer.add(l.ms, l.offset, 1, l.matched ? 1 : 0);
    EXPECT_EQ(written.width, whole.width);
    // The writer is still alive and nothing was flushed, so its counts must already be in the
    // histogram.
    EXPECT_TRUE(written.buckets == whole.buckets);

    // Cuts at 0 and at the end leave one part empty. At 9,000 the parts cover about 6,300 s and
    // 14,700 s, so each keeps one-second buckets and the merge itself has to widen them.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{9'000}, std::size_t{29'999}, lines.size()}) {
        TimeHistogram a, b;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            histogram_add(i < cut ? a : b, lines[i].ms, lines[i].offset, lines[i].matched);
        }
        for (const bool a_first : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "cut " << cut << (a_first ? " a first" : " b first"));
            TimeHistogram merged = a_first ? a : b;
            histogram_merge(merged, a_first ? b : a);
            EXPECT_EQ(merged.width, whole.width);
            EXPECT_TRUE(merged.buckets == whole.buckets);
        }
    }
}

TEST(TimeHistogramTest, SpanAndBars) {
    TimeHistogram empty;
    EXPECT_EQ(histogram_span(empty, 10), 1000);

    TimeHistogram one;
    histogram_add(one, 123'456, 0, false);
    EXPECT_EQ(histogram_span(one, 1), 1000);
    one.width = 10'000;  // as after coarsening: 1 s, 2 s, 5 s and 15 s are not multiples
    one.buckets = {{120'000, {1, 0, 0}}};
    EXPECT_EQ(histogram_span(one, 1), 10'000);
    one.buckets = {{0, {1, 0, 0}}, {50'000, {1, 0, 0}}};
    // Spans of 10 s would need six bars; 30 s needs two.
    EXPECT_EQ(histogram_span(one, 3), 30'000);
    // A request for zero bars is treated as one.
    EXPECT_EQ(histogram_span(one, 0), histogram_span(one, 1));
    EXPECT_EQ(histogram_span(one, 1), 60'000);

    TimeHistogram wide;
    wide.width = 604'800'000;
    wide.buckets = {{0, {1, 0, 0}}, {604'800'000LL * 1000, {1, 0, 0}}};
    // 1000 weeks over 2 bars: a multiple of 28 days.
    std::int64_t w = histogram_span(wide, 2);
    EXPECT_EQ(w % 2'419'200'000LL, 0);
    EXPECT_LE((604'800'000LL * 1000) / w, 2);

    TimeHistogram h;
    for (int i = 0; i < 5; ++i) histogram_add(h, i * 1000, static_cast<std::uint64_t>(i), i == 3);
    auto same = histogram_buckets(h, 1000);
    ASSERT_EQ(same.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(same[i], (HistogramBar{i * 1000, 1, i == 3 ? 1u : 0u, static_cast<std::uint64_t>(i)}));
    auto two = histogram_buckets(h, 2000);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[1], (HistogramBar{2000, 2, 1, 2}));
}

}  // namespace
}  // namespace quorvel
