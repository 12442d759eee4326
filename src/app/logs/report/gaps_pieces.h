// The time gaps panel's own decisions, apart from the drawing: the minimum in milliseconds from
// the panel's seconds, the largest-first order, a row's text, and the message of an empty list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/gaps.h"
#include "text/tree.h"

namespace quorvel {

// seconds x 1000 as a whole number of milliseconds, at least 1 (NaN counts as 0; values beyond
// the 64-bit range give its largest value).
std::int64_t gaps_minimum_ms(double seconds);

// Sorts indices into `gaps` by the size of the gap, largest first; equal sizes keep document
// order. A clock that went back counts by its size.
void sort_gaps_largest_first(std::vector<std::uint32_t>& indices, const std::vector<TimeGap>& gaps);

// "        +5 m 00.000 s   2024-03-01 10:00:05 → 2024-03-01 10:05:05   line 4", with
// "  (clock went back)" after a negative gap and "~" before an estimated line number; `line` is
// the 1-based number of the line after the gap.
std::string gap_row_text(const TimeGap& gap, bool dated, LineNumber line);

// What an empty list says once the pass has ended.
std::string no_gaps_text(std::uint64_t timed_lines);

}  // namespace quorvel
