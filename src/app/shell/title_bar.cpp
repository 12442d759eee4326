// The dark title bar on X11. Kept apart because the X headers define macros (None, Bool…)
// that clash with names elsewhere in the program.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include "app/shell/placement.h"

namespace quorvel {

void set_dark_title_bar(SDL_Window* window) {
    if (!window) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // The window library has the X library loaded already; borrow its functions instead of
    // linking it a second time.
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return;
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using ChangeProperty = int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
    using Flush = int (*)(Display*);
    auto intern = reinterpret_cast<InternAtom>(::dlsym(x11, "XInternAtom"));
    auto change = reinterpret_cast<ChangeProperty>(::dlsym(x11, "XChangeProperty"));
    auto flush = reinterpret_cast<Flush>(::dlsym(x11, "XFlush"));
    if (intern && change && flush) {
        Display* display = info.info.x11.display;
        const Atom variant = intern(display, "_GTK_THEME_VARIANT", False);
        const Atom utf8 = intern(display, "UTF8_STRING", False);
        static constexpr unsigned char kDark[] = {'d', 'a', 'r', 'k'};
        change(display, info.info.x11.window, variant, utf8, 8, PropModeReplace, kDark, int(sizeof kDark));
        flush(display);
    }
    ::dlclose(x11);
}

}  // namespace quorvel
