/*
 * Each command finds its window by type among the app's windows, or calls the tab-moving function
 * directly, and passes the App on. The running-jobs query only reads the patterns window.
 */
#include "app/logs/tools/logtools_commands.h"

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/logs/tools/merge_logs.h"
#include "app/logs/tools/patterns_window.h"
#include "app/logs/tools/time_all_tabs.h"

namespace quorvel {

void run_patterns(CommandContext& c, Command) { c.app.windows.find<PatternsWindow>().show(c.app); }

void run_merge_logs(CommandContext& c, Command) { c.app.windows.find<MergeLogsDialog>().open(c.app); }

void run_time_all_tabs(CommandContext& c, Command) { move_tabs_to_time(c.app); }

bool patterns_jobs_running(const App& app) { return app.windows.find<PatternsWindow>().any_running(); }

}  // namespace quorvel
