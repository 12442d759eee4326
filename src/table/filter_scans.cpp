/*
 * Both scans go through run_scan, which settles the scope and hands filter_lines a callback for
 * the kept lines; they differ in where that callback leads. The panel's callback is
 * FilterSink::push_line, which counts, flags and batches line starts until publish hands them on;
 * the other passes each byte range to a KeptBytesWriter. A callback that returns false stops the
 * scan. After a panel scan finish must be called, or the lines kept since the last publication
 * never go out.
 */
#include "table/filter_scans.h"

#include <algorithm>

#include "log/times.h"
#include "text/buffer.h"

namespace quorvel {
namespace {

// Bytes the summary search may read on either side of a line, for boundaries and anchors.
constexpr std::uint64_t kSummaryContext = 4'096;

// The document's read failure arrives as an ordinary IoError, so kind, a zero OS code and the
// exact message together tell it from a write error.
bool is_document_read_error(const std::optional<IoError>& e) {
    return e && e->kind == IoErrorKind::Other && e->os_code == 0 && e->message == kDocumentReadError;
}

// The generic scan: the probe settles whole entries (written back into the caller's scope), the
// range is clamped to the text after its byte-order mark, and the line filter does the rest.
SearchStatus run_scan(const PieceTree& text, const Matcher& primary, FilterScope& scope,
                      const std::vector<LineCondition>& terms, const CancelFlag& cancel, const ProgressPair* progress,
                      const KeptLineSink& sink, const FilterTools& tools) {
    // The scan works on a copy: the clamped range stays local, and the caller's own range is
    // unchanged afterwards.
    FilterScope run = probe_spec(text, scope, tools.has_timestamp);
    if (run.invert) run.whole_entries = false;
    scope.whole_entries = run.whole_entries;
    const std::uint64_t len = text.len();
    const std::uint64_t hi = run.range ? std::min(run.range->end, len) : len;
    const std::uint64_t lo = std::max(run.range ? run.range->start : 0, text.encoding().content_start);
    // The inner min turns a range that starts past the end into an empty one. With 100 bytes of
    // text and content starting at 3, no range gives [3, 100) and a range of [200, 300) gives
    // [100, 100).
    run.range = FilterRange{std::min(lo, hi), hi};
    return filter_lines(text, primary, run, terms, cancel, progress, sink, tools);
}

}  // namespace

FilterSink::FilterSink(PieceTree text, const FilterScope& requested, std::shared_ptr<const Matcher> summary_matcher,
                       FilterPublish publish, std::chrono::milliseconds interval)
    : text_(std::move(text)),
      summary_matcher_(std::move(summary_matcher)),
      publish_(std::move(publish)),
      interval_(interval),
      last_publication_(std::chrono::steady_clock::now()),
      record_flags_(!requested.invert && (requested.before > 0 || requested.after > 0 || requested.whole_entries)) {
    starts_.reserve(kFilterBatchRoom);
    if (record_flags_) flags_.reserve(kFilterBatchRoom);
}

bool FilterSink::push_line(std::uint64_t start, std::uint64_t end, bool context) {
    // Context lines use up the cap too. The flag is set by the first line over it, so a run of
    // exactly 5,000,000 lines is not marked as capped.
    if (count_ >= kFilterSinkCap) {
        capped_ = true;
        return false;
    }
    if (summary_matcher_) {
        if (const auto time = line_timestamp(text_, start); time && time->present()) {
            // The first time is set once, while the last one follows the order of arrival and need
            // not be the latest.
            if (!summary_.first_time.present()) summary_.first_time = *time;
            summary_.last_time = *time;
        }
        // A very long line is searched only in its first 65,536 bytes; a match that starts later
        // does not count.
        const std::uint64_t to = std::min({end, start + kSummaryReach, text_.len()});
        const std::uint64_t unit = text_.encoding().unit();
        const std::uint64_t base = start >= kSummaryContext ? start - kSummaryContext : 0;
        const std::uint64_t limit = std::min(text_.len(), to + kSummaryContext);
        if (to > start) {
            // The read starts on a whole code unit: with 2-byte units and a line at 5,001, base
            // 905 is lowered to 904. If the read fails, the line is still kept but not counted as
            // an error line.
            if (const MaybeView view = text_.read_range(base - base % unit, limit)) {
                const std::uint64_t b = base - base % unit;
                bool found = false;
                LastMatch last;
                summary_matcher_->for_each_match(view->as_chars(), b, start - b, to - b, to - b, last,
                                                 [&](std::uint64_t, std::uint64_t) {
                                                     found = true;
                                                     return false;
                                                 });
                // The callback above stops at the first match, so a line counts once however many
                // matches it holds.
                if (found) ++summary_.error_lines;
            }
        }
    }
    starts_.push_back(start);
    if (record_flags_) {
        std::uint8_t flag = context ? kKeptContext : 0;
        // Lines that touch have no gap: after a line ending at 20, a start at 20 sets nothing and
        // a start at 35 sets the bit. The first line never gets it.
        if (previous_end_ && *previous_end_ < start) flag |= kKeptAfterGap;
        flags_.push_back(flag);
        previous_end_ = end;
    }
    ++count_;
    if (!context) ++matches_;
    // The time is checked only when a line arrives, so after a pause in matches the waiting lines
    // go out with the next kept line or with finish.
    if (starts_.size() >= kFilterBatchRoom || std::chrono::steady_clock::now() - last_publication_ >= interval_) {
        publish();
    }
    return true;
}

void FilterSink::finish() { publish(); }

void FilterSink::publish() {
    // The batch refers to the vectors cleared just below, so the receiver must copy what it needs
    // before it returns. The totals cover the whole run, not just this batch.
    if (publish_) publish_(FilterBatch{starts_, flags_, matches_, summary_});
    starts_.clear();
    flags_.clear();
    last_publication_ = std::chrono::steady_clock::now();
}

KeptLineSink FilterSink::line_sink() {
    // The returned function holds a bare pointer to this sink, which must outlive it and stay in
    // place.
    return [this](std::uint64_t s, std::uint64_t e, bool context) { return push_line(s, e, context); };
}

SearchStatus filter_panel_scan(const PieceTree& text, const Matcher& primary, FilterScope& scope,
                               const std::vector<LineCondition>& terms, const CancelFlag& cancel,
                               const ProgressPair* progress, FilterSink& sink, const FilterTools& tools) {
    return run_scan(text, primary, scope, terms, cancel, progress, sink.line_sink(), tools);
}

SearchStatus filtered_lines_scan(const PieceTree& text, const Matcher& primary, FilterScope& scope,
                                 const std::vector<LineCondition>& terms, const CancelFlag& cancel,
                                 const ProgressPair* progress, KeptBytesWriter& out, const FilterTools& tools) {
    const KeptLineSink sink = [&out](std::uint64_t s, std::uint64_t e, bool) { return out.push(s, e); };
    const SearchStatus status = run_scan(text, primary, scope, terms, cancel, progress, sink, tools);
    // A line the writer could not read is the document's read failure, not a stop.
    if (status == SearchStatus::Stopped && is_document_read_error(out.error)) return SearchStatus::ReadFailed;
    // Any other write error stays Stopped; the caller finds the reason in the writer's error.
    return status;
}

}  // namespace quorvel
