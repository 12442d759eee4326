// The dark title bar and the window title on X11. Kept apart because the X headers define
// macros (None, Bool…) that clash with names elsewhere in the program.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <string>

#include "app/shell/placement.h"
#include "app/shell/window_shell.h"
#include "utf8.h"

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

namespace {

// The title as Latin-1 bytes, the encoding of a STRING property; false when a character has none.
bool latin1_of(const std::string& utf8_text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < utf8_text.size();) {
        const char32_t c = utf8::next(utf8_text, i);
        if (c > 0xFF) return false;
        out += char(static_cast<unsigned char>(c));
    }
    return true;
}

}  // namespace

void set_x11_title(SDL_Window* window, const std::string& title) {
    if (!window) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return;
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using ChangeProperty = int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
    using Flush = int (*)(Display*);
    auto intern = reinterpret_cast<InternAtom>(::dlsym(x11, "XInternAtom"));
    auto change = reinterpret_cast<ChangeProperty>(::dlsym(x11, "XChangeProperty"));
    auto flush = reinterpret_cast<Flush>(::dlsym(x11, "XFlush"));
    if (intern && change && flush) {
        // The window library converts through the C library's locale, which this program never
        // sets: the task bars' _NET_WM_NAME kept the first title and WM_NAME got UTF-8 bytes
        // typed as Latin-1. Both are written here from the UTF-8 text itself.
        Display* display = info.info.x11.display;
        const Window id = info.info.x11.window;
        const Atom utf8_string = intern(display, "UTF8_STRING", False);
        const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
        change(display, id, intern(display, "_NET_WM_NAME", False), utf8_string, 8, PropModeReplace, bytes,
               int(title.size()));
        // WM_NAME is a STRING (Latin-1) when the title fits one; otherwise UTF8_STRING, which the
        // window managers and tools that read WM_NAME today decode.
        std::string latin1;
        const Atom wm_name = intern(display, "WM_NAME", False);
        if (latin1_of(title, latin1)) {
            change(display, id, wm_name, intern(display, "STRING", False), 8, PropModeReplace,
                   reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
        } else {
            change(display, id, wm_name, utf8_string, 8, PropModeReplace, bytes, int(title.size()));
        }
        flush(display);
    }
    ::dlclose(x11);
}

}  // namespace quorvel
