/*
 * Applies messages that concern no single document, so each handler ignores its Document argument
 * and works through the App alone.
 */
#include "app/frame/apply_app.h"

#include "app/app.h"
#include "app/tabs/low_space.h"
#include "app/tabs/open_requested.h"
#include "app/ui/error.h"

namespace quorvel {

WindowRaise window_raise(bool minimized, bool attention) { return WindowRaise{minimized, true, attention}; }

void apply_open_request(App& app, Document*, AppMessage& message) {
    auto& m = std::get<msg::OpenRequest>(message);
    // A null request opens nothing but still raises the window; files are opened first, so the
    // raise comes last.
    if (m.request) handle_open_request(app, *m.request);
    if (app.services.raise_window) app.services.raise_window(true);
}

void apply_low_disk_space(App& app, Document*, AppMessage& message) {
    confirm_free_space(app, std::move(std::get<msg::LowDiskSpace>(message).request));
}

void apply_notice_text(App& app, Document*, AppMessage& message) {
    show_error(app, std::move(std::get<msg::NoticeText>(message).text));
}

}  // namespace quorvel
