// The rows of the commands whose operations update_window.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_check_updates(CommandContext& context, Command command);
// Greyed wherever commands are offered (no menu lists it; the palette and the keys never run
// it): checks are made once a day, when the person allowed them.
bool check_updates_enabled(const App& app, Command command);

namespace cmd {

inline constexpr CommandRow kCheckUpdates{.palette = 1400, .name = "CheckUpdates", .title = "Check for updates…",
    .tab = "Help", .run = run_check_updates, .enabled = check_updates_enabled};
}  // namespace cmd

inline constexpr const CommandRow* kUpdateRows[] = {&cmd::kCheckUpdates};

}  // namespace quorvel
