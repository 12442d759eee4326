// How two compared files line up side by side: opposite the lines one side has and the other
// has not, the other side shows as many empty filler rows, so that every equal line sits level
// with its twin. A difference of d lines on A and i on B takes max(d, i) rows on both sides; the
// side with fewer lines gets the rest as fillers right after its own lines of the difference.
// Rows are counted from the first line of the files (row 0) through lines and fillers alike.
#pragma once

#include <cstdint>
#include <vector>

#include "compare/line_diff.h"

namespace quorvel {

// The filler rows side A (`side_b` false) or B shows just before its 0-based `line`.
std::uint64_t fillers_before(const std::vector<Change>& changes, bool side_b, std::uint64_t line);

// The row `line` of one side is drawn on.
std::uint64_t aligned_row(const std::vector<Change>& changes, bool side_b, std::uint64_t line);

// What one side shows at the top when its first row drawn is `row`: the line at or after that
// row, and the filler rows above it.
struct AlignedTop {
    std::uint64_t line = 0;
    std::uint64_t fillers = 0;
    friend bool operator==(const AlignedTop&, const AlignedTop&) = default;
};
AlignedTop top_at_row(const std::vector<Change>& changes, bool side_b, std::uint64_t row);

}  // namespace quorvel
