// What a tab keeps about how it is shown beyond its text view and about the indexes the frame
// builds for it in the background: the split with a partner tab and the second pane, the row
// index of a table and the highlighting checkpoints of a long source file. The frame
// (app/frame/) reads and starts these; the views and the jobs that fill them belong to their
// own subsystems.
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
#include "table/row_index.h"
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

// The row index of a table tab: the index the `csv-records` job fills, its stop flag, and the
// text version and dialect it is built for.
struct RowIndexJob {
    std::shared_ptr<RowIndexSlot> index = std::make_shared<RowIndexSlot>();
    CancelFlag cancel;
    std::uint64_t version = 0;
    Dialect dialect;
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
    std::mutex mutex;
    std::vector<HighlightCheckpoint> checkpoints;
    bool complete = false;
};

// The highlighting checkpoints of a long source tab and what they are built for. `started` is
// false while no highlighter can build them: the list then stays empty and nothing pretends to
// have highlighted the far parts of the file.
struct HighlightIndexJob {
    std::shared_ptr<HighlightCheckpoints> checkpoints = std::make_shared<HighlightCheckpoints>();
    ProgressCounter progress;
    CancelFlag cancel;
    std::uint64_t version = 0;
    Language language;
    bool started = false;
};

}  // namespace quorvel
