// The commands of following and alerts, as rows for the command table.
#pragma once

#include "app/commands/command_row.h"

namespace quorvel {

// Flips the active document's follow flag and saves the state.
void run_follow(CommandContext& context, Command command);
bool follow_on(const App& app, Command command);
// Opens the alerts window.
void run_alerts(CommandContext& context, Command command);
// Opens the open-remote dialog.
void run_open_remote(CommandContext& context, Command command);

inline constexpr CommandRow kLiveRows[] = {
    {.kind = CommandKind::Alerts, .run = run_alerts},
    {.kind = CommandKind::OpenRemote, .run = run_open_remote},
    {.kind = CommandKind::Follow, .run = run_follow, .is_switch = true, .checked = follow_on},
};

}  // namespace quorvel
