/*
 * Turns the timestamps of a document's lines into a list of gaps, and parses durations written as
 * text. Each timestamp becomes an effective time on one scale and goes, in document order, into a
 * state machine that holds a found gap back until the next timed line confirms it or exposes a
 * stray. Lines come from a reader or from blocks scanned in parallel; the walk must be finished
 * before its report is taken.
 */
#include "log/gaps.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "lines.h"
#include "log/line_times.h"
#include "log/times.h"
#include "utf8.h"

namespace quorvel {
namespace {

constexpr std::int64_t kHalfDay = 43'200'000;

// The running day and the time of day of the line it was last set by.
struct DayState {
    std::int64_t day = 0;
    std::int64_t ref_tod = 0;
};

// `after` is returned, not applied, so one timestamp can be tried against two states.
struct Effective {
    std::int64_t time = 0;
    DayState after;
};

// Without a usable date the time of day goes on the running day, or on the next after a fall of
// more than 12 hours: from 23:59 (86,340,000) to 00:01, 60,000 + 43,200,000 is less than
// 86,340,000, so the day rises by one. A smaller fall keeps the day and reads as a clock set back.
Effective effective_time(const Timestamp& ts, bool dated_mode, const DayState& state) {
    if (dated_mode && ts.has_date) {
        return {ts.ms, {day_of_ms(ts.ms), ts.time_of_day()}};
    }
    std::int64_t tod = ts.time_of_day();
    std::int64_t day = state.day + (tod + kHalfDay < state.ref_tod ? 1 : 0);
    return {day * kMsPerDay + tod, {day, tod}};
}

std::int64_t distance(std::int64_t a, std::int64_t b) {
    // Effective times stay far from the i64 bounds; the difference cannot overflow.
    return a > b ? a - b : b - a;
}

class GapWalk {
public:
    // With a minimum of 0, two equal times would already be a gap.
    explicit GapWalk(std::int64_t minimum) : minimum_(minimum < 1 ? 1 : minimum) {}

    void add(std::uint64_t offset, const Timestamp& ts) {
        ++report_.timed_lines;
        // The first timed line decides for the whole walk whether dates count.
        if (report_.timed_lines == 1) {
            report_.dated = ts.has_date;
            Effective e = effective_time(ts, report_.dated, state_);
            state_ = e.after;
            prev_offset_ = offset;
            prev_time_ = e.time;
            return;
        }
        Effective e = effective_time(ts, report_.dated, state_);
        if (!pending_) {
            if (distance(e.time, prev_time_) >= minimum_) {
                // The previous offset and time stay as they are while a gap is pending;
                // `before_gap_` keeps the day state from before the jump.
                pending_ = TimeGap{prev_offset_, offset, prev_time_, e.time};
                before_gap_ = state_;
            } else {
                prev_offset_ = offset;
                prev_time_ = e.time;
            }
            state_ = e.after;
            return;
        }
        Effective against_before = effective_time(ts, report_.dated, before_gap_);
        if (distance(against_before.time, pending_->from_time) < minimum_ &&
            distance(e.time, pending_->to_time) >= minimum_) {
            // The line after the gap was a single stray line and the clock came back.
            pending_.reset();
            state_ = against_before.after;
            prev_offset_ = offset;
            prev_time_ = against_before.time;
            return;
        }
        TimeGap stored = *pending_;
        pending_.reset();
        store(stored);
        // One line can confirm a gap and open the next, which starts where the stored one ended.
        if (distance(e.time, stored.to_time) >= minimum_) {
            pending_ = TimeGap{stored.to_offset, offset, stored.to_time, e.time};
            before_gap_ = state_;
        } else {
            prev_offset_ = offset;
            prev_time_ = e.time;
        }
        state_ = e.after;
    }

    // A gap at the last timed line has no later line to judge it, so it is kept.
    void finish() {
        if (pending_) store(*pending_);
        pending_.reset();
    }

    const GapReport& report() const { return report_; }
    GapReport take() { return std::move(report_); }

private:
    void store(const TimeGap& gap) {
        if (report_.entries.size() < kMaxStoredGaps) {
            report_.entries.push_back(gap);
        } else {
            report_.capped = true;
        }
    }

    std::int64_t minimum_;
    GapReport report_;
    DayState state_;
    DayState before_gap_;
    std::uint64_t prev_offset_ = 0;
    std::int64_t prev_time_ = 0;
    std::optional<TimeGap> pending_;
};

}  // namespace

WalkResult<GapReport> find_time_gaps(const PieceTree& text, std::int64_t minimum, const CancelFlag& cancel,
                                     const ProgressPair* progress, const GapSink& sink,
                                     std::chrono::milliseconds publish_every, unsigned threads) {
    const Encoding encoding = text.encoding();
    if (progress) progress->total.store(text.len());
    GapWalk walk(minimum);
    if (threads > 1) {
        PublishClock clock(publish_every);
        auto done = visit_line_timestamps(text, {threads}, cancel, [&](const LineTimesBlock& block) {
            // The walk carries state from line to line, so blocks must arrive one at a time and in
            // document order.
            for (const TimedLine& t : block.timed) walk.add(t.offset, t.time);
            if (progress) progress->done.store(block.end);
            if (sink && clock.due()) sink(walk.report());
        });
        if (!done) return std::unexpected(done.error());
        walk.finish();
        if (progress) progress->done.store(text.len());
        return walk.take();
    }
    LineReader reader(text, encoding.content_start);
    PublishClock clock(publish_every);
    std::uint64_t lines = 0;
    for (;;) {
        auto line = reader.next_line();
        if (!line) return std::unexpected(WalkFailure::read_error(line.error()));
        if (!*line) break;
        if (auto ts = timestamp_of_line_bytes(encoding, (*line)->bytes)) walk.add((*line)->offset, *ts);
        if (++lines % kWalkCheckLines == 0) {
            if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
            if (progress) progress->done.store(reader.consumed());
            if (sink && clock.due()) sink(walk.report());
        }
    }
    // Catches a cancel set after the last periodic check.
    if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
    walk.finish();
    if (progress) progress->done.store(reader.consumed());
    return walk.take();
}

std::optional<std::int64_t> parse_duration_text(std::string_view text) {
    std::string folded(utf8::trim_white_space(text));
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    std::size_t n = 0;
    while (n < folded.size() && ((folded[n] >= '0' && folded[n] <= '9') || folded[n] == '.')) ++n;
    if (n == 0) return std::nullopt;
    double number = 0;
    auto [ptr, ec] = std::from_chars(folded.data(), folded.data() + n, number, std::chars_format::fixed);
    // The number must use up the whole run of digits and dots: "1.2.3" stops after "1.2" and is
    // refused.
    if (ec != std::errc() || ptr != folded.data() + n) return std::nullopt;
    std::string_view unit = utf8::trim_white_space(std::string_view(folded).substr(n));
    double factor = 0;
    if (unit.empty() || unit == "s" || unit == "sec") {
        factor = 1000;
    } else if (unit == "ms") {
        factor = 1;
    } else if (unit == "m" || unit == "min") {
        factor = 60'000;
    } else if (unit == "h") {
        factor = 3'600'000;
    } else if (unit == "d") {
        factor = 86'400'000;
    } else {
        return std::nullopt;
    }
    // "1.5m" gives 90,000, while "0.4ms" rounds to 0 and is refused.
    double ms = std::round(number * factor);
    if (!(ms > 0)) return std::nullopt;
    // The bound is 2^63, the first double too large for the cast below.
    if (ms >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(ms);
}

}  // namespace quorvel
