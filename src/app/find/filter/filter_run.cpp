/*
 * Scans a text snapshot for the lines a filter keeps and hands them, in batches, to whoever reads
 * the job. run_filter_scan picks one of three walks (earlier match lines, a field query, or a
 * matcher), and each walk pushes its kept lines through the same FilterJobSink. The sink gathers
 * lines in its own buffers and takes the job's mutex only to append them to the shared state.
 * finish comes last, because it marks the job done. A job that completed can then supply, through
 * narrowing_candidates, the lines that a narrower run starts from.
 */
#include "app/find/filter/filter_run.h"

#include <fmt/format.h>

#include "app/find/filter/line_test.h"
#include "i18n.h"
#include "lines.h"
#include "log/levels.h"
#include "log/times.h"

namespace quorvel {

// How much of a kept line the id trace searches for the error level.
constexpr std::uint64_t kSummaryReach = 65'536;

std::vector<LineCondition> term_conditions(const std::vector<NarrowTerm>& terms) {
    std::vector<LineCondition> out;
    out.reserve(terms.size());
    for (const NarrowTerm& t : terms) out.push_back(LineCondition{t.matcher, t.without});
    return out;
}

LineTest request_line_test(const FilterRequest& request) {
    return LineTest{request.matcher, request.field_query, request.options.invert, term_conditions(request.terms)};
}

FilterJobSink::FilterJobSink(std::shared_ptr<FilterJob> job, bool record_flags, RepaintNotifier repaint, std::uint64_t cap)
    : job_(std::move(job)), record_flags_(record_flags), repaint_(std::move(repaint)), cap_(cap) {
    batch_.reserve(kFilterBatch);
}

// The cap is tested before the line is recorded, so a list that ends exactly at the cap is not
// capped; only one more kept line makes it so. Context lines count towards the cap as matches do,
// but not towards matches_.
bool FilterJobSink::push_line(std::uint64_t start, std::uint64_t end, bool context) {
    if (count_ >= cap_) {
        capped_ = true;
        return false;
    }
    batch_.push_back(start);
    if (record_flags_) {
        std::uint8_t flags = context ? kContextLineFlag : 0;
        // After a kept line [10, 25), a line starting at 25 follows directly and gets no gap bit,
        // while one starting at 40 does. The first kept line has no previous end and so never gets
        // it.
        if (previous_end_ && *previous_end_ < start) flags |= kGapBeforeFlag;
        flags_.push_back(flags);
        previous_end_ = end;
    }
    if (summary_) note_summary(start, end);
    ++count_;
    if (!context) ++matches_;
    const auto now = Clock::now();
    // The interval is looked at only when a line is kept, so a part-filled batch waits for the
    // next kept line or for finish.
    if (batch_.size() >= kFilterBatch || now - last_publish_ >= kFilterFlushInterval) {
        last_publish_ = now;
        publish();
    }
    return true;
}

// Starts and their flags are appended under one lock, so a reader never sees starts of a flagged
// run without their flags. The notification goes out after the lock is released.
void FilterJobSink::publish() {
    {
        std::lock_guard lock(job_->mutex);
        FilterJobState& s = job_->state;
        s.line_starts.insert(s.line_starts.end(), batch_.begin(), batch_.end());
        s.line_flags.insert(s.line_flags.end(), flags_.begin(), flags_.end());
        s.matches = matches_;
        s.id_trace = summary_;
    }
    batch_.clear();
    flags_.clear();
    notify(repaint_);
}

// Call it before the first push_line, or the lines already pushed are missing from the figures.
// Only a pointer to the text is kept, so the text must outlive the pushes.
void FilterJobSink::summarise(const PieceTree& text, std::shared_ptr<const Matcher> errors) {
    summary_text_ = &text;
    error_matcher_ = std::move(errors);
    summary_ = IdTraceStats{};
}

void FilterJobSink::note_summary(std::uint64_t start, std::uint64_t end) {
    IdTraceStats& s = *summary_;
    // First and last go by the order in which lines are kept, not by comparing times. A line
    // without a timestamp changes neither.
    if (const std::optional<Timestamp> time = line_timestamp(*summary_text_, start)) {
        s.last = *time;
        if (!s.first.present()) s.first = *time;
    }
    const auto bytes = summary_text_->read_vec(start, std::min(end, start + kSummaryReach));
    if (!bytes) return;
    LastMatch last;
    bool error = false;
    error_matcher_->for_each_match(*bytes, start, 0, bytes->size(), bytes->size(), last,
                                   [&](std::uint64_t, std::uint64_t) {
                                       error = true;
                                       return false;
                                   });
    // A line counts once however many matches it holds. A line whose bytes could not be read has
    // already given its time but adds no error.
    if (error) ++s.errors;
}

// The remaining lines and done are set under the same lock, so a reader that sees done also sees
// the whole list. The capped flag reaches the job only here.
void FilterJobSink::finish(FilterOutcome outcome, std::chrono::nanoseconds elapsed) {
    {
        std::lock_guard lock(job_->mutex);
        FilterJobState& s = job_->state;
        s.line_starts.insert(s.line_starts.end(), batch_.begin(), batch_.end());
        s.line_flags.insert(s.line_flags.end(), flags_.begin(), flags_.end());
        s.matches = matches_;
        s.capped = capped_;
        s.done = true;
        s.outcome = outcome;
        s.elapsed = elapsed;
        s.id_trace = summary_;
    }
    batch_.clear();
    flags_.clear();
    notify(repaint_);
}

namespace {

// The walk of a narrowing: the previous run's match lines already satisfy the main condition,
// so only the terms are tested, and context is computed afresh around the lines that pass.
FilterOutcome candidate_walk(const PieceTree& text, const FilterRequest& request,
                             const std::vector<std::uint64_t>& candidates, FilterJobSink& sink, const CancelFlag& cancel,
                             const ProgressPair& progress, const FilterTools& tools) {
    const FilterSpec spec = probe_spec(text, request.options, tools.has_timestamp);
    const std::uint64_t len = text.len();
    // Both ends are clamped so that start <= end <= len: with a length of 1,000, a range of 1,200
    // to 1,500 becomes the empty range at 1,000. The range goes to the context stage only; the
    // candidates themselves are not tested against it.
    const std::uint64_t range_end = spec.range ? std::min(spec.range->end, len) : len;
    const std::uint64_t range_start = spec.range ? std::min(spec.range->start, range_end) : 0;
    const std::vector<LineCondition> conditions = term_conditions(request.terms);
    const KeptLineSink to_sink = [&](std::uint64_t s, std::uint64_t e, bool context) {
        return sink.push_line(s, e, context);
    };
    std::optional<ContextFilter> context;
    if (!spec.invert && filter_uses_context(spec)) context.emplace(spec, text, range_start, range_end, tools.has_timestamp);
    progress.total.store(candidates.size());
    bool read_failed = false;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // The test also holds for the first candidate, so a run cancelled before it starts keeps
        // nothing.
        if (i % kFilterBatch == 0) {
            if (cancel.is_set()) return FilterOutcome::Cancelled;
            progress.done.store(i);
        }
        const std::uint64_t start = candidates[i];
        // Candidates are in ascending order, so the first one past the end finishes the walk.
        if (start >= len) break;
        const std::optional<std::uint64_t> end = next_line_start(text, start);
        if (!end) return FilterOutcome::ReadFailed;
        const LineTestResult passes = line_passes_conditions(text, conditions, start, *end);
        // One line that cannot be tested does not end the walk: later lines are still kept, but
        // the run ends as ReadFailed, which bars its list from narrowing.
        if (passes == LineTestResult::ReadFailed || passes == LineTestResult::PatternFailed) {
            read_failed = true;
            continue;
        }
        if (passes != LineTestResult::Passes) continue;
        const bool kept = context ? context->emit_match(start, *end, to_sink) : sink.push_line(start, *end, false);
        if (!kept) {
            if (context && context->read_failed) return FilterOutcome::ReadFailed;
            return sink.capped() ? FilterOutcome::Capped : FilterOutcome::ReadFailed;
        }
    }
    progress.done.store(candidates.size());
    // Context after the last match is still pushed here, so the cap can be reached even after the
    // last candidate.
    if (context && !context->flush_after_context(len, to_sink)) {
        if (context->read_failed) return FilterOutcome::ReadFailed;
        return sink.capped() ? FilterOutcome::Capped : FilterOutcome::ReadFailed;
    }
    return read_failed ? FilterOutcome::ReadFailed : FilterOutcome::Completed;
}

FilterOutcome outcome_of(SearchStatus status, const FilterJobSink& sink) {
    switch (status) {
    case SearchStatus::Done:
        return FilterOutcome::Completed;
    case SearchStatus::Cancelled:
        return FilterOutcome::Cancelled;
    case SearchStatus::Stopped:
        // The sink refuses only when the list is full; any other stop came from a failed read
        // of the context stage.
        return sink.capped() ? FilterOutcome::Capped : FilterOutcome::ReadFailed;
    default:
        return FilterOutcome::ReadFailed;
    }
}

}  // namespace

