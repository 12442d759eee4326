// Searching a document: a Matcher run over a byte range of a document text, every match handed
// to the caller's sink in document order. The text is never read whole: it is copied in windows
// (16 MiB on a fixed grid from the range start, plus an overlap so that matches across a seam
// are found once, plus eight bytes of context on each side for assertions) from a snapshot of
// the piece tree. A regular-expression match that reaches the end of a window's overlap is
// re-run on its own, on reads that widen fourfold up to a cap (the long-match step).
//
// `search_range` runs large ranges of directly readable sources on worker threads
// (search/parallel.h) and gives exactly the matches of the sequential search, in the same order.
// Beside it: the backward search for a previous occurrence and the matches near a small range
// that the views paint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs.h"
#include "search/query.h"
#include "text/tree.h"

namespace quorvel {

// Sizes of a search. The defaults are the program's; tests shrink them so that window seams,
// overlaps, long matches and the parallel path show on small texts.
struct SearchLimits {
    std::uint64_t window = 0x1000000;      // 16 MiB per window (and per parallel chunk)
    std::uint64_t long_step = 0x100000;    // 1 MiB: expression overlap; a long match reads 4 steps first
    std::uint64_t long_cap = 0x10000000;   // 256 MiB: a long match is cut this far past its start
    std::uint64_t parallel_min = 0x4000000;  // 64 MiB: shorter ranges are searched on the caller's thread
};

// How a search ended. `Continue` only passes between the steps of one search.
enum class SearchStatus : std::uint8_t {
    Done = 0,
    Stopped = 1,        // the sink answered false
    Cancelled = 2,      // the cancel flag was set
    ReadFailed = 3,     // a window could not be read
    PatternFailed = 4,  // the expression hit its backtracking limits (the error text says so)
    WorkerFailed = 5,   // a parallel worker thread died; nothing further is delivered
    Continue = 100,
};

// What callers show for a failed read of a search.
inline constexpr std::string_view kSearchReadError = "could not read the document";
// The error of a parallel search whose worker thread died.
inline constexpr std::string_view kScopedThreadPanicked = "a scoped thread panicked";

// Receives (start, end) of a match together with the window it was found in: `window` holds
// document bytes from absolute offset `window_base` on, so the matched bytes can be taken
// without reading again. The long-match step passes an empty window (base 0): the sink then
// reads the text itself. Answers true to go on, false to stop.
using WindowSink =
    std::function<bool(std::uint64_t start, std::uint64_t end, std::string_view window, std::uint64_t window_base)>;

// Where one window of a search lies, for a position p.
struct WindowGeometry {
    std::uint64_t window_end = 0;   // W: next grid line past p, cut to the range end
    std::uint64_t search_end = 0;   // S: W plus the overlap, cut to the range end
    std::uint64_t read_start = 0;   // first byte read (eight bytes of context before p)
    std::uint64_t read_end = 0;     // end of the read (eight bytes of context after S)
    std::uint64_t start_limit = 0;  // matches must start below this (W, +1 at the text end)
};

// The bytes of one window read: lent from a mapped source where the range lies in one piece of
// the file (no copy; the view keeps the mapping alive), else copied into a reused buffer.
struct WindowBytes {
    std::string buffer;
    ByteView view;
    std::string_view bytes;

    // Reads [a, b) of `text` (b at most the text length); false when the read failed.
    bool read(const PieceTree& text, std::uint64_t a, std::uint64_t b);
};

// What a caller of `search_window` keeps between steps.
struct SearchStep {
    std::uint64_t pos = 0;
    LastMatch last;
    WindowBytes window;  // reused for every window
};

// The cursor of one search over [start, end) of a document text.
class MatchIter {
public:
    // Normalises the requested range [a, b): never inside the byte-order mark, never past the
    // text, and on even offsets in UTF-16. `text` and `matcher` must outlive the cursor.
    MatchIter(const PieceTree& text, const Matcher& matcher, const SearchLimits& limits, std::uint64_t a,
              std::uint64_t b, CancelFlag cancel, const ProgressPair* progress);

    const PieceTree& text() const { return *text_; }
    const Matcher& matcher() const { return *matcher_; }
    const SearchLimits& limits() const { return limits_; }
    const CancelFlag& cancel() const { return cancel_; }
    std::uint64_t start() const { return start_; }
    std::uint64_t end() const { return end_; }
    std::uint64_t floor() const { return floor_; }
    std::uint64_t text_len() const { return text_len_; }
    std::uint64_t unit() const { return unit_; }
    std::uint64_t overlap() const { return overlap_; }
    // Whether a match may start at the range end: the range reaches the end of a text that has
    // something after its byte-order mark.
    bool reaches_text_end() const { return reaches_text_end_; }
    // Number of chunks of the window grid over the range (ceil((end - start) / window)).
    std::uint64_t chunk_count() const;
    std::uint64_t chunk_start(std::uint64_t chunk) const { return start_ + chunk * limits_.window; }

    // The next multiple of the code unit at or below p.
    std::uint64_t align(std::uint64_t p) const { return p & ~(unit_ - 1); }
    WindowGeometry geometry(std::uint64_t p) const;

