// Sorting a table: the records of a table document reordered by one column, ascending or
// descending, an optional header record kept first. The column compares as numbers when every
// non-empty value is a number, otherwise as lower-cased text; empty values go last in both
// directions, and equal keys keep their document order. Records move whole and unchanged; only a
// record that had no line break and no longer ends the table gets one.
//
// The table is cut into parts at record starts and each part is walked on its own thread,
// collecting a small entry per record (offsets and a number, or a key of at most 256
// characters); what does not fit the memory budget goes in sorted runs to a spill folder and
// comes back through a k-way merge, so a table of any size sorts in bounded memory. Then the
// records are copied from the document in the new order, gathered in blocks on worker threads and
// written in order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "compare/external_sort.h"
#include "jobs.h"
#include "table/dialect_types.h"
#include "table/rewrites.h"
#include "table/walk.h"
#include "text/buffer.h"

namespace quorvel {

class PieceTree;

inline constexpr std::size_t kSortKeyChars = 256;

// One record that is not the header, as the sort keeps it.
struct SortEntry {
    std::optional<double> number;  // the key read by parse_number_field
    std::string sort_text;         // the key lower-cased, cut to its first 256 characters
    std::uint64_t start = 0;
    std::uint64_t text_end = 0;  // end of the last field, before the line break
    std::uint64_t end = 0;       // after the line break (text_end when there is none)
};

// Less (< 0), equal (0) or greater (> 0), empty keys last in both directions; equal entries are
// left to the caller's document order.
int compare_sort_entries(const SortEntry& a, const SortEntry& b, bool numeric, bool descending);

// Writes [0, table start) unchanged, then the sorted records. Nothing after the prefix is written
// until the whole table has been walked. Cancelled during the walk (once per window) or the
// writing (before each record); "could not read the document" for a failed read; the output's
// or the spill folder's error for a failed write. `tuning` sizes the gathering budget and the
// merge fan-in (tests lower them to force spilled runs and merge passes).
std::expected<RewriteDone, RewriteFailure> sort_table(const PieceTree& tree, const Dialect& dialect,
                                                      const TableSort& sort, const ByteWriter& out,
                                                      const CancelFlag& cancel, const ProgressPair* progress = nullptr,
                                                      const SortTuning& tuning = {},
                                                      std::uint64_t window = kWalkWindow);

}  // namespace quorvel
