// Every line's timestamp of a document, scanned on several threads: the text is cut into
// blocks, each block's lines are read and scanned by one worker, and the timed lines come back
// to the caller block by block in document order, so a walk that needs them in order (the time
// gaps) runs its own logic sequentially over them. Each block starts at the first line start at
// or after its first byte and ends where the next block starts, so every line is scanned
// exactly once, as the sequential walk would scan it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "jobs.h"
#include "log/timestamp.h"
#include "log/walk.h"
#include "text/tree.h"

namespace quorvel {

struct TimedLine {
    std::uint64_t offset = 0;  // line start
    Timestamp time;
};

struct LineTimesBlock {
    std::vector<TimedLine> timed;  // in document order
    std::uint64_t lines = 0;       // every line of the block, timed or not
    std::uint64_t end = 0;         // the offset the block's lines reach
};

struct LineTimesOptions {
    unsigned threads = 1;
    std::uint64_t block_bytes = 4u << 20;
};

// Calls `on_block` on the calling thread with each block in document order. Ends with the
// cancelled failure as soon as the flag is seen set, or with the read error of the first block
// that met one; nothing is handed out for blocks after a failure.
WalkResult<std::uint64_t> visit_line_timestamps(const PieceTree& text, const LineTimesOptions& options,
                                                const CancelFlag& cancel,
                                                const std::function<void(const LineTimesBlock&)>& on_block);

}  // namespace quorvel
