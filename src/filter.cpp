/*
 * Picks the lines of a text that a matcher and a list of conditions select, and hands each to a
 * sink as a start, an end and a context flag. The map, range-list and counting entry points wrap
 * filter_lines in a sink of their own, except that a plain literal count bypasses it. filter_lines
 * builds one FilterRun, which searches the range and maps matches to lines or, with a column set,
 * walks table records. Kept lines go straight to the sink or through ContextFilter, which holds
 * back the lines after a match until the next kept line or the end of the run. A step can only
 * answer go on or stop, so it leaves the reason in a flag that is turned into the final status
 * after the walk. The line cache, the inverted gaps and the context all rely on matches arriving
 * in ascending order.
 */
#include "filter.h"

#include <algorithm>

#include "lines.h"
#include "table/matching.h"

namespace quorvel {
namespace {

// Whether the matcher finds anything in `bytes` (document bytes from absolute offset `base`).
// A pattern error is passed out instead of being taken for no match.
bool finds_match(const Matcher& matcher, std::string_view bytes, std::uint64_t base, std::optional<std::string>& error) {
    bool found = false;
    LastMatch last;
    // One match settles the question, so the callback answers false at the first one.
    matcher.for_each_match(bytes, base, 0, bytes.size() + 1, bytes.size(), last, [&](std::uint64_t, std::uint64_t) {
        found = true;
        return false;
    });
    if (last.error) error = std::move(last.error);
    return found;
}

void put_error(const FilterTools& tools, const std::string& text) {
    if (tools.error) *tools.error = text;
}

// One run of a filter over its sink: the conditions, the context stage and the flags its steps
// set. Both paths (search driven and table walk) keep lines through `keep_line`.
class FilterRun {
public:
    FilterRun(const PieceTree& text, const Matcher& primary, const FilterSpec& requested,
              const std::vector<LineCondition>& conditions, const CancelFlag& cancel, const ProgressPair* progress,
              const KeptLineSink& sink, const FilterTools& tools)
        : text_(text),
          primary_(primary),
          spec_(probe_spec(text, requested, tools.has_timestamp)),
          conditions_(conditions),
          cancel_(cancel),
          progress_(progress),
          sink_(sink),
          tools_(tools) {
        const std::uint64_t len = text.len();
        // The end is clamped first and the start to that end, so a_ <= b_ <= len holds for
        // whatever range is asked. A reversed range of 50 to 20 in a 100-byte text becomes the
        // empty range 20 to 20.
        b_ = spec_.range ? std::min(spec_.range->end, len) : len;
        a_ = spec_.range ? std::min(spec_.range->start, b_) : 0;
        content_start_ = std::min(text.encoding().content_start, len);
        // Has to follow the clamping above, because the context stage takes a_ and b_ as its
        // bounds.
        if (filter_uses_context(spec_)) context_.emplace(spec_, text, a_, b_, tools.has_timestamp);
    }

    SearchStatus run() {
        SearchStatus status = spec_.column ? run_columns() : run_search();
        if (status != SearchStatus::Done) return status;
        // The lines after the last kept line are still pending here, since no later match came to
        // flush them. This happens outside finish(), so a refusal has to be split into read
        // failure and sink stop on the spot.
        if (context_ && !context_->flush_after_context(text_.len(), sink_)) {
            return context_->read_failed ? SearchStatus::ReadFailed : SearchStatus::Stopped;
        }
        return SearchStatus::Done;
    }

private:
    bool keep_line(std::uint64_t s, std::uint64_t e) {
        return context_ ? context_->emit_match(s, e, sink_) : sink_(s, e, false);
    }

    // The condition test of a line; false only when the walk must stop (a pattern error).
    // `passes` tells whether the line is to be kept.
    bool test_line(std::uint64_t s, std::uint64_t e, bool& passes) {
        std::string error;
        const LineTestResult r = line_passes_conditions(text_, conditions_, s, e, &error);
        passes = r == LineTestResult::Passes;
        // A failed read drops this line but lets the walk go on; finish() reports it at the end. A
        // pattern error stops at once, as it would come back on the following lines.
        if (r == LineTestResult::ReadFailed) condition_read_failed_ = true;
        if (r == LineTestResult::PatternFailed) {
            pattern_error_ = std::move(error);
            return false;
        }
        return true;
    }

    // False covers both a pattern error and a sink that wants no more. Callers may set stop_ for
    // either, because finish() looks at pattern_error_ first.
    bool line_step(std::uint64_t s, std::uint64_t e) {
        bool passes = false;
        if (!test_line(s, e, passes)) return false;
        return !passes || keep_line(s, e);
    }

