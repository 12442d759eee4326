#include "app/whitespace_setting.h"

#include "app/app.h"
#include "app/document/document.h"
#include "view/highlight/language.h"

namespace quorvel {

std::size_t whitespace_setting_index(const App& app, const Document* doc) {
    if (!app.settings.syntax || !doc) return 0;
    // The language in force: the user's choice, else the file name's, else the detected one.
    return doc->language().has_code_look() ? 1 : 0;
}

std::size_t whitespace_setting_index(const App& app) { return whitespace_setting_index(app, app.active_document()); }

bool shows_whitespace(const App& app, const Document& doc) {
    return whitespace_setting_index(app, &doc) == 1 ? app.settings.show_ws_code : app.settings.show_ws;
}

}  // namespace quorvel
