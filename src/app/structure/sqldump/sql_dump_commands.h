// The rows of the commands whose operations sql_dump_window.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_sql_dump(CommandContext& context, Command command);
bool when_sql_dump(const App& app, Command command);

namespace cmd {

inline constexpr CommandRow kSqlDump{.palette = 430, .name = "SqlDump", .title = "SQL dump tables…", .tab = "Advanced",
    .run = run_sql_dump, .enabled = when_sql_dump};
}  // namespace cmd

inline constexpr const CommandRow* kSqlDumpRows[] = {&cmd::kSqlDump};

}  // namespace quorvel
