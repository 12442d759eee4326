// The command of the web log report, as a row for the command table.
#pragma once

#include "app/commands/command_row.h"

namespace quorvel {

// Opens the web log report window over the active tab.
void run_log_report(CommandContext& context, Command command);

inline constexpr CommandRow kLogReportRows[] = {
    {.kind = CommandKind::LogReport, .run = run_log_report},
};

}  // namespace quorvel
