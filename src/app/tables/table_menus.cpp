/*
 * Draws the strip above the header row and the entries of the column menus with ImGui, and turns
 * clicks into changes of the TableGrid or into values for the caller. table_menu rebuilds a list
 * of bar items on every call, trims it to the strip's width, lets folding_bar draw it and then
 * acts on the one item reported as pressed. The skip count and the delete request go back in
 * TableMenuAnswer, while the delimiter, quote, header, hidden and selection settings are written
 * straight into the grid. The column menus write nothing themselves: they append TableColumnAction
 * records to the caller's vector through column_menu_entry.
 */
#include "app/tables/table_menus.h"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/tables/table_actions.h"
#include "app/tables/table_rewrite.h"
#include "view/table_grid_view.h"
#include "view/table_view.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"
#include "i18n.h"

namespace quorvel {

namespace {

// The strip's controls keep this far from the view's left and right edges and from its top.
constexpr float kStripMarginX = 8, kStripMarginY = 3;

void note_last(std::string_view id, bool enabled = true, std::string_view text = {}) { note_item(id, enabled, text); }

void hover_text(std::string_view text) {
    // The flag makes the tooltip appear over a disabled item too; without it a greyed Rename entry
    // could not explain why it is off. The test is about the last item submitted, so a call
    // belongs directly after its control.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        // Both ends are passed because a string_view need not end in a null byte.
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::EndTooltip();
    }
}

// Clears the column layout as a change of delimiter does.
void clear_layout(TableGrid& grid) {
    // Widths and scroll go together: an offset kept from the old columns would point at an
    // arbitrary place among the new ones.
    grid.reset_columns();
    grid.hscroll = 0;
}

// One entry: a button that appends its action when clicked and closes the menu.
void column_menu_entry(std::vector<TableColumnAction>& actions, bool enabled, std::string_view label,
                       TableColumnAction action, std::string_view id) {
    // ImGui takes the item's ID from the part after "###", so a translated label can change
    // without changing the item's identity. A disabled entry never returns true, so it cannot
    // append its action.
    if (ImGui::MenuItem(fmt::format("{}###{}", label, id).c_str(), nullptr, false, enabled)) {
        actions.push_back(std::move(action));
        ImGui::CloseCurrentPopup();
    }
    note_last(fmt::format("table/menu/{}", id), enabled, enabled ? std::string(label) : std::string(label) + "\tdisabled");
}

// The "Table…" popup: lines skipped before the table and the quote character.
void draw_table_options(TableGrid& grid, const Dialect& shown, TableMenuAnswer& answer) {
    // The popup's ID depends on the ID stack, so this has to run under the same PushID as the
    // OpenPopup call in table_menu. EndPopup is due only when BeginPopup returned true, hence the
    // early return.
    if (!ImGui::BeginPopup("table-options")) return;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate("Skip lines before the table"));
    ImGui::SameLine();
    // The minimum is taken while the value is still 64 bits wide, so the cast to int cannot
    // overflow.
    int skip = int(std::min<std::uint64_t>(grid.skip_lines, 1000));
    ImGui::SetNextItemWidth(90);
    // AlwaysClamp also holds a number typed into the field to 0..1000; the drag limits alone would
    // not.
    ImGui::DragInt("##skip", &skip, 0.25f, 0, 1000, "%d", ImGuiSliderFlags_AlwaysClamp);
    note_last("table/skip");
    // The grid is not written here: the new value goes into the answer, and the optional stays
    // empty while the field shows what the grid already has.
    if (std::uint64_t(skip) != grid.skip_lines) answer.skip_lines = std::uint64_t(std::clamp(skip, 0, 1000));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate("Quote"));
    for (const std::uint8_t q : {std::uint8_t('"'), std::uint8_t('\'')}) {
        ImGui::SameLine();
        const char text[2] = {char(q), 0};
        // The ID is built from the character's code, such as "q34" for the double quote. Choosing
        // the quote already in use is ignored, so it does not throw away the column layout.
        if (ImGui::Selectable(fmt::format("{}###q{}", text, int(q)).c_str(), q == shown.quote, 0, ImVec2(20, 0)) &&
            q != shown.quote) {
            // Delimiter and start come from the dialect being shown, so a grid that had none yet
            // gets a complete one here, with the comma that was displayed.
            grid.dialect = Dialect{shown.delim, q, shown.start};
            clear_layout(grid);
        }
        note_last(fmt::format("table/quote/{}", int(q)));
    }
    ImGui::EndPopup();
}

