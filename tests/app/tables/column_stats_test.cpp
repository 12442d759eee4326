// The numbers and rows of the column statistics window.
#include "app/tables/column_stats_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "table/statistics.h"

namespace quorvel {
namespace {

// Checks how column statistics become text: single numbers through format_stat_number, then the
// label and value rows that stats_rows builds from a ColumnStats filled in by hand.
TEST(ColumnStatsWindow, NumbersAreWholeOrSixDecimalsAndNeverAnExponent) {
    // Rounding to six decimals and dropping trailing zeros turns 1/3 into 0.333333 and 0.0000001
    // into 0, while 1e20 is written out in full and -0.0 keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {42.0, "42"},        {-3.0, "-3"},   {-0.0, "-0"},          {2.5, "2.5"},     {1.0 / 3, "0.333333"},
        {0.0000001, "0"},    {1e15, "1000000000000000"},            {1e20, "100000000000000000000"},
        {-2.125, "-2.125"},  {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},           {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [x, text] : cases) EXPECT_EQ(format_stat_number(x), text) << x;
}

TEST(ColumnStatsWindow, RowsShowNumbersOnlyWhenThereAreSome) {
    ColumnStats s;
    s.rows = 1234;
    s.empty = 1;
    s.distinct = 100'000;
    // A capped count is only a lower bound, hence the "≥" before 100,000 below.
    s.distinct_capped = true;
    s.longest = 1234;
    using Rows = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(stats_rows(s), (Rows{{"Rows", "1,234"},
                                   {"Empty", "1"},
                                   {"Distinct values", "≥ 100,000"},
                                   {"Longest value", "1234 characters"},
                                   {"Numbers", "0"}}));
    // A numeric count above zero adds four rows after the first five; the mean comes from the sum
    // and this count, 10 / 4 = 2.5.
    s.numeric = 4;
    s.sum = 10;
    s.min = -1;
    s.max = 7;
    const Rows rows = stats_rows(s);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[5], (std::pair<std::string, std::string>{"Sum", "10"}));
    EXPECT_EQ(rows[6], (std::pair<std::string, std::string>{"Mean", "2.5"}));
    EXPECT_EQ(rows[7], (std::pair<std::string, std::string>{"Minimum", "-1"}));
    EXPECT_EQ(rows[8], (std::pair<std::string, std::string>{"Maximum", "7"}));
}

}  // namespace
}  // namespace quorvel
