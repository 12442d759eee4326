// The rows of the commands whose operations conversions_log_table.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_log_to_table(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kLogfmtTable{.palette = 420, .name = "LogfmtTable", .title = "Open log as table",
    .tab = "Advanced", .run = run_log_to_table};
}  // namespace cmd

inline constexpr const CommandRow* kLogTableRows[] = {&cmd::kLogfmtTable};

}  // namespace quorvel
