// The system clipboard in its HTML form: the window's toolkit only puts plain text there, so a
// connection of our own to the X server owns the clipboard selection and hands out the HTML
// (text/html) and the plain text (UTF8_STRING, STRING, TEXT) to whoever pastes, until another
// program or the toolkit takes the clipboard over.
#pragma once

#include <optional>
#include <string>

namespace quorvel {

// Puts `html` and `text` on the clipboard; none on success, else the reason the clipboard
// refused (no X display, ownership not granted).
std::optional<std::string> put_html_on_clipboard(std::string html, std::string text);

}  // namespace quorvel
