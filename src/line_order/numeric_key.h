// The leading number of a text line, the key by which "sort by number" orders lines: the same
// rule the external sort uses (compare/line_order.h).
#pragma once

#include <optional>
#include <string_view>

#include "compare/line_order.h"

namespace quorvel {

// The number at the start of a line: White_Space skipped, then the longest run of decimal
// digits and '.' (a '+' or '-' only as its first character), parsed as a decimal number; none
// when the run does not parse (empty, a sign alone, two points).
inline std::optional<double> numeric_sort_key(std::string_view line) { return leading_number(line); }

}  // namespace quorvel
