#include "app/frame/app_construction.h"
#include "app/recovery/recovery_window.h"
#include "app/frame/apply_app.h"

#include <SDL.h>

#include "app/shell/instance.h"
#include "decompress/unpacked.h"
#include "file/file_set.h"
#include "file/paths.h"
#include "i18n.h"
#include "jobs/thread_names.h"

namespace quorvel {

namespace {

const char* interrupted_set_notice(SetUndo how) {
    switch (how) {
    case SetUndo::Undone:
        break;
    case SetUndo::Completed:
        return "A split into {dir} that an earlier version had begun was interrupted; its remaining parts were moved "
               "into place.";
    case SetUndo::PartsLeft:
        return "A split into {dir} was interrupted and could not be undone: its list of parts cannot be read, so the "
               "parts it had moved there were left; what it had not moved yet was removed.";
    }
    return "A split into {dir} was interrupted; what it had written there was removed, so the folder holds what it "
           "held before.";
}

// A split that was killed while it wrote or moved its parts is undone at the start, and the user
// is told, since the parts they may have seen appear are gone again.
void start_undo_sets_job(App& app) {
    spawn_worker(thread_names::undo_sets, [sender = app.message_sender, repaint = app.repaint] {
        for (const InterruptedSet& set : undo_interrupted_sets()) {
            (void)sender.send(msg::NoticeText{translate_format(interrupted_set_notice(set.how),
                                                               {{"dir", display_path(set.folder)}})});
            notify(repaint);
        }
    });
}

}  // namespace

void finish_app_construction(App& app, const AppCreation& creation) {
    if (creation.normal_run) start_cleanup_unpacked_job(recovery_state(app).recovery_dir);
    if (creation.normal_run) start_undo_sets_job(app);
    if (!app.services.raise_window) {
        // Drained messages are applied on the UI thread, whose GL context belongs to the window.
        app.services.raise_window = [](bool attention) {
            SDL_Window* window = SDL_GL_GetCurrentWindow();
            if (!window) return;
            const WindowRaise raise = window_raise(SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED, attention);
            if (raise.restore) SDL_RestoreWindow(window);
            if (raise.focus) SDL_RaiseWindow(window);
            if (raise.attention) SDL_FlashWindow(window, SDL_FLASH_BRIEFLY);
        };
    }
    if (creation.normal_run && creation.instance_lock)
        app.instance_server = start_instance_server(*creation.instance_lock, app.message_sender, app.repaint);
}

}  // namespace quorvel
