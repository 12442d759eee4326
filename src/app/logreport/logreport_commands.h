// The commands of the web log report and the time gaps, as rows for the command table.
#pragma once

#include "app/commands/command_row.h"

namespace quorvel {

// Opens the web log report window over the active tab.
void run_log_report(CommandContext& context, Command command);
// Shows the time gaps panel for the active tab.
void run_time_gaps(CommandContext& context, Command command);

inline constexpr CommandRow kLogReportRows[] = {
    {.kind = CommandKind::LogReport, .run = run_log_report},
    {.kind = CommandKind::TimeGaps, .run = run_time_gaps},
};

}  // namespace quorvel
