// Line filters: the lines of a document (or of a byte range of it) that hold a match of a
// primary matcher, or, inverted, hold none, and that pass a list of further conditions. Around
// the kept lines a run can add context lines before and after, and whole log entries: the lines
// without a timestamp that follow a timestamped line belong to its entry. The matches come from
// the search engine (in parallel on large mapped documents); each match is mapped to its line
// once. A filter restricted to one table column walks the table's records instead.
//
// One engine, four deliveries of a kept line (the sink variants): the command output writer
// (filter/output.h), an ordered map of kept line ranges, a counter, and a caller's callback.
// A run is one call on the caller's thread over a snapshot; nothing survives it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "filter/peek.h"
#include "jobs.h"
#include "log/times.h"
#include "search/document.h"
#include "search/line_count.h"
#include "search/query.h"
#include "snippets.h"
#include "table/dialect_types.h"
#include "table/walk.h"
#include "text/tree.h"

namespace quorvel {

// The table column a filter tests instead of the whole line.
struct FilterColumn {
    Dialect dialect;
    std::uint64_t index = 0;  // 0-based
};

struct FilterRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// The options of one run.
struct FilterSpec {
    std::optional<FilterColumn> column;
    std::optional<FilterRange> range;  // clamped to the text; absent: the whole text
    std::uint32_t before = 0;
    std::uint32_t after = 0;
    bool invert = false;
    bool whole_entries = false;
};

// Whether the line starting at `line_start` carries a timestamp (the head of a log entry). The
// log engine's test is the default; an empty test finds no timestamps, so whole entries stay off.
using LineTimestampTest = std::function<bool(const PieceTree& text, std::uint64_t line_start)>;

// Sizes and services of a run. Tests shrink the sizes to push seams into small texts.
struct FilterTools {
    LineTimestampTest has_timestamp = line_has_timestamp;
    SearchLimits search;
    std::uint64_t line_window = 1'048'576;  // line walk window
    std::uint64_t record_block = kWalkWindow;
    std::string* error = nullptr;  // receives the text of PatternFailed and WorkerFailed
    // Searched alone before the rest (0: not): the first kept lines then reach the output before
    // the parallel search has started its threads and read its chunks. Taken only where the
    // matches cannot differ from one search of the whole range: a literal without a line break,
    // cut just after a line break.
    std::uint64_t first_piece = 0;
    // The counter variant's own walk, where it only has to count lines holding a literal.
    LineCountConfig line_count;
};

inline constexpr std::uint32_t kEntryProbeLines = 200;
inline constexpr std::uint32_t kEntryLineLimit = 2'000;
inline constexpr std::uint64_t kEntryHeadReach = 262'144;

// The walk over the lines of [start, end): each line (start, end after its break; the range end
// for a last piece without one, unless it holds only the byte-order mark) goes to `visit`. 0: cancelled or the visitor answered false;
// 1: done; 2: a read failed. The cancel flag is read before each window.
int for_each_line_in_range(const PieceTree& text, std::uint64_t start, std::uint64_t end, const CancelFlag& cancel,
                           const LineVisitor& visit, std::uint64_t window = 1'048'576);

// The state of a run with context: emits kept lines with their before-context, the heads of
// their log entries and the after-context, never a line twice.
struct ContextFilter {
    FilterSpec spec;  // whole_entries as the entry probe left it
    std::optional<std::uint64_t> pending;
    PieceTree text;
    std::uint64_t lower = 0;
    std::uint64_t end = 0;
    bool in_entry = false;
    bool read_failed = false;
    LineTimestampTest has_timestamp;

    ContextFilter(FilterSpec spec, PieceTree text, std::uint64_t range_start, std::uint64_t range_end,
                  LineTimestampTest has_timestamp);
    ContextFilter(const ContextFilter&) = delete;
    ContextFilter& operator=(const ContextFilter&) = delete;

    // Emits the kept line [m, me) with everything that has to come before it.
    bool emit_match(std::uint64_t m, std::uint64_t me, const KeptLineSink& sink);
    // Emits the pending after-context (entry continuation lines first) up to `limit`.
    bool flush_after_context(std::uint64_t limit, const KeptLineSink& sink);

private:
    bool line_has_timestamp(std::uint64_t line_start) const;
    TextPeek peek_{&text};
};

// Whether any of the first 200 lines of the text carries a timestamp.
bool probe_entries(const PieceTree& text, const LineTimestampTest& has_timestamp);
// Whether a run uses context, after the probe settled `whole_entries`.
bool filter_uses_context(const FilterSpec& probed);
// The filter options with `whole_entries` switched off when it is set, the run is not inverted and the
// probe finds no timestamp.
FilterSpec probe_spec(const PieceTree& text, FilterSpec spec, const LineTimestampTest& has_timestamp);

// The line step of a table walk (and of the gaps of inverted runs).
using LineStep = LineVisitor;

// The table form: tests the primary matcher on field `column.index` of each record of
// [max(start, content start, dialect start), end) and passes every line of a kept record (found
// differs from `invert`) to `step`. A record without that column, or whose field is longer than
// 4 MiB, holds no match. The progress total is set to the range end.
SearchStatus walk_matching_lines(const PieceTree& text, const FilterColumn& column, std::uint64_t start,
                                 std::uint64_t end, const CancelFlag& cancel, const ProgressPair* progress,
                                 const Matcher& primary, bool invert, const LineStep& step,
                                 const FilterTools& tools = {});

// The run with a generic sink (start, end, is_context): the line-callback variant.
SearchStatus filter_lines(const PieceTree& text, const Matcher& primary, const FilterSpec& spec,
                          const std::vector<LineCondition>& conditions, const CancelFlag& cancel,
                          const ProgressPair* progress, const KeptLineSink& sink, const FilterTools& tools = {});

// The ordered-map variant: start → (end, value), the first entry of a start kept.
struct KeptRange {
    std::uint64_t end = 0;
    std::uint64_t value = 0;
    friend bool operator==(const KeptRange&, const KeptRange&) = default;
};
using KeptRangeMap = std::map<std::uint64_t, KeptRange>;
SearchStatus filter_lines_into_map(const PieceTree& text, const Matcher& primary, const FilterSpec& spec,
                                   const std::vector<LineCondition>& conditions, const CancelFlag& cancel,
                                   const ProgressPair* progress, KeptRangeMap& map, std::uint64_t value,
                                   const FilterTools& tools = {});

// The range collector of one edit of the kept lines: the byte ranges of the kept lines with
// their context and whole entries, each appended to the list or merged into the previous range
// when it starts where that one ends. More than 50,000 ranges stop the walk with `too_many`
// set (the list then holds the first 50,000).
inline constexpr std::size_t kMaxKeptRanges = 50'000;
struct KeptRanges {
    std::vector<FilterRange> ranges;
    bool too_many = false;
};
SearchStatus collect_kept_ranges(const PieceTree& text, const Matcher& primary, const FilterSpec& spec,
                                 const std::vector<LineCondition>& conditions, const CancelFlag& cancel,
                                 const ProgressPair* progress, KeptRanges& out, const FilterTools& tools = {});

// The counter variant: kept and context lines alike, added to `count`. A literal with no context,
// range, inversion, column or further condition is counted by count_literal_lines (the same
// number, without handing each match to a line step); `count` then grows only when Done.
SearchStatus filter_lines_count(const PieceTree& text, const Matcher& primary, const FilterSpec& spec,
                                const std::vector<LineCondition>& conditions, const CancelFlag& cancel,
                                const ProgressPair* progress, std::uint64_t& count, const FilterTools& tools = {});

}  // namespace quorvel
