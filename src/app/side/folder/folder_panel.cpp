/*
 * Draws the folder side bar and turns clicks into at most one pending action per frame. draw sees
 * a const App, so buttons, rows and menu entries only record a pick; apply takes it out afterwards
 * and apply_folder_action carries it out, mostly through the operations in folder_ops. The rows
 * come from folder_rows, which rebuilds them when the filter or the tree has changed, and only
 * those in view are laid out. remember and restore carry the root, the shown switch and the
 * expanded folders through the session state, and restore also starts the first reads.
 */
#include "app/side/folder/folder_panel.h"

#include <imgui.h>

#include <cmath>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/find/filter/filter_commands.h"
#include "app/shell/system_actions.h"
#include "app/side/folder/folder_ops.h"
#include "app/side/folder/name_check.h"
#include "app/side/folder/name_dialog.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "file/path_compare.h"
#include "file/paths.h"
#include "i18n.h"
#include "state/session_state.h"
#include "textutil.h"
#include "view/fonts/widget_font.h"
#include "app/ui/error.h"
#include "app/ui/ui_context.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Serves as the step per depth and as the width of the triangle's cell, so names line up whether
// or not a row has a triangle.
constexpr float kIndent = 14;
constexpr float kDefaultWidth = 240;

using A = FolderAction::Kind;

// Snaps the indent to 1/32 of a pixel. With a step of 14 the product is already whole: depth 3
// gives exactly 42.
float indent_of(std::uint16_t depth) { return std::round(float(depth) * kIndent * 32) / 32; }

// The item's name for tests: its path below the open folder with "/" between parts.
std::string row_item_id(const fs::path& root, const fs::path& path) {
    // With root /p, the file /p/src/a.c gets the id folder/row/src/a.c. lexically_relative works
    // on the text of the paths alone and does not read the disk.
    return "folder/row/" + one_row_text(path.lexically_relative(root).generic_string());
}

// A small button drawn as an icon: `paint` gets the square's corner and side.
bool icon_button(const char* id, std::string_view tooltip, void (*paint)(ImDrawList*, ImVec2, float, ImU32)) {
    const float side = ImGui::GetFrameHeight();
    const bool pressed = ImGui::Button(id, ImVec2(side, side));
    const ImVec2 lo = ImGui::GetItemRectMin();
    // Painted after the button, so that the icon lies on top of its background and the item
    // rectangle is the button's own.
    paint(ImGui::GetWindowDrawList(), lo, side, ImGui::GetColorU32(ImGuiCol_Text));
    // The "%s" keeps a percent sign in the text from being read as a format, and the std::string
    // supplies the terminator that a string_view need not have.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tooltip).c_str());
    return pressed;
}

void paint_cross(ImDrawList* list, ImVec2 lo, float side, ImU32 colour) {
    // For a side of 20 the margin is 6, so both strokes run between 6 and 14.
    const float m = side * 0.3f;
    list->AddLine(ImVec2(lo.x + m, lo.y + m), ImVec2(lo.x + side - m, lo.y + side - m), colour, 1.5f);
    list->AddLine(ImVec2(lo.x + side - m, lo.y + m), ImVec2(lo.x + m, lo.y + side - m), colour, 1.5f);
}

void paint_reread(ImDrawList* list, ImVec2 lo, float side, ImU32 colour) {
    const ImVec2 c(lo.x + side / 2, lo.y + side / 2);
    const float r = side * 0.26f;
    // The arc covers 5 of the circle's 6.28 radians. The gap of about 1.28 is on the right,
    // because angle 0 points that way.
    list->PathArcTo(c, r, 0.6f, 5.6f, 16);
    list->PathStroke(colour, 0, 1.5f);
    // The end of the arc, where the arrowhead goes. The angle must match the end angle given to
    // PathArcTo, or the head comes loose from the line.
    const ImVec2 tip(c.x + r * std::cos(5.6f), c.y + r * std::sin(5.6f));
    list->AddTriangleFilled(ImVec2(tip.x - 3, tip.y - 3), ImVec2(tip.x + 3, tip.y - 3), ImVec2(tip.x, tip.y + 2), colour);
}

