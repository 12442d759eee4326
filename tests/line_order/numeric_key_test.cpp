/*
 * Checks the number numeric_sort_key takes from a line's start: a table pairs lines with the
 * expected optional key, then single checks cover negative zero and overflow.
 */
#include "line_order/numeric_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(NumericSortKey, TakesTheNumberAtTheLineStart) {
    struct Case {
        const char* line;
        std::optional<double> key;
    };
    const std::vector<Case> cases = {
        {"  12.5 apples", 12.5}, {"-3x", -3.0},  {"+.5", 0.5},     {"abc", std::nullopt},
        {"", std::nullopt},      {"-", std::nullopt}, {"1.2.3", std::nullopt}, {".", std::nullopt},
        {"\u00a0\u20037", 7.0},  {"10", 10.0},  {"5.", 5.0},       {"+-1", std::nullopt},
        {"007", 7.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(numeric_sort_key(c.line), c.key);
    }
    // Since -0.0 == 0.0, equality would miss a lost sign, so signbit looks at it. 400 nines exceed
    // the largest double and give infinity, not an empty key.
    const auto neg_zero = numeric_sort_key("-0");
    ASSERT_TRUE(neg_zero);
    EXPECT_TRUE(std::signbit(*neg_zero));
    EXPECT_EQ(numeric_sort_key(std::string(400, '9')), std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace quorvel
