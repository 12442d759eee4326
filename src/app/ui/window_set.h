// The windows the App holds: made once with the App, in the order of the frame's tables (the
// panels, then the dialogs), each found by its type.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command.h"
#include "app/ui/window.h"

namespace quorvel {

// Top and bottom panels are never dragged lower than this, points.
inline constexpr float kPanelMinimum = 20;

// One row of the panel table: its place in the docking order, where the panel docks, how it may
// be sized, when it shows and the window that fills it. Each feature lists its rows in its record
// (feature_record.h); the list of features orders them by place.
struct PanelRow {
    std::string_view id;  // also the key of its dragged size
    // Its place in the docking order. The layout is the order: each panel takes its strip of what
    // the ones before it left, so the menu bar (10) spans the whole width above everything, the
    // status bar (20) the whole width below, the folder side bar (30) runs between them, and so on.
    std::uint16_t place = 0;
    PanelSide side = PanelSide::Top;
    bool resizable = false;
    bool separator = true;              // a line along its inner edge
    std::optional<float> default_size;  // along its free axis
    float min_size = kPanelMinimum;
    // Replaced by the zen menu and hint while zen mode is on.
    bool zen_replaced = false;
    bool (*shown)(const App&) = nullptr;
    // The window that fills it (every row has one: the panel table's compile-time check).
    std::unique_ptr<Panel> (*make)() = nullptr;
};

// The panel table in docking order (gathered by app/frame/features.cpp).
std::span<const PanelRow> panel_table();

// One window that is not a panel: its place in the drawing order (later ones over earlier ones)
// and how it is made.
struct DialogRow {
    std::uint16_t place = 0;
    std::unique_ptr<Window> (*make)() = nullptr;
};

// The dialogs in drawing order (gathered by app/frame/features.cpp).
std::span<const DialogRow> dialog_table();

// What the welcome page's body reports in a frame.
struct WelcomeChoice {
    std::optional<Command> command;
    std::optional<std::filesystem::path> open;
    bool sample_log = false;
};
// The welcome page's body (side/welcome_page.h's welcome_page): draws into the "welcome" area
// from the App and reports what the user picked. Null until the page is installed: the area is
// then not drawn.
using WelcomeBody = WelcomeChoice (*)(const App&);

// What the panel host keeps from frame to frame.
struct PanelHostState {
    // The sizes the user dragged resizable panels to, by panel id, for the run.
    std::map<std::string, float, std::less<>> sizes;
    // The panels docked this frame in order, by id ("zen-menu" for the zen menu), and what they
    // left for the central view, points from the window's corner.
    std::vector<std::pair<std::string_view, PanelRect>> docked;
    PanelRect central;
    // Zen mode: whether its menu showed last frame, and when zen mode was turned on (seen on).
    bool zen_menu_visible = false;
    bool zen_was_on = false;
    std::chrono::steady_clock::time_point zen_since{};
    WelcomeBody welcome_body = nullptr;
    // The welcome page greets this run: it shows over the one empty untitled tab.
    bool welcome_on = false;
};

// A row of the table with the window made for it.
struct DockedRow {
    const PanelRow* row = nullptr;
    Panel* content = nullptr;
};

class WindowSet {
public:
    WindowSet();
    ~WindowSet();
    WindowSet(const WindowSet&) = delete;
    WindowSet& operator=(const WindowSet&) = delete;

    // The panel rows in the order the host docks them, and the other windows in the order they
    // draw (later ones over earlier ones).
    const std::vector<DockedRow>& panels() const { return panels_; }
    const std::vector<Window*>& dialogs() const { return dialogs_; }

    // The window of that type; every window exists for the App's whole life. A read-only App
    // hands out its windows read-only: what draws from `const App&` changes only its own state.
    template <class W>
    W& find() {
        for (const auto& w : windows_) {
            if (auto* found = dynamic_cast<W*>(w.get())) return *found;
        }
        missing_window();
    }
    template <class W>
    const W& find() const {
        for (const auto& w : windows_) {
            if (const auto* found = dynamic_cast<const W*>(w.get())) return *found;
        }
        missing_window();
    }

    // All windows, panels first.
    const std::vector<std::unique_ptr<Window>>& all() const { return windows_; }
    // Tells every window that the document is gone (Window::forget_tab).
    void forget_tab(std::uint64_t document_id);
    // Whether any window holds the keyboard now (Window::takes_keyboard).
    bool takes_keyboard(const App& app) const;

    PanelHostState host;

private:
    [[noreturn]] static void missing_window();

    std::vector<std::unique_ptr<Window>> windows_;
    std::vector<DockedRow> panels_;
    std::vector<Window*> dialogs_;
};

}  // namespace quorvel