void run_filter_scan(const PieceTree& text, const FilterRequest& request,
                     const std::optional<std::vector<std::uint64_t>>& candidates, std::shared_ptr<FilterJob> job,
                     const CancelFlag& cancel, const ProgressPair& progress, RepaintNotifier repaint,
                     const FilterTools& tools) {
    const auto started = std::chrono::steady_clock::now();
    const FilterSpec& o = request.options;
    const bool record_flags = !o.invert && (o.before > 0 || o.after > 0 || o.whole_entries);
    FilterJobSink sink(job, record_flags, std::move(repaint));
    if (request.id_label) {
        if (const std::optional<std::string> pattern = level_regex(Levels::of({Level::Error}))) {
            auto errors = Matcher::compile(SearchQuery{*pattern, true, true, false, false}, text.encoding());
            if (errors) sink.summarise(text, std::make_shared<const Matcher>(std::move(*errors)));
        }
    }
    // This value stands when the request has neither candidates, a field query nor a matcher. The
    // field query is tried before the matcher because a request may carry both, and the matcher
    // alone would then keep too many lines.
    FilterOutcome outcome = FilterOutcome::ReadFailed;
    try {
        if (candidates) {
            outcome = candidate_walk(text, request, *candidates, sink, cancel, progress, tools);
        } else if (request.field_query) {
            const KeptLineSink to_sink = [&](std::uint64_t s, std::uint64_t e, bool context) {
                return sink.push_line(s, e, context);
            };
            const SearchStatus status =
                filter_lines_by_test(text, request_line_test(request), o, cancel, &progress, to_sink, tools);
            outcome = outcome_of(status, sink);
        } else if (request.matcher) {
            const KeptLineSink to_sink = [&](std::uint64_t s, std::uint64_t e, bool context) {
                return sink.push_line(s, e, context);
            };
            const SearchStatus status = filter_lines(text, *request.matcher, o, term_conditions(request.terms),
                                                     cancel, &progress, to_sink, tools);
            outcome = outcome_of(status, sink);
        }
    } catch (...) {
        // Catching here lets finish still run; otherwise the job would never be done and
        // is_running would stay true. Lines kept before the exception remain listed.
        outcome = FilterOutcome::ReadFailed;
    }
    const auto took = std::chrono::steady_clock::now() - started;
    sink.finish(outcome, std::max(std::chrono::nanoseconds(0), std::chrono::nanoseconds(took)));
}

// Requests are not compared here. The list serves only a request with the same main condition that
// keeps every earlier term, since lines a removed term had dropped are not in it.
std::optional<std::vector<std::uint64_t>> narrowing_candidates(const FilterRun& run, std::uint64_t version) {
    if (run.version != version) return std::nullopt;
    std::lock_guard lock(run.job->mutex);
    const FilterJobState& s = run.job->state;
    if (!s.done || s.capped || s.outcome != FilterOutcome::Completed) return std::nullopt;
    std::vector<std::uint64_t> out;
    out.reserve(s.matches);
    for (std::size_t i = 0; i < s.line_starts.size(); ++i) {
        // A run without flags leaves line_flags empty, so each of its lines counts as a match.
        const bool context = i < s.line_flags.size() && (s.line_flags[i] & kContextLineFlag);
        if (!context) out.push_back(s.line_starts[i]);
    }
    return out;
}

std::string elapsed_text(std::chrono::nanoseconds elapsed, FilterOutcome outcome) {
    const double seconds = double(elapsed.count()) / 1e9;
    std::string text = fmt::format("{} {:.2f}s", translate("in"), seconds);
    if (outcome == FilterOutcome::Cancelled) text += translate(" (cancelled)");
    return text;
}

}  // namespace quorvel