void paint_collapse(ImDrawList* list, ImVec2 lo, float side, ImU32 colour) {
    const float m = side * 0.28f;
    list->AddRect(ImVec2(lo.x + m, lo.y + m), ImVec2(lo.x + side - m, lo.y + side - m), colour, 0, 0, 1.2f);
    // The bar makes the box a minus sign: for a side of 20 the margin is 5.6 and the bar runs from
    // 8.6 to 11.4.
    list->AddLine(ImVec2(lo.x + m + 3, lo.y + side / 2), ImVec2(lo.x + side - m - 3, lo.y + side / 2), colour, 1.5f);
}

void paint_triangle(ImDrawList* list, ImVec2 lo, float height, bool open, ImU32 colour) {
    // Centred in the cell that draw_row gives its invisible button, so the shape sits where the
    // click is taken.
    const ImVec2 c(lo.x + kIndent / 2, lo.y + height / 2);
    const float s = 3.5f;
    if (open) {
        list->AddTriangleFilled(ImVec2(c.x - s, c.y - s / 2), ImVec2(c.x + s, c.y - s / 2), ImVec2(c.x, c.y + s), colour);
    } else {
        list->AddTriangleFilled(ImVec2(c.x - s / 2, c.y - s), ImVec2(c.x + s, c.y), ImVec2(c.x - s / 2, c.y + s), colour);
    }
}

// The document a row is drawn selected for: the file an unpacked copy came from, else its file.
std::optional<fs::path> active_document_path(const App& app) {
    // With no active document, or one without any path, the result is empty and no row is drawn
    // selected.
    const Document* doc = app.active_document();
    if (!doc) return std::nullopt;
    if (auto origin = doc->origin_path()) return origin;
    return doc->path();
}

void tooltip_text(const std::string& text) {
    // Refers to the last item submitted, so call it before the next item is drawn.
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    outside_text(one_row_text(text));
    ImGui::EndTooltip();
}

}  // namespace

// Runs from apply, with an App that may be changed. Folder operations go to folder_ops, and naming
// a file or folder only opens a dialog here.
void apply_folder_action(App& app, const FolderAction& action) {
    switch (action.kind) {
    case A::ToggleFolder: return toggle_folder(app, action.path);
    case A::OpenFile: return app.open_path(action.path);
    case A::OpenInSystem: return open_in_system(app, action.path, action.mode);
    case A::CopyPath:
        // A refused copy returns early, so that "Copied." is not announced for it.
        if (!copy_or_show_refusal(app, display_path(action.path))) return;
        app.set_status(std::string(translate("Copied.")));
        return;
    case A::FindInFolder: return app.windows.find<FolderPanel>().find_in(app, action.path);
    case A::ReadAgain: return reread_folders(app);
    case A::CollapseAll: return collapse_folders(app);
    // Hiding keeps the root, the listings and the expanded folders, so the Sidebar command can
    // bring the same tree back; Close drops them. The session is told because the shown switch is
    // remembered.
    case A::Hide:
        folder_side_bar(app).shown = false;
        app.session_changed();
        return;
    case A::Close: return close_folder(app);
    case A::NewFile: return open_name_dialog(app, NameDialogKind::NewFile, action.path);
    case A::NewFolder: return open_name_dialog(app, NameDialogKind::NewFolder, action.path);
    case A::Rename: return open_name_dialog(app, NameDialogKind::Rename, action.path);
    case A::MoveToRecycleBin: return ask_move_to_trash(app, action.path);
    }
}

// draw_header and draw_row dereference the root without a test of their own, so draw may run only
// while this holds.
bool FolderPanel::shown(const App& app) const { return folder_side_bar(app).shown && folder_side_bar(app).root.has_value(); }

