/*
 * Checks csv_group_by, which counts records by key and can also sum a second column. Random tables
 * are grouped twice, by csv_group_by over different trees and windows and by reference_groups over
 * plain vectors, and the results must be equal, order included. Fixed cases then pin down short
 * records, missing headers, the caps on groups and cell length, cancelling and failed reads.
 */
#include "table/grouping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "table/table_fixture.h"

namespace quorvel {

// GoogleTest finds this by argument-dependent lookup, which does not look into the unnamed
// namespace, so it has to stand outside it. The minimum and maximum are not printed: two rows that
// differ just there look alike in a failure message.
void PrintTo(const GroupRow& g, std::ostream* os) {
    *os << "{'" << g.key << "' rows " << g.rows << " numeric " << g.numeric << " sum " << g.sum << "}";
}

namespace {

using test::Cells;

// Groups in memory with a std::map, so the code under test has an independent answer to meet. The
// result has the largest groups first, and groups of equal size in byte order of their keys.
GroupResult reference_groups(const Cells& rows, const GroupSpec& group, bool header) {
    GroupResult out;
    // Set before any record is read, so the name is present but empty when there is no header, and
    // absent when no sum was asked for.
    if (group.sum_column) out.sum_name.emplace();
    std::map<std::string, GroupRow> groups;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string key = test::cell_of(rows[r], group.key_column);
        const std::string sum = group.sum_column ? test::cell_of(rows[r], *group.sum_column) : std::string();
        // The header record supplies the names and leaves before the counters, so it is neither a
        // row nor a group.
        if (header && r == 0) {
            out.key_name = key;
            if (group.sum_column) out.sum_name = sum;
            continue;
        }
        ++out.rows;
        GroupRow& g = groups[key];
        g.key = key;
        ++g.rows;
        // A cell that is no number leaves numeric, sum, min and max alone, although the record was
        // already counted in rows.
        if (const auto x = group.sum_column ? parse_number_field(sum) : std::nullopt) {
            ++g.numeric;
            g.sum += *x;
            // value_or(*x) makes the first number both minimum and maximum, so no start value can
            // leak into the result.
            g.min = std::min(g.min.value_or(*x), *x);
            g.max = std::max(g.max.value_or(*x), *x);
        }
    }
    for (auto& [k, g] : groups) out.groups.push_back(g);
    // The map yields keys in byte order, and the stable sort keeps that order among equal counts.
    // A plain std::sort could swap ties and make the comparison fail at random.
    std::stable_sort(out.groups.begin(), out.groups.end(), [](const GroupRow& a, const GroupRow& b) { return a.rows > b.rows; });
    return out;
}

TEST(GroupBy, RandomTablesAgreeWithTheInMemoryReference) {
    std::mt19937_64 rng(110);
    for (const test::TableForm& form : test::table_forms()) {
        Cells rows = test::random_table(rng, form, 300, 4);
        for (auto& row : rows) {
            // Inserting at the front moves the random cells one column to the right. Column 0 then
            // repeats the keys 0 to 6, while the cell added at the end is a number from 0.5 to
            // 8.5.
            row.insert(row.begin(), std::to_string(rng() % 7));  // keys with many repeats
            row.push_back(std::to_string(static_cast<int>(rng() % 9)) + ".5");
        }
        const std::string bytes = test::table_bytes(form, Dialect{}, rows, rng() % 2 == 0);
        const std::vector<GroupSpec> specs = {{0, std::nullopt}, {0, 4}, {1, 0}, {2, 9}};
        for (const bool header : {false, true}) {
            // The expected results do not depend on how the bytes are stored, so they are worked
            // out once per header setting and reused for each tree and window.
            std::vector<GroupResult> want;
            for (const GroupSpec& group : specs) want.push_back(reference_groups(rows, group, header));
            test::for_each_table_path(bytes, form.enc, [&](const PieceTree& tree, std::uint64_t window) {
                for (std::size_t i = 0; i < specs.size(); ++i) {
                    SCOPED_TRACE(std::string(form.name) + (header ? " header" : "") + " group " + std::to_string(i));
                    const auto got = csv_group_by(tree, Dialect{}, specs[i], header, CancelFlag(), nullptr, window);
                    // Inside the lambda a failed ASSERT returns from the lambda alone: the
                    // remaining specs for this tree are skipped, but the other trees still run.
                    ASSERT_TRUE(got.has_value());
                    GroupResult g = *got;
                    GroupResult w = want[i];
                    // Overflowing cells such as 1e342 may sum to not-a-number on both sides.
                    for (std::size_t k = 0; k < g.groups.size() && k < w.groups.size(); ++k) {
                        // Not-a-number never equals itself, so equal results would compare as
                        // different. Both sums are cleared only if both are not-a-number; one on a
                        // single side still fails.
                        if (std::isnan(g.groups[k].sum) && std::isnan(w.groups[k].sum)) g.groups[k].sum = w.groups[k].sum = 0;
                    }
                    EXPECT_EQ(g.groups, w.groups);
                    EXPECT_EQ(g.key_name, w.key_name);
                    EXPECT_EQ(g.sum_name, w.sum_name);
                    EXPECT_EQ(g.rows, w.rows);
                    EXPECT_FALSE(g.capped);
                }
            });
        }
    }
}

TEST(GroupBy, EdgeCases) {
    // Five records: the empty line at the end counts, with the empty key. "a" leads with 2 rows,
    // and the ties follow in byte order, the empty key, then "A" before "b".
    test::TextKinds keys("a\nb\na\nA\n\n", test::kUtf8);
    const auto g = csv_group_by(keys.reference(), Dialect{}, {0, std::nullopt}, false, CancelFlag());
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->rows, 5u);
    std::vector<std::pair<std::string, std::uint64_t>> order;
    for (const GroupRow& r : g->groups) order.emplace_back(r.key, r.rows);
    EXPECT_EQ(order, (std::vector<std::pair<std::string, std::uint64_t>>{{"a", 2}, {"", 1}, {"A", 1}, {"b", 1}}));
    EXPECT_EQ(g->key_name, "");
    EXPECT_EQ(g->sum_name, std::nullopt);

