#include "app/tables/table_menus.h"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/tables/table_actions.h"
#include "view/table_view.h"
#include "app/ui/probe.h"
#include "i18n.h"

namespace quorvel {

namespace {

void note_last(std::string_view id, bool enabled = true, std::string_view text = {}) { note_item(id, enabled, text); }

void hover_text(std::string_view text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::EndTooltip();
    }
}

// Clears the column layout as a change of delimiter does.
void clear_layout(TableGrid& grid) {
    grid.reset_columns();
    grid.hscroll = 0;
}

// One entry: a button that appends its action when clicked and closes the menu.
void column_menu_entry(std::vector<TableColumnAction>& actions, bool enabled, std::string_view label,
                       TableColumnAction action, std::string_view id) {
    if (ImGui::MenuItem(fmt::format("{}###{}", label, id).c_str(), nullptr, false, enabled)) {
        actions.push_back(std::move(action));
        ImGui::CloseCurrentPopup();
    }
    note_last(fmt::format("table/menu/{}", id), enabled, enabled ? std::string(label) : std::string(label) + "\tdisabled");
}

}  // namespace

std::string_view delimiter_name(std::uint8_t delim) {
    switch (delim) {
    case ',': return "Comma";
    case ';': return "Semicolon";
    case '\t': return "Tab";
    case '|': return "Pipe";
    default: return "Other";
    }
}

TableMenuAnswer table_menu(const TableMenuInput& in) {
    TableMenuAnswer answer;
    TableGrid& grid = *in.grid;
    const Dialect shown = grid.dialect.value_or(Dialect{',', '"', 0});
    ImGui::PushID("table-menu");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate("Delimiter"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110);
    const std::string combo_id = fmt::format("##delimiter{}", in.document_id);
    if (ImGui::BeginCombo(combo_id.c_str(), translate(delimiter_name(shown.delim)).data())) {
        for (const std::uint8_t d : {std::uint8_t(','), std::uint8_t(';'), std::uint8_t('\t'), std::uint8_t('|')}) {
            const std::string label = fmt::format("{}###d{}", translate(delimiter_name(d)), int(d));
            if (ImGui::Selectable(label.c_str(), d == shown.delim) && d != shown.delim) grid.set_delimiter(d);
            note_last(fmt::format("table/delimiter/{}", delimiter_name(d)));
        }
        ImGui::EndCombo();
    }
    note_last("table/delimiter", true, delimiter_name(shown.delim));
    ImGui::SameLine();
    bool header = grid.has_header;
    if (ImGui::Checkbox(fmt::format("{}###header", translate("First row is header")).c_str(), &header)) {
        grid.has_header = header;
        grid.save_requested = true;
        grid.layout_custom = true;
    }
    note_last("table/header", true, header ? "on" : "off");
    ImGui::SameLine();
    if (ImGui::Button(fmt::format("{}###table", translate("Table…")).c_str())) ImGui::OpenPopup("table-options");
    note_last("table/options");
    if (ImGui::BeginPopup("table-options")) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(translate("Skip lines before the table"));
        ImGui::SameLine();
        int skip = int(std::min<std::uint64_t>(grid.skip_lines, 1000));
        ImGui::SetNextItemWidth(90);
        ImGui::DragInt("##skip", &skip, 0.25f, 0, 1000, "%d", ImGuiSliderFlags_AlwaysClamp);
        note_last("table/skip");
        if (std::uint64_t(skip) != grid.skip_lines) answer.skip_lines = std::uint64_t(std::clamp(skip, 0, 1000));
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(translate("Quote"));
        for (const std::uint8_t q : {std::uint8_t('"'), std::uint8_t('\'')}) {
            ImGui::SameLine();
            const char text[2] = {char(q), 0};
            if (ImGui::Selectable(fmt::format("{}###q{}", text, int(q)).c_str(), q == shown.quote, 0, ImVec2(20, 0)) &&
                q != shown.quote) {
                grid.dialect = Dialect{shown.delim, q, shown.start};
                clear_layout(grid);
            }
            note_last(fmt::format("table/quote/{}", int(q)));
        }
        ImGui::EndPopup();
    }
    if (!grid.hidden.empty()) {
        ImGui::SameLine();
        const std::string label =
            translate_format("{n} hidden · Show all", {{"n", std::to_string(grid.hidden.size())}}) + "###show-all";
        if (ImGui::Button(label.c_str())) grid.hidden.clear();
        note_last("table/show-all");
        hover_text(translate("Show the columns hidden from the view"));
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("|");
    ImGui::SameLine();
    if (!grid.selected.empty()) {
        const std::string count = translate_format("{n} of {total} columns selected",
                                                   {{"n", std::to_string(grid.selected.size())},
                                                    {"total", std::to_string(in.columns)}});
        ImGui::TextUnformatted(count.data(), count.data() + count.size());
        note_last("table/selection", true, count);
        ImGui::SameLine();
        ImGui::BeginDisabled(!in.can_delete);
        const std::string_view del = translate(grid.selected.size() == 1 ? "Delete column" : "Delete columns");
        if (ImGui::Button(fmt::format("{}###delete", del).c_str())) answer.delete_selected = true;
        ImGui::EndDisabled();
        note_last("table/delete", in.can_delete);
        hover_text(in.read_only                          ? translate("The document is read-only")
                   : grid.selected.size() < in.columns ? translate("Delete the selected columns and their values from "
                                                                     "every row (Delete key)")
                                                         : translate("Keep at least one column"));
        ImGui::SameLine();
        if (ImGui::Button(fmt::format("{}###clear", translate("Clear selection")).c_str())) grid.selected.clear();
        note_last("table/clear");
        hover_text("Esc");
    } else {
        const std::string count = translate_format("{n} columns · click a column header to select it",
                                                   {{"n", std::to_string(in.columns)}});
        ImGui::TextUnformatted(count.data(), count.data() + count.size());
        note_last("table/selection", true, count);
    }
    ImGui::SameLine();
    if (ImGui::Button(fmt::format("{}###text-view", translate("Text view")).c_str()) && in.table_mode)
        *in.table_mode = false;
    note_last("table/text-view");
    hover_text(in.text_view_hover);
    ImGui::PopID();
    return answer;
}

