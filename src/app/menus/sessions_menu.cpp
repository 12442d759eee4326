#include "app/menus/sessions_menu.h"

#include "app/session_state.h"

namespace quorvel {

void apply_sessions_menu_choice(App& app, const SessionsMenuChoice& choice) {
    switch (choice.kind) {
    case SessionsMenuChoice::Kind::Open:
        open_named_session(app, choice.name);
        break;
    case SessionsMenuChoice::Kind::Delete:
        delete_named_session(app, choice.name);
        break;
    }
}

}  // namespace quorvel
