// The requests the table grid and its menus leave for the application to carry out after the
// central view is drawn (a TableColumnAction's `action` byte), and the actions that change only
// the grid's record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

struct App;
struct TableGrid;

enum class TableActionKind : std::uint8_t {
    Delete = 0,
    Sort,
    Statistics,
    FilterByColumn,
    Rename,
    Move,
    ExportColumns,
    ExportColumnsAs,
    GroupBy,
    FilterByConditions,
    CheckRows,
    Pivot,
    Compare,
    AddColumn,
    Chart,
    Freeze,
    Hide,
};

// A column action the table view reported; which fields count depends on its kind.
struct TableColumnAction {
    std::uint64_t document_id = 0;
    std::uint8_t action = 0;  // a TableActionKind
    std::uint64_t column = 0;
    bool flag = false;        // sort: descending; move: to the right
    std::uint64_t count = 0;  // freeze: columns frozen; export: the format
    std::vector<std::uint64_t> columns;
    std::vector<std::string> names;
};

inline TableColumnAction make_table_action(std::uint64_t document_id, TableActionKind kind, std::uint64_t column = 0) {
    TableColumnAction a;
    a.document_id = document_id;
    a.action = std::uint8_t(kind);
    a.column = column;
    return a;
}

// Applies the actions that change only the view (freeze, hide); false for the others.
bool apply_view_action(TableGrid& grid, const TableColumnAction& action);

// Carries out one action on its document (the frame's `table_column_action` hook).
void run_table_action(App& app, const TableColumnAction& action);

}  // namespace quorvel