void FolderPanel::draw(const App& app, WindowFrame&) {
    DockedPanel panel("folder", *this, kDefaultWidth);
    // Filled again by draw_row, so after a frame it holds just the rows laid out in that frame.
    tree_.rows_on_screen.clear();
    draw_header(app);
    ImGui::SetNextItemWidth(-1);
    // Typing sets `dirty` before folder_rows is called below, so the rows follow the filter in the
    // same frame.
    if (text_field("##folder-filter", tree_.filter, std::string(translate("Filter names")).c_str())) tree_.dirty = true;
    note_item("folder/filter");
    // A reference into tree_. It holds through the loop because clicks only record a pick, and the
    // operations that change the tree run later, in apply.
    const std::vector<FolderRow>& rows = folder_rows(tree_, folder_side_bar(app));
    // A filter of nothing but spaces does not count as one, so an empty tree then shows no
    // message.
    if (rows.empty() && !trim_white_space(tree_.filter).empty()) {
        ImGui::TextDisabled("%s", std::string(translate("No names match the filter in the folders read so far.")).c_str());
        note_item("folder/no-match");
    }
    const std::optional<fs::path> active = active_document_path(app);
    // One line of text with 3 pixels above and below. draw_row has to fill exactly this height,
    // because the clipper works out positions from it.
    const float height = ImGui::GetTextLineHeight() + 6;
    ImGui::BeginChild("folder-rows", ImVec2(0, 0), false);
    // The rows touch: the clipper lays out only the rows in view at `height` apiece, and a gap
    // between them would push the last rows of a long folder past the bottom of the scroll.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGuiListClipper clipper;
    clipper.Begin(int(rows.size()), height);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            // The rows all use the labels ##triangle and ##entry; the index keeps their ImGui ids
            // apart.
            ImGui::PushID(i);
            draw_row(app, rows[std::size_t(i)], height, active);
            ImGui::PopID();
        }
    }
    // Restored before the menu is drawn, so that its rows keep their normal spacing.
    ImGui::PopStyleVar();
    draw_menu_popup(app);
    ImGui::EndChild();
}

void FolderPanel::draw_header(const App& app) {
    const fs::path& root = *folder_side_bar(app).root;
    std::string name = path_to_string_lossy(root.filename());
    // A path such as "/" has no last part, so the whole path is shown as the name.
    if (root.filename().empty()) name = display_path(root);
    name = one_row_text(name);
    ImGui::AlignTextToFramePadding();
    const float side = ImGui::GetFrameHeight();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The buttons keep their place at the row's end; a long name before them ends in "…".
    outside_text(fitted_text(widget_text(name), ImGui::GetContentRegionAvail().x - 3 * side - 3 * spacing));
    note_item("folder/header", true, name);
    tooltip_text(display_path(root));
    // Tests the header text just drawn. Only the target is noted here; draw_menu_popup opens the
    // menu later, inside the rows' child window. menu_root_ leaves out renaming and trashing for
    // the open folder itself.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        menu_path_ = root;
        menu_folder_ = true;
        menu_root_ = true;
        open_menu_ = true;
    }
    // Three buttons and the two gaps between them. With a side of 20 and a spacing of 8 that is
    // 76, while the name above gave up 84, which leaves one gap of 8 before the first button.
    at_row_end(3 * side + 2 * spacing);
    if (icon_button("##hide", translate("Hide the side bar"), paint_cross)) pick({A::Hide});
    note_item("folder/hide");
    ImGui::SameLine();
    if (icon_button("##reread", translate("Read the folders again"), paint_reread)) pick({A::ReadAgain});
    note_item("folder/reread");
    ImGui::SameLine();
    if (icon_button("##collapse", translate("Collapse all folders"), paint_collapse)) pick({A::CollapseAll});
    note_item("folder/collapse");
    if (!tree_.loading.empty()) {
        // A small turning dot while folders are read.
        const ImVec2 lo = ImGui::GetItemRectMin();
        // Six radians a second, so the dot makes a turn in a little over one second. It circles
        // just below the left end of the collapse button, the last one drawn.
        const float t = float(ImGui::GetTime()) * 6;
        ImGui::GetWindowDrawList()->AddCircleFilled(
            ImVec2(lo.x - 6 + 3 * std::cos(t), lo.y + side + 2 + 3 * std::sin(t)), 2, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    }
}

