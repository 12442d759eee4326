/*
 * Walks a log text line by line and spreads its lines over a histogram by time, marking those the
 * optional matcher finds. A line without a time of its own is counted at the last time used. The
 * worker adds to a local result and publishes copies of it while it runs; one last update stores
 * the outcome and raises `done`.
 */
#include "app/logreport/timeline_job.h"

#include "lines.h"
#include "log/times.h"
#include "log/walk.h"

namespace quorvel {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kHalfDayMs = 43'200'000;
constexpr std::uint64_t kCheckLines = 4096;

// Rounds down where C++ division rounds toward zero, so a time of -1 ms falls on day -1 with time
// of day 86,399,999, not on day 0 with a negative one.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool line_matches(const Matcher& matcher, std::string_view bytes, std::uint64_t offset) {
    bool found = false;
    LastMatch last;
    matcher.for_each_match(bytes, offset, 0, bytes.size(), bytes.size(), last, [&](std::uint64_t, std::uint64_t) {
        found = true;
        return false;
    });
    return found;
}

}  // namespace

void timeline_job(const PieceTree& text, const std::optional<Matcher>& matcher, const JobSlot<TimelineState>& state,
                  const CancelFlag& cancel, const ProgressPair& progress, const RepaintNotifier& repaint,
                  std::chrono::milliseconds publish_every) {
    progress.total.store(text.len());
    TimelineResult result;
    std::optional<bool> dated_mode;
    std::optional<std::int64_t> previous;  // the time used for the last line that had one
    std::int64_t day = 0;
    PublishClock clock(publish_every);
    const Encoding& encoding = text.encoding();
    LineReader reader(text, std::min(encoding.content_start, text.len()));
    std::optional<std::string> error;
    bool cancelled = false;
    for (;;) {
        auto line = reader.next_line();
        if (!line) {
            error = line.error().message;
            break;
        }
        if (!*line) break;
        const std::string_view bytes = (*line)->bytes;
        const std::uint64_t offset = (*line)->offset;
        result.lines += 1;
        const bool lit = matcher && line_matches(*matcher, bytes, offset);
        if (lit) result.highlighted += 1;
        if (const auto time = timestamp_of_line_bytes(encoding, bytes); time && time->present()) {
            // The first time found fixes the mode for the whole text: if it has no date, later
            // dates are ignored and days count up from 0.
            if (!dated_mode) dated_mode = time->has_date;
            std::int64_t used = 0;
            if (*dated_mode && time->has_date) {
                used = time->ms;
                day = floor_div(time->ms, kDayMs);
            } else {
                const std::int64_t tod = time->time_of_day();
                if (previous) {
                    const std::int64_t previous_tod = *previous - floor_div(*previous, kDayMs) * kDayMs;
                    // Only a step back of more than twelve hours means midnight has passed: 23:59
                    // then 00:01 starts a new day, while 10:00:05 then 10:00:03 is just a line out
                    // of order.
                    if (tod + kHalfDayMs < previous_tod) day += 1;
                }
                used = day * kDayMs + tod;
            }
            histogram_add(result.histogram, used, offset, lit);
            previous = used;
        } else if (previous) {
            histogram_add(result.histogram, *previous, offset, lit);
        } else {
            result.untimed += 1;
        }
        if (result.lines % kCheckLines == 0) {
            if (cancel.is_set()) {
                cancelled = true;
                break;
            }
            progress.done.store(reader.consumed());
            if (clock.due()) {
                // The worker goes on adding to `result`, so it publishes a copy, made before the
                // update so that only a move happens inside it.
                TimelineResult copy = result;
                copy.dated = dated_mode.value_or(true);
                state.update([&](TimelineState& s) { s.result = std::move(copy); });
                notify(repaint);
            }
        }
    }
    result.dated = dated_mode.value_or(true);
    state.update([&](TimelineState& s) {
        // After an error or a cancel the last published partial result stays in the state. `done`
        // is set in the same update, so whoever sees it also sees the outcome.
        if (error) s.error = std::move(error);
        else if (!cancelled) s.result = std::move(result);
        s.done = true;
    });
    notify(repaint);
}

}  // namespace quorvel
