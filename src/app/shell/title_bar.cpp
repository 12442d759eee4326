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

namespace {

// The X library functions the properties below need, borrowed from the copy the window library
// has loaded already instead of linking it a second time.
struct XProperties {
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using ChangeProperty = int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
    Display* display = nullptr;
    Window window = 0;
    InternAtom intern = nullptr;
    ChangeProperty change_property = nullptr;

    Atom atom(const char* name) const { return intern(display, name, False); }
    void change(Atom property, Atom type, const unsigned char* bytes, std::size_t size) const {
        change_property(display, window, property, type, 8, PropModeReplace, bytes, int(size));
    }
};

// Runs `write` with the window's X properties and flushes them; nothing happens off X11.
template <class Write>
void with_x11_properties(SDL_Window* window, Write&& write) {
    if (!window) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return;
    using Flush = int (*)(Display*);
    XProperties x{info.info.x11.display, info.info.x11.window,
                  reinterpret_cast<XProperties::InternAtom>(::dlsym(x11, "XInternAtom")),
                  reinterpret_cast<XProperties::ChangeProperty>(::dlsym(x11, "XChangeProperty"))};
    auto flush = reinterpret_cast<Flush>(::dlsym(x11, "XFlush"));
    if (x.intern && x.change_property && flush) {
        write(x);
        flush(x.display);
    }
    ::dlclose(x11);
}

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

void set_dark_title_bar(SDL_Window* window) {
    with_x11_properties(window, [](const XProperties& x) {
        static constexpr unsigned char kDark[] = {'d', 'a', 'r', 'k'};
        x.change(x.atom("_GTK_THEME_VARIANT"), x.atom("UTF8_STRING"), kDark, sizeof kDark);
    });
}

void set_x11_title(SDL_Window* window, const std::string& title) {
    with_x11_properties(window, [&](const XProperties& x) {
        // The window library converts through the C library's locale, which this program never
        // sets: the task bars' _NET_WM_NAME kept the first title and WM_NAME got UTF-8 bytes
        // typed as Latin-1. Both are written here from the UTF-8 text itself.
        const Atom utf8_string = x.atom("UTF8_STRING");
        const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
        x.change(x.atom("_NET_WM_NAME"), utf8_string, bytes, title.size());
        // WM_NAME is a STRING (Latin-1) when the title fits one; otherwise UTF8_STRING, which the
        // window managers and tools that read WM_NAME today decode.
        std::string latin1;
        if (latin1_of(title, latin1)) {
            x.change(x.atom("WM_NAME"), x.atom("STRING"), reinterpret_cast<const unsigned char*>(latin1.data()),
                     latin1.size());
        } else {
            x.change(x.atom("WM_NAME"), utf8_string, bytes, title.size());
        }
    });
}

}  // namespace quorvel
