// Sums of a number column in every table tool that adds (column statistics, groups, pivot cells
// and their row totals) against the correctly rounded sum of the same doubles, taken from
// Python's math.fsum as the oracle.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

#include "compensated_sum.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "table/grouping.h"
#include "table/pivot.h"
#include "table/statistics.h"
#include "table/table_fixture.h"

namespace quorvel {
namespace {

// Reads rows "group,month,value" and prints, one per line, the fsum of the whole value column,
// then "g <group> <sum>" per group and "c <group> <month> <sum>" per pivot cell.
constexpr const char* kOracle = R"(
import math, sys
from collections import defaultdict
total, groups, cells = [], defaultdict(list), defaultdict(list)
for line in open(sys.argv[1]):
    g, m, v = line.rstrip('\n').split(',')
    x = float(v)
    total.append(x); groups[g].append(x); cells[(g, m)].append(x)
print(repr(math.fsum(total)))
for g, xs in groups.items(): print('g', g, repr(math.fsum(xs)))
for (g, m), xs in cells.items(): print('c', g, m, repr(math.fsum(xs)))
)";

// Sums parsed back from the output of kOracle, keyed as in the CSV: groups by the group name,
// cells by the pair of group and month.
struct Oracle {
    double total = 0;
    std::map<std::string, double> groups;
    std::map<std::pair<std::string, std::string>, double> cells;
};

std::optional<Oracle> fsum_oracle(const std::filesystem::path& csv) {
    const test::ToolRun run = test::run_tool({"python3", "-c", kOracle, csv.string()});
    // A script that fails gives no oracle, which the caller turns into a test failure, not a skip.
    if (run.exit_code != 0) return std::nullopt;
    Oracle o;
    std::istringstream in(run.out);
    std::string word;
    in >> word;
    // Python's repr prints enough digits for strtod to give back the same double, so the sums can
    // later be compared for exact equality. The total is read before the loop because its line
    // carries no "g" or "c" label.
    o.total = std::strtod(word.c_str(), nullptr);
    // Splitting on white space works because the keys, such as g0 and m1, contain none.
    while (in >> word) {
        std::string g, m, x;
        if (word == "g") {
            in >> g >> x;
            o.groups[g] = std::strtod(x.c_str(), nullptr);
        } else {
            in >> g >> m >> x;
            o.cells[{g, m}] = std::strtod(x.c_str(), nullptr);
        }
    }
    return o;
}

struct SumCase {
    const char* name;
    std::vector<std::string> values;
};

// Amounts from 0.01 up to max_cents / 100, formatted from whole cents: 1205 becomes "12.05" and 5
// becomes "0.05". A given seed yields the same list on each run.
std::vector<std::string> prices(std::uint64_t seed, int n, int max_cents) {
    std::mt19937_64 rng(seed);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        const int cents = 1 + static_cast<int>(rng() % static_cast<std::uint64_t>(max_cents));
        out.push_back(fmt::format("{}.{:02}", cents / 100, cents % 100));
    }
    return out;
}

std::vector<SumCase> sum_cases() {
    std::vector<std::string> refunds = prices(5, 20'000, 500'000);
    // Rows are later put in group i % 3, so the negated ones are exactly group g0. Each group then
    // has one sign, while the column total mixes both.
    for (std::size_t i = 0; i < refunds.size(); i += 3) refunds[i] = "-" + refunds[i];
    // Plain left-to-right addition misses some of these. 0.1 + 0.2 + 0.3 comes out as
    // 0.6000000000000001 instead of 0.6. In the last case 1e16 + 1 rounds back to 1e16, so the 1
    // is lost and the total would be 3 instead of 4.
    return {
        {"a few tenths", {"0.1", "0.2", "0.3"}},
        {"two-decimal prices", prices(1, 100'000, 199'999)},
        {"large prices", prices(2, 50'000, 1'000'000'000)},
        {"refunds among sales", refunds},
        {"a small value between two that cancel", {"1e16", "1", "-1e16", "0.5", "2.5"}},
    };
}