    // Group g has four records with the cells 10, x, empty and 2.5: rows 4, numeric 2, sum 12.5.
    // The record "h" has no second column, so it adds a row and no number.
    test::TextKinds sums("k,v\ng,10\ng,x\ng,\ng,2.5\nh\n", test::kUtf8);
    const auto s = csv_group_by(sums.reference(), Dialect{}, {0, 1}, true, CancelFlag());
    EXPECT_EQ(s->key_name, "k");
    EXPECT_EQ(s->sum_name, std::optional<std::string>("v"));
    ASSERT_EQ(s->groups.size(), 2u);
    EXPECT_EQ(s->groups[0], (GroupRow{"g", 4, 2, 12.5, 2.5, 10}));
    EXPECT_EQ(s->groups[1], (GroupRow{"h", 1, 0, 0, std::nullopt, std::nullopt}));
    // A record shorter than the key column is counted under the empty key.
    const auto short_key = csv_group_by(sums.reference(), Dialect{}, {1, std::nullopt}, true, CancelFlag());
    // The two rows are "g," with its empty cell and "h", which has no such cell.
    EXPECT_EQ(short_key->groups[0].key, "");
    EXPECT_EQ(short_key->groups[0].rows, 2u);
    // Without a header the sum column still counts as asked for: its name is there, empty.
    const auto unnamed = csv_group_by(sums.reference(), Dialect{}, {0, 1}, false, CancelFlag());
    EXPECT_EQ(unnamed->key_name, "");
    EXPECT_EQ(unnamed->sum_name, std::optional<std::string>(""));
    // The record "k,v" is now data and forms a group of its own, but with one row it sorts behind
    // g.
    EXPECT_EQ(unnamed->groups[0], (GroupRow{"g", 4, 2, 12.5, 2.5, 10}));
}

TEST(GroupBy, GroupCapCellCapCancelAndReadFailure) {
    std::string bytes;
    // These keys use up every group allowed. After that "new" gets no group but still counts in
    // rows, while "7" already has one and rises to 2, which puts it first.
    for (std::size_t i = 0; i < kGroupLimit; ++i) bytes += std::to_string(i) + "\n";
    bytes += "new\n7\n";
    test::SourceKinds kinds(bytes);
    const PieceTree tree = test::tree_over(kinds.cases().front().source, test::kUtf8);
    const auto g = csv_group_by(tree, Dialect{}, {0, std::nullopt}, false, CancelFlag());
    EXPECT_TRUE(g->capped);
    EXPECT_EQ(g->groups.size(), kGroupLimit);
    EXPECT_EQ(g->rows, kGroupLimit + 2);
    EXPECT_EQ(g->groups.front(), (GroupRow{"7", 2, 0, 0, std::nullopt, std::nullopt}));

    // The quote is never closed, so the cell runs on to the end of the text, 5 MiB later, and is
    // cut at the read cap.
    const std::string open = "a,1\n\"" + std::string(5 << 20, 'k') + "\n";
    test::TextKinds big(open, test::kUtf8);
    const auto b = csv_group_by(big.reference(), Dialect{}, {0, 1}, false, CancelFlag());
    EXPECT_EQ(b->capped_cells, 1u);
    EXPECT_EQ(b->groups.size(), 2u);
    // The opening quote uses up one byte of the cap without belonging to the key, hence the minus
    // one.
    EXPECT_EQ(b->groups[1].key.size(), kCellReadCap - 1);

    CancelFlag cancel;
    // The flag is set before the call, so the walk has to notice it and return an error instead of
    // a partial result.
    cancel.set();
    EXPECT_EQ(csv_group_by(tree, Dialect{}, {0, std::nullopt}, false, cancel).error(), WalkOutcome::Cancelled);
    test::FailingText failing(bytes, test::kUtf8, 300'000);
    EXPECT_EQ(csv_group_by(failing.text, Dialect{}, {0, std::nullopt}, false, CancelFlag()).error(), WalkOutcome::ReadFailed);
}

}  // namespace
}  // namespace quorvel
