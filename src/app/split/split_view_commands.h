// The rows of the commands whose operations split_view.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_split_view(CommandContext& context, Command command);
bool split_view_on(const App& app, Command command);

namespace cmd {

inline constexpr CommandRow kSplitView{.palette = 1080, .name = "SplitView", .title = "Split view", .tab = "View",
    .chord = chords::ctrl(Key::Backslash), .run = run_split_view, .is_switch = true, .checked = split_view_on};
}  // namespace cmd

inline constexpr const CommandRow* kSplitViewRows[] = {&cmd::kSplitView};

}  // namespace quorvel
