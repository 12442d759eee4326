/*
 * Both signals go to the window whose GL context is current on the calling thread, so a thread
 * without one does nothing.
 */
#include "app/logs/live/window_signals.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

namespace quorvel {

void ring_window_bell() {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    if (!window) return;
    SDL_SysWMinfo info;
    // SDL reads this version before it fills the struct, so it has to be set ahead of the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // Borrowed from the copy of the X library the window library has loaded.
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return;
    using Bell = int (*)(Display*, int);
    using Flush = int (*)(Display*);
    auto bell = reinterpret_cast<Bell>(::dlsym(x11, "XBell"));
    auto flush = reinterpret_cast<Flush>(::dlsym(x11, "XFlush"));
    if (bell && flush) {
        bell(info.info.x11.display, 0);
        // XBell only queues the request in Xlib's buffer; the flush sends it now.
        flush(info.info.x11.display);
    }
    ::dlclose(x11);
}

void request_window_attention() {
    if (SDL_Window* window = SDL_GL_GetCurrentWindow()) SDL_FlashWindow(window, SDL_FLASH_BRIEFLY);
}

}  // namespace quorvel
