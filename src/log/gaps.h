// Time gaps: every place in a log where two consecutive timestamped lines lie at least a
// minimum apart, forward (a stall, lost lines) or backward (a clock set back), found in one
// forward pass over a document of any size. A single stray line whose clock is far off is not
// reported as two gaps. Times of day without dates roll over to the next day when they fall
// back by more than 12 hours.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "jobs.h"
#include "log/walk.h"
#include "text/tree.h"

namespace quorvel {

inline constexpr std::size_t kMaxStoredGaps = 1'000'000;

struct TimeGap {
    std::uint64_t from_offset = 0;  // start of the timed line before the gap
    std::uint64_t to_offset = 0;    // start of the timed line after it
    std::int64_t from_time = 0;     // effective times in ms; to - from is negative when the clock went back
    std::int64_t to_time = 0;
    friend bool operator==(const TimeGap&, const TimeGap&) = default;
};

struct GapReport {
    std::vector<TimeGap> entries;  // document order, at most kMaxStoredGaps
    std::uint64_t timed_lines = 0;
    bool capped = false;  // a further gap was found after the list was full
    bool dated = true;    // effective times are dates (also when no line had a time)
};

using GapSink = std::function<void(const GapReport&)>;

// Walks `text` from its content start. `minimum` below 1 ms counts as 1 ms. `progress`, when
// given, gets total = text length and done = bytes read; `sink`, when given, a copy of the
// running report at most every `publish_every`. With more than one thread the lines' times are
// scanned in parallel blocks (the result is the same; checks then come once per block).
WalkResult<GapReport> find_time_gaps(const PieceTree& text, std::int64_t minimum, const CancelFlag& cancel,
                                     const ProgressPair* progress = nullptr, const GapSink& sink = {},
                                     std::chrono::milliseconds publish_every = std::chrono::milliseconds(250),
                                     unsigned threads = 1);

// "30s", "1.5m", "500ms", "2 h", "10" (seconds), "10 MIN": positive milliseconds, or none.
std::optional<std::int64_t> parse_duration_text(std::string_view text);

}  // namespace quorvel
