// The table grid: draws a document shown as a table into a rectangle of the window, every frame,
// from the rows on screen only (a frozen header row, columns measured from what is in view,
// frozen columns), and handles the grid's own input (wheel and keys, header selection, resizing,
// cell clicks, the scroll bars). It changes only the grid's record and the Document's view
// state; what the caller has to do (zoom, delete columns, open the header menu) comes
// back as requests, and the top strip is the caller's to draw with the facts the frame returns.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "view/table_view.h"
#include "view/vertical_bar.h"
#include "view/view_frame.h"

namespace quorvel {

class Document;

// The strip above the header row: the grid leaves at least this much room for it.
inline constexpr float kTableStripHeight = 30;

// The rectangle, the frame's services and the caller's settings for one frame of the grid.
struct TableGridFrame : ViewFrame {
    float font_size = 12;       // points
    bool line_numbers = false;  // the row-number gutter is drawn
    bool modal = false;         // a modal window takes the pointer and keys
    const BarMarkColours* bar_marks = nullptr;  // the colours of the vertical bar's marks (none: no marks)
    std::shared_ptr<FindAllJob> bar_matches;          // the tab's Find All run, marked on it
    BarLineList bar_filter;                           // the filter's kept lines, marked on it
    const std::vector<std::uint64_t>* bar_differences = nullptr;  // a comparison's line starts, marked on it
    std::string text_view_chord;  // the chord of the text view command, for the long-record message
    bool notes = false;  // fill `TableGridShown::notes` (a probe listens)
    float strip = kTableStripHeight;  // the room above the header row for the caller's strip, points
};

// Ctrl+wheel over the grid: the font size it asks for.
using GridZoom = ViewZoom;
// The Delete key while columns are selected and may be deleted.
struct GridDeleteSelected {};
// A right click on a header cell: open the header context menu with what it captured.
struct GridOpenColumnMenu {
    GridColumnMenu menu;
};
using TableGridRequest = std::variant<GridZoom, GridDeleteSelected, GridOpenColumnMenu>;

// A named point of the frame for tests and the self-test: id, centre and the text it carries.
struct GridNote {
    std::string id;
    float x = 0, y = 0;
    std::string text;
};

// What one frame drew and asks of its caller.
struct TableGridShown {
    std::vector<TableGridRequest> requests;
    std::uint64_t columns = 0;  // C of this frame
    bool editable = false;      // the document takes edits now
    bool can_delete = false;    // the selected columns may be deleted
    // The selected columns with their header labels, as the frame found them before its clicks.
    std::vector<std::pair<std::uint64_t, std::string>> selected_labels;
    std::vector<GridNote> notes;  // filled when the frame asks for notes
};

// One frame of the grid over `doc` (shown as a table) with the tab's record and its row index job
// (none before the first): the caller keeps both from frame to frame.
TableGridShown show_table_grid_view(const TableGridFrame& frame, Document& doc, TableGrid& grid,
                                    const RowIndexJob* row_index);

}  // namespace quorvel
