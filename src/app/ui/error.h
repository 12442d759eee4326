// The blocking error: a text that the error modal shows over everything until OK. Whatever
// refuses or fails says why here; the modal draws it, the view dump lists it and the views ask
// whether it holds the keyboard. A new error replaces one still shown.
#pragma once

#include <optional>
#include <string>

namespace quorvel {

struct App;

void show_error(App& app, std::string text);
bool error_shown(const App& app);
// The text shown, none when no error is.
const std::optional<std::string>& error_text(const App& app);
// Takes the error away (OK pressed, or the modals cleared).
void clear_error(App& app);
// Puts `text` on the clipboard; when the clipboard refuses it, shows why as the error and answers
// false, so that the caller tells its success only for a text the clipboard holds.
bool copy_or_show_refusal(App& app, const std::string& text);

}  // namespace quorvel
