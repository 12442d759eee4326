// The commands of following and alerts, as rows for the command table.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

// Flips the active document's follow flag and saves the state.
void run_follow(CommandContext& context, Command command);
bool follow_on(const App& app, Command command);
// Opens the alerts window.
void run_alerts(CommandContext& context, Command command);
// Opens the open-remote dialog.
void run_open_remote(CommandContext& context, Command command);

namespace cmd {

inline constexpr CommandRow kAlerts{.palette = 960, .name = "Alerts", .title = "Alerts on new lines…", .tab = "View",
    .run = run_alerts};
inline constexpr CommandRow kOpenRemote{.palette = 40, .name = "OpenRemote", .title = "Open remote file or URL…",
    .tab = "File", .chord = chords::ctrl_alt(Key::U), .run = run_open_remote};
inline constexpr CommandRow kFollow{.palette = 1070, .name = "Follow", .title = "Follow (tail) file changes",
    .tab = "View", .run = run_follow, .is_switch = true, .checked = follow_on};
}  // namespace cmd

inline constexpr const CommandRow* kLiveRows[] = {&cmd::kAlerts, &cmd::kOpenRemote, &cmd::kFollow};

}  // namespace quorvel