    // The outcome after a walk: what its steps flagged wins over the walk's own status.
    SearchStatus finish(SearchStatus status) {
        if (pattern_error_) {
            put_error(tools_, *pattern_error_);
            return SearchStatus::PatternFailed;
        }
        if (read_failed_ || condition_read_failed_) return SearchStatus::ReadFailed;
        if (context_ && context_->read_failed) return SearchStatus::ReadFailed;
        if (cancelled_) return SearchStatus::Cancelled;
        if (stop_) return SearchStatus::Stopped;
        return status;
    }

    SearchStatus run_columns() {
        const SearchStatus status =
            walk_matching_lines(text_, *spec_.column, a_, b_, cancel_, progress_, primary_, spec_.invert,
                                [this](std::uint64_t s, std::uint64_t e) {
                                    if (line_step(s, e)) return true;
                                    stop_ = true;
                                    return false;
                                },
                                tools_);
        // The walk has already stored the text of a primary pattern error. A condition's pattern
        // error arrives as a plain stop instead, and finish() turns it into PatternFailed.
        if (status == SearchStatus::PatternFailed) return status;
        return finish(status);
    }

    // Finds the line of the match at s, from the window when it holds the boundaries.
    bool locate_line(std::uint64_t s, std::string_view window, std::uint64_t base) {
        const Encoding& enc = text_.encoding();
        // A match exactly at the window's end still counts as inside: the bytes before it can show
        // where its line starts.
        const bool in_window = !window.empty() && s >= base && s - base <= window.size();
        std::optional<std::uint64_t> start;
        std::optional<std::uint64_t> end;
        if (in_window) {
            const auto rel = static_cast<std::size_t>(s - base);
            // The break's offset is relative to the window, and the line starts one unit after it.
            // With base 1000, a break at 40 and a unit of 1, the line starts at 1041. Finding no
            // break proves a line start only when the window begins at 0; otherwise the text
            // itself has to be scanned.
            if (const auto br = enc.rfind_line_break(window.substr(0, rel), base)) {
                start = base + *br + enc.unit();
            } else if (base == 0) {
                start = 0;
            }
            end = enc.find_line_break(window, base, s);
        }
        if (!start) start = scan_line_start_of(text_, s);
        if (start && !end) end = scan_next_line_start(text_, s);
        if (!start || !end) {
            read_failed_ = true;
            return false;
        }
        // The place after the last line break (or a text with nothing after its byte-order
        // mark) starts no line: an empty match there has no line to keep.
        if (std::max(*start, content_start_) >= b_) {
            // Clearing the flag makes match_step skip this match and look up the line afresh for
            // the next one.
            has_line_ = false;
            return true;
        }
        // An empty match at the end of a last line without a break lies on the line already
        // handled, not on a line of its own.
        if (has_line_ && *start == line_start_) return true;
        has_line_ = true;
        line_start_ = *start;
        line_end_ = *end;
        handled_ = false;
        return true;
    }

    bool match_step(std::uint64_t s, std::string_view window, std::uint64_t base) {
        // Further matches on the cached line need no lookup. This holds because s does not go
        // backwards, so s < line_end_ is enough to place it on that line.
        if (!has_line_ || s >= line_end_) {
            if (!locate_line(s, window, base)) return false;
            if (!has_line_) return true;
        }
        if (handled_) return true;
        // Set before the conditions run, so a line with five matches is tested and kept at most
        // once, even when the test drops it.
        handled_ = true;
        if (spec_.invert) {
            // A line with a match is what an inverted run leaves out; the lines between the
            // previous such line and this one had no match and are passed on now. With 10-byte
            // lines and a first match at 23, the gap 0 to 20 yields two lines and gap_start_ moves
            // to 30.
            if (gap_start_ < line_start_) {
                const int r = walk_gap(gap_start_, line_start_);
                if (r != 1) return false;
            }
            gap_start_ = line_end_;
            return true;
        }
        bool passes = false;
        if (!test_line(line_start_, line_end_, passes)) return false;
        if (!passes) return true;
        if (!keep_line(line_start_, line_end_)) {
            stop_ = true;
            return false;
        }
        return true;
    }

