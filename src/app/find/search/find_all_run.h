// What other features ask of the Find All runs, which the results panel keeps for each tab: the
// tab's run (its query, range, version and the match list it shares with its worker, read under
// its lock), none until the tab's first Find All or after its results were closed.
#pragma once

#include <cstdint>
#include <memory>

#include "search/find_all_job.h"

namespace quorvel {

struct App;

std::shared_ptr<FindAllJob> find_all_run(const App& app, std::uint64_t document_id);

}  // namespace quorvel
