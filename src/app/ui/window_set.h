// The windows the App holds: made once with the App, in the order of the frame's tables (the
// panels, then the dialogs), each found by its type.
#pragma once

#include <memory>
#include <vector>

#include "app/ui/window.h"

namespace quorvel {

class WindowSet {
public:
    WindowSet();
    ~WindowSet();
    WindowSet(const WindowSet&) = delete;
    WindowSet& operator=(const WindowSet&) = delete;

    // The panels in the order the host docks them, and the other windows in the order they draw
    // (later ones over earlier ones).
    const std::vector<Panel*>& panels() const { return panels_; }
    const std::vector<Window*>& dialogs() const { return dialogs_; }

    // How much of that side of the main window the panels took this frame, points.
    float docked(PanelSide side) const;

    // The window of that type; every window exists for the App's whole life.
    template <class W>
    W& find() const {
        for (const auto& w : windows_) {
            if (auto* found = dynamic_cast<W*>(w.get())) return *found;
        }
        missing_window();
    }

    // All windows, panels first.
    const std::vector<std::unique_ptr<Window>>& all() const { return windows_; }

private:
    [[noreturn]] static void missing_window();

    std::vector<std::unique_ptr<Window>> windows_;
    std::vector<Panel*> panels_;
    std::vector<Window*> dialogs_;
};

}  // namespace quorvel
