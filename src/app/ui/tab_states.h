// A feature's state of each open tab, by document id. The Document holds the text and what the
// text view paints from; what one feature keeps about a tab (its scan, its panel's place, its
// job) lives in that feature's window in one of these. An entry lives while its tab is open:
// the App tells every window of each document it lets go (`App::forget_document`, which calls
// `Window::forget_tab`), and a window whose tabs may also go another way sweeps with
// `drop_closed` from its frame. Dropping an entry stops its job: the `cancel` flag of the state
// (or of what it points to) is set, as it is for every entry when the window that holds them
// goes with the App.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace quorvel {

template <class T>
class TabStates {
public:
    TabStates() = default;
    TabStates(const TabStates&) = delete;
    TabStates& operator=(const TabStates&) = delete;
    ~TabStates() {
        for (auto& [id, state] : states_) stop(state);
    }

    T* find(std::uint64_t document_id) {
        const auto it = states_.find(document_id);
        return it == states_.end() ? nullptr : &it->second;
    }
    const T* find(std::uint64_t document_id) const {
        const auto it = states_.find(document_id);
        return it == states_.end() ? nullptr : &it->second;
    }
    // The tab's state, made empty when it has none.
    T& get_or_add(std::uint64_t document_id) { return states_.try_emplace(document_id).first->second; }
    // Replaces the tab's state (the old one is dropped first, its job stopped).
    T& put(std::uint64_t document_id, T state) {
        drop(document_id);
        return states_.emplace(document_id, std::move(state)).first->second;
    }
    // Stops the tab's job and forgets its state.
    void drop(std::uint64_t document_id) {
        if (const auto it = states_.find(document_id); it != states_.end()) {
            stop(it->second);
            states_.erase(it);
        }
    }
    // Drops the states of the tabs for which `open(id)` is false.
    template <class Open>
    void drop_closed(Open&& open) {
        for (auto it = states_.begin(); it != states_.end();) {
            if (open(it->first)) {
                ++it;
                continue;
            }
            stop(it->second);
            it = states_.erase(it);
        }
    }
    bool contains(std::uint64_t document_id) const { return states_.contains(document_id); }
    bool empty() const { return states_.empty(); }
    std::size_t size() const { return states_.size(); }
    auto begin() const { return states_.begin(); }
    auto end() const { return states_.end(); }

private:
    static void stop(T& state) {
        if constexpr (requires { state.cancel.set(); }) {
            state.cancel.set();
        } else if constexpr (requires { state->cancel.set(); }) {
            if (state) state->cancel.set();
        }
    }

    std::map<std::uint64_t, T> states_;
};

// Whether some tab's run has not ended yet, for the windows whose runs keep their published
// state in a shared `state` slot with a `done` flag (the frame loop keeps drawing while one goes).
template <class Run>
bool some_run_going(const TabStates<Run>& runs) {
    return std::any_of(runs.begin(), runs.end(), [](const auto& entry) {
        return !entry.second.state.update([](const auto& s) { return s.done; });
    });
}

// Each tab's current run of a feature that starts one job a tab (a filter, a Find All), for the
// window that holds them to inherit: none until the tab's first, replaced whole by each new start
// (the one it replaces is stopped), so a holder of the pointer keeps the run it asked for. The
// window drops the tab's run in its `forget_tab`.
template <class Run>
class TabRuns {
public:
    // The tab's run, none when it has none.
    std::shared_ptr<Run> run(std::uint64_t document_id) const {
        const auto* run = runs_.find(document_id);
        return run ? *run : nullptr;
    }
    // Makes `run` the tab's run, stopping the one it replaces.
    void put_run(std::uint64_t document_id, std::shared_ptr<Run> run) { runs_.put(document_id, std::move(run)); }
    // Stops the tab's run and forgets it.
    void drop_run(std::uint64_t document_id) { runs_.drop(document_id); }

private:
    TabStates<std::shared_ptr<Run>> runs_;
};

}  // namespace quorvel
