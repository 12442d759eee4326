// The workers of the "Lines only in one file" window: the comparison run that fills the panel's
// list, "Save lines…" (every line of A not in B, however many, written to a file) and "Copy
// lines" (the listed lines for the clipboard, up to a limit). All read snapshots only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/find/filter/kept_lines_jobs.h"  // CopiedLines, kCopyLinesLimit
#include "app/task_outcome.h"
#include "compare/compare_options.h"
#include "compare/only_in_list.h"
#include "jobs.h"
#include "jobs/job_slot.h"
#include "text/tree.h"

namespace quorvel {

// The run of the panel: total = both lengths, the engine over the list sink, then the final
// state stored in `slot`.
void run_only_in_list(const PieceTree& a, const PieceTree& b, const CompareOptions& options,
                      const JobSlot<OnlyInResult>& slot, const CancelFlag& cancel, const ProgressPair& progress,
                      const RepaintNotifier& repaint);

// Writes every line of A whose key is not among B's, in A's order and encoding, to `target`
// through a temporary file beside it (compressed when the name asks for it). Cancelled or failed,
// the target is as it was.
TaskOutcome save_only_lines_to(const PieceTree& a, const PieceTree& b, const CompareOptions& options,
                               const std::filesystem::path& target, const CancelFlag& cancel,
                               const ProgressPair* progress);

// The lines of A at `offsets`, in that order, decoded for the clipboard; a notice instead when
// they hold more than `limit` bytes or cannot be read.
CopiedLines copy_only_lines(const PieceTree& a, const std::vector<std::uint64_t>& offsets,
                            std::uint64_t limit = kCopyLinesLimit);

}  // namespace quorvel
