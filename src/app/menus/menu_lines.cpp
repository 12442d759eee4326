/*
 * Builds menu lines as plain data, draws them with ImGui and carries out what was chosen in a
 * separate step. The builders fill a MenuLine; draw_menu_lines hands each one to draw_line, which
 * calls draw_menu_lines again for an open submenu. All levels write into the same MenuPick, while
 * the App is only read. carry_out comes after the drawing and is where the collected actions and
 * the command get a changeable App.
 */
#include "app/menus/menu_lines.h"

#include <imgui.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/commands/menu_entry.h"
#include "app/menus/menu_bar.h"
#include "app/ui/probe.h"
#include "app/ui/ui_context.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "view/fonts/widget_font.h"

namespace quorvel {

MenuLine separator_line() {
    MenuLine line;
    line.kind = MenuLine::Kind::Separator;
    return line;
}

MenuLine label_line(std::string name, std::string text) {
    MenuLine line;
    line.kind = MenuLine::Kind::Label;
    line.name = std::move(name);
    line.text = std::move(text);
    line.enabled = false;
    return line;
}

MenuLine command_line(const App& app, Command command, bool file_tab_open) {
    // The panel is looked up only for the open File tab, the one place where a picked entry
    // matters.
    const std::optional<Command> pick =
        file_tab_open ? app.windows.find<MenuBarPanel>().file_entry_pick() : std::nullopt;
    const MenuEntryView view = menu_entry_view(app, command, file_tab_open, pick);
    MenuLine line;
    line.name = command.id_text();
    line.command = command;
    line.enabled = view.enabled;
    if (view.reason) {
        line.hover = std::string(translate(*view.reason));
        // The reason explains why the entry is greyed, so it must not show on one that can be
        // used.
        line.hover_only_when_greyed = true;
    }
    if (view.check_box) {
        line.kind = MenuLine::Kind::Check;
        line.checked = view.checked;
        // Title and chord are one text joined by a tab; the toolkit draws the chord at the edge.
        const std::size_t tab = view.label.find('\t');
        // A label of "Wrap", a tab and "Alt+Z" gives the text "Wrap" and the shortcut "Alt+Z".
        // Without a tab, find gives npos and substr takes the whole label.
        line.text = view.label.substr(0, tab);
        if (tab != std::string::npos) line.shortcut = view.label.substr(tab + 1);
        return line;
    }
    line.text = view.label;
    line.shortcut = view.shortcut;
    // On an Entry, checked means highlighted: draw_line then draws it as a selected row without a
    // tick.
    line.checked = view.highlighted;
    return line;
}

MenuLine submenu_line(std::string name, std::string text, bool enabled, MenuContents contents) {
    MenuLine line;
    line.kind = MenuLine::Kind::Submenu;
    line.name = std::move(name);
    line.text = std::move(text);
    line.enabled = enabled;
    // Stored as a function and called only while the submenu is open, so closed submenus build no
    // lines.
    line.contents = std::move(contents);
    return line;
}

MenuLine action_line(std::string name, std::string text, std::function<void(CommandContext&)> action, bool closes) {
    MenuLine line;
    line.name = std::move(name);
    line.text = std::move(text);
    line.action = std::move(action);
    line.closes = closes;
    return line;
}

namespace {

// The item of a vertical menu starts at the cursor and spans the menu's width; submenu titles
// are noted from here because an open submenu's window replaces the toolkit's last item.
struct ItemPlace {
    ImVec2 at;
    float height = 0;
};
ItemPlace place_before_item() { return {ImGui::GetCursorScreenPos(), ImGui::GetTextLineHeight()}; }

void note_at(const ItemPlace& place, float width, const std::string& id, bool enabled, std::string_view text) {
    Probe* probe = current_probe();
    if (!probe) return;
    // Notes the middle of the title: a title at 10 that is 40 wide is noted at 30.
    probe->note(ProbeItem{id, place.at.x + width / 2, place.at.y + place.height / 2, !current_window_hidden(), enabled,
                          std::string(text)});
}

// A line may carry a command, an action or both. Nothing runs here: actions are queued in the
// order chosen, and a command either overwrites the one already picked or is offered to the pick.
void choose(const MenuLine& line, MenuPick& pick) {
    if (line.command) {
        if (line.replaces_command) pick.command = *line.command;
        else pick.offer(*line.command);
    }
    if (line.action) pick.actions.push_back(line.action);
    if (line.closes) pick.close_menus = true;
}

void hover_text(const MenuLine& line) {
    if (line.hover.empty()) return;
    if (line.hover_only_when_greyed && line.enabled) return;
    // ImGui does not report a disabled item as hovered without this flag, and greyed lines are the
    // ones whose reason must show. It asks about the last item, so the call must follow the item
    // directly.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", line.hover.c_str());
}

// A selected button with its shortcut text at the right edge (the toolkit's menu entries show no
// selection).
bool selected_entry(const MenuLine& line, const std::string& label) {
    const ImGuiSelectableFlags flags = line.enabled ? 0 : ImGuiSelectableFlags_Disabled;
    const bool pressed = ImGui::Selectable(label.c_str(), true, flags);
    if (!line.shortcut.empty()) {
        // With the content's right edge at 200 and a shortcut 40 wide, the text starts at 160.
        ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(line.shortcut.c_str()).x);
        ImGui::TextDisabled("%s", line.shortcut.c_str());
    }
    return pressed;
}

void draw_line(const App& app, const MenuLine& line, const std::string& path, MenuPick& pick) {
    const std::string id = path + "/" + line.name;
    switch (line.kind) {
    case MenuLine::Kind::Separator:
        ImGui::Separator();
        return;
    case MenuLine::Kind::Label:
        ImGui::TextDisabled("%s", widget_text(line.text).c_str());
        note_item(id, false, line.text);
        return;
    case MenuLine::Kind::Widget:
        // Gives each widget its own id scope, so labels such as "##value" cannot clash between
        // widgets.
        ImGui::PushID(line.name.c_str());
        if (line.widget) line.widget(pick);
        ImGui::PopID();
        return;
    case MenuLine::Kind::Submenu: {
        const std::string label = outside_label(line.text, line.name);
        const ItemPlace place = place_before_item();
        const float width = ImGui::CalcTextSize(widget_text(line.text).c_str()).x;
        // Applies to the next window begun, so it must stay right before BeginMenu.
        if (line.min_width > 0) ImGui::SetNextWindowSizeConstraints(ImVec2(line.min_width, 0), ImVec2(FLT_MAX, FLT_MAX));
        const bool open = ImGui::BeginMenu(label.c_str(), line.enabled);
        note_at(place, width, id, line.enabled, line.text);
        if (!open) {
            hover_text(line);
            return;
        }
        if (line.contents) {
            const MenuLines inner = line.contents(app);
            draw_menu_lines(app, inner, id, pick);
        }
        // The flag stays set while the calls return, so each open level above closes its own popup
        // too.
        if (pick.close_menus) ImGui::CloseCurrentPopup();
        ImGui::EndMenu();
        return;
    }
    case MenuLine::Kind::Entry:
    case MenuLine::Kind::Check:
    case MenuLine::Kind::Radio:
        break;
    }
    const std::string label = outside_label(line.text, line.name);
    bool pressed = false;
    if (line.kind == MenuLine::Kind::Entry && line.checked) {
        pressed = selected_entry(line, label);
    } else {
        const char* shortcut = line.shortcut.empty() ? nullptr : line.shortcut.c_str();
        pressed = ImGui::MenuItem(label.c_str(), shortcut, line.checked, line.enabled);
    }
    note_item(id, line.enabled, line.text);
    hover_text(line);
    // A greyed line cannot be chosen, also not by a check box's own toggling.
    if (pressed && line.enabled) choose(line, pick);
}

}  // namespace

void draw_menu_lines(const App& app, std::span<const MenuLine> lines, std::string_view path, MenuPick& pick) {
    const std::string prefix(path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The index keeps lines with equal labels apart.
        ImGui::PushID(static_cast<int>(i));
        draw_line(app, lines[i], prefix, pick);
        ImGui::PopID();
    }
}

// Actions run first, so the command sees their changes. The pick is emptied before the command
// runs, so nothing in it can be carried out twice.
void carry_out(CommandContext& context, MenuPick& pick) {
    for (auto& action : pick.actions) action(context);
    const std::optional<Command> command = pick.command;
    pick = MenuPick{};
    if (command) (void)execute_command(context, *command);
}

}  // namespace quorvel
