// What the table view keeps of each tab: the grid's record (dialect, header flag, column layout,
// selection, a running rewrite) from the tab's first frame as a table, and the row index the frame
// builds for it in the background (`csv-records`). Both live here, by document id, while the tab
// is open: closing the tab drops them and stops its row index job. The column actions the grid and
// its menus report during the central view's drawing wait here until the frame carries them out.
//
// Everything outside this folder asks through the functions below; the central view's painter
// and the index step hand what they read to the view and the job as arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/tables/table_actions.h"
#include "app/ui/tab_states.h"
#include "app/ui/window.h"
#include "table/row_index.h"
#include "view/table_view.h"

namespace quorvel {

// The table view's state of every open tab; a window that draws nothing, found by its type.
class TableTabs : public StateHolder {
public:
    std::string_view id() const override { return "tables"; }
    void forget_tab(std::uint64_t document_id) override {
        grids_.drop(document_id);
        row_indexes_.drop(document_id);
    }
    // The "Rename column" window of the active tab's grid, while a rename waits for its name.
    bool takes_keyboard(const App& app) const override;

    TableGrid* grid(std::uint64_t document_id) { return grids_.find(document_id); }
    const TableGrid* grid(std::uint64_t document_id) const { return grids_.find(document_id); }
    // The tab's grid, made empty the first time it is asked for.
    TableGrid& grid_or_add(std::uint64_t document_id) { return grids_.get_or_add(document_id); }

    const RowIndexJob* row_index(std::uint64_t document_id) const { return row_indexes_.find(document_id); }
    void put_row_index(std::uint64_t document_id, RowIndexJob job) { row_indexes_.put(document_id, std::move(job)); }

    // The column actions reported while the central view was drawn, in order.
    std::vector<TableColumnAction>& actions() { return actions_; }

private:
    TabStates<TableGrid> grids_;
    TabStates<RowIndexJob> row_indexes_;
    std::vector<TableColumnAction> actions_;
};

// The tab's grid: none before the tab was first shown as a table (or handed a remembered layout).
TableGrid* table_grid_of(App& app, std::uint64_t document_id);
const TableGrid* table_grid_of(const App& app, std::uint64_t document_id);
// The tab's grid, made on first use (the first frame of the tab as a table makes it so).
TableGrid& shown_table_grid(App& app, std::uint64_t document_id);
// The tab's grid when its dialect is known (what the table operations need), else none.
const TableGrid* table_with_dialect(const App& app, std::uint64_t document_id);

// The tab's row index job, none before its first.
const RowIndexJob* row_index_of(const App& app, std::uint64_t document_id);
// Makes `job` the tab's row index, stopping the job it replaces.
void set_row_index(App& app, std::uint64_t document_id, RowIndexJob job);

// The layout the session keeps with the tab's file: the one the user made, or one handed in and
// not shown yet; none without either.
std::optional<TableViewState> remembered_table_layout(const App& app, std::uint64_t document_id);
// Hands the tab's grid a layout remembered with its file: the grid's first frame that reads the
// header row applies it, and only when it still matches.
void restore_table_layout(App& app, std::uint64_t document_id, const TableViewState& layout);

// The column actions the grid and its menus reported while the central view was drawn.
std::vector<TableColumnAction>& reported_table_actions(App& app);

}  // namespace quorvel
