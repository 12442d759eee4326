// The commands of the web log report, the time gaps and the timeline, as rows for the command table.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

// Opens the web log report window over the active tab.
void run_log_report(CommandContext& context, Command command);
// Shows the time gaps panel for the active tab.
void run_time_gaps(CommandContext& context, Command command);
// Shows or hides the timeline panel of the active tab; checked while it shows the tab's timeline.
void run_timeline(CommandContext& context, Command command);
bool timeline_shown(const App& app, Command command);

namespace cmd {

inline constexpr CommandRow kLogReport{.palette = 950, .name = "LogReport", .title = "Web log report…", .tab = "Home",
    .run = run_log_report};
inline constexpr CommandRow kTimeGaps{.palette = 930, .name = "TimeGaps", .title = "Find time gaps…", .tab = "Home",
    .run = run_time_gaps};
inline constexpr CommandRow kTimeline{.palette = 920, .name = "Timeline", .title = "Time histogram", .tab = "Home",
    .chord = chords::ctrl_shift(Key::H), .run = run_timeline, .is_switch = true, .checked = timeline_shown};
}  // namespace cmd

inline constexpr const CommandRow* kLogReportRows[] = {&cmd::kLogReport, &cmd::kTimeGaps, &cmd::kTimeline};

}  // namespace quorvel
