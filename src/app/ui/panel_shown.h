// The show conditions that several panel rows share: always, while the user's switch of the
// panel is on, and that switch while the active tab shows its loaded text. A panel's own
// condition is a function of its feature; each window adds its tab's own condition (a Find All
// job, a filter, timeline data…) through Window::shown.
#pragma once

#include "app/app.h"
#include "app/document/document.h"

namespace quorvel {

inline bool always_shown(const App&) { return true; }

// The active tab is loaded and shows its text (not the hex view).
inline bool loaded_as_text(const App& app) {
    const Document* doc = app.active_document();
    return doc && doc->ready() && !doc->hex_view();
}

// While the switch of the panel of type W is on (Panel::switched_on).
template <class W>
bool switched_on(const App& app) {
    return app.windows.find<W>().switched_on();
}
template <class W>
bool switched_on_loaded(const App& app) {
    return switched_on<W>(app) && loaded_as_text(app);
}

}  // namespace quorvel
