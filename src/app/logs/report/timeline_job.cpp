#include "app/logs/report/timeline_job.h"

#include <vector>

#include "jsonq/query.h"
#include "lines.h"
#include "log/fields.h"
#include "log/level_words.h"
#include "log/line_times.h"
#include "log/times.h"

namespace quorvel {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kHalfDayMs = 43'200'000;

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

// The series' test of one line on one thread: a field query keeps its log format's column
// cursor from line to line, so each block's scan makes its own.
class SeriesLineCheck {
public:
    explicit SeriesLineCheck(const SeriesLineTest& series)
        : series_(series), cursor_(series.fields ? series.fields->column_cursor() : nullptr) {}

    bool operator()(std::string_view bytes, std::uint64_t offset) {
        if (series_.fields) {
            static const FieldValueReader reader = [](std::string_view line, std::string_view key, bool logfmt) {
                return field_value_in_line(line, key, logfmt);
            };
            return series_.fields->matches_line(reader, bytes, cursor_.get());
        }
        return series_.matcher && line_matches(*series_.matcher, bytes, offset);
    }

private:
    const SeriesLineTest& series_;
    std::unique_ptr<LogColumnCursor> cursor_;
};

// A line with a time and the lines without one that follow it up to the next timed line: they
// all count at its time.
struct TimedRun {
    std::uint64_t offset = 0;
    Timestamp time;
    std::uint64_t lines = 0;  // the timed line and those after it
    std::uint64_t lit = 0;
};

// What one block of lines gives, scanned on any thread. While every time of the block has a
// date the block counts its lines into its own histogram, which is how a dated log is read
// (its times need nothing from the lines before); a block with a time without a date keeps its
// runs instead, for the calling thread to place in order (the day of such a time depends on
// the times before it).
struct TimelineBlock {
    std::uint64_t start = 0;  // the lines scanned: [start, stop)
    std::uint64_t stop = 0;
    std::uint64_t lines = 0;
    std::uint64_t lit = 0;
    std::uint64_t lead_lines = 0;  // before the block's first timed line
    std::uint64_t lead_lit = 0;
    bool runs_kept = false;        // `runs` holds every timed line; `histogram` is empty
    TimeHistogram histogram;
    std::optional<std::int64_t> last_time;  // the last timed line's time (dated blocks)
    std::vector<TimedRun> runs;
};

class BlockScanner {
public:
    BlockScanner(const PieceTree& text, const SeriesLineTest& series, std::optional<Levels> levels,
                 const CancelFlag& cancel)
        : text_(text), series_(series), cancel_(cancel) {
        // The quick test reads bytes as ASCII: not for UTF-16; and it serves a matcher only.
        if (levels && series.matcher && !series.fields && !text.encoding().utf16()) words_.emplace(*levels);
    }

    std::optional<WalkFailure> scan(std::uint64_t start, std::uint64_t stop, TimelineBlock& out) const {
        if (auto failure = scan_as(start, stop, false, out)) return failure;
        if (!out.runs_kept) return std::nullopt;
        return scan_runs(start, stop, out);
    }

    // The block's runs, whatever its times.
    std::optional<WalkFailure> scan_runs(std::uint64_t start, std::uint64_t stop, TimelineBlock& out) const {
        out = TimelineBlock{};
        return scan_as(start, stop, true, out);
    }

private:
    // Without `keep_runs` the scan stops at the first time without a date and sets `runs_kept`,
    // so that the caller scans the block again with it.
    std::optional<WalkFailure> scan_as(std::uint64_t start, std::uint64_t stop, bool keep_runs,
                                       TimelineBlock& out) const {
        const Encoding& encoding = text_.encoding();
        out.start = start;
        out.stop = stop;
        HistogramWriter writer(out.histogram);
        std::optional<WalkFailure> failure;
        bool timed = false;
        std::int64_t last = 0;
        std::uint64_t last_offset = 0;
        std::uint64_t pending_lines = 0;  // counted lines of the last timed run not yet in the histogram
        std::uint64_t pending_lit = 0;
        if (keep_runs) out.runs_kept = true;
        // Read as one view, the block's bytes go through the word test once, line by line as
        // they are asked; a block read in pieces asks the test of each line.
        std::optional<LevelWordLines> block_words;
        const auto may_match = [&](std::uint64_t offset, std::string_view bytes) {
            if (!words_) return true;
            if (!block_words) return words_->may_match(bytes);
            const std::size_t at = static_cast<std::size_t>(offset - start);
            return block_words->any_in(at, at + bytes.size());
        };
        SeriesLineCheck in_series(series_);
        const auto on_line = [&](std::uint64_t offset, std::string_view bytes) {
            out.lines += 1;
            const bool lit = !series_.empty() && may_match(offset, bytes) && in_series(bytes, offset);
            out.lit += lit ? 1 : 0;
            const auto time = timestamp_of_line_bytes(encoding, bytes);
            if (time && time->present()) {
                if (keep_runs) {
                    out.runs.push_back({offset, *time, 1, lit ? 1u : 0u});
                } else if (!time->has_date) {
                    out.runs_kept = true;
                    return false;
                } else {
                    if (timed) writer.add(last, last_offset, pending_lines, pending_lit);
                    timed = true;
                    last = time->ms;
                    last_offset = offset;
                    pending_lines = 1;
                    pending_lit = lit ? 1 : 0;
                }
            } else if (keep_runs ? !out.runs.empty() : timed) {
                if (keep_runs) {
                    out.runs.back().lines += 1;
                    out.runs.back().lit += lit ? 1 : 0;
                } else {
                    pending_lines += 1;
                    pending_lit += lit ? 1 : 0;
                }
            } else {
                out.lead_lines += 1;
                out.lead_lit += lit ? 1 : 0;
            }
            if (out.lines % kWalkCheckLines == 0 && cancel_.is_set()) {
                failure = WalkFailure::cancelled();
                return false;
            }
            return true;
        };
        const bool read = visit_lines_between(text_, start, stop, on_line, [&](std::string_view block) {
            if (words_) block_words.emplace(*words_, block);
        });
        if (!read) return WalkFailure::unreadable();
        if (failure || out.runs_kept) return failure;
        if (timed) {
            writer.add(last, last_offset, pending_lines, pending_lit);
            out.last_time = last;
        }
        return std::nullopt;
    }

