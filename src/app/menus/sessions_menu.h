// What a row of the Sessions submenu asks for: opening a named session or deleting its file.
// The choice is recorded while the menu is drawn and carried out after it, so the list never
// changes under the menu.
#pragma once

#include <cstdint>
#include <string>

#include "app/app.h"

namespace quorvel {

struct SessionsMenuChoice {
    enum class Kind : std::uint8_t { Open, Delete };
    Kind kind = Kind::Open;
    std::string name;
};

// Opens or deletes the chosen session.
void apply_sessions_menu_choice(App& app, const SessionsMenuChoice& choice);

}  // namespace quorvel
