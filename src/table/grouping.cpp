/*
 * Walks the table once, reading the key cell and, if asked for, the sum cell of each record, and
 * adds them to running totals kept in a map by key. Only after a complete walk are the totals
 * moved into the result and sorted; a failed or cancelled walk returns no partial groups.
 */
#include "table/grouping.h"

#include <algorithm>

#include "compensated_sum.h"
#include "table/fields.h"
#include "table/text_key_map.h"
#include "text/tree.h"

namespace quorvel {
namespace {

// Running totals of one group. Rows counts every record, numeric only those whose sum cell parsed
// as a number, so numeric is never greater than rows.
struct Totals {
    std::uint64_t rows = 0;
    std::uint64_t numeric = 0;
    CompensatedSum sum;
    std::optional<double> min;
    std::optional<double> max;
};

}  // namespace

std::expected<GroupResult, WalkOutcome> csv_group_by(const PieceTree& tree, const Dialect& dialect,
                                                     const GroupSpec& group, bool header, const CancelFlag& cancel,
                                                     const ProgressPair* progress, std::uint64_t window) {
    GroupResult result;
    // The writers and the grid tell a grouping with sums by this name being present, so it is
    // there (empty) without a header too; the header record fills it in.
    if (group.sum_column) result.sum_name.emplace();
    TextKeyMap<Totals> groups;
    bool header_expected = header;
    // The key text is still needed after the sum cell has been read, so each cell has its own
    // reader.
    CellReader key_reader(tree, dialect);
    CellReader sum_reader(tree, dialect);
    CellReads reads;
    const auto group_rows_records = [&](const WalkRecord& r) {
        bool key_capped = false;
        bool sum_capped = false;
        const std::string_view key = key_reader.text(r.fields, group.key_column, r.window, r.window_start, reads, &key_capped);
        std::string_view sum_cell;
        if (group.sum_column) sum_cell = sum_reader.text(r.fields, *group.sum_column, r.window, r.window_start, reads, &sum_capped);
        if (reads.read_failed) return false;
        // One record can add 0, 1 or 2 here, and the header record's cells count as well.
        result.capped_cells += key_capped + sum_capped;
        if (header_expected) {
            header_expected = false;
            result.key_name = std::string(key);
            if (group.sum_column) result.sum_name = std::string(sum_cell);
            return true;
        }
        ++result.rows;
        Totals* found = groups.find(key);
        if (!found) {
            // At the limit new keys are dropped, while groups already present go on counting. The
            // dropped records stay in result.rows, which can then exceed the sum of the groups'
            // rows.
            if (groups.size() >= kGroupLimit) {
                result.capped = true;
                return true;
            }
            found = &groups.insert(key, Totals{});
        }
        Totals& t = *found;
        ++t.rows;
        if (group.sum_column && !sum_capped) {
            if (const auto x = parse_number_field(sum_cell)) {
                ++t.numeric;
                t.sum.add(*x);
                if (!t.min || *t.min > *x) t.min = *x;
                if (!t.max || *t.max < *x) t.max = *x;
            }
        }
        return true;
    };
    const WalkOutcome outcome =
        for_each_record(tree, dialect, 0, tree.len(), cancel, progress, group_rows_records, window);
    // Tested before the outcome, because the callback itself ends the walk on a failed read and
    // the error must be reported as ReadFailed.
    if (reads.read_failed) return std::unexpected(WalkOutcome::ReadFailed);
    if (outcome != WalkOutcome::Done) return std::unexpected(outcome);
    result.groups.reserve(groups.size());
    // The keys are moved out of the map, so it must not be searched after this loop.
    for (auto& [key, t] : groups.entries())
        result.groups.push_back({std::move(key), t.rows, t.numeric, t.sum.value(), t.min, t.max});
    // Keys are unique, so the order is fully determined although std::sort is not stable: b with 5
    // rows, a with 5 and c with 7 come out as c, a, b.
    std::sort(result.groups.begin(), result.groups.end(), [](const GroupRow& a, const GroupRow& b) {
        return a.rows != b.rows ? a.rows > b.rows : a.key < b.key;
    });
    return result;
}

}  // namespace quorvel
