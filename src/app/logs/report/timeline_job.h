// The timeline of a tab: every line counted into a histogram of time, with the lines of a series
// (error lines or search matches) counted beside, on a "timeline" worker over a snapshot. Lines
// before the first time are counted apart; a line without a time after one counts at the last
// time met; times without dates that fall back by more than 12 hours have passed midnight.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "jobs.h"
#include "jobs/job_slot.h"
#include "log/histogram.h"
#include "log/levels.h"
#include "log/walk.h"
#include "search/query.h"
#include "text/tree.h"

namespace quorvel {

struct TimelineResult {
    TimeHistogram histogram;
    std::uint64_t lines = 0;
    std::uint64_t untimed = 0;      // before the first line with a time
    std::uint64_t highlighted = 0;  // lines of the series
    bool dated = true;              // decided by the first time; true before one is met
};

struct FieldQuery;

// What picks out the lines of the series: a match of `matcher` in the line, or, when `fields` is
// set, the field query the line satisfies (the filter's query, read as the filter reads it).
struct SeriesLineTest {
    std::optional<Matcher> matcher;
    std::shared_ptr<const FieldQuery> fields;

    SeriesLineTest() = default;
    // A matcher converts: the callers that count a search's matches pass one as it is.
    SeriesLineTest(std::optional<Matcher> m) : matcher(std::move(m)) {}
    explicit SeriesLineTest(std::shared_ptr<const FieldQuery> query) : fields(std::move(query)) {}
    bool empty() const { return !matcher && !fields; }
};

struct TimelineState {
    std::optional<std::string> error;
    std::optional<TimelineResult> result;
    bool done = false;
    bool cancelled = false;  // it ended because it was stopped: the result is partial
};

// The body of the "timeline" thread: one pass over blocks of lines scanned on `blocks.threads`
// threads and counted in document order, a copy published at most every `publish_every` (once
// a block at most), the final result at the end (a read failure leaves the last copy beside
// its text; a cancellation stores nothing more), then `done`. The result is the same whatever
// the threads and block size. `matcher_levels` says that the series' matcher is the
// `level_regex` of these levels: a line without one of their words is then not given to the
// expression.
void timeline_job(const PieceTree& text, const SeriesLineTest& series, const JobSlot<TimelineState>& state,
                  const CancelFlag& cancel, const ProgressPair& progress, const RepaintNotifier& repaint,
                  std::chrono::milliseconds publish_every = std::chrono::milliseconds(250),
                  const LineTimesOptions& blocks = {log_walk_threads()},
                  std::optional<Levels> matcher_levels = std::nullopt);

}  // namespace quorvel
