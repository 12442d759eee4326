// The log tool windows keep one run per tab, in a map by document id; each run's `state` is a
// shared snapshot with a `done` flag. These read such a map.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>

namespace quorvel {

// The run of the tab `document_id`, or null.
template <class Run>
const Run* run_of_tab(const std::map<std::uint64_t, Run>& runs, std::uint64_t document_id) {
    const auto it = runs.find(document_id);
    return it == runs.end() ? nullptr : &it->second;
}

// Whether some run has not ended yet.
template <class Run>
bool some_run_going(const std::map<std::uint64_t, Run>& runs) {
    return std::any_of(runs.begin(), runs.end(), [](const auto& entry) {
        return !entry.second.state.update([](const auto& s) { return s.done; });
    });
}

// Stops the run of the tab `document_id` and forgets it (a new run takes its place).
template <class Run>
void drop_run_of_tab(std::map<std::uint64_t, Run>& runs, std::uint64_t document_id) {
    if (auto it = runs.find(document_id); it != runs.end()) {
        it->second.cancel.set();
        runs.erase(it);
    }
}

// Stops and forgets the runs of tabs that are gone: a closed tab's run is never read again.
template <class Run, class TabOpen>
void drop_runs_of_closed_tabs(std::map<std::uint64_t, Run>& runs, TabOpen&& tab_open) {
    for (auto it = runs.begin(); it != runs.end();) {
        if (tab_open(it->first)) {
            ++it;
            continue;
        }
        it->second.cancel.set();
        it = runs.erase(it);
    }
}

}  // namespace quorvel
