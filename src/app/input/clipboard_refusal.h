// Whether the clipboard took a text. The toolkit's clipboard call answers nothing, while the
// clipboard can refuse (an X server with no room for another client, no display): the setter
// behind the call notes why here, so that a cut removes its text only once the clipboard holds it
// and the refusal can be told.
#pragma once

#include <optional>
#include <string>

namespace quorvel {

// Why the interface thread's last write to the clipboard did not take its text (none: it did).
std::optional<std::string>& last_clipboard_refusal();

// Puts `text` on the clipboard through the toolkit's current context; answers why the clipboard
// refused it, or none when it took it (or no setter is installed).
std::optional<std::string> put_on_clipboard(const std::string& text);

}  // namespace quorvel
