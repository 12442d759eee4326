// The filter panel's scans: the lines of a document that its search keeps (optionally only where
// the match lies in one table column, inverted, narrowed by further terms, limited to a byte
// range, widened by context lines or whole log entries), as one generic scan with two
// deliveries of the kept lines:
//  - `filter_panel_scan` feeds the panel's results list (`FilterSink`), on the `filter` job;
//  - `filtered_lines_scan` feeds an output sink that writes the kept lines to a file ("Save
//    lines") or collects them for the clipboard (filter/kept_lines.h).
// In table-column mode the scan walks records and tests one field of each; in line mode it hands
// the range to the search engine (in parallel on large mapped or positionally read documents).
// The line decisions themselves (context, entries, terms) are the line filter's (filter.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "filter.h"
#include "filter/kept_lines.h"
#include "jobs.h"
#include "log/timestamp.h"
#include "search/document.h"
#include "search/query.h"
#include "snippets.h"
#include "text/tree.h"

namespace quorvel {

// What a scan keeps: the target (lines, or one table column with its dialect), the optional byte
// range, the context lines before and after, invert and whole entries.
using FilterScope = FilterSpec;

inline constexpr std::uint64_t kFilterSinkCap = 5'000'000;
inline constexpr std::size_t kFilterBatchRoom = 4'096;
inline constexpr std::uint64_t kSummaryReach = 65'536;

// The summary of a run's kept lines: lines the summary matcher (the ERROR level) finds something
// in, and the first and last timestamp seen (absent until one is seen).
struct FilterSummary {
    std::uint64_t error_lines = 0;
    Timestamp first_time = Timestamp::absent();
    Timestamp last_time = Timestamp::absent();
    friend bool operator==(const FilterSummary&, const FilterSummary&) = default;
};

// One publication of a run's kept lines into the panel's shared state: the line starts (and,
// when flags are recorded, one flag byte per start) kept since the previous one, and the totals.
struct FilterBatch {
    const std::vector<std::uint64_t>& starts;
    const std::vector<std::uint8_t>& flags;  // empty unless the run records flags
    std::uint64_t matches = 0;               // non-context lines kept so far
    const FilterSummary& summary;
};
// Appends the batch to the panel's list under its lock and asks for a frame.
using FilterPublish = std::function<void(const FilterBatch& batch)>;

// Flag bits of a kept line.
inline constexpr std::uint8_t kKeptContext = 1;  // a context line
inline constexpr std::uint8_t kKeptAfterGap = 2;  // a kept line ended before this one started

// The collector of one run's kept lines; it lives on the scan's thread. At most 5,000,000 lines:
// the next one is refused and `capped` set. Lines go out in batches of 4,096 starts or every
// 50 ms, whichever comes first, so the panel shows results while the scan goes on.
class FilterSink {
public:
    // `requested`: the options as the run received them (they decide whether flags are recorded:
    // not inverted, and context lines or whole entries asked for). `summary_matcher` (optional)
    // counts error lines; timestamps are read from `text`.
    FilterSink(PieceTree text, const FilterScope& requested, std::shared_ptr<const Matcher> summary_matcher,
               FilterPublish publish, std::chrono::milliseconds interval = std::chrono::milliseconds(50));

    // Records the kept line [start, end); false refuses it (the list is full).
    bool push_line(std::uint64_t start, std::uint64_t end, bool context);
    // Hands the last batch on (the end of the run).
    void finish();

    std::uint64_t count() const { return count_; }
    std::uint64_t matches() const { return matches_; }
    bool capped() const { return capped_; }
    bool records_flags() const { return record_flags_; }
    const FilterSummary& summary() const { return summary_; }
    // The kept line sink over push_line.
    KeptLineSink line_sink();

private:
    void publish();

    PieceTree text_;
    std::shared_ptr<const Matcher> summary_matcher_;
    FilterPublish publish_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point last_publication_;
    bool record_flags_ = false;
    std::uint64_t count_ = 0;
    std::uint64_t matches_ = 0;
    bool capped_ = false;
    std::optional<std::uint64_t> previous_end_;
    std::vector<std::uint64_t> starts_;
    std::vector<std::uint8_t> flags_;
    FilterSummary summary_;
};

// The scan into the panel's results list. `scope.whole_entries` is cleared for the run when it is
// inverted or none of the first 200 lines carries a timestamp. The range runs from the larger of
// its start, the content start (and, for a column, the table's data start) to the smaller of its
// end and the text length. Done, Stopped (the sink refused a line), Cancelled or ReadFailed;
// PatternFailed or WorkerFailed with their text in `tools.error`.
SearchStatus filter_panel_scan(const PieceTree& text, const Matcher& primary, FilterScope& scope,
                               const std::vector<LineCondition>& terms, const CancelFlag& cancel,
                               const ProgressPair* progress, FilterSink& sink, const FilterTools& tools = {});

// The same scan into an output sink (the save or the collect writer of kept lines); a write error
// or a full buffer stops it (Stopped) with the error kept in the writer.
SearchStatus filtered_lines_scan(const PieceTree& text, const Matcher& primary, FilterScope& scope,
                                 const std::vector<LineCondition>& terms, const CancelFlag& cancel,
                                 const ProgressPair* progress, KeptBytesWriter& out, const FilterTools& tools = {});

}  // namespace quorvel
