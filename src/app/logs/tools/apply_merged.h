// A merge's outcome (TaskOutcome::Merged): the merged log opens read-only in a tab of its own,
// named after its inputs, and the merge window keeps the inputs for that tab.
#pragma once

#include <string>
#include <vector>

#include "app/task_outcome.h"

namespace quorvel {

struct App;

void apply_merged(App& app, TaskOutcome::Merged& merged);

// The name of a merged log's tab: "Merged:" and the inputs joined by " + ", cut to 60 characters
// (the last one "…") when longer.
std::string merged_tab_name(const std::vector<std::string>& inputs);

}  // namespace quorvel
