#include "app/tables/table_commands.h"

#include <utility>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/shell/frame_loop.h"
#include "app/tables/table_actions.h"
#include "app/tables/chart_panel.h"
#include "app/tables/column_stats_window.h"
#include "app/tables/table_grid.h"
#include "app/tables/filter_rows_window.h"
#include "app/tables/table_rewrite.h"
#include "app/tables/table_tabs.h"
#include "view/table_view.h"

namespace quorvel {

void run_table_view(CommandContext& context, Command) {
    App& app = context.app;
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    doc->table_view = !doc->table_view;
    if (!doc->table_view) show_header_above_table_top(app, *doc);
}

void show_header_above_table_top(const App& app, Document& doc) {
    // The grid pins its header row above its rows and keeps its top at the first record under
    // it; the text shows that header as its own line, so a table seen from its top is text seen
    // from its top, not from its second line with the caret hidden above.
    const TableGrid* grid = table_grid_of(app, doc.id());
    if (!grid || !grid->has_header) return;
    const std::optional<Dialect>& dialect = grid->dialect ? grid->dialect : doc.table_dialect;
    if (!dialect) return;
    const std::uint64_t header = std::min(std::max(dialect->start, doc.text_start()), doc.text_length());
    const std::optional<std::uint64_t> first_record = doc.line_next_around(header, kGridRecordLimit);
    if (first_record && doc.view_top() == *first_record) doc.set_view_top(header);
}

bool table_view_enabled(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->ready();
}

bool table_view_on(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->table_view;
}

void connect_chart_to_conditions(App& app) {
    // A chart bar's rows open in the conditions window (both windows live as long as the App).
    FilterRowsWindow& filter_rows = app.windows.find<FilterRowsWindow>();
    app.windows.find<ChartPanel>().open_conditions = [&app, &filter_rows](const Document& doc,
                                                                           std::vector<RowCondition> conditions) {
        filter_rows.open_with(app, doc, std::move(conditions));
    };
    app.windows.find<ChartPanel>().take_conditions = [&filter_rows]() -> std::optional<std::vector<RowCondition>> {
        auto state = filter_rows.take();
        if (!state) return std::nullopt;
        return std::move(state->conditions);
    };
}

void paint_table_view(App& app, Document& doc, const CentralArea& area, FrameContext& ctx) {
    show_table_grid(app, doc, area, ctx);
    // A changed layout is remembered with the session's view state.
    TableGrid* grid = table_grid_of(app, doc.id());
    if (grid && std::exchange(grid->save_requested, false)) doc.view_state_changed = true;
}

void forget_table_column_actions(App& app) { reported_table_actions(app).clear(); }

void run_table_column_actions(App& app) {
    const std::vector<TableColumnAction> actions = std::exchange(reported_table_actions(app), {});
    for (const TableColumnAction& action : actions) run_table_action(app, action);
}

void run_table_column_action(App& app, const TableColumnAction& action) { run_table_action(app, action); }

}  // namespace quorvel
