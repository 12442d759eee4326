// The rows of the commands whose operations folder_ops.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_open_folder(CommandContext& context, Command command);
void run_close_folder(CommandContext& context, Command command);
bool folder_open(const App& app, Command command);
void run_sidebar(CommandContext& context, Command command);
bool sidebar_shown(const App& app, Command command);

namespace cmd {

inline constexpr CommandRow kOpenFolder{.palette = 30, .name = "OpenFolder", .title = "Open folder…", .tab = "File",
    .chord = chords::alt_shift(Key::O), .run = run_open_folder};
inline constexpr CommandRow kCloseFolder{.palette = 60, .name = "CloseFolder", .title = "Close folder", .tab = "File",
    .run = run_close_folder, .enabled = folder_open};
inline constexpr CommandRow kSidebar{.palette = 1190, .name = "Sidebar", .title = "Side bar", .tab = "View",
    .chord = chords::ctrl(Key::U), .run = run_sidebar, .is_switch = true, .checked = sidebar_shown};
}  // namespace cmd

inline constexpr const CommandRow* kFolderRows[] = {&cmd::kOpenFolder, &cmd::kCloseFolder, &cmd::kSidebar};

}  // namespace quorvel
