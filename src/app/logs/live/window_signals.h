// The program window's signals to the user for alerts: the warning beep (the X bell) and the
// request for attention (a flashing taskbar entry), neither of which takes the focus. The bell is
// kept apart because the X headers define macros (None, Bool…) that clash with names elsewhere.
#pragma once

namespace quorvel {

// Rings the bell of the current window's X display; nothing happens off X11. UI thread only.
void ring_window_bell();
// Asks the window system to draw the user's attention to the current window; nothing happens
// without a window. UI thread only.
void request_window_attention();

}  // namespace quorvel
