/*
 * Draws a tab's table view for one frame and carries out what the user asked of it.
 * show_table_grid gathers the frame's inputs, lets the grid view draw, then works through the
 * requests it returns. After that come the strip, the header menu and the rename window. Column
 * actions chosen there are queued for after the central view is drawn, while skipped lines and
 * renames are applied at once. What must outlast a frame, such as the open menu's columns or a
 * rename in progress, is kept in the tab's TableGrid.
 */
#include "app/tables/table_grid.h"

#include <imgui.h>

#include <variant>

#include <fmt/format.h>

#include "app/find/search/find_all_run.h"
#include "app/find/search/search_panel.h"
#include "app/app.h"
#include "app/ui/confirm.h"
#include "app/comparison/compare/compare_state.h"
#include "app/commands/chord_text.h"
#include "app/find/filter/filter_ops.h"
#include "app/document/document.h"
#include "app/kit/central_area.h"
#include "app/shell/view_frame.h"
#include "app/shell/frame_loop.h"
#include "app/shell/repaint.h"
#include "app/tables/table_actions.h"
#include "app/tables/table_menus.h"
#include "app/tables/table_rewrite.h"
#include "app/tables/table_tabs.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/take_keyboard.h"
#include <imgui_stdlib.h>
#include "app/tables/table_commands.h"
#include "app/ui/error.h"
#include "i18n.h"
#include "view/table_grid_view.h"
#include "view/table_view.h"

