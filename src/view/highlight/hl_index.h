// The `hl-index` job: highlights a whole document once, without spans, and records the state at
// the first row start of every 64 KiB block, publishing the list every 32 MiB and at the end.
#pragma once

#include <memory>

#include "jobs.h"
#include "text/tree.h"
#include "view/highlight/language.h"

namespace quorvel {

struct HighlightCheckpoints;

inline constexpr std::uint64_t kCheckpointPublishEvery = 33'554'432;

// The job's body, run on the calling thread: fills `slot` (incomplete lists while it runs, a
// complete one at the end); stops without publishing when `cancel` is set or a read fails.
void build_highlight_checkpoints(const PieceTree& text, Language language, HighlightCheckpoints& slot,
                                 const CancelFlag& cancel, const ProgressCounter& progress,
                                 const RepaintNotifier& repaint);

// Starts the body on a worker named "hl-index" over the snapshot; the flag stops it.
CancelFlag start_highlight_checkpoints(const PieceTree& snapshot, Language language,
                                       std::shared_ptr<HighlightCheckpoints> slot, ProgressCounter progress,
                                       RepaintNotifier repaint);

}  // namespace quorvel
