// Messages of start-up that a person must see even without a console: printed, then shown in
// a native message box titled "Pendrasolve".
#pragma once

#include <string>

namespace quorvel {

// Writes `text` and a line break to standard output (or standard error when `is_error`), then,
// when neither of those is a terminal and the stream written is no pipe or file either, shows it
// in a message box with one OK button; returns
// when the box is closed. Without a display the box cannot open and only the printed text
// remains.
void print_message(const std::string& text, bool is_error);

// Shows a message box only (no owner window); false when none could be shown. On Linux the
// window library shows it through zenity (without zenity no box appears); with neither
// DISPLAY nor WAYLAND_DISPLAY set no box is tried.
bool show_message_box(const std::string& title, const std::string& text, bool is_error);

}  // namespace quorvel
