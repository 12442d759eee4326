// The table grid: draws a document shown as a table in the central area, every frame, from the
// rows on screen only (a frozen header row, columns measured from what is in view, frozen
// columns), and handles the grid's input (wheel and keys, header selection, resizing, cell
// clicks, the scroll bars).
#pragma once

#include <string_view>

#include "app/frame/frame_work.h"

namespace quorvel {

struct App;
class Document;
struct FrameContext;
struct TableGrid;

// The grid's record of the tab, made on first use.
TableGrid& table_grid_of(Document& doc);

// Ends the active table's pending rename by writing `name` into the header cell of its column
// (quoted for the dialect when needed) as one undoable edit; nothing without a pending rename.
void commit_rename_column(App& app, std::string_view name);

// One frame of the grid (the central view's table painter).
void show_table_grid(App& app, Document& doc, const CentralArea& area, FrameContext& ctx);

}  // namespace quorvel
