// What the hosts (panels, dialogs) give the windows of a frame: which windows take keys out of
// the frame's input before the command keys and the text view see them, decided here once for
// every window that reads list keys; the window frame built from the frame; the commands the
// windows asked for.
#pragma once

#include <string_view>
#include <vector>

#include "app/ui/ui_context.h"
#include "app/ui/window_frame.h"

namespace quorvel {

struct App;
class FrameInput;
struct FrameContext;

// The list keys taken this frame, each for the window (by id) that took them.
struct WindowKeys {
    struct Taken {
        std::string_view window;
        ListKeys keys;
    };
    std::vector<Taken> taken;

    // What `window` took this frame (nothing pressed when it took none).
    ListKeys for_window(std::string_view window) const;
};

// The keys step's part for the windows. The paste history, while open, takes one press each of
// Up, Down, Enter and Escape; the symbols window, while open, takes the rest of them; a running
// shortcut capture then takes its press. Of the palette, quick open and the go-to window only
// the first one open takes keys: the palette and quick open their list keys, the go-to window
// its Escape.
WindowKeys take_window_keys(App& app, FrameInput& input);

// The frame's input, context, text layer, number and the current probe; no list keys.
WindowFrame window_frame_of(const FrameContext& ctx);
// Runs the commands the windows put in `frame.commands` through the dispatcher, in order, with
// the frame's context and input, and empties the list.
void run_window_commands(App& app, WindowFrame& frame);

}  // namespace quorvel
