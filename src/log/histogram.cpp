/*
 * Counts lines in an ordered map keyed by bucket start, and turns that map into bars for display.
 * Adding and merging both end by widening the buckets if there are too many, and the writer caches
 * the last bucket to avoid lookups. For display, a bar width is chosen first and the buckets are
 * then folded to it. Throughout, keys stay multiples of the current width.
 */
#include "log/histogram.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quorvel {
namespace {

constexpr std::int64_t kWeek = 604'800'000;
constexpr std::int64_t k28Days = 2'419'200'000;

constexpr std::array<std::int64_t, 7> kCoarsening = {1'000, 10'000, 60'000, 600'000, 3'600'000, 86'400'000, kWeek};

constexpr std::array<std::int64_t, 22> kDisplayLadder = {
    1'000,      2'000,      5'000,      10'000,     15'000,      30'000,      60'000,        120'000,
    300'000,    600'000,    900'000,    1'800'000,  3'600'000,   7'200'000,   10'800'000,    21'600'000,
    43'200'000, 86'400'000, 172'800'000, 604'800'000, 1'209'600'000, k28Days,
};

// Division truncates toward zero, so negative times need the step down: -1 at width 1,000 gives
// -1,000, not 0, which would make bucket 0 twice as wide.
std::int64_t floor_to(std::int64_t t, std::int64_t width) {
    std::int64_t q = t / width;
    if (t % width < 0) --q;
    return q * width;
}

void merge_into(TimeBucket& into, const TimeBucket& from) {
    into.lines += from.lines;
    into.matched += from.matched;
    into.first_offset = std::min(into.first_offset, from.first_offset);
}

// Only the old starts are known here, so the new width must be a multiple of the old one for the
// counts to stay exact.
void rebuild_at(TimeHistogram& h, std::int64_t width) {
    h.width = width;
    std::map<std::int64_t, TimeBucket> rebuilt;
    for (const auto& [old_start, bucket] : h.buckets) {
        auto [slot, fresh] = rebuilt.try_emplace(floor_to(old_start, width), bucket);
        if (!fresh) merge_into(slot->second, bucket);
    }
    h.buckets = std::move(rebuilt);
}

// Widens the buckets along the ladder while there are too many.
void coarsen(TimeHistogram& h) {
    // 20,001 buckets of 1 s from time 0 become 2,001 of 10 s. At one week the ladder ends and the
    // count may exceed the limit.
    while (h.buckets.size() > kMaxHistogramBuckets) {
        auto next = std::find_if(kCoarsening.begin(), kCoarsening.end(), [&](std::int64_t w) { return h.width < w; });
        if (next == kCoarsening.end()) break;
        rebuild_at(h, *next);
    }
}

}  // namespace

std::size_t histogram_add_lines(TimeHistogram& h, std::int64_t ms, std::uint64_t offset, std::uint64_t lines,
                                std::uint64_t matched) {
    std::int64_t start = floor_to(ms, h.width);
    // A new bucket starts with this offset because a 0 would win every later minimum.
    auto [it, inserted] = h.buckets.try_emplace(start, TimeBucket{0, 0, offset});
    it->second.lines += lines;
    it->second.matched += matched;
    it->second.first_offset = std::min(it->second.first_offset, offset);
    coarsen(h);
    return h.buckets.size();
}

std::size_t histogram_add(TimeHistogram& h, std::int64_t ms, std::uint64_t offset, bool matched) {
    return histogram_add_lines(h, ms, offset, 1, matched ? 1 : 0);
}

void histogram_merge(TimeHistogram& into, const TimeHistogram& from) {
    if (from.buckets.empty()) return;
    // The wider of the two widths wins, since counts cannot be split into finer buckets.
    if (from.width > into.width) rebuild_at(into, from.width);
    for (const auto& [start, bucket] : from.buckets) {
        auto [slot, fresh] = into.buckets.try_emplace(floor_to(start, into.width), bucket);
        if (!fresh) merge_into(slot->second, bucket);
    }
    coarsen(into);
}

void HistogramWriter::add_slow(std::int64_t ms, std::uint64_t offset, std::uint64_t lines, std::uint64_t matched) {
    TimeHistogram& h = histogram_;
    histogram_add_lines(h, ms, offset, lines, matched);
    // The add may have widened every bucket: look the line's bucket up again.
    low_ = floor_to(ms, h.width);
    // Inclusive end, capped so that a bucket near the top of the range does not overflow.
    high_ = low_ > INT64_MAX - (h.width - 1) ? INT64_MAX : low_ + (h.width - 1);
    // Map nodes stay in place when others are inserted, so the pointer holds until a rebuild,
    // which the writer's own adds reach only through this method.
    bucket_ = &h.buckets.find(low_)->second;
}

std::int64_t histogram_span(const TimeHistogram& h, std::uint64_t max_bars) {
    if (h.buckets.empty()) return h.width;
    const std::int64_t first = h.buckets.begin()->first;
    const std::int64_t last = h.buckets.rbegin()->first;
    const std::uint64_t n = std::max<std::uint64_t>(max_bars, 1);
    for (std::int64_t w : kDisplayLadder) {
        if (w % h.width != 0) continue;
        // This is one less than the bars needed, hence the strict test: starts 0 to 59,000 with 30
        // bars allowed give 29 at width 2,000, which fits.
        std::int64_t bars = floor_to(last, w) / w - floor_to(first, w) / w;
        if (static_cast<std::uint64_t>(bars) < n) return w;
    }
    // Adding one period keeps the width above zero: a range of 100 periods with 10 bars gives 11
    // periods per bar.
    return (last - first) / k28Days / static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX)) * k28Days +
           k28Days;
}

std::vector<HistogramBar> histogram_buckets(const TimeHistogram& h, std::int64_t width) {
    std::vector<HistogramBar> bars;
    if (width <= 0) return bars;
    for (const auto& [start, bucket] : h.buckets) {
        std::int64_t key = floor_to(start, width);
        // Starts ascend, so buckets of one bar are adjacent and only the last bar needs checking.
        // Spans without lines get no bar.
        if (!bars.empty() && bars.back().start == key) {
            HistogramBar& b = bars.back();
            b.lines += bucket.lines;
            b.matched += bucket.matched;
            b.first_offset = std::min(b.first_offset, bucket.first_offset);
            continue;
        }
        bars.push_back({key, bucket.lines, bucket.matched, bucket.first_offset});
    }
    return bars;
}

}  // namespace quorvel
