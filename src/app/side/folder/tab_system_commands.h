// The commands that hand the active tab's file to the desktop: show it in its folder, open a
// terminal there, open it with its default application. An unpacked copy stands for the file
// it came from.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_tab_system_action(CommandContext& context, Command command);
bool tab_has_file(const App& app, Command command);

namespace cmd {

inline constexpr CommandRow kRevealFile{.palette = 340, .name = "RevealFile", .title = "Show in folder",
    .tab = "Advanced", .run = run_tab_system_action, .enabled = tab_has_file};
inline constexpr CommandRow kOpenTerminal{.palette = 350, .name = "OpenTerminal", .title = "Open terminal here",
    .tab = "Advanced", .run = run_tab_system_action, .enabled = tab_has_file};
inline constexpr CommandRow kOpenWithDefault{.palette = 360, .name = "OpenWithDefault",
    .title = "Open with the default app", .tab = "Advanced", .run = run_tab_system_action, .enabled = tab_has_file};
}  // namespace cmd

inline constexpr const CommandRow* kTabSystemRows[] = {&cmd::kRevealFile, &cmd::kOpenTerminal, &cmd::kOpenWithDefault};

}  // namespace quorvel
