// The timeline chart's layout, apart from the drawing: how many bars the width allows, the step
// of the bars, the slots from the first to the last bucket, and the texts of times and steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/histogram.h"

namespace quorvel {

struct TimelineLayout {
    std::int64_t step = 1000;  // ms per bar
    std::int64_t t0 = 0;       // the first slot's start
    std::int64_t slots = 1;
    float slot_width = 0;
    std::vector<HistogramBar> bars;  // regrouped by the step, in time order
    std::uint64_t scale = 1;         // the largest line count, at least 1
};

// None for an empty histogram.
std::optional<TimelineLayout> timeline_layout(const TimeHistogram& histogram, float width);
// The slot of a bar.
std::int64_t slot_of(const TimelineLayout& layout, const HistogramBar& bar);
// A time of the chart: with the date when dated, with seconds when the step is below a minute.
std::string timeline_time_text(std::int64_t ms, bool dated, std::int64_t step);
// "1 bar = 30 s", "1 bar = 1 min", "1 bar = 2 h", "1 bar = 7 d".
std::string timeline_step_text(std::int64_t step);

}  // namespace quorvel