    const PieceTree& text_;
    const SeriesLineTest& series_;
    const CancelFlag& cancel_;
    std::optional<LevelWordTest> words_;
};

// The running count over the blocks in document order.
class TimelineCount {
public:
    TimelineResult& result() { return result_; }
    TimelineResult copy() const {
        TimelineResult c = result_;
        c.dated = dated_mode_.value_or(true);
        return c;
    }
    TimelineResult take() {
        result_.dated = dated_mode_.value_or(true);
        return std::move(result_);
    }

    // Whether `block` was counted as a dated block but the log's first time had no date: its
    // dates then play no part, its times of day must be placed in order from its runs.
    bool needs_runs(const TimelineBlock& block) const {
        return !block.runs_kept && block.last_time && dated_mode_ == false;
    }

    void add(const TimelineBlock& block) {
        result_.lines += block.lines;
        result_.highlighted += block.lit;
        add_untimed(block.lead_lines, block.lead_lit);
        if (!block.runs_kept) {
            if (block.last_time) {
                // The times are dated: the first of the log decides the mode.
                if (!dated_mode_) dated_mode_ = true;
                histogram_merge(result_.histogram, block.histogram);
                previous_ = *block.last_time;
                day_ = floor_div(*block.last_time, kDayMs);
            }
            return;
        }
        for (const TimedRun& run : block.runs) {
            const Timestamp& time = run.time;
            if (!dated_mode_) dated_mode_ = time.has_date;
            std::int64_t used = 0;
            if (*dated_mode_ && time.has_date) {
                used = time.ms;
                day_ = floor_div(time.ms, kDayMs);
            } else {
                const std::int64_t tod = time.time_of_day();
                if (previous_) {
                    const std::int64_t previous_tod = *previous_ - floor_div(*previous_, kDayMs) * kDayMs;
                    if (tod + kHalfDayMs < previous_tod) day_ += 1;
                }
                used = day_ * kDayMs + tod;
            }
            histogram_add_lines(result_.histogram, used, run.offset, run.lines, run.lit);
            previous_ = used;
        }
    }

private:
    // Lines without a time count at the last time met, or apart before the first one. The
    // bucket of that time already holds an earlier line, so their offsets play no part.
    void add_untimed(std::uint64_t lines, std::uint64_t lit) {
        if (lines == 0) return;
        if (previous_) {
            histogram_add_lines(result_.histogram, *previous_, UINT64_MAX, lines, lit);
        } else {
            result_.untimed += lines;
        }
    }

    TimelineResult result_;
    std::optional<bool> dated_mode_;
    std::optional<std::int64_t> previous_;  // the time used for the last line that had one
    std::int64_t day_ = 0;
};

}  // namespace

void timeline_job(const PieceTree& text, const SeriesLineTest& series, const JobSlot<TimelineState>& state,
                  const CancelFlag& cancel, const ProgressPair& progress, const RepaintNotifier& repaint,
                  std::chrono::milliseconds publish_every, const LineTimesOptions& blocks,
                  std::optional<Levels> matcher_levels) {
    progress.total.store(text.len());
    TimelineCount count;
    PublishClock clock(publish_every);
    const BlockScanner scanner(text, series, matcher_levels, cancel);
    auto walked = visit_line_blocks<TimelineBlock>(
        text, blocks, cancel,
        [&](std::uint64_t start, std::uint64_t stop, TimelineBlock& out) { return scanner.scan(start, stop, out); },
        [&](TimelineBlock& block, std::uint64_t end) -> std::optional<WalkFailure> {
            if (count.needs_runs(block)) {
                const std::uint64_t start = block.start, stop = block.stop;
                if (auto failure = scanner.scan_runs(start, stop, block)) return failure;
            }
            count.add(block);
            progress.done.store(end);
            // After the last block the whole result follows at once.
            if (end < text.len() && clock.due()) {
                state.update([&](TimelineState& s) { s.result = count.copy(); });
                notify(repaint);
            }
            return std::nullopt;
        });
    state.update([&](TimelineState& s) {
        if (!walked) {
            if (walked.error().kind == WalkFailureKind::Cancelled) s.cancelled = true;
            else s.error = walked.error().error.message;
        } else {
            s.result = count.take();
        }
        s.done = true;
    });
    notify(repaint);
}

}  // namespace quorvel
