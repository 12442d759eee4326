// What a tab keeps about how it is shown beyond its text view: the split with a partner tab and
// the second pane, and the highlighting checkpoints of a long source file that the painters read
// (the code view keeps the job that fills them: app/ops/code/highlight_index.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jobs.h"
#include "log/levels.h"
#include "search/query.h"
#include "table/dialect_types.h"
#include "view/highlight/language.h"
#include "view/highlight/span.h"

namespace quorvel {

// How the partner of a split follows the tab's scrolling.
enum class SplitSync : std::uint8_t { Time, LineNumber, Position };

// The other tab shown beside this one, and the top of view at which it was last followed.
struct SplitPartner {
    std::uint64_t document_id = 0;
    SplitSync sync = SplitSync::Position;
    std::optional<std::uint64_t> synced_top;
};

// One highlighting checkpoint: the first row start at or after its 64 KiB block's start and the
// highlighter's state there, as the `hl-index` job records it.
struct HighlightCheckpoint {
    std::uint64_t offset = 0;
    HighlightState state;
};

// The checkpoint list shared with the job that fills it: the job swaps in each longer list
// under the mutex, so a reader holding the mutex sees one whole list; `complete` once the list
// covers the whole text.
struct HighlightCheckpoints {
    // Readers lock it too: the worker fills the list while frames read from a const view of it.
    mutable std::mutex mutex;
    std::vector<HighlightCheckpoint> checkpoints;
    bool complete = false;
};


}  // namespace quorvel
