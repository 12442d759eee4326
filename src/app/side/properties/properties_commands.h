// The rows of the commands whose operations properties_window.h declares, for the command table
// and for the menus and tests that name them.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

void run_properties(CommandContext& context, Command command);
bool when_properties(const App& app, Command command);

namespace cmd {

inline constexpr CommandRow kProperties{.palette = 260, .name = "Properties", .title = "Properties…", .tab = "File",
    .chord = chords::ctrl_alt(Key::P), .run = run_properties, .enabled = when_properties};
}  // namespace cmd

inline constexpr const CommandRow* kPropertiesRows[] = {&cmd::kProperties};

}  // namespace quorvel
