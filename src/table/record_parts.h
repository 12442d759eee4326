// Cutting a table into parts that separate walks can take on their own: every cut is a record
// start, found without walking the table from its top. A line break inside a quoted field is not
// a record end, so the bytes around a cut cannot tell whether it is one. Each candidate cut is put
// just after a terminator unit, where the quote state can only be "at a field start" (the
// terminator ended a record) or "inside quotes" (it belonged to a field). Each part is then run
// through the quote machine from both of those states on its own thread, and the answers are
// chained from the table start: a candidate whose state comes out "inside quotes" is dropped and
// its neighbours join.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "jobs.h"
#include "table/dialect_types.h"
#include "table/walk.h"
#include "text/tree.h"

namespace quorvel {

// Parts smaller than this are not worth a thread of their own.
inline constexpr std::uint64_t kRecordPartMinimum = 4'194'304;

// Record starts [table start, c1, ..., table end] of the walk range of the whole text (see
// walk_range), at most `parts` parts of at least `minimum` bytes each (fewer for small tables).
// Cancelled or ReadFailed when the scan did not finish.
std::expected<std::vector<std::uint64_t>, WalkOutcome> record_parts(const PieceTree& tree, const Dialect& dialect,
                                                                     std::size_t parts, const CancelFlag& cancel,
                                                                     std::uint64_t minimum = kRecordPartMinimum,
                                                                     std::uint64_t window = kWalkWindow);

}  // namespace quorvel
