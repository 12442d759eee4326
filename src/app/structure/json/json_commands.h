// The commands of the JSON and XML structure tools, as rows for the command table.
#pragma once

#include "app/kit/command_row.h"

namespace quorvel {

// Shows or hides the structure panel; showing it builds the active tab's tree.
void run_json_structure(CommandContext& context, Command command);
bool json_structure_shown(const App& app, Command command);

namespace cmd {

inline constexpr CommandRow kJsonStructure{.palette = 1020, .name = "JsonStructure", .title = "Structure (JSON / XML)",
    .tab = "View", .chord = chords::ctrl_shift(Key::J), .run = run_json_structure, .is_switch = true,
    .checked = json_structure_shown};
}  // namespace cmd

inline constexpr const CommandRow* kJsonRows[] = {&cmd::kJsonStructure};

}  // namespace quorvel
