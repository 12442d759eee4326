/*
 * Connects the live features to commands and to the frame. The command handlers look up their
 * window by type and open it, or flip the active document's follow flag; the step functions poll
 * the follow list and the alerts once per call and turn a remaining wait into a timed repaint.
 */
#include "app/logs/live/live_frame.h"

#include <chrono>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/logs/live/alerts_window.h"
#include "app/logs/live/live_commands.h"
#include "app/logs/live/open_remote_dialog.h"
#include "app/logs/live/remote_follow.h"
#include "app/logs/live/window_signals.h"
#include "app/shell/frame_loop.h"
#include "app/shell/repaint.h"
#include "platform/notify.h"

namespace quorvel {

void run_follow(CommandContext& c, Command) {
    if (Document* doc = c.app.active_document()) {
        doc->follow = !doc->follow;
        doc->follow_refusal_told = false;
    }
    c.app.session_changed();
}

bool follow_on(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->follow;
}

void run_alerts(CommandContext& c, Command) { c.app.windows.find<AlertsDialog>().open(c.app); }

void run_open_remote(CommandContext& c, Command) {
    c.app.windows.find<OpenRemoteDialog>().open();
    notify(c.app.repaint);
}

void use_window_bell() {
    // The beep runs on the UI thread, which owns the window.
    platform::set_beep_sound(ring_window_bell);
}

void follow_ended_step(App& app) { app.windows.find<FollowList>().poll(app); }

void alerts_step(App& app, FrameContext& ctx) {
    const auto wait = app.windows.find<AlertsDialog>().poll(app, app.frame.was_focused, [] { return AlertsDialog::Clock::now(); });
    // No wait means no timed repaint. Rounding goes up, since a frame that came early would find
    // the notices still held back: 1999.4 ms left becomes 2000, then 2001.
    if (wait && ctx.repaint) {
        // One millisecond more, so the frame it asks for finds the 10 seconds over.
        ctx.repaint->request_after(std::chrono::ceil<std::chrono::milliseconds>(*wait) + std::chrono::milliseconds(1));
    }
}

}  // namespace quorvel
