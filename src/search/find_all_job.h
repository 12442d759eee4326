// The shared state of one Find All run of a document: the match list in offset order and how the
// run ended. A job appends matches in batches and sets the rest at its end, each under the lock;
// the window copies what it needs under the same lock every frame.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jobs.h"
#include "search/query.h"

namespace quorvel {

enum class FindAllOutcome { Running, Finished, Cancelled, Capped, ReadFailed };

struct FindAllState {
    std::vector<MatchSpan> matches;
    bool capped = false;  // more matches than the list keeps
    bool done = false;
    FindAllOutcome outcome = FindAllOutcome::Running;
    std::optional<std::string> error;
    std::chrono::nanoseconds elapsed{0};  // the speed of a short run needs more than milliseconds
};

struct FindAllJob {
    std::mutex mutex;
    FindAllState state;
    // Set when the run starts and not changed after: what was searched, in which version of the
    // document, over which byte range; the flag that stops it and how far it has got.
    SearchQuery query;
    CancelFlag cancel;
    ProgressPair progress;
    std::uint64_t version = 0;
    std::uint64_t range_start = 0, range_end = 0;
    bool on_server = false;
};

// The most matches one run keeps.
inline constexpr std::size_t kFindAllCap = 1'000'000;

}  // namespace quorvel