TEST(ColumnSums, EqualTheCorrectlyRoundedSumInStatisticsGroupsAndPivots) {
    if (!test::tool_available("python3")) GTEST_SKIP() << "python3 (the math.fsum oracle) is not installed";
    const test::ScratchDir dir("sums");
    for (const SumCase& c : sum_cases()) {
        SCOPED_TRACE(c.name);
        std::string csv;
        // Group i % 3 and month i % 7 % 2 give up to three rows by two columns. With three values
        // just (g0,m0), (g1,m1) and (g2,m0) occur, so the pivot also has combinations without a
        // cell.
        for (std::size_t i = 0; i < c.values.size(); ++i)
            csv += fmt::format("g{},m{},{}\n", i % 3, i % 7 % 2, c.values[i]);
        const auto oracle = fsum_oracle(dir.write("table.csv", csv));
        ASSERT_TRUE(oracle);
        const PieceTree tree = test::tree_over(test::SourceKinds(csv).cases().front().source, test::kUtf8);

        const auto stats = csv_column_stats(tree, Dialect{}, 2, false, CancelFlag());
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->numeric, c.values.size());
        // Exact equality on purpose: a tolerance would hide the rounding errors this test looks
        // for.
        EXPECT_EQ(stats->sum, oracle->total) << fmt::format("{} against {}", stats->sum, oracle->total);

        // Columns are addressed by position in the CSV: 0 is the group, 1 the month, 2 the value.
        // The pivot below uses groups as rows and months as columns, which is why its row totals
        // can be checked against the group sums.
        const auto groups = csv_group_by(tree, Dialect{}, GroupSpec{0, 2}, false, CancelFlag());
        ASSERT_TRUE(groups);
        ASSERT_EQ(groups->groups.size(), oracle->groups.size());
        for (const GroupRow& g : groups->groups) EXPECT_EQ(g.sum, oracle->groups.at(g.key)) << "group " << g.key;

        const auto pivot = build_pivot(tree, Dialect{}, PivotSpec{2, 0, 1, false, PivotBy::EachValue, PivotAgg::Sum}, CancelFlag());
        ASSERT_TRUE(pivot);
        for (std::uint32_t r = 0; r < pivot->row_keys.size(); ++r) {
            // A row total must be the rounded sum of the row's values. Adding up cell sums that
            // are already rounded could differ in the last digit.
            EXPECT_EQ(cell_value(pivot->row_totals[r], PivotAgg::Sum), oracle->groups.at(pivot->row_keys[r]))
                << "row total " << pivot->row_keys[r];
            for (std::uint32_t k = 0; k < pivot->col_keys.size(); ++k) {
                const auto want = oracle->cells.find({pivot->row_keys[r], pivot->col_keys[k]});
                const PivotCell* cell = pivot->cell(r, k);
                // A combination that does not occur must be a null cell, not a cell with sum 0.
                ASSERT_EQ(cell != nullptr, want != oracle->cells.end());
                if (cell) {
                    EXPECT_EQ(cell_value(*cell, PivotAgg::Sum), want->second)
                        << "cell " << want->first.first << " " << want->first.second;
                }
            }
        }
    }
}

TEST(ColumnSums, ValuesThatAreNotFiniteAddUpAsPlainAdditionDoes) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> values;
        double want;  // NaN: the sum is not a number
    };
    // Adding opposite infinities gives NaN, and 1.7e308 twice exceeds the largest double, about
    // 1.8e308, so it gives infinity. The error term of a compensated sum becomes infinity minus
    // infinity in such cases, which is NaN, and must not spoil a result that plain addition leaves
    // infinite.
    const Case cases[] = {
        {"an infinity among numbers", {1.5, inf, 2.25}, inf},
        {"both infinities", {inf, 1, -inf}, std::nan("")},
        {"not a number", {1, std::nan(""), 2}, std::nan("")},
        {"overflow", {1.7e308, 1.7e308}, inf},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompensatedSum sum;
        for (const double x : c.values) sum.add(x);
        // NaN equals nothing, itself included, so EXPECT_EQ could never pass for it.
        if (std::isnan(c.want)) EXPECT_TRUE(std::isnan(sum.value())) << sum.value();
        else EXPECT_EQ(sum.value(), c.want);
    }
}

}  // namespace
}  // namespace quorvel
