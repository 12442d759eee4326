// The commands of the log tools (message patterns, merging logs, moving tabs to a time), as rows for the command table.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

struct App;

// Opens the message patterns window over the active tab.
void run_patterns(CommandContext& context, Command command);
// Opens the merge-logs dialog with the open logs ticked.
void run_merge_logs(CommandContext& context, Command command);
// Moves every other text tab to the caret line's time.
void run_time_all_tabs(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kPatterns{.palette = 940, .name = "Patterns", .title = "Message patterns…", .tab = "Home",
    .run = run_patterns};
inline constexpr CommandRow kMergeLogs{.palette = 370, .name = "MergeLogs", .title = "Merge logs by time…",
    .tab = "Advanced", .run = run_merge_logs};
inline constexpr CommandRow kTimeAllTabs{.palette = 1170, .name = "TimeAllTabs", .title = "Go to this time in all tabs",
    .tab = "Home", .chord = chords::ctrl_alt(Key::T), .run = run_time_all_tabs};
}  // namespace cmd

inline constexpr const CommandRow* kLogToolRows[] = {&cmd::kPatterns, &cmd::kMergeLogs, &cmd::kTimeAllTabs};

// Whether a message patterns job still runs (the frame loop keeps repainting while one does).
bool patterns_jobs_running(const App& app);

}  // namespace quorvel
