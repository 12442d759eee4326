// The commands of the table view, as rows for the command table, and the frame hooks through
// which the table view draws its tabs and carries out the actions its menus leave.
#pragma once

#include <memory>

#include "app/commands/command_row.h"

namespace quorvel {

struct App;
struct FrameHooks;

// Shows the active tab as a table, or as text again.
void run_table_view(CommandContext& context, Command command);
bool table_view_enabled(const App& app, Command command);
bool table_view_on(const App& app, Command command);

inline constexpr CommandRow kTableRows[] = {
    {.kind = CommandKind::TableView, .name = "TableView", .title = "Table view (CSV / TSV)", .tab = "View",
     .chord = chords::ctrl_alt(Key::B), .run = run_table_view, .enabled = table_view_enabled, .is_switch = true,
     .checked = table_view_on},
};

// Installs the table painter and the table action hook.
void install_table_hooks(const std::shared_ptr<App>& app, FrameHooks& hooks);

}  // namespace quorvel
