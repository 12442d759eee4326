// The warning beep of the program's window: the X bell. Kept apart because the X headers define
// macros (None, Bool…) that clash with names elsewhere in the program.
#pragma once

namespace quorvel {

// Rings the bell of the current window's X display; nothing happens off X11. UI thread only.
void ring_window_bell();

}  // namespace quorvel
