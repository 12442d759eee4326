// What other features ask of the line filters, which the filter panel keeps for each tab: the
// tab's run (its request, its version and the kept lines it shares with its worker, read under
// its lock), none until the tab's first filter or after the filter was removed. A run is
// replaced whole by every new start, so a holder of the pointer keeps the run it asked for.
#pragma once

#include <cstdint>
#include <memory>

#include "app/find/filter/filter_run.h"

namespace quorvel {

struct App;

std::shared_ptr<const FilterRun> filter_run(const App& app, std::uint64_t document_id);
std::shared_ptr<FilterRun> filter_run(App& app, std::uint64_t document_id);

}  // namespace quorvel