void FolderPanel::draw_row(const App& app, const FolderRow& row, float height, const std::optional<fs::path>& active) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent_of(row.depth));
    if (row.kind != FolderRow::Kind::Entry) {
        // Skips the triangle's column, so that the message stands where the names of entries do.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + kIndent);
        std::string text;
        ImU32 colour = ImGui::GetColorU32(ImGuiCol_TextDisabled);
        if (row.kind == FolderRow::Kind::Reading) text = translate("Reading\xE2\x80\xA6");
        if (row.kind == FolderRow::Kind::Empty) text = translate("(empty)");
        if (row.kind == FolderRow::Kind::Error) {
            text = row.text;
            // The theme's error colour, so that high contrast and light themes keep it readable.
            colour = role_text(ColourRole::Bad);
        }
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::Dummy(ImVec2(0, height));  // as tall as an entry's row: the list's pitch is fixed
        ImGui::SameLine(0, 0);
        const float y = ImGui::GetCursorPosY();
        // The same 3 pixel offset that centres an entry's name, so messages and names share a
        // baseline.
        ImGui::SetCursorPosY(y + 3);
        outside_text(text);
        ImGui::PopStyleColor();
        tooltip_text(text);
        return;
    }
    const fs::path path = row.path();
    const float top = ImGui::GetCursorPosY();
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    // The button is submitted for files too, because it stands on the left of the &&: it holds the
    // column's width, and a click there does nothing for a file.
    if (ImGui::InvisibleButton("##triangle", ImVec2(kIndent, height)) && row.is_dir) pick({A::ToggleFolder, path});
    if (row.is_dir) paint_triangle(ImGui::GetWindowDrawList(), cell, height, row.open, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosY(top);
    // Folders are not drawn selected, even when the active document lies inside one.
    const bool selected = !row.is_dir && active && paths_equal(path, *active);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // Has an empty visible label and takes the rest of the row; name and size are painted over it,
    // so their length cannot change the layout. A click toggles a folder or opens a file.
    if (ImGui::Selectable("##entry", selected, ImGuiSelectableFlags_None, ImVec2(width, height)))
        pick({row.is_dir ? A::ToggleFolder : A::OpenFile, path});
    const fs::path& root = *folder_side_bar(app).root;
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float text_y = start.y + (height - ImGui::GetTextLineHeight()) / 2;
    // The left edge of the size, or the row's right edge for a folder. With a right edge of 200
    // and a size 40 wide it is 156, and the name must end by 150. In a very narrow panel the room
    // for the name stops at 0 instead of going negative.
    float size_x = hi.x;
    if (!row.is_dir) {
        const std::string size = format_size(file_size_of_row(row));
        size_x = hi.x - ImGui::CalcTextSize(size.c_str()).x - 4;
        list->AddText(ImVec2(size_x, text_y), ImGui::GetColorU32(ImGuiCol_TextDisabled), size.c_str());
    }
    // A name may hold a line feed or a NUL: drawn as escapes, it stays on its own row. A name
    // longer than the room before the size ends in "…" (the whole path is the row's hover).
    const std::string shown =
        fitted_text(widget_text(one_row_text(row.text)), std::max(0.0f, size_x - 6 - (start.x + 2)));
    note_item(row_item_id(root, path), true, shown);
    tooltip_text(display_path(path));
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
        menu_path_ = path;
        menu_folder_ = row.is_dir;
        menu_root_ = false;
        open_menu_ = true;
    }
    // The rectangle is in screen coordinates and covers the selectable part of the row, without
    // the indent and the triangle.
    tree_.rows_on_screen.emplace_back(path, PanelRect{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y});
    // Intersects with the child window's own clip, so a half scrolled row does not paint over the
    // header. std::max keeps the right edge from falling left of the start when the size fills the
    // row.
    list->PushClipRect(ImVec2(start.x, lo.y), ImVec2(std::max(start.x, size_x - 6), hi.y), true);
    list->AddText(ImVec2(start.x + 2, text_y), ImGui::GetColorU32(ImGuiCol_Text), shown.data(), shown.data() + shown.size());
    list->PopClipRect();
}

