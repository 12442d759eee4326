/*
 * Keeps the tab ids in order of recent use and runs the popup that steps through them.
 * App::open_tab_switcher calls note_order and then open_or_step, which opens the popup on a copy
 * of that order or moves the selection within it. While it is open, draw only records a click and
 * apply acts on it, whereas handle_tab_switcher_keys steps, commits or cancels from the keyboard.
 */
#include "app/tabs/tab_switcher.h"
#include "app/commands/bindings.h"
#include "app/commands/command_keys.h"
#include "app/input/chord_match.h"
#include "app/tabs/file_commands.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "file/paths.h"
#include "i18n.h"
#include "textutil.h"

namespace quorvel {

bool TabSwitcher::shown(const App&) const { return state_.has_value(); }

void TabSwitcher::note_order(const App& app) {
    std::erase_if(order_, [&](std::uint64_t id) { return !app.tab_index_of(id); });
    // Erasing the active id before inserting it at the front moves it, so no id is listed twice.
    if (const Document* active = app.active_document(); active && (order_.empty() || order_.front() != active->id())) {
        std::erase(order_, active->id());
        order_.insert(order_.begin(), active->id());
    }
    // Tabs not yet listed go to the end, in tab order.
    for (const auto& doc : app.tabs) {
        if (std::find(order_.begin(), order_.end(), doc->id()) == order_.end()) order_.push_back(doc->id());
    }
}

void TabSwitcher::open_or_step(const std::vector<std::uint64_t>& order, bool forward) {
    if (order.empty()) return;
    if (!state_) {
        // Position 0 is normally the active tab, so opening selects a neighbour: with ids 7, 3, 9,
        // forward picks 3 and backward wraps to 9. Forward needs at least two ids, or position 1
        // lies past the end.
        state_ = TabSwitcherState{order, forward ? std::size_t(1) : order.size() - 1};
        return;
    }
    // Stepped within what the popup shows, which tabs opened meanwhile are not part of.
    const std::size_t n = state_->snapshot.size();
    // Adding n before taking 1 keeps the unsigned value from wrapping below zero: from 0 of 3,
    // back gives (0 + 3 - 1) % 3 = 2.
    state_->selected = forward ? (state_->selected + 1) % n : (state_->selected + n - 1) % n;
}

void TabSwitcher::draw(const App& app, WindowFrame&) {
    clicked_.reset();
    // A popup list over the text rather than a tool window: no title, no focus, it goes when Ctrl
    // is released.
    ChooserFrame frame("tab-switcher", {.top = 80, .min_width = 360, .passive = true});
    ImGui::TextDisabled("%s", std::string(translate("Hold Ctrl, press Tab to step, release to switch")).c_str());
    ImGui::Separator();
    // Requires an open switcher, since the state is dereferenced unchecked.
    const TabSwitcherState& s = *state_;
    for (std::size_t p = 0; p < s.snapshot.size(); ++p) {
        const auto index = app.tab_index_of(s.snapshot[p]);
        // A tab closed meanwhile loses its row but keeps its position, so p still matches the
        // selection.
        if (!index) continue;
        const Document* doc = app.tabs[*index].get();
        std::string text = doc->tab_name();
        if (doc->modified()) text += " *";
        ImGui::PushID(fmt::format("switch{}", doc->id()).c_str());
        if (outside_row(text, p == s.selected)) clicked_ = doc->id();
        note_item(fmt::format("tab-switcher/{}", p));
        ImGui::PopID();
        if (const auto path = doc->path()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
            outside_text(one_row_text(display_path(*path)));
            ImGui::PopStyleColor();
        }
    }
}

void TabSwitcher::apply(App& app) {
    const auto clicked = std::exchange(clicked_, std::nullopt);
    if (!clicked) return;
    // If the clicked tab is gone, the active tab stays and the popup still closes.
    if (const auto index = app.tab_index_of(*clicked)) app.active_tab = *index;
    state_.reset();
}

void handle_tab_switcher_keys(App& app, FrameInput& input) {
    TabSwitcher& switcher = app.windows.find<TabSwitcher>();
    if (!switcher.state()) return;
    const Chord next = app.key_bindings.chord_for_command(cmd::kNextTab);
    const Chord prev = app.key_bindings.chord_for_command(cmd::kPrevTab);
    const auto next_second = second_chord(app.key_bindings, cmd::kNextTab);
    const auto prev_second = second_chord(app.key_bindings, cmd::kPrevTab);
    const bool prev_extra = prev_second && consume_chord(input, *prev_second);
    const bool next_extra = next_second && consume_chord(input, *next_second);
    const SwitcherKeys keys = switcher_keys(input, next, prev);
    // With the state already set, this steps instead of reopening.
    if (keys.next_tab || next_extra || keys.down) app.open_tab_switcher(true);
    if (keys.prev_tab || prev_extra || keys.up) app.open_tab_switcher(false);
    if (keys.escape) {
        switcher.close();
        return;
    }
    // Steps come first, so a Tab press and a Ctrl release in the same frame commit the newly
    // selected tab.
    if (keys.ctrl_held && !keys.enter) return;
    const TabSwitcherState& s = *switcher.state();
    if (s.selected < s.snapshot.size()) {
        if (const auto index = app.tab_index_of(s.snapshot[s.selected])) app.active_tab = *index;
    }
    switcher.close();
}

}  // namespace quorvel
