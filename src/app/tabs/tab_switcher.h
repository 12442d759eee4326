// The tab switcher: while Ctrl is held after Ctrl+Tab it lists the tabs in their recent order
// (as they were when it opened) with the selected one highlighted; releasing Ctrl, Enter or a
// click switches, Escape closes it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/ui/window.h"

namespace quorvel {

class FrameInput;

// The switcher while it is open: the recent order when it opened and the selected position.
struct TabSwitcherState {
    std::vector<std::uint64_t> snapshot;
    std::size_t selected = 0;
};

// While the switcher is open: the next and previous tab chords (and their second chords) step
// it, Escape closes it, and letting go of Ctrl or Enter makes the selected tab active.
void handle_tab_switcher_keys(App& app, FrameInput& input);

class TabSwitcher : public Window {
public:
    std::string_view id() const override { return "tab-switcher"; }
    bool shown(const App& app) const override;
    bool takes_keyboard(const App& app) const override { return shown(app); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Opens on `order` (most recent first) or steps the selection; fewer than two tabs: nothing.
    void open_or_step(const std::vector<std::uint64_t>& order, bool forward);
    void close() { state_.reset(); }
    const std::optional<TabSwitcherState>& state() const { return state_; }

    // The tabs in their recent order, most recently used first.
    const std::vector<std::uint64_t>& order() const { return order_; }
    // Brings the recent order in line with the App's tabs, the active tab first.
    void note_order(const App& app);

private:
    std::vector<std::uint64_t> order_;
    std::optional<TabSwitcherState> state_;
    std::optional<std::uint64_t> clicked_;
};

}  // namespace quorvel