    // The error text of a PatternFailed search.
    const std::optional<std::string>& pattern_error() const { return pattern_error_; }
    void set_pattern_error(std::string text) { pattern_error_ = std::move(text); }

    // Progress: the total once, done after a window, chunk or long match.
    void set_total_progress() const;
    void set_done_progress(std::uint64_t reached) const;

    // One window from step.pos (reads into step.buffer): Continue, Done, Stopped, ReadFailed or
    // PatternFailed.
    SearchStatus search_window(SearchStep& step, const WindowSink& sink);
    // The long-match step for an expression match that starts at `match_start`: re-runs it on
    // reads that widen from 4 long steps to the cap and reports the first match found there.
    SearchStatus search_chunk(SearchStep& step, std::uint64_t match_start, const WindowSink& sink);

private:
    const PieceTree* text_;
    const Matcher* matcher_;
    SearchLimits limits_;
    CancelFlag cancel_;
    const ProgressPair* progress_;
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    std::uint64_t floor_ = 0;
    std::uint64_t text_len_ = 0;
    std::uint64_t unit_ = 1;
    std::uint64_t overlap_ = 0;
    bool reaches_text_end_ = false;
    std::optional<std::string> pattern_error_;
};

// How a scan of one window's bytes ended (shared by the sequential step, the parallel workers
// and the coordinator).
struct WindowScanEnd {
    enum class Kind { Finished, SinkStopped, LongMatch, PatternError } kind = Kind::Finished;
    std::uint64_t long_start = 0;  // LongMatch: where the match that reached the overlap's end starts
};

// Runs the matcher over `bytes` (document bytes from absolute offset `base`, covering the read
// span of `g`) from absolute position `pos` with the window rules: an expression match that ends
// exactly at the search end before the range end is not reported (LongMatch). Every other match
// goes to `on_match`; a false answer stops the scan (SinkStopped).
WindowScanEnd scan_window(const MatchIter& iter, const WindowGeometry& g, std::string_view bytes, std::uint64_t base,
                          std::uint64_t pos, LastMatch& last,
                          const std::function<bool(std::uint64_t, std::uint64_t)>& on_match);

// Sets the total progress and runs windows from the range start until the search ends; the
// cancel flag is read before every window.
SearchStatus search_sequential(MatchIter& iter, SearchStep& step, const WindowSink& sink);

// Searches [start, end) of `text` and passes every match to `sink` in document order: on worker
// threads when the source is mapped or read positionally, `text` is a snapshot, the range is at
// least `limits.parallel_min` long and there are at least two search threads; else on the calling
// thread. For PatternFailed and WorkerFailed the error text goes to `error` when given.
SearchStatus search_range(const PieceTree& text, const Matcher& matcher, std::uint64_t start, std::uint64_t end,
                          const CancelFlag& cancel, const ProgressPair* progress, const WindowSink& sink,
                          const SearchLimits& limits = {}, std::string* error = nullptr);
// The same, always on the calling thread.
SearchStatus search_local(const PieceTree& text, const Matcher& matcher, std::uint64_t start, std::uint64_t end,
                          const CancelFlag& cancel, const ProgressPair* progress, const WindowSink& sink,
                          const SearchLimits& limits = {}, std::string* error = nullptr);

// Whether search_range would run [start, end) of `text` in parallel with `threads` threads.
bool parallel_search_applies(const PieceTree& text, std::uint64_t start, std::uint64_t end, std::size_t threads,
                             const SearchLimits& limits = {});

// The last match that starts in [a, b), searched backwards from b in windows; none when there is
// none, the search was cancelled or a read failed. The error is the pattern's when neither
// expression engine can run it on this text.
std::expected<std::optional<MatchSpan>, std::string> search_backward(const PieceTree& text, const Matcher& matcher,
                                                                     std::uint64_t a, std::uint64_t b,
                                                                     const CancelFlag& cancel,
                                                                     const SearchLimits& limits = {});

// Re-runs the expression of `matcher` on the known match [start, end) of `text` for its groups:
// the match is read with a few bytes of context on each side (more before it for a pattern that
// resets its start with \K), never reaching into the byte-order mark, and handed to
// Matcher::captures_in. False for a literal, a failed read, or when the run finds nothing; the
// error is the pattern's when neither expression engine can run it there.
std::expected<bool, std::string> captures_at(const PieceTree& text, const Matcher& matcher, std::uint64_t start,
                                             std::uint64_t end, Captures& captures, std::string& scratch);

// The text of capture group `group` (0: the whole match) of the match [start, end), as UTF-8.
// None for a literal, a failed read, a run that finds nothing, a group that does not exist or
// took no part; the error as for captures_at.
std::expected<std::optional<std::string>, std::string> capture_text(const PieceTree& text, const Matcher& matcher,
                                                                    std::uint64_t start, std::uint64_t end,
                                                                    std::size_t group);

// Up to `limit` matches that overlap [a, b] (end >= a and start <= b), searched within 4,096
// bytes around the range; empty on a failed read.
std::vector<MatchSpan> find_matches_near(const PieceTree& text, const Matcher& matcher, std::uint64_t a,
                                         std::uint64_t b, std::size_t limit);

}  // namespace quorvel
