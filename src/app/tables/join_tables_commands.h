// The rows of the commands whose operations join_tables_window.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

// The JoinTables command.
void run_join_tables(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kJoinTables{.palette = 380, .name = "JoinTables", .title = "Join tables…",
    .tab = "Advanced", .run = run_join_tables};
}  // namespace cmd

inline constexpr const CommandRow* kJoinTablesRows[] = {&cmd::kJoinTables};

}  // namespace quorvel
