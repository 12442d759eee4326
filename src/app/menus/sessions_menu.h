// The body of the Sessions submenu: one row per named session (newest first), each opening the
// session or deleting its file. The choice is recorded while the menu is drawn and carried out
// after it, so the list never changes under the menu.
#pragma once

#include <optional>
#include <string>

#include "app/app.h"

namespace quorvel {

struct SessionsMenuChoice {
    enum class Kind : std::uint8_t { Open, Delete };
    Kind kind = Kind::Open;
    std::string name;
};

// Draws the rows inside an open menu; gives the row the user chose, if any.
std::optional<SessionsMenuChoice> draw_sessions_menu(const App& app);
// Opens or deletes the chosen session.
void apply_sessions_menu_choice(App& app, const SessionsMenuChoice& choice);

}  // namespace quorvel
