// The table grid's menus: the strip above the header row that sets how the table is read, and the
// column menu with the header context menu. They change the grid's record where the change is a
// view setting and otherwise append a TableColumnAction; nothing here runs table work itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/tables/table_actions.h"
#include "table/dialect_types.h"

namespace quorvel {

struct TableGrid;

// What the strip answers the grid.
struct TableMenuAnswer {
    std::optional<std::uint64_t> skip_lines;
    bool delete_selected = false;
};

struct TableMenuInput {
    bool* table_mode = nullptr;
    TableGrid* grid = nullptr;
    std::uint64_t document_id = 0;
    std::uint64_t columns = 0;  // C of this frame
    bool read_only = false;
    bool can_delete = false;
    std::string text_view_hover;  // the Text view button's hover text, with the table view's chord
    float left = 0, top = 0, right = 0;  // the edges of the view the strip heads, screen points
};

// The closed text of the delimiter list.
std::string_view delimiter_name(std::uint8_t delim);

// The strip across the top of the view, `table_strip_height()` tall: what does not fit its width
// is shortened, left out or folded into a menu, never drawn past its right edge.
TableMenuAnswer table_menu(const TableMenuInput& in);
// The room the strip takes above the header row at the interface scale in use, points.
float table_strip_height();


struct ColumnMenuInput {
    std::vector<TableColumnAction>* actions = nullptr;
    std::uint64_t document_id = 0;
    std::uint64_t column = 0;  // the right-clicked column
    std::string label;         // its header label
    std::uint64_t columns = 0;  // C
    std::vector<std::uint64_t> list;  // L
    std::vector<std::string> list_labels;
    bool editable = false;
    bool has_header = false;  // renaming writes the header row, so it needs one
    std::uint64_t frozen_drawn = 0;  // E of the frame that opened the menu
};

// The column menu's entries into the open menu.
void table_column_menu(const ColumnMenuInput& in);
// The header context menu's body: the column menu, then freeze and hide.
void table_context_menu(const ColumnMenuInput& in);

}  // namespace quorvel