void FolderPanel::draw_menu_popup(const App&) {
    // Opened here, where it is drawn: a popup's name counts within the window that opens it.
    if (std::exchange(open_menu_, false)) ImGui::OpenPopup("folder-menu");
    // False while the menu is closed, and EndPopup may be called only after a true result.
    if (!ImGui::BeginPopup("folder-menu")) return;
    // Copied, and copied again into each callback, so that an entry acts on the path the menu was
    // built for.
    const fs::path path = menu_path_;
    const auto system = [&](platform::SystemAction mode) { return [this, path, mode] { pick({A::OpenInSystem, path, mode}); }; };
    // The callbacks only record a pick, as the buttons do; the work waits for apply.
    const auto choose = [&](A kind) { return [this, path, kind] { pick({kind, path}); }; };
    const bool find_available = command_available(Command(cmd::kFindInFiles));
    std::vector<MenuRow> rows;
    if (menu_folder_) {
        rows.push_back({.name = "new-file", .title = translate("New file\xE2\x80\xA6"), .choose = choose(A::NewFile)});
        rows.push_back({.name = "new-folder", .title = translate("New folder\xE2\x80\xA6"), .choose = choose(A::NewFolder)});
        // The open folder itself gets no entries to rename it or move it to the Recycle Bin.
        if (!menu_root_) {
            rows.push_back({.name = "rename", .title = translate("Rename\xE2\x80\xA6"), .choose = choose(A::Rename)});
            rows.push_back({.name = "trash", .title = translate("Move to the Recycle Bin"), .choose = choose(A::MoveToRecycleBin)});
        }
        rows.push_back({});
        rows.push_back({.name = "find", .title = translate("Find in files\xE2\x80\xA6"), .enabled = find_available,
                        .choose = choose(A::FindInFolder)});
        rows.push_back({.name = "terminal", .title = translate("Open terminal here"), .choose = system(platform::SystemAction::OpenTerminal)});
        rows.push_back({.name = "show", .title = translate("Show in folder"), .choose = system(platform::SystemAction::ShowInFolder)});
        rows.push_back({.name = "copy-path", .title = translate("Copy path"), .choose = choose(A::CopyPath)});
        rows.push_back({});
        rows.push_back({.name = "reread", .title = translate("Read the folders again"), .choose = choose(A::ReadAgain)});
        rows.push_back({.name = "close", .title = translate("Close folder"), .choose = choose(A::Close)});
    } else {
        rows.push_back({.name = "open", .title = translate("Open"), .choose = choose(A::OpenFile)});
        rows.push_back({.name = "default-app", .title = translate("Open with the default app"),
                        .choose = system(platform::SystemAction::OpenWithDefault)});
        rows.push_back({.name = "show", .title = translate("Show in folder"), .choose = system(platform::SystemAction::ShowInFolder)});
        rows.push_back({.name = "terminal", .title = translate("Open terminal here"), .choose = system(platform::SystemAction::OpenTerminal)});
        rows.push_back({.name = "copy-path", .title = translate("Copy path"), .choose = choose(A::CopyPath)});
        rows.push_back({});
        rows.push_back({.name = "rename", .title = translate("Rename\xE2\x80\xA6"), .choose = choose(A::Rename)});
        rows.push_back({.name = "trash", .title = translate("Move to the Recycle Bin"), .choose = choose(A::MoveToRecycleBin)});
    }
    draw_menu("folder-menu", rows);
    ImGui::EndPopup();
}