namespace quorvel {

namespace {

// Ends the tab's pending rename with `name` written into the header cell.
void commit_rename(App& app, Document& doc, std::string_view name) {
    TableGrid* grid = table_grid_of(app, doc.id());
    if (!grid || !grid->pending_rename) return;
    // Copied out first, because the reset on the next line destroys the record it is read from.
    // The rename has ended before the header cell is edited, however that edit turns out.
    const std::uint64_t column = grid->pending_rename->column;
    grid->pending_rename.reset();
    rename_header_cell(app, doc, column, name);
}

// The "Rename column" window while a rename is pending; a commit renames the header cell.
void draw_rename_window(App& app, Document& doc, TableGrid& grid) {
    if (!grid.pending_rename) return;
    // Refers into the optional, so it must not be used once the rename is committed or reset
    // below.
    TableGrid::PendingRename& pending = *grid.pending_rename;
    // The window only sets these flags; they are acted on after its scope ends, while no widget
    // still edits the pending text.
    bool commit = false, closed = false;
    {
        ToolWindow window("table-rename", translate("Rename column"), ToolWindowOptions{});
        if (window.visible()) {
            // Measured in its first frame, shown in the next: ask for that frame.
            if (ImGui::IsWindowAppearing()) notify(app.repaint);
            // Clears the request as it reads it, so the field takes the keyboard once and the user
            // can then move the focus elsewhere.
            if (std::exchange(pending.focus, false)) take_keyboard_here();
            ImGui::SetNextItemWidth(280);
            if (ImGui::InputText("##name", &pending.text, ImGuiInputTextFlags_EnterReturnsTrue)) commit = true;
            note_item("table-rename/name", true, pending.text);
            ImGui::TextUnformatted(translate("Changes the header cell; Ctrl+Z undoes it."));
            if (ImGui::Button(fmt::format("{}###rename", translate("Rename")).c_str())) commit = true;
            note_item("table-rename/rename");
        }
        closed = window.closed();
    }
    // A commit wins when the window is also closed in the same frame.
    if (commit) {
        // commit_rename resets the pending record that owns this text, so a view of the original
        // would dangle by the time the cell is written.
        const std::string name = pending.text;
        commit_rename(app, doc, name);
    } else if (closed) {
        grid.pending_rename.reset();
    }
}


// Skips the first n lines of the text: the table starts after them and its columns start afresh.
void apply_skip_lines(Document& doc, TableGrid& grid, std::uint64_t n) {
    if (!grid.dialect) return;
    const PieceTree& tree = doc.tree;
    const Encoding& enc = tree.encoding();
    const std::uint64_t len = tree.len();
    const std::uint64_t text_start = std::min(doc.text_start(), len);
    // Reads no more than the cap, so a huge file is not loaded just to find a few line ends.
    const auto bytes = tree.read_vec(text_start, std::min(len, text_start + kSkipLinesReadCap));
    // A failed read leaves the old start, line count and columns as they were.
    if (!bytes) return;
    // The offset found counts from text_start, not from the file's beginning. With text_start 3
    // and the one-letter lines a, b and c ended by one byte each, skipping 2 lines gives offset 4
    // and a start of 7.
    grid.dialect->start =
        text_start + skip_lines_offset(*bytes, n, enc.cr_only, enc.utf16(), enc.kind == EncodingKind::Utf16Be);
    grid.skip_lines = n;
    grid.reset_columns();
    // The old horizontal position was measured over columns that have just been reset.
    grid.hscroll = 0;
}

// The strip above the header row, drawn over what the grid's frame found; its answers applied.
void draw_table_strip(App& app, Document& doc, TableGrid& grid, const CentralArea& area, const TableGridShown& shown,
                      bool delete_key) {
    TableMenuInput menu_in{&doc.table_view, &grid, doc.id(), shown.columns, doc.read_only(), shown.can_delete,
                           text_with_chord(translate("Show the file as text"), Command(cmd::kTableView),
                                           app.key_bindings),
                           area.left, area.top, area.right};
    const TableMenuAnswer answer = table_menu(menu_in);
    if (answer.skip_lines) apply_skip_lines(doc, grid, *answer.skip_lines);
    // The strip's delete button and the Delete key share this path, so both act on the selection
    // the grid found this frame.
    if (answer.delete_selected || delete_key) {
        TableColumnAction a = make_table_action(doc.id(), TableActionKind::Delete);
        for (const auto& [c, label] : shown.selected_labels) {
            a.columns.push_back(c);
            a.names.push_back(label);
        }
        // With nothing selected no action is queued. Otherwise it waits in the list, because
        // deleting now would change the table in the middle of its drawing.
        if (!a.columns.empty()) reported_table_actions(app).push_back(std::move(a));
    }
}

// The header context menu: opened on the grid's request, drawn while open with what it captured.
void draw_header_menu(App& app, Document& doc, TableGrid& grid, const GridColumnMenu* open) {
    if (open) {
        // Copied because the request lives only for this frame, while the popup stays open over
        // many.
        grid.context_menu = *open;
        ImGui::OpenPopup("header-menu");
    }
    if (ImGui::BeginPopup("header-menu")) {
        // Reads the stored copy, so a later change of selection does not alter the columns an open
        // menu acts on.
        if (const GridColumnMenu* m = grid.context_menu ? &*grid.context_menu : nullptr) {
            ColumnMenuInput in{&reported_table_actions(app), doc.id(), m->column, m->label, m->columns, m->list,
                               m->list_labels, m->editable, m->has_header, m->frozen_drawn};
            table_context_menu(in);
        }
        // Dear ImGui wants EndPopup only when BeginPopup returned true.
        ImGui::EndPopup();
    } else {
        grid.context_menu.reset();
    }
}

}  // namespace

// Commits the active tab's pending rename with a given name, without the window; does nothing when
// no rename is pending.
void commit_rename_column(App& app, std::string_view name) {
    if (Document* doc = app.active_document()) commit_rename(app, *doc, name);
}

void show_table_grid(App& app, Document& doc, const CentralArea& area, FrameContext& ctx) {
    const bool modal = pending_confirm(app) || error_shown(app);
    TableGridFrame frame{central_view_frame(area.left, area.top, area.right, area.bottom, ctx)};
    frame.font_size = app.settings.font_size;
    frame.line_numbers = app.settings.gutter;
    frame.has_keyboard = area.has_keyboard;
    frame.modal = modal;
    frame.bar_marks = &search_bar_state(app).overlay.bar_marks;
    frame.bar_matches = find_all_run(app, doc.id());
    frame.bar_filter = filter_bar_lines(app, doc);
    frame.bar_differences = difference_marks(app, doc.id());
    frame.strip = table_strip_height();
    frame.text_view_chord = chord_display_text(app.key_bindings.chord_for_command(Command(cmd::kTableView)));
    Probe* probe = current_probe();
    // Notes are gathered only when a probe is there to receive them at the end.
    frame.notes = probe != nullptr;
    TableGrid& grid = shown_table_grid(app, doc.id());
    const TableGridShown shown = show_table_grid_view(frame, doc, grid, row_index_of(app, doc.id()));

    // The grid's requests, carried out after its drawing.
    bool delete_key = false;
    // Points into shown.requests, so it holds only while shown lives. If several menu requests
    // came in one frame, the last one is opened.
    const GridColumnMenu* open_menu = nullptr;
    for (const TableGridRequest& request : shown.requests) {
        if (const auto* zoom = std::get_if<GridZoom>(&request)) take_view_zoom(app, *zoom);
        else if (std::holds_alternative<GridDeleteSelected>(request)) delete_key = true;
        else if (const auto* menu = std::get_if<GridOpenColumnMenu>(&request)) open_menu = &menu->menu;
    }
    // The strip and the header menu share the grid's id scope.
    ImGui::PushID("tableview");
    // With the document's id in the scope, two tabs don't share widget or popup state. Opening and
    // drawing the header menu must both happen between these pushes and pops, or the popup would
    // not be found.
    ImGui::PushID(int(doc.id()));
    draw_table_strip(app, doc, grid, area, shown, delete_key);
    draw_header_menu(app, doc, grid, open_menu);
    ImGui::PopID();
    ImGui::PopID();
    // Drawn outside the grid's id scope, as a window of its own.
    draw_rename_window(app, doc, grid);
    if (probe) {
        for (const GridNote& n : shown.notes) probe->note(ProbeItem{n.id, n.x, n.y, true, true, n.text});
    }
}

}  // namespace quorvel
