/*
 * Tests one table cell against one condition: the text tests ignore case, the equality tests also
 * ignore outer white space, and the ordering tests compare parsed numbers instead of text.
 */
#include "table/conditions.h"

#include "table/fields.h"
#include "textops.h"
#include "utf8.h"

namespace quorvel {
namespace {

std::string lower_trimmed(std::string_view text) { return std::string(utf8::trim_white_space(change_case(text, false))); }

// When either side does not parse as a number the answer is false, so neither > nor < holds.
bool both_numbers(std::string_view cell, std::string_view value, bool greater) {
    const auto x = parse_number_field(cell);
    const auto y = parse_number_field(value);
    if (!x || !y) return false;
    return greater ? *x > *y : *x < *y;
}

}  // namespace

bool RowCondition::holds(std::string_view cell) const {
    switch (op) {
    case ConditionOp::Contains:
    case ConditionOp::NotContains: {
        // Nothing is trimmed here: spaces in the value count, and an empty value is found in every
        // cell.
        const bool found = change_case(cell, false).find(change_case(value, false)) != std::string::npos;
        return found == (op == ConditionOp::Contains);
    }
    case ConditionOp::Is: return lower_trimmed(cell) == lower_trimmed(value);
    case ConditionOp::IsNot: return lower_trimmed(cell) != lower_trimmed(value);
    case ConditionOp::Greater: return both_numbers(cell, value, true);
    case ConditionOp::Less: return both_numbers(cell, value, false);
    case ConditionOp::IsEmpty: return utf8::trim_white_space(cell).empty();
    case ConditionOp::IsNotEmpty: return !utf8::trim_white_space(cell).empty();
    }
    return false;
}

}  // namespace quorvel
