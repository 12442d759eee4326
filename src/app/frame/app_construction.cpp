#include "app/frame/app_construction.h"
#include "app/recovery/recovery_window.h"
#include "app/frame/apply_app.h"

#include <SDL.h>

#include "app/shell/instance.h"
#include "decompress/unpacked.h"

namespace quorvel {

void finish_app_construction(App& app, const AppCreation& creation) {
    if (creation.normal_run) start_cleanup_unpacked_job(recovery_state(app).recovery_dir);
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