// Whether `items` drawn side by side from `start` end by `limit` (window points).
bool row_fits(float start, const std::vector<BarItem>& items, float limit) {
    // Spacing counts only between items. From 100, two items of 50 and 60 with a spacing of 8 end
    // at 100 + 50 + 8 + 60 = 218, which still fits a limit of 218.
    float x = start;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const BarItem& item = items[i];
        if (i > 0) x += ImGui::GetStyle().ItemSpacing.x;
        // Items with their own draw function must bring their width, since it can't be worked out
        // from the label; a separator is measured as "|" and the rest as buttons.
        x += item.draw ? item.width : item.separator ? ImGui::CalcTextSize("|").x : button_width(item.label);
    }
    return x <= limit;
}

}  // namespace

// The names are untranslated keys: table_menu translates them for display but puts them as they
// are into item ids such as "table/delimiter/Comma", which therefore stay the same in every
// language.
std::string_view delimiter_name(std::uint8_t delim) {
    switch (delim) {
    case ',': return "Comma";
    case ';': return "Semicolon";
    case '\t': return "Tab";
    case '|': return "Pipe";
    default: return "Other";
    }
}

// With a frame height of 30 the controls need 30 + 2 * 3 = 36 points, which wins whenever it
// exceeds kTableStripHeight, so larger interface scales do not clip them.
float table_strip_height() { return std::max(kTableStripHeight, ImGui::GetFrameHeight() + 2 * kStripMarginY); }

