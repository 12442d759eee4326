// The accessibility bridge: publishes the nodes of the latest frame (platform/a11y_nodes.h) on
// the desktop's accessibility bus (AT-SPI 2, through the toolkit bridge of ATK), as the
// application, its window and the window's nodes, and sends the events a screen reader follows
// (text changed, caret moved, description and value changed, focus, announcements), and hands
// the window's keys to a screen reader that listens for them before the window sees them.
//
// One thread, `a11y-bridge`, owns every ATK and GLib object and runs the bus's main loop; the
// frame loop never waits for it. The frame loop asks `listening()` (one atomic load) and builds
// nodes only while a client listens for events or has asked for something in the last seconds;
// `publish` hands the frame's nodes over under a short lock. Without an accessibility bus (no
// address, or a dead one) the thread ends at once, says nothing, and `listening()` stays false.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/a11y_nodes.h"

namespace quorvel::platform {

// A key as the desktop's keyboard reports it (the X11 values a screen reader matches its own
// commands against).
struct A11yKey {
    bool press = true;           // false: the key was let go
    unsigned modifiers = 0;      // the modifier mask (Shift 1, Lock 2, Control 4, Mod1 8, ...)
    unsigned keysym = 0;
    std::uint16_t keycode = 0;   // the hardware key code
    std::string text;            // what the key types, or the key's name when it types nothing
    std::uint32_t time = 0;      // milliseconds, the display server's clock
};

class A11yBridge {
public:
    // Starts the bridge once per process (later calls return the same one) with the name the
    // application has on the bus; `wake` asks the window for a frame (any thread).
    static A11yBridge& start(std::string application_name, std::function<void()> wake);

    // Whether a client listens: frames should fill and publish nodes.
    bool listening() const;
    // The nodes of this frame; the bridge keeps only the latest.
    void publish(A11yTree tree);

    // Whether a client listens for keys (one atomic load): the window then asks key_taken.
    bool listens_for_keys() const;
    // Whether a client that listens for keys took `key` for itself (a screen reader's own
    // command): then the window leaves it out of its input. Waits for the client's answer (the
    // desktop's keyboard does the same) but no longer than a few seconds; false at once while no
    // client listens for keys.
    bool key_taken(const A11yKey& key);

    // For tests: whether the bridge reached a bus and serves it (false until it tried).
    bool connected() const;
};

}  // namespace quorvel::platform
