// The rows of the commands whose operations problems_panel.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

// The CheckRows command: shows the panel and checks the active table tab.
void run_check_rows(CommandContext& context, Command command);
bool check_rows_enabled(const App& app, Command command);

namespace cmd {

inline constexpr CommandRow kCheckRows{.palette = 1050, .name = "CheckRows", .title = "Check table rows…",
    .tab = "Advanced", .run = run_check_rows, .enabled = check_rows_enabled};
}  // namespace cmd

inline constexpr const CommandRow* kProblemsRows[] = {&cmd::kCheckRows};

}  // namespace quorvel