TableMenuAnswer table_menu(const TableMenuInput& in) {
    TableMenuAnswer answer;
    // in.grid must be set, as it is used without a check; in.table_mode may be null.
    TableGrid& grid = *in.grid;
    // A grid without a dialect is shown as comma and double quote. This copy is taken once, so a
    // choice made further down shows in the controls from the next call on.
    const Dialect shown = grid.dialect.value_or(Dialect{',', '"', 0});
    ImGui::SetCursorScreenPos(ImVec2(in.left + kStripMarginX, in.top + kStripMarginY));
    ImGui::PushID("table-menu");
    const ImGuiStyle& style = ImGui::GetStyle();
    const float spacing = style.ItemSpacing.x;
    const std::string text_view = fmt::format("{}###text-view", translate("Text view"));
    const float text_view_width = button_width(text_view);
    // The bar measures its room in the window's points; the strip may end before the window does.
    const float window_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float strip_right = std::min(in.right - kStripMarginX, window_right);
    // The bar must leave room for Text view and also for the part of the window beyond the strip.
    // With the window ending at 1000, the strip at 900, a spacing of 8 and a button of 80, keep is
    // 8 + 80 + 100 = 188: the bar ends by 812 and Text view at 900.
    const float keep = spacing + text_view_width + (window_right - strip_right);
    // The list is wide enough for the longest name at any interface scale and in any language.
    float names = 0;
    for (const std::uint8_t d : {std::uint8_t(','), std::uint8_t(';'), std::uint8_t('\t'), std::uint8_t('|')}) {
        const std::string_view name = translate(delimiter_name(d));
        names = std::max(names, ImGui::CalcTextSize(name.data(), name.data() + name.size()).x);
    }
    // The frame height allows for the list's arrow button and the padding for both sides of the
    // text. Names 70 wide with a frame of 20 and a padding of 4 need 98, so the minimum of 110
    // applies.
    const float combo_width = std::max(110.0f, names + ImGui::GetFrameHeight() + style.FramePadding.x * 2);
    // Its label goes only where the list, the "⋯" menu and Text view would not fit beside it.
    const std::string_view label = translate("Delimiter");
    const float label_width = ImGui::CalcTextSize(label.data(), label.data() + label.size()).x;
    const float least = combo_width + spacing + button_width("\xE2\x8B\xAF") + spacing + text_view_width;
    const bool labelled = ImGui::GetCursorScreenPos().x + label_width + spacing + least <= strip_right;
    ImGui::AlignTextToFramePadding();
    if (labelled) {
        ImGui::TextUnformatted(label.data(), label.data() + label.size());
        ImGui::SameLine();
    }
    ImGui::SetNextItemWidth(combo_width);
    // The document's id is part of the control's ID, so ImGui keeps the list's state apart for
    // each document.
    const std::string combo_id = fmt::format("##delimiter{}", in.document_id);
    if (ImGui::BeginCombo(combo_id.c_str(), translate(delimiter_name(shown.delim)).data())) {
        for (const std::uint8_t d : {std::uint8_t(','), std::uint8_t(';'), std::uint8_t('\t'), std::uint8_t('|')}) {
            const std::string name = fmt::format("{}###d{}", translate(delimiter_name(d)), int(d));
            // Picking the delimiter already shown does nothing, so it cannot disturb the columns.
            if (ImGui::Selectable(name.c_str(), d == shown.delim) && d != shown.delim) grid.set_delimiter(d);
            note_last(fmt::format("table/delimiter/{}", delimiter_name(d)));
        }
        ImGui::EndCombo();
    }
    note_last("table/delimiter", true, delimiter_name(shown.delim));
    if (!labelled) hover_text(label);
    // The rest of the row is a bar that fits the strip: the count, a sentence only, is shortened
    // and then left out whole where the row is too narrow, then the last controls fold into a "⋯"
    // menu; Text view, the way back to the text, always stays after them, inside the strip.
    enum class Item { Header, Options, ShowAll, Separator, Count, Delete, Clear };
    // The two lists run in parallel: kinds[i] says what items[i] does, and the index that
    // folding_bar reports is looked up in kinds. Whatever adds or removes an entry must do it in
    // both at the same place.
    std::vector<BarItem> items;
    std::vector<Item> kinds;
    const auto add = [&](Item kind, BarItem item) {
        kinds.push_back(kind);
        items.push_back(std::move(item));
    };
    const std::string header_label = fmt::format("{}###header", translate("First row is header"));
    add(Item::Header, {.name = "header",
                       .label = header_label,
                       .menu_text = std::string(translate("First row is header")),
                       .on = grid.has_header,
                       .draw =
                           [&] {
                               // The checkbox works on a copy and only reports the click; the
                               // grid's flag is flipped once, in the switch below. Writing it here
                               // as well would flip it twice.
                               bool header = grid.has_header;
                               const bool clicked = ImGui::Checkbox(header_label.c_str(), &header);
                               note_last("table/header", true, header ? "on" : "off");
                               return clicked;
                           },
                       .width = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                                ImGui::CalcTextSize(header_label.c_str(), nullptr, true).x});
    add(Item::Options, {.name = "options", .label = fmt::format("{}###table", translate("Table…")),
                        .menu_text = std::string(translate("Table…"))});
    if (!grid.hidden.empty()) {
        const std::string text = translate_format("{n} hidden · Show all", {{"n", std::to_string(grid.hidden.size())}});
        add(Item::ShowAll, {.name = "show-all", .label = text + "###show-all", .menu_text = text,
                            .tooltip = std::string(translate("Show the columns hidden from the view"))});
    }
    add(Item::Separator, {.name = "separator", .separator = true});
    // The count, and the shorter form it takes where the row has no room for the hint.
    std::string count = grid.selected.empty() ? translate_format("{n} columns · click a column header to select it",
                                                                 {{"n", std::to_string(in.columns)}})
                                              : translate_format("{n} of {total} columns selected",
                                                                 {{"n", std::to_string(grid.selected.size())},
                                                                  {"total", std::to_string(in.columns)}});
    // Only the text with the hint has a shorter form. With columns selected both are equal, so a
    // row that is too narrow goes straight on to dropping the count.
    const std::string short_count = grid.selected.empty()
                                        ? column_count_text(in.columns)
                                        : count;
    // It measures `count` as it is at the time of the call, so it gives the new width after the
    // text has been shortened.
    const auto count_width = [&] { return ImGui::CalcTextSize(count.data(), count.data() + count.size()).x; };
    // The draw function reads `count` by reference and so shows the shortened text without the
    // item being rebuilt. It returns false, as the count can't be pressed.
    add(Item::Count, {.name = "selection",
                      .label = count,
                      .enabled = false,
                      .draw =
                          [&] {
                              ImGui::TextUnformatted(count.data(), count.data() + count.size());
                              note_last("table/selection", true, count);
                              return false;
                          },
                      .width = count_width()});
    if (!grid.selected.empty()) {
        const std::string_view del = translate(grid.selected.size() == 1 ? "Delete column" : "Delete columns");
        // The tooltip gives the first reason that applies: a read-only document, then the normal
        // explanation, then the case where all columns are selected, such as 3 of 3.
        add(Item::Delete,
            {.name = "delete",
             .label = fmt::format("{}###delete", del),
             .menu_text = std::string(del),
             .tooltip = std::string(in.read_only                          ? translate("The document is read-only")
                                    : grid.selected.size() < in.columns ? translate("Delete the selected columns and "
                                                                                      "their values from every row "
                                                                                      "(Delete key)")
                                                                          : translate("Keep at least one column")),
             .enabled = in.can_delete});
        add(Item::Clear, {.name = "clear", .label = fmt::format("{}###clear", translate("Clear selection")),
                          .menu_text = std::string(translate("Clear selection")), .tooltip = "Esc"});
    }
    ImGui::SameLine();
    const float start = ImGui::GetCursorPosX();
    // Turned into window coordinates to match GetCursorPosX. A strip ending at 900 in a window
    // starting at 100, with a spacing of 8 and a button of 80, gives 900 - 100 - 8 - 80 = 712.
    const float limit = strip_right - ImGui::GetWindowPos().x - spacing - text_view_width;
    // The count was added unconditionally above, so the search finds it and the index is valid for
    // both lists.
    const auto at = std::find(kinds.begin(), kinds.end(), Item::Count) - kinds.begin();
    if (!row_fits(start, items, limit)) {
        count = short_count;
        items[at].width = count_width();
    }
    // Measured again with the shorter text. If the row is still too long, the count goes from both
    // lists and folding_bar folds what remains.
    if (!row_fits(start, items, limit)) {
        kinds.erase(kinds.begin() + at);
        items.erase(items.begin() + at);
    }
    const FoldingBar bar = folding_bar("table", items, keep, false, true);
    if (bar.pressed) {
        switch (kinds[*bar.pressed]) {
        case Item::Header:
            // Of these cases only this one also asks for a save and marks the layout as custom;
            // clearing the hidden columns or the selection changes just that list.
            grid.has_header = !grid.has_header;
            grid.save_requested = true;
            grid.layout_custom = true;
            break;
        case Item::Options: ImGui::OpenPopup("table-options"); break;
        case Item::ShowAll: grid.hidden.clear(); break;
        case Item::Delete: answer.delete_selected = true; break;
        case Item::Clear: grid.selected.clear(); break;
        case Item::Separator:
        case Item::Count: break;
        }
    }
    // Called every time, not just on the click, because the popup has to be submitted for as long
    // as it is open.
    draw_table_options(grid, shown, answer);
    ImGui::SameLine();
    if (ImGui::Button(text_view.c_str()) && in.table_mode) *in.table_mode = false;
    note_last("table/text-view");
    hover_text(in.text_view_hover);
    ImGui::PopID();
    return answer;
}

