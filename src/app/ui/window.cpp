/*
 * Gives a window's optional hooks their do-nothing defaults and passes the window set's calls on
 * to its windows. `forget_tab` reaches every window, while `takes_keyboard` stops at the first
 * that says yes.
 */
#include "app/ui/window.h"
#include "app/ui/window_set.h"

#include <cstdio>
#include <cstdlib>

namespace quorvel {

// False leaves the message unclaimed, so a window that waits for none need not override this.
bool Window::take(App&, Document*, AppMessage&) { return false; }
void Window::remember(const App&, SessionState&) const {}
void Window::restore(App&, const SessionState&) {}
void Window::forget_tab(std::uint64_t) {}
bool Window::takes_keyboard(const App&) const { return false; }

void WindowSet::forget_tab(std::uint64_t document_id) {
    for (const auto& window : windows_) window->forget_tab(document_id);
}

bool WindowSet::takes_keyboard(const App& app) const {
    for (const auto& window : windows_) {
        if (window->takes_keyboard(app)) return true;
    }
    return false;
}

WindowSet::~WindowSet() = default;

void WindowSet::missing_window() {
    // Every window type is in the frame's tables; asking for another is a programming error.
    std::fputs("quorvel: a window was asked for that the window set does not hold\n", stderr);
    std::abort();
}

}  // namespace quorvel