void FolderPanel::apply(App& app) {
    // Emptied before the action runs, so that it is carried out once and is not repeated on the
    // next frame.
    const std::optional<FolderAction> action = std::exchange(action_, std::nullopt);
    if (!action) return;
    // The last pick of a frame wins; the paths in it are ones the panel drew.
    apply_folder_action(app, *action);
    // The action ran after the drawing, so another frame is needed to show its effect.
    notify(app.repaint);
}

// The command takes no folder argument. It finds the folder through folder_asked_to_search, which
// reads search_asked_, so the value has to be set before the command runs and cleared after it;
// otherwise a later search would be limited to this folder too.
void FolderPanel::find_in(App& app, const fs::path& folder) {
    search_asked_ = folder;
    CommandContext context{app};
    (void)execute_command(context, Command(cmd::kFindInFiles));
    search_asked_.reset();
}

void FolderPanel::remember(const App&, SessionState& state) const {
    const std::optional<std::string> root = side_.root ? std::optional(display_path(*side_.root)) : std::nullopt;
    // The shown switch and the expanded folders go only with a root the file can hold.
    if (!root || has_line_break(*root)) {
        // All three keys are set to no values instead of being skipped, so that a folder closed
        // since does not come back from an older state.
        state.lines.set(kFolderRootKey, std::vector<std::string>{});
        state.lines.set(kFolderShownKey, std::vector<std::string>{});
        state.lines.set(kFolderExpandedKey, std::vector<std::string>{});
        return;
    }
    state.lines.set(kFolderRootKey, root);
    // restore compares with "1", so the two must change together.
    state.lines.set(kFolderShownKey, std::optional<std::string>(side_.shown ? "1" : "0"));
    std::vector<std::string> expanded;
    for (const fs::path& p : expanded_folders(side_.root, side_.expanded)) expanded.push_back(display_path(p));
    state.lines.set(kFolderExpandedKey, std::move(expanded));
}

void FolderPanel::restore(App& app, const SessionState& state) {
    // A remembered root shows as remembered, with its first 200 remembered expanded folders and
    // itself expanded; none (or an empty one) leaves the side bar as it is.
    if (const auto root = state.lines.value(kFolderRootKey.key); root && !root->empty()) {
        side_.root = fs::path(*root);
        const auto shown = state.lines.value(kFolderShownKey.key);
        // A missing value counts as shown; any value other than "1" hides the side bar.
        side_.shown = shown ? *shown == "1" : true;
        side_.expanded.clear();
        const auto remembered = state.lines.values(kFolderExpandedKey.key);
        const std::size_t n = std::min(remembered.size(), kExpandedFoldersRestored);
        for (std::size_t i = 0; i < n; ++i) side_.expanded.insert(fs::path(remembered[i]));
        // Added after the limit is applied, so the root is expanded even when it was not among the
        // remembered folders kept. With 250 remembered, at most 201 end up in the set.
        side_.expanded.insert(*side_.root);
    }
    // The paths are made comparable and the folders read.
    std::set<fs::path> expanded;
    // Elements of a set cannot be changed in place, so a new one is built; spellings with the same
    // key merge. Without this, toggle_folder, which erases by key, could miss a restored folder.
    for (const fs::path& p : side_.expanded) expanded.insert(folder_key(p));
    side_.expanded = std::move(expanded);
    if (side_.root) side_.root = folder_key(*side_.root);
    // Listings held from before may belong to another root, so the tree starts empty and fills as
    // the reads below come in.
    tree_.listings.clear();
    tree_.dirty = true;
    if (!side_.root) return;
    // The loop can walk the set itself, because start_list_folder changes the tree's loading set
    // and not the expanded one.
    for (const fs::path& p : side_.expanded) start_list_folder(app, p);
}

}  // namespace quorvel
