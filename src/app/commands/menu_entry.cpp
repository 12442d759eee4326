/*
 * Works out what a command's menu entry shows, then draws it. menu_entry_view reads the bindings
 * and the dispatcher's state without touching the toolkit, and menu_item draws that view in the
 * given context. A click only returns the command; nothing is run here.
 */
#include "app/commands/menu_entry.h"

#include <imgui.h>

#include "app/app.h"
#include "app/commands/bindings.h"
#include "app/commands/chord_text.h"
#include "app/commands/dispatcher.h"
#include "i18n.h"

namespace quorvel {

MenuEntryView menu_entry_view(const App& app, Command command, bool file_tab_open,
                              std::optional<Command> file_entry_pick) {
    MenuEntryView view;
    const std::string title(translate(command_title(command)));
    view.enabled = command_enabled(app, command);
    if (!command_available(command)) view.reason = command_unavailable_reason(command);
    const Chord chord = app.key_bindings.chord_for_command(command);
    const std::string chord_text = chord_display_text(chord);
    if (is_switch_command(command)) {
        view.check_box = true;
        view.checked = command_checked(app, command);
        // A switch carries its chord inside the label, after a tab, and returns before the
        // File-menu access text is considered; its shortcut field stays empty.
        view.label = chord_text.empty() ? title : title + "\t" + chord_text;
        return view;
    }
    view.label = title;
    view.shortcut = chord_text;
    if (!file_tab_open) return view;
    // With no pick the optional is empty and equals no command, so the entry is not highlighted.
    view.highlighted = file_entry_pick == command;
    if (!is_file_menu_command(command)) return view;
    const std::string access = chord_display_text(app.key_bindings.chord_for(BindingTarget::file_menu(command)));
    if (access.empty()) return view;
    // With access text F and chord text Ctrl+S the entry shows F, the separator, then Ctrl+S;
    // without a chord it shows F alone.
    view.shortcut = chord_text.empty() ? access : access + std::string(kAccessSeparator) + chord_text;
    return view;
}

std::optional<Command> menu_item(App& app, ImGuiContext* ui, Command command, bool file_tab_open) {
    if (!ui) return std::nullopt;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    // The caller's context is put back before the function returns, so an early return added below
    // must restore it and pop the ID as well.
    ImGui::SetCurrentContext(ui);
    const MenuEntryView view = menu_entry_view(app, command, file_tab_open);
    bool chosen = false;
    // The ID comes from the command's id text, which keeps two entries apart even if their
    // translated titles are equal.
    ImGui::PushID(command.id_text().c_str());
    if (view.check_box) {
        // The toolkit lays out no tab character: the title and the chord are drawn apart.
        const std::size_t tab = view.label.find('\t');
        // Without a tab, find gives npos and substr(0, npos) yields the whole label.
        const std::string title = view.label.substr(0, tab);
        const std::string chord = tab == std::string::npos ? std::string() : view.label.substr(tab + 1);
        chosen = ImGui::MenuItem(title.c_str(), chord.empty() ? nullptr : chord.c_str(), view.checked, view.enabled);
    } else if (view.highlighted) {
        const ImGuiSelectableFlags flags = view.enabled ? 0 : ImGuiSelectableFlags_Disabled;
        chosen = ImGui::Selectable(view.label.c_str(), true, flags);
        if (!view.shortcut.empty()) {
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - ImGui::CalcTextSize(view.shortcut.c_str()).x);
            ImGui::TextDisabled("%s", view.shortcut.c_str());
        }
    } else {
        chosen = ImGui::MenuItem(view.label.c_str(), view.shortcut.empty() ? nullptr : view.shortcut.c_str(), false,
                                 view.enabled);
    }
    // The toolkit reports no hover on a disabled item unless this flag is given, and the reason
    // belongs to disabled entries only.
    if (!view.enabled && view.reason && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", std::string(translate(*view.reason)).c_str());
    }
    ImGui::PopID();
    ImGui::SetCurrentContext(previous);
    if (!chosen || !view.enabled) return std::nullopt;
    return command;
}

}  // namespace quorvel
