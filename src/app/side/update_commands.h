// The rows of the commands whose operations update_window.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

// A check the user starts (from the palette or a key): the update window's question tells the
// user it works whether or not the daily checks are allowed.
void run_check_updates(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kCheckUpdates{.palette = 1400, .name = "CheckUpdates", .title = "Check for updates…",
    .tab = "Help", .run = run_check_updates};
}  // namespace cmd

inline constexpr const CommandRow* kUpdateRows[] = {&cmd::kCheckUpdates};

}  // namespace quorvel
