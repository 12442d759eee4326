// The navigation history: the positions the frame notes when the caret jumps or the active tab
// changes, and moving back and forward through them. The lists are the navigation feature's own
// state, held by a window that draws nothing (found by its type).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "app/ui/window.h"

struct ImGuiContext;

namespace quorvel {

class FrameInput;

// A position of the navigation history.
struct NavPosition {
    std::uint64_t document_id = 0;
    std::uint64_t caret = 0;
    std::uint64_t view_top = 0;
    bool operator==(const NavPosition&) const = default;
};
struct NavNoted {
    NavPosition position;
    std::uint64_t jump_counter = 0;
};
inline constexpr std::size_t kNavHistoryLimit = 100;

// The position noted last frame, the positions to go back to (oldest first) and those to go
// forward to.
struct NavigationHistory {
    std::optional<NavNoted> last;
    std::deque<NavPosition> back;
    std::vector<NavPosition> forward;
};

class NavigationHistoryHolder : public StateHolder {
public:
    std::string_view id() const override { return "nav-history"; }

    NavigationHistory& history() { return history_; }
    const NavigationHistory& history() const { return history_; }

private:
    NavigationHistory history_;
};

NavigationHistory& navigation_history(App& app);
const NavigationHistory& navigation_history(const App& app);

// Notes the active tab's position (once per frame): the position noted last frame goes to the
// back list when the tab changed or the caret jumped since, and the forward list empties.
void note_navigation(App& app);

// Goes to the newest position of the back list (`back`) or of the forward list that is still
// in an open tab and differs from where the active tab is now; the position left goes to the
// other list. Positions of closed tabs met on the way are dropped. Nothing happens without an
// active document or a usable position.
void navigate_history(App& app, bool back);

// The pointer's back and forward buttons of this frame move through the history (as Back and
// Forward do).
void handle_history_buttons(App& app, ImGuiContext* ui, FrameInput& input);

}  // namespace quorvel
