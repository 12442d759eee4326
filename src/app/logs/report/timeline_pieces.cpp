/*
 * Turns a histogram and a width into a row of equal slots: it picks a step, regroups the buckets
 * by it and starts the first slot on a multiple of the step, which slot_of() relies on.
 */
#include "app/logs/report/timeline_pieces.h"

#include <fmt/format.h>

#include <algorithm>

#include "i18n.h"
#include "log/timestamp.h"

namespace quorvel {

namespace {

constexpr float kPointsPerBar = 5;
constexpr std::uint64_t kFewestBars = 10;

// Rounds down where C++ division rounds towards zero: -1 by 1000 gives -1, not 0, so negative
// times fall into the right slot.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::optional<TimelineLayout> timeline_layout(const TimeHistogram& histogram, float width) {
    if (histogram.buckets.empty()) return std::nullopt;
    TimelineLayout layout;
    // A width of 600 allows 120 bars; below 50 the floor of 10 holds.
    const auto max_bars = std::max<std::uint64_t>(kFewestBars, static_cast<std::uint64_t>(std::max(0.0f, width) / kPointsPerBar));
    layout.step = histogram_span(histogram, max_bars);
    layout.bars = histogram_buckets(histogram, layout.step);
    const std::int64_t first = floor_div(histogram.buckets.begin()->first, layout.step);
    const std::int64_t last = floor_div(histogram.buckets.rbegin()->first, layout.step);
    // Both ends count: 59,000 and 121,000 at a step of 60,000 lie in slots 0 and 2, which makes 3.
    layout.slots = last - first + 1;
    layout.t0 = first * layout.step;
    layout.slot_width = width / static_cast<float>(layout.slots);
    for (const HistogramBar& bar : layout.bars) layout.scale = std::max(layout.scale, bar.lines);
    return layout;
}

std::int64_t slot_of(const TimelineLayout& layout, const HistogramBar& bar) { return (bar.start - layout.t0) / layout.step; }

std::string timeline_time_text(std::int64_t ms, bool dated, std::int64_t step) {
    return format_timestamp(ms, dated, step < 60'000);
}

// Takes the largest unit that divides the step evenly: 5,400,000 becomes 90 min, not 1.5 h.
std::string timeline_step_text(std::int64_t step) {
    std::string amount;
    if (step % 86'400'000 == 0) amount = fmt::format("{} {}", step / 86'400'000, translate("d"));
    else if (step % 3'600'000 == 0) amount = fmt::format("{} {}", step / 3'600'000, translate("h"));
    else if (step % 60'000 == 0) amount = fmt::format("{} {}", step / 60'000, translate("min"));
    else amount = fmt::format("{} {}", step / 1000, translate("s"));
    return translate_format("1 bar = {step}", {{"step", amount}});
}

}  // namespace quorvel
