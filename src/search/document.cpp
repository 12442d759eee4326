/*
 * Walks a matcher over a byte range of a text, window by window, and passes the matches to a sink
 * in order. MatchIter holds the range, clamped once, and the rules that place a window; SearchStep
 * carries the position, the previous match and the read buffer from one step to the next.
 * search_window scans one window and hands over to search_chunk when an expression match may run
 * past what was read; whichever ran last leaves the next position in the step. search_range
 * chooses between this loop and worker threads. The backward search goes through search_local,
 * while captures_at reads a known match again by itself.
 */
#include "search/document.h"

#include <algorithm>
#include <span>

#include "search/parallel.h"

namespace quorvel {
namespace {

constexpr std::uint64_t kContext = 8;  // bytes read on each side of a window for assertions
constexpr std::uint64_t kNearMargin = 4096;
// Context of a capture run: enough for boundaries and anchors; a pattern with \K may have begun
// its match further back.
constexpr std::uint64_t kCaptureContext = 8;
constexpr std::uint64_t kResetStartContext = 4096;

// Only a pattern failure has a text here. For every other status `error` keeps what it held, so
// callers must go by the status and not by whether the string is empty.
void fill_error(std::string* error, const MatchIter& iter, SearchStatus status) {
    if (!error) return;
    if (status == SearchStatus::PatternFailed && iter.pattern_error()) *error = *iter.pattern_error();
}

}  // namespace

// Needs a <= b, as the length is an unsigned difference. `bytes` points into `view` or `buffer`,
// so it holds only until the next read; both it and the view are cleared first, so a failed read
// leaves no bytes of the window before.
bool WindowBytes::read(const PieceTree& text, std::uint64_t a, std::uint64_t b) {
    view = ByteView();
    bytes = {};
    const std::size_t n = static_cast<std::size_t>(b - a);
    const SharedSource& source = text.source();
    if (source && source->is_mapped()) {
        MaybeView v = text.read_range(a, b);
        // A shorter view counts as a failure, because scan_window works out where the read ends
        // from the number of bytes it is given.
        if (!v || v->size() != n) return false;
        view = std::move(*v);
        bytes = view.as_chars();
        return true;
    }
    // The buffer grows but never shrinks, so it may be longer than this window; `bytes` below is
    // cut to n to keep old data out of the scan.
    if (buffer.size() < n) buffer.resize(n);
    if (!text.copy_range(a, std::span<char>(buffer.data(), n))) return false;
    bytes = std::string_view(buffer.data(), n);
    return true;
}

// The order matters: align needs unit_, end_ needs floor_, and start_ needs end_. In UTF-16 with
// content from offset 2, a request for [0, 7) of a 10-byte text becomes [2, 6). A request that
// lies wholly before the content becomes an empty range at floor_.
MatchIter::MatchIter(const PieceTree& text, const Matcher& matcher, const SearchLimits& limits, std::uint64_t a,
                     std::uint64_t b, CancelFlag cancel, const ProgressPair* progress)
    : text_(&text), matcher_(&matcher), limits_(limits), cancel_(std::move(cancel)), progress_(progress) {
    text_len_ = text.len();
    unit_ = text.encoding().utf16() ? 2 : 1;
    // Grid lines must be code-unit starts, or a window could end where it began.
    limits_.window = std::max<std::uint64_t>((limits_.window + unit_ - 1) & ~(unit_ - 1), unit_);
    floor_ = std::min(text.encoding().content_start, text_len_);
    end_ = std::max(align(std::min(b, text_len_)), floor_);
    start_ = align(std::min(std::max(a, floor_), end_));
    // A literal that starts on the last byte of a window reaches needle_len - 1 bytes past it: 5
    // bytes starting at W - 1 end at W + 4. An expression has no such bound, so it gets a fixed
    // overlap and the long-match step for what exceeds it.
    overlap_ = matcher.is_literal() ? (matcher.needle_len() > 0 ? matcher.needle_len() - 1 : 0) : limits_.long_step;
    // An empty match may stand at the very end of the text, but a text with nothing after its
    // byte-order mark holds no text for it to stand in.
    reaches_text_end_ = end_ >= align(text_len_) && align(text_len_) > floor_;
}

// Rounds up, so a range of 33 MiB with 16 MiB windows has 3 chunks. An empty range has none. The
// constructor keeps the window at one code unit or more, so the division is defined.
std::uint64_t MatchIter::chunk_count() const {
    const std::uint64_t n = end_ - start_;
    return (n + limits_.window - 1) / limits_.window;
}

// Needs p >= start_. The grid is counted from start_, not from p: with start 0 and a window of
// 100, p = 100 gives a window up to 200, and p = 130, after a match that crossed the seam, also
// ends at 200. Seams therefore stay at the chunk_start offsets whatever was matched before.
WindowGeometry MatchIter::geometry(std::uint64_t p) const {
    WindowGeometry g;
    std::uint64_t w = start_ + ((p - start_) / limits_.window + 1) * limits_.window;
    w = align(std::min(w, end_));
    // Rounding down to a code unit must not put the window's end before p.
    g.window_end = std::max(w, std::min(p, end_));
    g.search_end = std::min(g.window_end + overlap_, end_);
    const std::uint64_t before = p < kContext ? 0 : align(p - kContext);
    // The context stops at the byte-order mark. Taking the smaller of floor_ and p keeps the read
    // from starting after p, which would make the offset of p in the window wrap around.
    g.read_start = std::max(before, std::min(floor_, p));
    g.read_end = std::min(g.search_end + kContext, text_len_);
    g.start_limit = g.window_end + ((g.window_end >= end_ && reaches_text_end_) ? 1 : 0);
    return g;
}

void MatchIter::set_total_progress() const {
    if (progress_) progress_->total.store(end_ - start_);
}

void MatchIter::set_done_progress(std::uint64_t reached) const {
    // A long match can end past the range, so the position is cut to end_ before the subtraction.
    if (progress_) progress_->done.store(std::min(reached, end_) - start_);
}

WindowScanEnd scan_window(const MatchIter& iter, const WindowGeometry& g, std::string_view bytes, std::uint64_t base,
                          std::uint64_t pos, LastMatch& last,
                          const std::function<bool(std::uint64_t, std::uint64_t)>& on_match) {
    WindowScanEnd result;
    const bool regex = !iter.matcher().is_literal();
    // An expression sees all the bytes read: past the range end they are context (a match must be
    // the one a search of the whole text finds), and where the text goes on past the read, a
    // match that may run past it is handed to the long-match step. A literal's matches end
    // within the overlap by its length.
    const std::uint64_t read_end = base + bytes.size();
    const std::uint64_t to = regex ? std::min(iter.end(), read_end) : g.search_end;
    const bool open_end = regex && read_end < iter.text_len();
    bool stopped = false;
    // The matcher takes its limits as offsets into `bytes`, hence the subtractions of `base`,
    // while the positions passed to on_match are document offsets.
    const bool ran = iter.matcher().for_each_match(
        bytes, base, static_cast<std::size_t>(pos - base), static_cast<std::size_t>(g.start_limit - base),
        static_cast<std::size_t>(to - base), last,
        [&](std::uint64_t s, std::uint64_t e) {
            if (!on_match(s, e)) {
                stopped = true;
                return false;
            }
            return true;
        },
        open_end);
    if (ran) return result;
    // A run that ended early has its cause looked up in this order: pattern error, open match,
    // sink. If none of them applies, the result stays Finished.
    if (last.error) {
        result.kind = WindowScanEnd::Kind::PatternError;
    } else if (last.open_start) {
        result.kind = WindowScanEnd::Kind::LongMatch;
        result.long_start = *last.open_start;
    } else if (stopped) {
        result.kind = WindowScanEnd::Kind::SinkStopped;
    }
    return result;
}

SearchStatus MatchIter::search_window(SearchStep& step, const WindowSink& sink) {
    const std::uint64_t p = step.pos;
    const WindowGeometry g = geometry(p);
    if (!step.window.read(*text_, g.read_start, g.read_end)) return SearchStatus::ReadFailed;
    const std::string_view bytes = step.window.bytes;
    std::uint64_t next = g.window_end;
    const WindowScanEnd scan = scan_window(*this, g, bytes, g.read_start, p, step.last,
                                           [&](std::uint64_t s, std::uint64_t e) {
                                               // A match may end in the overlap, and the next
                                               // window must start after it or its tail would be
                                               // searched again: with the window end at 100, a
                                               // match [97, 104) gives 104. Matches that end
                                               // earlier leave the window end in place.
                                               next = std::max(next, e);
                                               // The window lies in step.window and is replaced by
                                               // the next read, so a sink must copy whatever bytes
                                               // it wants to keep.
                                               return sink(s, e, bytes, g.read_start);
                                           });
    switch (scan.kind) {
        case WindowScanEnd::Kind::SinkStopped:
            return SearchStatus::Stopped;
        case WindowScanEnd::Kind::PatternError:
            pattern_error_ = step.last.error;
            return SearchStatus::PatternFailed;
        case WindowScanEnd::Kind::LongMatch:
            // Matches before the open one have already gone to the sink. `next` is dropped, as
            // search_chunk sets the position itself.
            return search_chunk(step, scan.long_start, sink);
        case WindowScanEnd::Kind::Finished:
            break;
    }
    // Tested after the scan, so that even an empty range is scanned once and an empty match at the
    // end of the text is found.
    if (g.window_end >= end_) {
        set_done_progress(end_);
        return SearchStatus::Done;
    }
    set_done_progress(g.window_end);
    step.pos = next;
    return SearchStatus::Continue;
}

SearchStatus MatchIter::search_chunk(SearchStep& step, std::uint64_t s, const WindowSink& sink) {
    // p: where the scan starts (the start of the match that may run past the read); h: the end
    // of the read, which grows fourfold from four long steps until the match is settled. At the
    // cap the read ends there as if the text did, so a longer match is cut at the cap.
    std::uint64_t p = s;
    std::uint64_t h = std::min(s + 4 * limits_.long_step, text_len_);
    const std::uint64_t start_limit = end_ + (reaches_text_end_ ? 1 : 0);
    for (;;) {
        if (cancel_.is_set()) return SearchStatus::Cancelled;
        // Once the read is cut to the cap, it is no longer passed as open below. The matcher must
        // then settle the match within these bytes, which ends the widening.
        const bool capped = h >= p + limits_.long_cap && h < text_len_;
        if (capped) h = p + limits_.long_cap;
        const std::uint64_t before = p < kContext ? 0 : align(p - kContext);
        const std::uint64_t read_start = std::max(before, std::min(floor_, p));
        // A failed read reports nothing here: the search moves on by one character.
        if (!step.window.read(*text_, read_start, h)) {
            step.pos = text_->next_char_offset(s);
            set_done_progress(step.pos);
            return step.pos > end_ ? SearchStatus::Done : SearchStatus::Continue;
        }
        const std::string_view bytes = step.window.bytes;
        // Each attempt works on a copy, so a read that turns out too short leaves the previous
        // match in step.last as it was for the next, wider attempt.
        LastMatch probe = step.last;
        std::optional<MatchSpan> first;
        const std::uint64_t to = std::min(end_, h);
        matcher_->for_each_match(
            bytes, read_start, static_cast<std::size_t>(p - read_start),
            static_cast<std::size_t>(std::max(start_limit, p) - read_start), static_cast<std::size_t>(to - read_start),
            probe,
            [&](std::uint64_t ms, std::uint64_t me) {
                first = MatchSpan{ms, me};
                return false;
            },
            !capped && h < text_len_);
        if (probe.error) {
            pattern_error_ = probe.error;
            return SearchStatus::PatternFailed;
        }
        if (probe.open_start) {
            const std::uint64_t q = *probe.open_start;
            // With the default limits, a match that stays open from the same start is read at 4,
            // 16, 64 and then 256 MiB, where the cap applies. If the open start has moved to q,
            // the growth is counted from there.
            const std::uint64_t grown = q + std::max<std::uint64_t>(4 * (h - q), 4 * limits_.long_step);
            p = q;
            h = std::min(grown, text_len_);
            continue;
        }
        if (first) {
            // The probe is thrown away, so the match it found is recorded by hand for the windows
            // that follow.
            step.last.has_previous = true;
            step.last.end = first->end;
            if (!sink(first->start, first->end, bytes, read_start)) return SearchStatus::Stopped;
            // An empty match ends where it starts; going on from its end would not move the
            // search, so it steps over one character.
            step.pos = first->start == first->end ? text_->next_char_offset(first->start) : first->end;
        } else {
            // Nothing starts in [p, h) within the range: the search goes on from the read's end.
            step.pos = std::max(h, text_->next_char_offset(s));
            // This run already covered the end of the range, including an empty match there, so
            // the position goes past end_ and the search is Done.
            if (to >= end_) step.pos = std::max<std::uint64_t>(step.pos, end_ + 1);
        }
        set_done_progress(step.pos);
        // A position equal to end_ still continues, because one more window may find an empty
        // match at the end of the text.
        return step.pos > end_ ? SearchStatus::Done : SearchStatus::Continue;
    }
}

SearchStatus search_sequential(MatchIter& iter, SearchStep& step, const WindowSink& sink) {
    iter.set_total_progress();
    step.pos = iter.start();
    // Position and previous match are reset, so a step can be used again for another search; only
    // its window buffer carries over.
    step.last = LastMatch{};
    for (;;) {
        if (iter.cancel().is_set()) return SearchStatus::Cancelled;
        const SearchStatus status = iter.search_window(step, sink);
        if (status != SearchStatus::Continue) return status;
    }
}

bool parallel_search_applies(const PieceTree& text, std::uint64_t start, std::uint64_t end, std::size_t threads,
                             const SearchLimits& limits) {
    const SharedSource& source = text.source();
    if (!source || !(source->is_mapped() || source->is_positional())) return false;
    if (!text.direct()) return false;
    const std::uint64_t stop = std::min(end, text.len());
    // Measured on the range cut to the text, with a reversed range counting as 0. In a text of 100
    // MiB, a search from 50 MiB to any later end covers at most 50 MiB and stays below the default
    // minimum of 64 MiB.
    const std::uint64_t length = stop > start ? stop - start : 0;
    return length >= limits.parallel_min && threads >= 2;
}

SearchStatus search_local(const PieceTree& text, const Matcher& matcher, std::uint64_t start, std::uint64_t end,
                          const CancelFlag& cancel, const ProgressPair* progress, const WindowSink& sink,
                          const SearchLimits& limits, std::string* error) {
    MatchIter iter(text, matcher, limits, start, end, cancel, progress);
    SearchStep step;
    const SearchStatus status = search_sequential(iter, step, sink);
    fill_error(error, iter, status);
    return status;
}

SearchStatus search_range(const PieceTree& text, const Matcher& matcher, std::uint64_t start, std::uint64_t end,
                          const CancelFlag& cancel, const ProgressPair* progress, const WindowSink& sink,
                          const SearchLimits& limits, std::string* error) {
    const std::size_t threads = search_thread_count();
    if (!parallel_search_applies(text, start, end, threads, limits)) {
        return search_local(text, matcher, start, end, cancel, progress, sink, limits, error);
    }
    MatchIter iter(text, matcher, limits, start, end, cancel, progress);
    return search_parallel(iter, ParallelConfig::for_threads(threads), sink, error);
}

// Each round searches forward through one window and keeps the last match that starts below d.
// With a window of 100, a 5-byte literal and [0, 250) of a 300-byte text, the first round searches
// [150, 254). If nothing is found, d becomes 154 and the next round searches [54, 158).
std::expected<std::optional<MatchSpan>, std::string> search_backward(const PieceTree& text, const Matcher& matcher,
                                                                     std::uint64_t a, std::uint64_t b,
                                                                     const CancelFlag& cancel,
                                                                     const SearchLimits& limits) {
    const std::uint64_t len = text.len();
    const std::uint64_t unit = text.encoding().utf16() ? 2 : 1;
    const auto align = [&](std::uint64_t p) { return p & ~(unit - 1); };
    const bool regex = !matcher.is_literal();
    const std::uint64_t needle_tail = matcher.needle_len() > 0 ? matcher.needle_len() - 1 : 0;
    const std::uint64_t overlap = regex ? limits.long_step : needle_tail;
    // The step back must stay below the window, or the walk would not move down.
    const std::uint64_t back = regex ? limits.long_step : std::min<std::uint64_t>(needle_tail, 8u << 20);
    std::uint64_t d = std::min(b, len);
    while (a < d && !cancel.is_set()) {
        const std::uint64_t t = align(std::max(a, d > limits.window ? d - limits.window : 0));
        std::optional<MatchSpan> best;
        const std::uint64_t upper = d;
        std::string error;
        const SearchStatus status = search_local(
            text, matcher, t, std::min(d + overlap, len), cancel, nullptr,
            [&](std::uint64_t s, std::uint64_t e, std::string_view, std::uint64_t) {
                // Matches arrive in ascending order, so the first one at or past d ends the round.
                // The search then reports Stopped, which falls through to the test of `best` like
                // Done.
                if (s >= upper) return false;
                best = MatchSpan{s, e};
                return true;
            },
            limits, &error);
        if (status == SearchStatus::PatternFailed) return std::unexpected(std::move(error));
        // A match already found is not returned here: the window was not searched to its end, so a
        // later match could be the right answer.
        if (status == SearchStatus::Cancelled || status == SearchStatus::ReadFailed) return std::nullopt;
        if (best) return best;
        if (t <= a) return std::nullopt;
        std::uint64_t next = t + back < b ? t + back : t;
        // If the step back covers the whole window, d would not go down and the loop would repeat.
        // With d = 100, t = 40 and back = 80, the sum is 120, so d becomes 40 instead.
        if (next >= d) next = t;
        d = next;
    }
    return std::nullopt;
}

std::vector<MatchSpan> find_matches_near(const PieceTree& text, const Matcher& matcher, std::uint64_t a,
                                         std::uint64_t b, std::size_t limit) {
    std::vector<MatchSpan> out;
    const std::uint64_t len = text.len();
    const std::uint64_t unit = text.encoding().utf16() ? 2 : 1;
    const auto align = [&](std::uint64_t p) { return p & ~(unit - 1); };
    const std::uint64_t floor = std::min(text.encoding().content_start, len);
    // For [5000, 5100] in a 20,000-byte text without a byte-order mark, starts are searched from
    // 904 to 9196 and the read is [896, 9204). Starting before `a` is what finds matches that
    // begin earlier and reach into the range.
    const std::uint64_t lo = std::min(std::max(a < kNearMargin ? 0 : align(a - kNearMargin), floor), len);
    // Testing b against the length first also keeps b + kNearMargin from overflowing for a very
    // large b.
    const std::uint64_t hi = std::max(b >= len ? len : std::min(b + kNearMargin, len), lo);
    if (limit == 0) return out;
    const std::uint64_t read_start = std::max(lo < kContext ? 0 : align(lo - kContext), floor);
    const std::uint64_t read_end = std::min(hi + kContext, len);
    WindowBytes window;
    const std::uint64_t base = std::min(read_start, lo);
    if (!window.read(text, base, read_end)) return out;
    const std::string_view bytes = window.bytes;
    const std::uint64_t start_limit = hi + (hi >= align(len) && align(len) > floor ? 1 : 0);
    LastMatch last;
    // The whole read is the span: a match that starts near the range may end in the context.
    matcher.for_each_match(
        bytes, base, static_cast<std::size_t>(lo - base), static_cast<std::size_t>(start_limit - base), bytes.size(),
        last,
        [&](std::uint64_t s, std::uint64_t e) {
            // Both ends count, so a match that only touches the range is kept. Matches wholly
            // before it are passed over without using up the limit.
            if (e >= a && s <= b) out.push_back({s, e});
            return out.size() < limit && s <= b;
        },
        read_end < len);
    // A match that may run past the read is searched for from its start as a search would.
    if (last.open_start && *last.open_start <= b && out.size() < limit) {
        // The range goes to the end of the text because the match may end far past b; the sink
        // ends the search at the first match that starts after b, or when the limit is reached.
        search_local(text, matcher, *last.open_start, len, CancelFlag(), nullptr,
                     [&](std::uint64_t s, std::uint64_t e, std::string_view, std::uint64_t) {
                         if (s > b) return false;
                         if (e >= a) out.push_back({s, e});
                         return out.size() < limit;
                     });
    }
    return out;
}

std::expected<bool, std::string> captures_at(const PieceTree& text, const Matcher& matcher, std::uint64_t start,
                                             std::uint64_t end, Captures& captures, std::string& scratch) {
    const Regex* re = matcher.regex();
    const std::uint64_t len = text.len();
    // A range that is reversed or goes past the text answers false, not an error. The checks also
    // keep the subtractions below from wrapping.
    if (!re || start > end || end > len) return false;
    const Encoding& enc = matcher.encoding();
    const std::uint64_t context = re->resets_start() ? kResetStartContext : kCaptureContext;
    // The byte-order mark is not text: as context it would keep "^" from holding after it.
    const std::uint64_t floor = std::min<std::uint64_t>(enc.content_start, start);
    // Compared by addition so that nothing wraps near the start. With content from offset 3 and a
    // context of 8, a match at 6 is read from 3 and a match at 20 from 12.
    std::uint64_t read_start = start >= floor + context ? start - context : floor;
    // An odd distance would split a code unit and shift all the text after it. Moving forward one
    // byte cannot pass `start`, as an odd distance is at least 1.
    if (enc.utf16() && ((start - read_start) & 1) != 0) ++read_start;
    const std::uint64_t read_end = std::min(end + kCaptureContext, len);
    const MaybeView bytes = text.read_range(read_start, read_end);
    if (!bytes || bytes->size() != read_end - read_start) return false;
    return matcher.captures_in(bytes->as_chars(), read_start, start, end, captures, scratch);
}

std::expected<std::optional<std::string>, std::string> capture_text(const PieceTree& text, const Matcher& matcher,
                                                                    std::uint64_t start, std::uint64_t end,
                                                                    std::size_t group) {
    std::string scratch;
    Captures captures;
    auto found = captures_at(text, matcher, start, end, captures, scratch);
    if (!found) return std::unexpected(std::move(found.error()));
    // A run without a result is a success with no text, kept apart from the pattern error above.
    if (!*found) return std::optional<std::string>{};
    // `scratch` is the same string captures_at was given, so it has to stay alive and unchanged
    // until the group has been read.
    return capture_group_text(matcher, captures, scratch, group);
}

}  // namespace quorvel