    // The lines of an inverted run's gap; 1 done, else the flags say why it stopped.
    int walk_gap(std::uint64_t from, std::uint64_t to) {
        const int r = for_each_line_in_range(
            text_, from, to, cancel_, [this](std::uint64_t s, std::uint64_t e) { return line_step(s, e); },
            tools_.line_window);
        // The walk answers 0 both for a cancel and for a refusing visitor, so the cancel flag
        // decides which one is recorded.
        if (r == 0) (cancel_.is_set() ? cancelled_ : stop_) = true;
        if (r == 2) read_failed_ = true;
        return r;
    }

    // Where the first piece ends: just after the first line break past `first_piece` bytes, when
    // a literal without a line break cannot match across it (a match ends before the break, and
    // the next starts after it, in one search as in two).
    std::optional<std::uint64_t> first_piece_end() const {
        // UTF-16 is ruled out because the break is checked as a single byte below.
        if (tools_.first_piece == 0 || !primary_.is_literal() || text_.encoding().utf16()) return std::nullopt;
        if (primary_.needle().find('\n') != std::string::npos) return std::nullopt;
        // A range of up to twice the piece is not worth splitting: with a piece of 1000, 2000
        // bytes are searched in one go and 2001 may be cut.
        if (b_ - a_ <= 2 * tools_.first_piece) return std::nullopt;
        const auto cut = next_line_start(text_, a_ + tools_.first_piece);
        // A very long line could push the cut far out and make the first piece large. With a piece
        // of 1000 and a_ at 0, a next line start at 4500 gives up the split.
        if (!cut || *cut >= b_ || *cut - a_ > 4 * tools_.first_piece) return std::nullopt;
        // The needle was only checked for '\n', so the byte before the cut has to be that very
        // character; another kind of break would not prove that no match spans the cut.
        const MaybeView before = text_.read_range(*cut - 1, *cut);
        if (!before || before->as_chars() != "\n") return std::nullopt;
        return cut;
    }

    SearchStatus run_search() {
        // The first gap of an inverted run begins at the range start, so lines before the first
        // match are not lost.
        gap_start_ = a_;
        // Both searches share this sink, so the line cache and the gap carry over the cut between
        // them.
        const WindowSink sink = [this](std::uint64_t s, std::uint64_t, std::string_view window, std::uint64_t base) {
            return match_step(s, window, base);
        };
        std::uint64_t from = a_;
        if (const auto cut = first_piece_end()) {
            const SearchStatus first =
                search_range(text_, primary_, a_, *cut, cancel_, progress_, sink, tools_.search, tools_.error);
            // These two failures come from the search itself, which was given tools.error for
            // their text, so they skip finish().
            if (first == SearchStatus::PatternFailed || first == SearchStatus::WorkerFailed) return first;
            if (first != SearchStatus::Done) return finish(first);
            from = *cut;
        }
        const SearchStatus status =
            search_range(text_, primary_, from, b_, cancel_, progress_, sink, tools_.search, tools_.error);
        if (status == SearchStatus::PatternFailed || status == SearchStatus::WorkerFailed) return status;
        // Passes on the lines after the last matching line; with no match at all that is the whole
        // range. The result can be ignored, as walk_gap leaves its reason in the flags finish()
        // reads.
        if (status == SearchStatus::Done && spec_.invert && gap_start_ < b_ && !stop_) walk_gap(gap_start_, b_);
        return finish(status);
    }

