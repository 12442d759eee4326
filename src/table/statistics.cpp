/*
 * Measures one column in a single walk over the table's records. Each record's cell is read and
 * handed to a running accumulator, which updates counters, a compensated sum and a bounded map of
 * value counts. The totals and the most frequent values are settled only after the walk has ended
 * as Done; a cancelled or failed walk returns its outcome and no partial figures.
 */
#include "table/statistics.h"

#include <algorithm>

#include "compensated_sum.h"
#include "table/fields.h"
#include "table/text_key_map.h"
#include "text/tree.h"

namespace quorvel {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes, counts as
// one.
std::uint64_t char_length(std::string_view s) {
    std::uint64_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The first `chars` characters of valid UTF-8.
std::string_view first_chars(std::string_view s, std::size_t chars) {
    // A character takes at least one byte, so a text this short needs no scan.
    if (s.size() <= chars) return s;
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // Cuts where the next character starts, so no multi-byte character is split.
            if (seen == chars) return s.substr(0, i);
            ++seen;
        }
    }
    return s;
}

struct StatsRun {
    ColumnStats stats;
    TextKeyMap<std::uint64_t> counts;
    CompensatedSum sum;
    bool header_expected = false;

    void add(std::string_view cell, bool capped) {
        if (header_expected) {
            stats.name = std::string(cell);
            header_expected = false;
            return;
        }
        ++stats.rows;
        // Empty cells count as rows but never reach the distinct values or the top list.
        if (cell.empty()) {
            ++stats.empty;
            return;
        }
        if (capped) ++stats.capped_cells;
        stats.longest = std::max(stats.longest, char_length(cell));
        if (const auto x = capped ? std::nullopt : parse_number_field(cell)) {
            ++stats.numeric;
            sum.add(*x);
            if (!stats.min || *stats.min > *x) stats.min = *x;
            if (!stats.max || *stats.max < *x) stats.max = *x;
        }
        const std::string_view key = first_chars(cell, kStatsKeyChars);
        if (std::uint64_t* count = counts.find(key)) {
            // Keys already stored keep counting after the limit is reached; only new ones are
            // dropped.
            ++*count;
        } else if (counts.size() < kStatsDistinctLimit) {
            counts.insert(key, 1);
        } else {
            stats.distinct_capped = true;
        }
    }

    void finish() {
        stats.sum = sum.value();
        // Must come before the move below, which takes the entries that size() counts.
        stats.distinct = counts.size();
        std::vector<std::pair<std::string, std::uint64_t>> all = std::move(counts.entries());
        const auto before = [](const auto& a, const auto& b) {
            // Ties go by text, so counts b:3, a:3, c:5 give c, a, b.
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        };
        const std::size_t n = std::min(kStatsTop, all.size());
        std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), all.end(), before);
        all.resize(n);
        stats.top = std::move(all);
    }
};

}  // namespace

std::expected<ColumnStats, WalkOutcome> csv_column_stats(const PieceTree& tree, const Dialect& dialect,
                                                         std::uint64_t col, bool header, const CancelFlag& cancel,
                                                         const ProgressPair* progress, std::uint64_t window) {
    StatsRun run;
    run.stats.col = col;
    run.header_expected = header;
    CellReader reader(tree, dialect);
    CellReads reads;
    const auto column_stats_records = [&](const WalkRecord& r) {
        bool capped = false;
        const std::string_view cell = reader.text(r.fields, col, r.window, r.window_start, reads, &capped);
        if (reads.read_failed) return false;
        run.add(cell, capped);
        return true;
    };
    const WalkOutcome outcome =
        for_each_record(tree, dialect, 0, tree.len(), cancel, progress, column_stats_records, window);
    // Checked first, because the action's false makes the walk report Stopped, not ReadFailed.
    if (reads.read_failed) return std::unexpected(WalkOutcome::ReadFailed);
    if (outcome != WalkOutcome::Done) return std::unexpected(outcome);
    run.finish();
    return std::move(run.stats);
}

}  // namespace quorvel
