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

}  // namespace quorvel
