// The system clipboard where the window's toolkit cannot serve it: the toolkit puts only plain
// text there, and only as much as the X server takes in one request (a larger text ends the
// program with an X error). A connection of our own to the X server then owns the clipboard
// selection and hands out the text (UTF8_STRING, STRING, TEXT), and the HTML of Copy as HTML
// (text/html), to whoever pastes, in pieces to a paster that asks for more than one request
// holds, until another program or the toolkit takes the clipboard over.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

// The longest text the toolkit is given itself: within the core X protocol's request limit
// (65,535 four-byte units) with room for the request's own fields, on any X server.
inline constexpr std::size_t kLongestToolkitClipboardText = 261'120;

// Puts `html` and `text` on the clipboard; none on success, else the reason the clipboard
// refused (no X display, ownership not granted).
std::optional<std::string> put_html_on_clipboard(std::string html, std::string text);
// Puts `text` alone on the clipboard, as put_html_on_clipboard does.
std::optional<std::string> put_text_on_clipboard(std::string text);

// The text our own connection holds on the clipboard, while it holds it (none once another
// program or the toolkit took the clipboard): a paste in this program reads it from here.
std::shared_ptr<const std::string> owned_clipboard_text();
// Gives the clipboard up before the toolkit takes it, so that what is pasted next is the
// toolkit's.
void release_clipboard();

}  // namespace quorvel
