// Row conditions: one test on one column of a table record (the status contains error; the
// amount is greater than 100; the comment is not empty). A record passes a list of them when
// every one holds; an empty list passes every record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

enum class ConditionOp : std::uint8_t {
    Contains = 0,
    NotContains = 1,
    Is = 2,
    IsNot = 3,
    Greater = 4,
    Less = 5,
    IsEmpty = 6,
    IsNotEmpty = 7,
};

// The labels the filter conditions window shows, in code order.
inline constexpr std::array<std::string_view, 8> kConditionLabels = {
    "contains", "does not contain", "is", "is not", ">", "<", "is empty", "is not empty",
};

struct RowCondition {
    std::uint64_t column = 0;  // 0-based
    ConditionOp op = ConditionOp::Contains;
    std::string value;  // unused by the two emptiness tests

    // Whether the condition holds for `cell`: the decoded, unquoted text of the column in the
    // record, or the empty text when the record is shorter.
    bool holds(std::string_view cell) const;
};

// Whether every condition holds, tested in order up to the first that does not. `cell(column)`
// gives the text of a column of the record.
template <class CellOf>
bool conditions_hold(const std::vector<RowCondition>& conditions, CellOf&& cell) {
    for (const RowCondition& c : conditions) {
        if (!c.holds(cell(c.column))) return false;
    }
    return true;
}

}  // namespace quorvel
