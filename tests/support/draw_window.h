// Draws one window the way a host does, with a frame that carries no input, list keys or text
// layer (the window notes its items in the current probe).
#pragma once

#include "app/ui/window.h"
#include "app/ui/window_frame.h"

namespace quorvel::test {

inline void draw_window(Window& window, const App& app) {
    WindowFrame frame;
    window.draw(app, frame);
}

}  // namespace quorvel::test
