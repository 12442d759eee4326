#include "app/find/navigation/history.h"

#include <algorithm>

#include "app/app.h"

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

void navigate_history(App& app, bool back) {
    const Document* current = app.active_document();
    if (!current) return;
    const NavPosition here = position_of(*current);
    NavigationHistory& nav = app.nav;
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
    app.nav.last = NavNoted{position_of(doc), doc.jump_counter()};
}

}  // namespace quorvel
