/*
 * Turns a recorded column action into the call that carries it out. run_table_action drops an
 * action whose document is not the active one, then lets apply_view_action handle what only alters
 * the grid record. The remaining kinds go on to a table rewrite, a dialog, a window or panel of
 * the window set, or the search bar. Which fields of the action are read depends on its kind, so
 * the code that queues one must fill those that its case uses here.
 */
#include "app/tables/table_actions.h"

#include <algorithm>

#include "app/app.h"
#include "app/commands/command.h"
#include "app/document/document.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_ops.h"
#include "app/tables/column_stats_window.h"
#include "app/tables/compare_tables_window.h"
#include "app/tables/group_rows_window.h"
#include "app/tables/pivot_window.h"
#include "app/ui/window_set.h"
#include "app/tables/chart_panel.h"
#include "app/tables/problems_panel.h"
#include "app/tables/table_export.h"
#include "app/tables/table_grid.h"
#include "app/tables/derive_window.h"
#include "app/tables/filter_rows_window.h"
#include "app/tables/table_rewrite.h"
#include "app/tables/table_tabs.h"
#include "view/table_view.h"
#include "i18n.h"

namespace quorvel {

namespace {

// The search bar's filter is limited to the column and the bar opens as Find opens it; its
// message line says which column the filter looks at.
void filter_by_column(App& app, const TableColumnAction& action) {
    limit_search_bar_to_column(app, action.column);
    open_find_bar(app, false);
    // Columns count from zero inside the program and from one in messages, so an unnamed column 0
    // is announced as "1".
    const std::string name = action.names.empty() ? std::to_string(action.column + 1) : action.names.front();
    set_search_bar_message(
        app, translate_format("Filter looks in column \xE2\x80\x9C{name}\xE2\x80\x9D only", {{"name", name}}));
}

}  // namespace

bool apply_view_action(TableGrid& grid, const TableColumnAction& action) {
    switch (TableActionKind(action.action)) {
    case TableActionKind::Freeze:
        grid.frozen = action.count;
        return true;
    case TableActionKind::Hide:
        grid.hidden.insert(action.columns.begin(), action.columns.end());
        // The selection goes with the hiding, otherwise columns no longer on screen would stay
        // selected.
        grid.selected.clear();
        return true;
    default: return false;
    }
}

void run_table_action(App& app, const TableColumnAction& action) {
    Document* doc = app.active_document();
    // Actions queued in one frame run one after another, and the tab is matched by id for each, so
    // column numbers are not applied to another document's table.
    if (!doc || doc->id() != action.document_id) return;
    TableGrid& grid = shown_table_grid(app, doc->id());
    // Freeze and Hide end here; the switch below sees the other kinds.
    if (apply_view_action(grid, action)) return;
    switch (TableActionKind(action.action)) {
    case TableActionKind::Sort:
        run_table_rewrite(app, TableSort{action.column, action.flag, grid.has_header});
        return;
    case TableActionKind::Move:
        // Column numbers are unsigned: a move to the left from column 0 would compute 0 - 1 and
        // wrap to the largest value. For column 3 the target is 4 to the right and 2 to the left.
        if (!action.flag && action.column == 0) return;
        run_table_rewrite(app, RewriteMove{action.column, action.flag ? action.column + 1 : action.column - 1});
        return;
    case TableActionKind::Delete: request_delete_columns(app, action.columns, action.names); return;
    case TableActionKind::FilterByConditions: app.windows.find<FilterRowsWindow>().open(app, *doc, action.column); return;
    case TableActionKind::Statistics: start_column_statistics(app, *doc, action.column); return;
    case TableActionKind::ExportColumns: export_columns_dialog(app, action.columns); return;
    case TableActionKind::ExportColumnsAs:
        // The format travels as a plain number in count; one above Xlsx is ignored and not cast to
        // the enum.
        if (action.count <= std::uint64_t(ExportFormat::Xlsx))
            export_table_dialog(app, action.columns, ExportFormat(action.count));
        return;
    case TableActionKind::Rename:
        // Nothing is renamed yet. The request waits in the grid record, where the rename window
        // finds it when the table is drawn; the final true makes its name field take the keyboard
        // once.
        grid.pending_rename = TableGrid::PendingRename{action.names.empty() ? std::string() : action.names.front(),
                                                       action.column, true};
        return;
    case TableActionKind::GroupBy: app.windows.find<GroupRowsWindow>().open(app, *doc, action.column); return;
    case TableActionKind::Pivot: app.windows.find<PivotWindow>().open(app, *doc, action.column); return;
    case TableActionKind::Compare: app.windows.find<CompareTablesWindow>().open(app, *doc, action.column); return;
    case TableActionKind::CheckRows: app.windows.find<ProblemsPanel>().start(app); return;
    case TableActionKind::AddColumn: app.windows.find<DeriveWindow>().open(app, *doc); return;
    case TableActionKind::Chart: app.windows.find<ChartPanel>().start(app, action.column); return;
    case TableActionKind::FilterByColumn: filter_by_column(app, action); return;
    // Named here so that the switch covers each kind without a default, which lets a compiler warn
    // when a new kind has no case.
    case TableActionKind::Freeze:
    case TableActionKind::Hide: return;  // carried out by apply_view_action above
    }
}

}  // namespace quorvel