void table_column_menu(const ColumnMenuInput& in) {
    std::vector<TableColumnAction>& actions = *in.actions;
    const std::uint64_t id = in.document_id, c = in.column;
    using K = TableActionKind;
    // Builds a fresh action for the clicked column each time, so the fields set on one entry's
    // action can't leak into another.
    auto act = [&](K kind) { return make_table_action(id, kind, c); };
    // The flag's meaning depends on the kind: for Sort true is descending, for Move true is to the
    // right.
    auto with_flag = [&](K kind, bool flag) {
        TableColumnAction a = act(kind);
        a.flag = flag;
        return a;
    };
    auto with_name = [&](K kind) {
        TableColumnAction a = act(kind);
        a.names = {in.label};
        return a;
    };
    column_menu_entry(actions, in.editable, translate("Sort ascending (A → Z, 1 → 9)"), with_flag(K::Sort, false),
                      "sort-up");
    column_menu_entry(actions, in.editable, translate("Sort descending (Z → A, 9 → 1)"), with_flag(K::Sort, true),
                      "sort-down");
    ImGui::Separator();
    // Entries that only read the table stay enabled in a document that can't be edited; those that
    // change its text also test in.editable.
    column_menu_entry(actions, true, translate("Statistics…"), act(K::Statistics), "statistics");
    column_menu_entry(actions, true, translate("Chart…"), act(K::Chart), "chart");
    column_menu_entry(actions, true, translate("Filter rows by this column…"), with_name(K::FilterByColumn),
                      "filter-column");
    column_menu_entry(actions, true, translate("Filter rows by conditions…"), act(K::FilterByConditions),
                      "filter-conditions");
    column_menu_entry(actions, true, translate("Group rows by this column…"), act(K::GroupBy), "group");
    column_menu_entry(actions, true, translate("Pivot by this column…"), act(K::Pivot), "pivot");
    column_menu_entry(actions, true, translate("Compare table by this column…"), act(K::Compare), "compare");
    column_menu_entry(actions, true, translate("Check rows…"), act(K::CheckRows), "check-rows");
    ImGui::Separator();
    // Without a header row the first record is data: renaming would overwrite a cell.
    column_menu_entry(actions, in.editable && in.has_header, translate("Rename…"), with_name(K::Rename), "rename");
    // Shown only when the missing header row is what blocks renaming, and placed right after that
    // entry because the tooltip belongs to the last item.
    if (in.editable && !in.has_header) hover_text(translate("Turn on “First row is header” first"));
    column_menu_entry(actions, in.editable, translate("Add column…"), act(K::AddColumn), "add-column");
    column_menu_entry(actions, in.editable && c > 0, translate("Move left"), with_flag(K::Move, false), "move-left");
    // Columns count from 0: of 5 columns, column 4 can't move right and column 0 can't move left.
    // Adding 1 to c instead of subtracting from the unsigned total avoids a wrap at zero.
    column_menu_entry(actions, in.editable && c + 1 < in.columns, translate("Move right"), with_flag(K::Move, true),
                      "move-right");
    ImGui::Separator();
    const std::string_view sub = translate(in.list.size() == 1 ? "Export this column" : "Export selected columns");
    if (ImGui::BeginMenu(fmt::format("{}###export", sub).c_str())) {
        TableColumnAction csv = act(K::ExportColumns);
        csv.columns = in.list;
        column_menu_entry(actions, true, translate("CSV…"), csv, "export-csv");
        static constexpr std::string_view kFormats[] = {"JSON", "JSON Lines", "Markdown table", "Excel workbook (.xlsx)"};
        // The action carries the format as its index in kFormats, for example 2 for the Markdown
        // table, so reordering the array changes what the entries ask for.
        for (std::uint64_t f = 0; f < 4; ++f) {
            TableColumnAction a = act(K::ExportColumnsAs);
            a.columns = in.list;
            a.count = f;
            column_menu_entry(actions, true, std::string(translate(kFormats[f])) + "…", a, fmt::format("export-{}", f));
        }
        ImGui::EndMenu();
    }
    note_last("table/menu/export", true, sub);
    // Deletes the whole list, not just the clicked column, with the labels alongside. The entry is
    // off when the list covers all columns, so at least one stays.
    TableColumnAction del = act(K::Delete);
    del.columns = in.list;
    del.names = in.list_labels;
    column_menu_entry(actions, in.editable && in.list.size() < in.columns, translate("Delete…"), del, "delete");
}

void table_context_menu(const ColumnMenuInput& in) {
    table_column_menu(in);
    ImGui::Separator();
    TableColumnAction freeze = make_table_action(in.document_id, TableActionKind::Freeze, in.column);
    // A freeze count includes the clicked column: column 2 freezes 3 columns. When exactly 3 are
    // frozen, the same column offers to unfreeze with a count of 0; on another column the entry
    // moves the boundary there.
    if (in.frozen_drawn == in.column + 1) {
        freeze.count = 0;
        column_menu_entry(*in.actions, true, translate("Unfreeze columns"), freeze, "unfreeze");
    } else {
        freeze.count = in.column + 1;
        column_menu_entry(*in.actions, true, translate("Freeze columns up to here"), freeze, "freeze");
    }
    // Hiding takes the whole list, while freezing above looks only at the clicked column.
    TableColumnAction hide = make_table_action(in.document_id, TableActionKind::Hide, in.column);
    hide.columns = in.list;
    column_menu_entry(*in.actions, true, translate("Hide from the view"), hide, "hide");
}

}  // namespace quorvel
