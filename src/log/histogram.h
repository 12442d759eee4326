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
// Counts `lines` lines (`matched` of them of the series) at time `ms`, the first at `offset`.
std::size_t histogram_add_lines(TimeHistogram& histogram, std::int64_t ms, std::uint64_t offset, std::uint64_t lines,
                                std::uint64_t matched);
// Adds every line counted in `from` to `into`. The width a histogram ends at depends only on
// the set of times counted, never on their order, so histograms of the parts of a document
// merged in any order equal the histogram of the whole.
void histogram_merge(TimeHistogram& into, const TimeHistogram& from);

// Adds lines to one histogram, keeping the bucket of the last line: the lines of one span in a
// row (a time-ordered log) cost two comparisons each instead of a lookup. The histogram must
// not be changed by other means while the writer is in use.
class HistogramWriter {
public:
    explicit HistogramWriter(TimeHistogram& histogram) : histogram_(histogram) {}
    void add(std::int64_t ms, std::uint64_t offset, std::uint64_t lines, std::uint64_t matched) {
        if (bucket_ != nullptr && ms >= low_ && ms <= high_) {
            bucket_->lines += lines;
            bucket_->matched += matched;
            if (offset < bucket_->first_offset) bucket_->first_offset = offset;
            return;
        }
        add_slow(ms, offset, lines, matched);
    }

private:
    void add_slow(std::int64_t ms, std::uint64_t offset, std::uint64_t lines, std::uint64_t matched);
    TimeHistogram& histogram_;
    TimeBucket* bucket_ = nullptr;  // the bucket [low_, high_] of the last line
    std::int64_t low_ = 0;
    std::int64_t high_ = 0;
};
// A bar width from the display ladder (a multiple of the histogram's width) that needs at most
// `max_bars` bars (0 counts as 1), or a multiple of 28 days.
std::int64_t histogram_span(const TimeHistogram& histogram, std::uint64_t max_bars);
// The bars at `width` (a multiple of the histogram's width), in ascending start order.
std::vector<HistogramBar> histogram_buckets(const TimeHistogram& histogram, std::int64_t width);

}  // namespace quorvel
