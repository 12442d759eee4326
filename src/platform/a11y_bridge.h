// The accessibility bridge: publishes the nodes of the latest frame (platform/a11y_nodes.h) on
// the desktop's accessibility bus (AT-SPI 2, through the toolkit bridge of ATK), as the
// application, its window and the window's nodes, and sends the events a screen reader follows
// (text changed, caret moved, description and value changed, focus, announcements).
//
// One thread, `a11y-bridge`, owns every ATK and GLib object and runs the bus's main loop; the
// frame loop never waits for it. The frame loop asks `listening()` (one atomic load) and builds
// nodes only while a client listens for events or has asked for something in the last seconds;
// `publish` hands the frame's nodes over under a short lock. Without an accessibility bus (no
// address, or a dead one) the thread ends at once, says nothing, and `listening()` stays false.
#pragma once

#include <functional>
#include <string>

#include "platform/a11y_nodes.h"

namespace quorvel::platform {

class A11yBridge {
public:
    // Starts the bridge once per process (later calls return the same one) with the name the
    // application has on the bus; `wake` asks the window for a frame (any thread).
    static A11yBridge& start(std::string application_name, std::function<void()> wake);

    // Whether a client listens: frames should fill and publish nodes.
    bool listening() const;
    // The nodes of this frame; the bridge keeps only the latest.
    void publish(A11yTree tree);

    // For tests: whether the bridge reached a bus and serves it (false until it tried).
    bool connected() const;
};

}  // namespace quorvel::platform
