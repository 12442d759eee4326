// The commands of the table view, as rows for the command table, the painter of a tab shown as a
// table and the column actions its menus leave.
#pragma once

#include <memory>

#include "app/kit/command_row.h"

namespace quorvel {

struct App;
struct FrameContext;
struct CentralArea;
struct TableColumnAction;
class Document;

// Shows the active tab as a table, or as text again.
void run_table_view(CommandContext& context, Command command);
bool table_view_enabled(const App& app, Command command);
bool table_view_on(const App& app, Command command);
// A tab leaving the table view at the table's first record starts its text at the header line.
void show_header_above_table_top(const App& app, Document& doc);

namespace cmd {

inline constexpr CommandRow kTableView{.palette = 1010, .name = "TableView", .title = "Table view (CSV / TSV)",
    .tab = "View", .chord = chords::ctrl_alt(Key::B), .run = run_table_view, .enabled = table_view_enabled,
    .is_switch = true, .checked = table_view_on};
}  // namespace cmd

inline constexpr const CommandRow* kTableRows[] = {&cmd::kTableView};

// Lets a chart bar's rows open in the "Filter rows" window of the window set.
void connect_chart_to_conditions(App& app);
// The central view's table painter.
void paint_table_view(App& app, Document& doc, const CentralArea& area, FrameContext& ctx);
// The column actions the table view reports while the central view is drawn: none are left
// before it draws, and after it they are carried out in order and forgotten.
void forget_table_column_actions(App& app);
void run_table_column_actions(App& app);
// Carries out a column action the table view reported.
void run_table_column_action(App& app, const TableColumnAction& action);


}  // namespace quorvel
