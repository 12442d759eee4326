// The external sort: the lines of a document of any size sorted into an output, every line,
// each distinct line once, or each distinct line with its count (most frequent first). Lines
// are gathered in memory up to a budget; what does not fit goes in sorted runs to a spill folder
// and comes back through a k-way merge (256 runs at a time, more passes above that). The sort is
// stable: lines that compare equal keep their document order. Runs on the caller's thread and
// workers of its own; the last merge of a count is cut into key ranges merged at once.
// In byte order, lines that lie in the document's mapped file are not copied: the budget holds
// only their entries, and for a file that fits in half the memory the runs hold references to
// them rather than their bytes. The lent parts of the file are read again once they were used,
// so a file cut short meanwhile fails the sort.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "compare/line_order.h"
#include "error.h"
#include "jobs.h"
#include "text/buffer.h"
#include "text/tree.h"

namespace quorvel {

inline constexpr std::uint64_t kSortBudget = 67'108'864;

// The program's sizes; tests lower them to force runs, merge passes and full disks.
struct SortTuning {
    std::uint64_t budget = kSortBudget;  // bytes of each gathering phase
    std::size_t fan_in = 256;            // runs merged at once
    std::optional<std::uint64_t> spill_write_limit;  // spilled bytes after which writes fail as ENOSPC
    std::size_t merge_ranges = 0;  // key ranges the last counting merge is cut into (0: one per sorting thread)
};

struct SortOutcome {
    enum class Kind { Completed, Cancelled } kind = Kind::Completed;
    std::uint64_t written = 0;  // lines (All, Unique) or rows (Count), the CSV header not counted
};

// What was written before a failure or a cancel stays in the output.
IoResult<SortOutcome> sort_lines(const PieceTree& document, const SortOptions& options, std::string_view line_break,
                                 const ByteWriter& output, const CancelFlag& cancel, const ProgressPair* progress,
                                 const SortTuning& tuning = {});

// The command mode's `sort` and `uniq`: no progress, a flag nothing sets; the error's text.
std::expected<void, std::string> run_sort_cli(const PieceTree& document, const SortOptions& options,
                                              std::string_view line_break, const ByteWriter& output);

}  // namespace quorvel
