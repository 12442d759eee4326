/*
 * Connects the table view to the commands and the frame: switching a tab between text and table,
 * drawing the table tools and painting the grid. The tools are created on first use and shared by
 * the hooks through app.frame_work.
 */
#include "app/table/table_commands.h"

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/shell/frame_loop.h"
#include "app/table/table_actions.h"
#include "app/table/chart_panel.h"
#include "app/table/column_stats_window.h"
#include "app/table/table_grid.h"
#include "app/table/table_tools.h"
#include "app/table/table_rewrite.h"
#include "view/table_view.h"

namespace quorvel {

// A tab that is not ready keeps its view, the same condition under which table_view_enabled offers
// the command.
void run_table_view(CommandContext& context, Command) {
    Document* doc = context.app.active_document();
    if (!doc || !doc->ready()) return;
    doc->table_view = !doc->table_view;
}

bool table_view_enabled(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->ready();
}

bool table_view_on(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->table_view;
}

TableTools& table_tools(App& app) {
    std::shared_ptr<TableTools>& held = app.frame_work.table_tools;
    if (held) return *held;
    held = std::make_shared<TableTools>();
    // The callbacks keep this plain pointer, so they may be called only while app.frame_work holds
    // these tools. Replacing the tools would need new callbacks.
    TableTools* tools = held.get();
    // A chart bar's rows open in the conditions window of these tools.
    app.windows.find<ChartPanel>().open_conditions = [tools](const Document& doc, std::vector<RowCondition> conditions) {
        tools->filter_rows.open_with(doc, std::move(conditions));
    };
    app.windows.find<ChartPanel>().take_conditions = [tools]() -> std::optional<std::vector<RowCondition>> {
        auto state = tools->filter_rows.take();
        if (!state) return std::nullopt;
        return std::move(state->conditions);
    };
    return *held;
}

void draw_table_tools(App& app) {
    TableTools& tools = table_tools(app);
    tools.filter_rows.frame(app);
    tools.derive.frame(app);
}

void paint_table_view(App& app, Document& doc, const CentralArea& area, FrameContext& ctx) {
    // The exchange clears the request as it reads it, so one layout change marks the view state
    // once.
    show_table_grid(app, doc, area, ctx);
    // A changed layout is remembered with the session's view state.
    if (doc.table_grid && std::exchange(doc.table_grid->save_requested, false)) doc.view_state_changed = true;
}

void run_table_column_action(App& app, const TableColumnAction& action) { run_table_action(app, table_tools(app), action); }

}  // namespace quorvel
