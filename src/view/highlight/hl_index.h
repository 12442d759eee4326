// The `hl-index` job: highlights a whole document once, without spans, and records the state at
// the first row start of every 64 KiB block, publishing the list every 32 MiB and at the end. A
// large UTF-8 text is walked in stretches on several cores and stitched into the same list.
#pragma once

#include <cstdint>
#include <memory>

#include "jobs.h"
#include "text/tree.h"
#include "view/highlight/language.h"

namespace quorvel {

struct HighlightCheckpoints;

inline constexpr std::uint64_t kCheckpointPublishEvery = 33'554'432;

// The job's body, run on the calling thread (with helper workers for a large UTF-8 text): fills
// `slot` (incomplete lists while it runs, a complete one at the end); stops without publishing
// when `cancel` is set or a read fails.
void build_highlight_checkpoints(const PieceTree& text, Language language, HighlightCheckpoints& slot,
                                 const CancelFlag& cancel, const ProgressCounter& progress,
                                 const RepaintNotifier& repaint);

// How the body cuts a large text: stretches of about `stretch` bytes (cut at line starts), each
// walked by one of `threads` workers from a guessed start state, then stitched in order, and
// walked again from the true state where the guess was wrong, until the two walks meet. The
// list is published whenever `publish_every` more bytes are stitched.
struct StretchTuning {
    std::uint64_t stretch = 16 << 20;
    unsigned threads = 1;
    std::uint64_t publish_every = kCheckpointPublishEvery;
};
inline constexpr unsigned kStretchThreadLimit = 16;
// Below this, one walk on the job's thread is as fast as starting the workers.
inline constexpr std::uint64_t kStretchParallelMinimum = 64 << 20;

// The body over stretches (any encoding; the job uses it for large UTF-8 texts): the same
// lists as the one walk, published the same way.
void build_highlight_checkpoints_in_stretches(const PieceTree& text, Language language, HighlightCheckpoints& slot,
                                              const CancelFlag& cancel, const ProgressCounter& progress,
                                              const RepaintNotifier& repaint, const StretchTuning& tuning);

// Starts the body on a worker named "hl-index" over the snapshot; the flag stops it.
CancelFlag start_highlight_checkpoints(const PieceTree& snapshot, Language language,
                                       std::shared_ptr<HighlightCheckpoints> slot, ProgressCounter progress,
                                       RepaintNotifier repaint);

}  // namespace quorvel
