/*
 * Looks up the table state of a tab by document id, so callers need not know the window object
 * that holds it. Each function finds the single TableTabs holder among the app's windows and
 * forwards to its stores of grids, row index jobs and reported actions. Lookups yield null where a
 * tab has no entry, while shown_table_grid and restore_table_layout create the grid.
 */
#include "app/tables/table_tabs.h"

#include <utility>

#include "app/app.h"
#include "app/document/document.h"
#include "app/ui/window_set.h"

namespace quorvel {

namespace {

TableTabs& tables(App& app) { return app.windows.find<TableTabs>(); }
const TableTabs& tables(const App& app) { return app.windows.find<TableTabs>(); }

}  // namespace

bool TableTabs::takes_keyboard(const App& app) const {
    const Document* doc = app.active_document();
    const TableGrid* grid = doc ? grids_.find(doc->id()) : nullptr;
    return grid && grid->pending_rename.has_value();
}

TableGrid* table_grid_of(App& app, std::uint64_t document_id) { return tables(app).grid(document_id); }

const TableGrid* table_grid_of(const App& app, std::uint64_t document_id) { return tables(app).grid(document_id); }

TableGrid& shown_table_grid(App& app, std::uint64_t document_id) { return tables(app).grid_or_add(document_id); }

const TableGrid* table_with_dialect(const App& app, std::uint64_t document_id) {
    const TableGrid* grid = table_grid_of(app, document_id);
    // A grid can exist before its dialect is known, since restore_table_layout may have made it,
    // so both are tested.
    return grid && grid->dialect ? grid : nullptr;
}

const RowIndexJob* row_index_of(const App& app, std::uint64_t document_id) {
    return tables(app).row_index(document_id);
}

void set_row_index(App& app, std::uint64_t document_id, RowIndexJob job) {
    tables(app).put_row_index(document_id, std::move(job));
}

std::optional<TableViewState> remembered_table_layout(const App& app, std::uint64_t document_id) {
    const TableGrid* grid = table_grid_of(app, document_id);
    if (!grid) return std::nullopt;
    const std::optional<SavedTableLayout> layout = grid->layout_snapshot();
    if (!layout) return std::nullopt;
    return table_view_state_of(*layout);
}

void restore_table_layout(App& app, std::uint64_t document_id, const TableViewState& layout) {
    // Only saved_layout is set here; the grid's other fields stay as they were.
    shown_table_grid(app, document_id).saved_layout = saved_layout_of(layout);
}

std::vector<TableColumnAction>& reported_table_actions(App& app) { return tables(app).actions(); }

}  // namespace quorvel