    const PieceTree& text_;
    const Matcher& primary_;
    // The requested options with whole_entries as the probe settled it, so they can differ from
    // what the caller passed.
    FilterSpec spec_;
    const std::vector<LineCondition>& conditions_;
    const CancelFlag& cancel_;
    const ProgressPair* progress_;
    const KeptLineSink& sink_;
    const FilterTools& tools_;
    std::uint64_t a_ = 0;
    std::uint64_t b_ = 0;
    std::uint64_t content_start_ = 0;
    // Empty when the options ask for no context; keep_line then calls the sink directly.
    std::optional<ContextFilter> context_;
    // The line of the last match (the line cache of the match step).
    bool has_line_ = false;
    // Whether the cached line has already been decided, whatever the decision was.
    bool handled_ = false;
    std::uint64_t line_start_ = 0;
    std::uint64_t line_end_ = 0;
    // End of the last line with a match: where the lines an inverted run has yet to pass on begin.
    std::uint64_t gap_start_ = 0;
    bool stop_ = false;
    bool cancelled_ = false;
    bool read_failed_ = false;
    bool condition_read_failed_ = false;
    std::optional<std::string> pattern_error_;
};

}  // namespace

int for_each_line_in_range(const PieceTree& text, std::uint64_t start, std::uint64_t end, const CancelFlag& cancel,
                           const LineVisitor& visit, std::uint64_t window) {
    const Encoding& enc = text.encoding();
    end = std::min(end, text.len());
    // Rounds down to whole two-byte units, at least one, so a window does not split a unit when
    // the start lies on a unit boundary: 7 becomes 6 and 1 becomes 2.
    if (enc.utf16()) window = std::max<std::uint64_t>(2, window & ~std::uint64_t{1});
    // A window of 0 would leave pos in place and loop forever.
    window = std::max<std::uint64_t>(window, 1);
    std::uint64_t pos = start;
    // Start of the line being collected; it stays behind pos while a line spans windows. With a
    // window of 4 and the text "abcdef\ng", the first window finds no break, the second finds one
    // ending at 7 and visits 0 to 7, and the rest, 7 to 8, is visited after the loop.
    std::uint64_t line = start;
    while (pos < end) {
        if (cancel.is_set()) return 0;
        const std::uint64_t window_end = std::min(pos + window, end);
        const MaybeView view = text.read_range(pos, window_end);
        if (!view) return 2;
        const std::string_view bytes = view->as_chars();
        std::uint64_t from = std::max(pos, line);
        while (const auto after = enc.find_line_break(bytes, pos, from)) {
            if (!visit(line, *after)) return 0;
            line = *after;
            from = *after;
            if (from >= window_end) break;
        }
        pos = window_end;
    }
    // A last piece holding nothing but the byte-order mark is no line.
    if (std::max(line, enc.content_start) < end) return visit(line, end) ? 1 : 0;
    return 1;
}

// peek_ points at this object's own text member, which is why the type cannot be copied. text has
// to stay declared before peek_.
ContextFilter::ContextFilter(FilterSpec spec_in, PieceTree text_in, std::uint64_t range_start, std::uint64_t range_end,
                             LineTimestampTest test)
    : spec(std::move(spec_in)),
      text(std::move(text_in)),
      lower(range_start),
      end(range_end),
      has_timestamp(std::move(test)) {}

bool ContextFilter::line_has_timestamp(std::uint64_t line_start) const {
    // Calling an empty std::function throws, so it is tested first.
    return has_timestamp && has_timestamp(text, line_start);
}

bool ContextFilter::emit_match(std::uint64_t m, std::uint64_t me, const KeptLineSink& sink) {
    // Comes first because it emits the lines owed to the previous match and raises lower past
    // them; the steps back below stop at lower and so repeat none. With 10-byte lines, one line
    // after and two before, a match at 20 and then one at 50: the flush emits 30 to 40, and only
    // 40 to 50 remains as context before.
    if (!flush_after_context(m, sink)) return false;
    std::uint64_t d = m;
    for (std::uint32_t i = 0; i < spec.before && d > lower; ++i) {
        const auto prev = peek_.line_start_before(d);
        if (!prev) {
            read_failed = true;
            return false;
        }
        // A line start below lower is cut to it, for instance when the range begins in the middle
        // of a line.
        d = std::max(*prev, lower);
    }
    if (spec.whole_entries) {
        if (line_has_timestamp(m)) {
            in_entry = true;
        } else {
            // Walks back from a line without a timestamp to the head of its entry. Running into
            // lower first leaves in_entry as the previous match set it, since no head was found in
            // between.
            std::uint64_t f = m;
            std::uint32_t steps = 0;
            bool decided = false;
            while (steps < kEntryLineLimit && f > lower) {
                // The distance is checked before stepping back, so a head a little farther off is
                // still found if the line after it starts within reach.
                if (m - f > kEntryHeadReach) {
                    in_entry = false;
                    decided = true;
                    break;
                }
                const auto prev = peek_.line_start_before(f);
                if (!prev) {
                    read_failed = true;
                    return false;
                }
                f = *prev;
                if (f < lower) {
                    decided = true;
                    break;
                }
                ++steps;
                if (line_has_timestamp(f)) {
                    in_entry = true;
                    // The requested context may already reach farther back than the head, so the
                    // earlier of the two starts wins.
                    d = std::min(d, f);
                    decided = true;
                    break;
                }
            }
            // Too many lines without a head: the match is treated as outside an entry, and d keeps
            // just the requested context.
            if (!decided && steps >= kEntryLineLimit) in_entry = false;
        }
    }
    std::uint64_t line = d;
    while (line < m) {
        const auto next = peek_.next_line_start(line);
        if (!next) {
            read_failed = true;
            return false;
        }
        // Keeps the last context line from running into the match, which is emitted separately.
        const std::uint64_t e = std::min(*next, m);
        if (!sink(line, e, true)) return false;
        if (e <= line) break;
        line = e;
    }
    if (!sink(m, me, false)) return false;
    lower = me;
    // The following lines are not emitted yet, because the next match may be among them and must
    // go out as a match, not as context.
    pending = me;
    return true;
}

bool ContextFilter::flush_after_context(std::uint64_t limit, const KeptLineSink& sink) {
    if (!pending) return true;
    std::uint64_t p = *pending;
    // Cleared before anything is emitted, so the same lines are not flushed a second time.
    pending.reset();
    limit = std::min(limit, end);
    // Emits the line at p and moves on. False with ok still true means there is no further line;
    // false with ok cleared means a failed read or a refusing sink. Limits are tested on a line's
    // start, so a line beginning below the limit is emitted whole.
    const auto emit_next = [&](bool& ok) {
        const auto next = peek_.next_line_start(p);
        if (!next) {
            read_failed = true;
            ok = false;
            return false;
        }
        if (!sink(p, *next, true)) {
            ok = false;
            return false;
        }
        // Raising lower keeps the next match from emitting this line again as context before it.
        lower = *next;
        if (*next <= p) return false;
        p = *next;
        return true;
    };
    bool ok = true;
    if (spec.whole_entries && in_entry) {
        // The rest of the entry runs up to the next timestamped line or the line limit.
        for (std::uint32_t i = 0; i < kEntryLineLimit && p < limit; ++i) {
            if (line_has_timestamp(p)) break;
            if (!emit_next(ok)) break;
        }
        if (!ok) return false;
    }
    // Counted from where the entry ended, not from the match: three continuation lines and an
    // after of 2 give five lines.
    for (std::uint32_t i = 0; i < spec.after && p < limit; ++i) {
        if (!emit_next(ok)) break;
    }
    return ok;
}

bool probe_entries(const PieceTree& text, const LineTimestampTest& has_timestamp) {
    if (!has_timestamp) return false;
    const std::uint64_t len = text.len();
    std::uint64_t p = 0;
    // Probes from the start of the text, whatever range the run covers. A failed read ends the
    // probe as if no timestamp had been found.
    for (std::uint32_t i = 0; i < kEntryProbeLines; ++i) {
        if (has_timestamp(text, p)) return true;
        const auto next = next_line_start(text, p);
        if (!next || *next <= p || *next >= len) break;
        p = *next;
    }
    return false;
}

bool filter_uses_context(const FilterSpec& probed) {
    // Inversion overrides context: an inverted run with a before of 3 emits just the lines
    // themselves.
    return !probed.invert && (probed.before > 0 || probed.after > 0 || probed.whole_entries);
}

FilterSpec probe_spec(const PieceTree& text, FilterSpec spec, const LineTimestampTest& has_timestamp) {
    // An inverted run skips the probe, since it ignores whole_entries anyway.
    if (spec.whole_entries && !spec.invert && !probe_entries(text, has_timestamp)) spec.whole_entries = false;
    return spec;
}

SearchStatus walk_matching_lines(const PieceTree& text, const FilterColumn& column, std::uint64_t start,
                                 std::uint64_t end, const CancelFlag& cancel, const ProgressPair* progress,
                                 const Matcher& primary, bool invert, const LineStep& step, const FilterTools& tools) {
    const std::uint64_t to = std::min(end, text.len());
    // The latest of the three starts counts, but not past the end: with starts 0, 3 and 120 and an
    // end of 100, the walk covers the empty range at 100.
    const std::uint64_t from =
        std::min(std::max({start, text.encoding().content_start, column.dialect.start}), to);
    if (progress) progress->total.store(to);
    bool stopped = false;
    bool read_failed = false;
    bool cancelled = false;
    std::optional<std::string> pattern_error;
    const auto visit = [&](const WalkRecord& record) {
        const RecordTest test = test_record(text, record, column.index, invert,
                                            [&](std::string_view bytes, std::uint64_t base) -> std::optional<bool> {
                                                const bool found = finds_match(primary, bytes, base, pattern_error);
                                                // No answer rather than false: with inversion, a
                                                // false would select the record because of a broken
                                                // pattern.
                                                if (pattern_error) return std::nullopt;
                                                return found;
                                            });
        if (test == RecordTest::ReadFailed) read_failed = true;
        // A dropped record lets the walk go on; any other result but Selected ends it.
        if (test != RecordTest::Selected) return test == RecordTest::Dropped;
        // A record can span several lines, and each is handed to the step separately.
        const int r = for_each_line_in_range(text, record.start, record.next, cancel, step, tools.line_window);
        if (r == 2) read_failed = true;
        if (r == 0) (cancel.is_set() ? cancelled : stopped) = true;
        return r == 1;
    };
    const WalkOutcome walked = for_each_record(text, column.dialect, from, to, cancel, progress, visit, tools.record_block);
    // The flags are read before the walk's own outcome, which cannot tell why the visitor stopped
    // it.
    if (pattern_error) {
        put_error(tools, *pattern_error);
        return SearchStatus::PatternFailed;
    }
    if (read_failed || walked == WalkOutcome::ReadFailed) return SearchStatus::ReadFailed;
    if (stopped) return SearchStatus::Stopped;
    if (cancelled || walked == WalkOutcome::Cancelled) return SearchStatus::Cancelled;
    return walked == WalkOutcome::Stopped ? SearchStatus::Stopped : SearchStatus::Done;
}

SearchStatus filter_lines(const PieceTree& text, const Matcher& primary, const FilterSpec& spec,
                          const std::vector<LineCondition>& conditions, const CancelFlag& cancel,
                          const ProgressPair* progress, const KeptLineSink& sink, const FilterTools& tools) {
    FilterRun run(text, primary, spec, conditions, cancel, progress, sink, tools);
    return run.run();
}

SearchStatus filter_lines_into_map(const PieceTree& text, const Matcher& primary, const FilterSpec& spec,
                                   const std::vector<LineCondition>& conditions, const CancelFlag& cancel,
                                   const ProgressPair* progress, KeptRangeMap& map, std::uint64_t value,
                                   const FilterTools& tools) {
    const KeptLineSink sink = [&map, value](std::uint64_t s, std::uint64_t e, bool) {
        // The map is not cleared, so several runs can fill it: a line kept by a run with value 1
        // keeps that value when a later run with value 2 also finds it.
        map.try_emplace(s, KeptRange{e, value});
        return true;
    };
    return filter_lines(text, primary, spec, conditions, cancel, progress, sink, tools);
}

SearchStatus collect_kept_ranges(const PieceTree& text, const Matcher& primary, const FilterSpec& spec,
                                 const std::vector<LineCondition>& conditions, const CancelFlag& cancel,
                                 const ProgressPair* progress, KeptRanges& out, const FilterTools& tools) {
    out.ranges.clear();
    out.too_many = false;
    const KeptLineSink sink = [&out](std::uint64_t s, std::uint64_t e, bool) {
        if (!out.ranges.empty() && out.ranges.back().end == s) {
            out.ranges.back().end = e;
            return true;
        }
        if (out.ranges.size() >= kMaxKeptRanges) {
            out.too_many = true;
            return false;
        }
        out.ranges.push_back({s, e});
        return true;
    };
    return filter_lines(text, primary, spec, conditions, cancel, progress, sink, tools);
}

SearchStatus filter_lines_count(const PieceTree& text, const Matcher& primary, const FilterSpec& spec,
                                const std::vector<LineCondition>& conditions, const CancelFlag& cancel,
                                const ProgressPair* progress, std::uint64_t& count, const FilterTools& tools) {
    // Each of these options would change which lines count or add lines, so the direct count needs
    // all of them unset.
    const bool lines_only = !spec.column && !spec.range && spec.before == 0 && spec.after == 0 && !spec.invert &&
                            !spec.whole_entries && conditions.empty();
    if (lines_only && literal_line_count_applies(text, primary)) {
        std::uint64_t lines = 0;
        const SearchStatus status = count_literal_lines(text, primary, cancel, progress, lines, tools.line_count);
        if (status == SearchStatus::Done) count += lines;
        // count_literal_lines is not given the error string, so the text is stored here.
        if (status == SearchStatus::WorkerFailed) put_error(tools, std::string(kScopedThreadPanicked));
        return status;
    }
    const KeptLineSink sink = [&count](std::uint64_t, std::uint64_t, bool) {
        // Here the count grows as lines arrive, so a run that fails or is cancelled leaves the
        // lines seen so far in it.
        ++count;
        return true;
    };
    return filter_lines(text, primary, spec, conditions, cancel, progress, sink, tools);
}

}  // namespace quorvel