void table_column_menu(const ColumnMenuInput& in) {
    std::vector<TableColumnAction>& actions = *in.actions;
    const std::uint64_t id = in.document_id, c = in.column;
    using K = TableActionKind;
    auto act = [&](K kind) { return make_table_action(id, kind, c); };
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
    if (in.editable && !in.has_header) hover_text(translate("Turn on “First row is header” first"));
    column_menu_entry(actions, in.editable, translate("Add column…"), act(K::AddColumn), "add-column");
    column_menu_entry(actions, in.editable && c > 0, translate("Move left"), with_flag(K::Move, false), "move-left");
    column_menu_entry(actions, in.editable && c + 1 < in.columns, translate("Move right"), with_flag(K::Move, true),
                      "move-right");
    ImGui::Separator();
    const std::string_view sub = translate(in.list.size() == 1 ? "Export this column" : "Export selected columns");
    if (ImGui::BeginMenu(fmt::format("{}###export", sub).c_str())) {
        TableColumnAction csv = act(K::ExportColumns);
        csv.columns = in.list;
        column_menu_entry(actions, true, "CSV…", csv, "export-csv");
        static constexpr std::string_view kFormats[] = {"JSON", "JSON Lines", "Markdown table", "Excel workbook (.xlsx)"};
        for (std::uint64_t f = 0; f < 4; ++f) {
            TableColumnAction a = act(K::ExportColumnsAs);
            a.columns = in.list;
            a.count = f;
            column_menu_entry(actions, true, std::string(translate(kFormats[f])) + "…", a, fmt::format("export-{}", f));
        }
        ImGui::EndMenu();
    }
    note_last("table/menu/export", true, sub);
    TableColumnAction del = act(K::Delete);
    del.columns = in.list;
    del.names = in.list_labels;
    column_menu_entry(actions, in.editable && in.list.size() < in.columns, translate("Delete…"), del, "delete");
}

void table_context_menu(const ColumnMenuInput& in) {
    table_column_menu(in);
    ImGui::Separator();
    TableColumnAction freeze = make_table_action(in.document_id, TableActionKind::Freeze, in.column);
    if (in.frozen_drawn == in.column + 1) {
        freeze.count = 0;
        column_menu_entry(*in.actions, true, translate("Unfreeze columns"), freeze, "unfreeze");
    } else {
        freeze.count = in.column + 1;
        column_menu_entry(*in.actions, true, translate("Freeze columns up to here"), freeze, "freeze");
    }
    TableColumnAction hide = make_table_action(in.document_id, TableActionKind::Hide, in.column);
    hide.columns = in.list;
    column_menu_entry(*in.actions, true, translate("Hide from the view"), hide, "hide");
}

}  // namespace quorvel
