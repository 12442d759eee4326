// The shared state of one Find All run of a document: the match list in offset order and how the
// run ended. A job appends matches in batches and sets the rest at its end, each under the lock;
// the window copies what it needs under the same lock every frame.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "search/query.h"

namespace quorvel {

enum class FindAllOutcome { Running, Finished, Cancelled };

struct FindAllState {
    std::vector<MatchSpan> matches;
    bool capped = false;  // more matches than the list keeps
    bool done = false;
    FindAllOutcome outcome = FindAllOutcome::Running;
    std::optional<std::string> error;
    std::chrono::milliseconds elapsed{0};
};

struct FindAllJob {
    std::mutex mutex;
    FindAllState state;
};

}  // namespace quorvel
