// The table grid in the central area: one frame of the grid's view, then what it asked for
// (zoom, deleting the selected columns, the header menu), the strip above the header
// row and the "Rename column" window.
#pragma once

#include <string_view>

#include "app/tables/table_actions.h"

namespace quorvel {

struct App;
class Document;
struct FrameContext;
struct CentralArea;

// Ends the active table's pending rename by writing `name` into the header cell of its column
// (quoted for the dialect when needed) as one undoable edit; nothing without a pending rename.
void commit_rename_column(App& app, std::string_view name);

// One frame of the grid (the central view's table painter).
void show_table_grid(App& app, Document& doc, const CentralArea& area, FrameContext& ctx);

}  // namespace quorvel
