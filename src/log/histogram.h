// The timeline histogram: line counts per span of time, with the count of lines that matched a
// series and the first line offset of each span. Memory stays bounded: when more than 20,000
// buckets exist the width grows along 1 s, 10 s, 1 min, 10 min, 1 h, 1 day, 1 week, each a whole
// multiple of the one before, so a line never changes bucket relative to its neighbours.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace quorvel {

inline constexpr std::size_t kMaxHistogramBuckets = 20'000;

struct TimeBucket {
    std::uint64_t lines = 0;
    std::uint64_t matched = 0;
    std::uint64_t first_offset = 0;  // smallest line start counted in this span
    friend bool operator==(const TimeBucket&, const TimeBucket&) = default;
};

struct TimeHistogram {
    std::int64_t width = 1000;                    // bucket width in ms
    std::map<std::int64_t, TimeBucket> buckets;  // start (a multiple of width) to bucket
};

struct HistogramBar {
    std::int64_t start = 0;
    std::uint64_t lines = 0;
    std::uint64_t matched = 0;
    std::uint64_t first_offset = 0;
    friend bool operator==(const HistogramBar&, const HistogramBar&) = default;
};

// Counts one line at time `ms` starting at `offset`; returns the bucket count after the call.
std::size_t histogram_add(TimeHistogram& histogram, std::int64_t ms, std::uint64_t offset, bool matched);
// A bar width from the display ladder (a multiple of the histogram's width) that needs at most
// `max_bars` bars (0 counts as 1), or a multiple of 28 days.
std::int64_t histogram_span(const TimeHistogram& histogram, std::uint64_t max_bars);
// The bars at `width` (a multiple of the histogram's width), in ascending start order.
std::vector<HistogramBar> histogram_buckets(const TimeHistogram& histogram, std::int64_t width);

}  // namespace quorvel
