#include "app/find/navigation/history.h"
#include "app/commands/command_keys.h"
#include "app/find/navigation/nav_commands.h"
#include "app/ui/ui_context.h"

#include <algorithm>

#include "app/app.h"
#include "app/document/document.h"

namespace quorvel {

namespace {

NavPosition position_of(const Document& doc) { return {doc.id(), doc.caret(), doc.view_top()}; }

// Takes entries from the newest end of `from` until one is in an open tab and not `here`.
template <class List>
std::optional<std::pair<NavPosition, std::size_t>> take_usable(App& app, List& from, const NavPosition& here) {
    while (!from.empty()) {
        const NavPosition entry = from.back();
        from.pop_back();
        if (entry == here) continue;
        if (const auto tab = app.tab_index_of(entry.document_id)) return std::pair{entry, *tab};
    }
    return std::nullopt;
}

}  // namespace

NavigationHistory& navigation_history(App& app) { return app.windows.find<NavigationHistoryHolder>().history(); }
const NavigationHistory& navigation_history(const App& app) {
    return app.windows.find<NavigationHistoryHolder>().history();
}

void note_navigation(App& app) {
    const Document* doc = app.active_document();
    if (!doc) return;
    const NavNoted now{position_of(*doc), doc->jump_counter()};
    NavigationHistory& nav = navigation_history(app);
    if (nav.last) {
        const NavNoted& last = *nav.last;
        const bool other_document = last.position.document_id != now.position.document_id;
        const bool jumped = last.jump_counter != now.jump_counter && last.position.caret != now.position.caret;
        if (other_document || jumped) {
            const bool still_open = app.tab_index_of(last.position.document_id).has_value();
            const bool repeated = !nav.back.empty() && nav.back.back() == last.position;
            if (still_open) {
                if (!repeated) {
                    nav.back.push_back(last.position);
                    if (nav.back.size() > kNavHistoryLimit) nav.back.pop_front();
                }
                // A new jump leaves the way Forward led, also when it started where the newest
                // Back entry already points.
                nav.forward.clear();
            }
        }
    }
    nav.last = now;
}

void navigate_history(App& app, bool back) {
    const Document* current = app.active_document();
    if (!current) return;
    const NavPosition here = position_of(*current);
    NavigationHistory& nav = navigation_history(app);
    const auto found = back ? take_usable(app, nav.back, here) : take_usable(app, nav.forward, here);
    if (!found) return;
    const auto& [entry, tab] = *found;
    if (back) {
        nav.forward.push_back(here);
    } else {
        nav.back.push_back(here);
        if (nav.back.size() > kNavHistoryLimit) nav.back.pop_front();
    }
    app.active_tab = tab;
    Document& doc = *app.tabs[tab];
    doc.set_caret(entry.caret);
    // The view shows the text exactly as it was left, not centred on the caret.
    doc.set_view_top(entry.view_top);
    doc.scroll_to_caret = false;
    doc.center_caret = false;
    // The move itself is no jump for the next frame's note.
    nav.last = NavNoted{position_of(doc), doc.jump_counter()};
}

void handle_history_buttons(App& app, ImGuiContext* ui, FrameInput& input) {
    const HistoryButtons buttons = mouse_history_buttons(input);
    if (buttons.back) run_pressed(app, ui, input, cmd::kNavBack);
    if (buttons.forward) run_pressed(app, ui, input, cmd::kNavForward);
}

}  // namespace quorvel
