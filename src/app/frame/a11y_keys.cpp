#include "app/frame/a11y_keys.h"

// The project's headers before the X11 ones, whose macros (Status, None, Bool) would rename
// what they declare.
#include "platform/a11y_bridge.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>

namespace quorvel {

namespace {

platform::A11yKey key_of(XKeyEvent& x) {
    platform::A11yKey key;
    key.press = x.type == KeyPress;
    key.modifiers = x.state;
    key.keycode = std::uint16_t(x.keycode);
    key.time = std::uint32_t(x.time);
    char typed[16] = {};
    KeySym sym = NoSymbol;
    const int length = XLookupString(&x, typed, int(sizeof typed) - 1, &sym, nullptr);
    key.keysym = unsigned(sym);
    const unsigned char first = static_cast<unsigned char>(typed[0]);
    if (length == 1 && first >= 0x20 && first < 0x7F) {
        key.text.assign(typed, 1);
    } else if (const char* name = XKeysymToString(sym)) {
        key.text = name;
    }
    return key;
}

// What the window makes of the last raw key event: SDL's key and text events that follow it
// come from the same X event.
struct KeyRouting {
    bool dropping = false;
    std::set<unsigned> passed;  // keys whose press the window saw: their release goes there too
};
KeyRouting& key_routing() {
    static KeyRouting routing;
    return routing;
}

}  // namespace

void want_raw_key_events(bool wanted) {
    static bool on = false;
    if (wanted == on) return;
    on = wanted;
    SDL_EventState(SDL_SYSWMEVENT, wanted ? SDL_ENABLE : SDL_IGNORE);
}

bool a11y_takes_event(platform::A11yBridge& bridge, const SDL_Event& event) {
    KeyRouting& routing = key_routing();
    switch (event.type) {
    case SDL_SYSWMEVENT: {
        routing.dropping = false;
        SDL_SysWMmsg* message = event.syswm.msg;
        if (!message || message->subsystem != SDL_SYSWM_X11) return false;
        XEvent& x = message->msg.x11.event;
        if (x.type != KeyPress && x.type != KeyRelease) return false;
        const platform::A11yKey key = key_of(x.xkey);
        const bool taken = bridge.key_taken(key);
        if (key.press) {
            routing.dropping = taken;
            if (!taken) routing.passed.insert(key.keycode);
        } else {
            routing.dropping = taken && !routing.passed.contains(key.keycode);
            routing.passed.erase(key.keycode);
        }
        return false;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_TEXTEDITING_EXT: return routing.dropping;
    default: return false;
    }
}

}  // namespace quorvel
