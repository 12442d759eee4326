// The commands of the code view, as rows for the command table.
#pragma once

#include "app/commands/command_row.h"

namespace quorvel {

// Shows the active tab as a hex dump, or as text again.
void run_hex_view(CommandContext& context, Command command);
bool hex_view_on(const App& app, Command command);
bool hex_view_possible(const App& app, Command command);

inline constexpr CommandRow kCodeRows[] = {
    {.kind = CommandKind::HexView, .run = run_hex_view, .enabled = hex_view_possible, .is_switch = true,
     .checked = hex_view_on},
};

}  // namespace quorvel
