#include "app/menus/menu_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "i18n.h"

namespace quorvel {

namespace {

// The bodies of the menus are the ribbon's, which this build does not have: each menu says so
// with one greyed entry.
void not_available(const App&, PickSlot&) {
    ImGui::MenuItem(std::string(translate("Not available in this version.")).c_str(), nullptr, false, false);
}

constexpr MenuBarMenu kMainMenus[] = {
    {"File", not_available},    {"Home", not_available},   {"Edit", not_available},    {"Format", not_available},
    {"View", not_available},    {"Coding", not_available}, {"Project", not_available}, {"Layout", not_available},
    {"Window", not_available},  {"Advanced", not_available}, {"Help", not_available},
};

}  // namespace

std::span<const MenuBarMenu> main_menus() { return kMainMenus; }

PickSlot draw_command_bar(const App& app, std::span<const MenuBarMenu> menus, std::string_view prefix) {
    PickSlot slot;
    if (!ImGui::BeginMenuBar()) return slot;
    for (const MenuBarMenu& menu : menus) {
        // The English title keeps the menu the same whatever the interface language.
        const std::string label = std::string(translate(menu.title)) + "###" + std::string(menu.title);
        const bool open = ImGui::BeginMenu(label.c_str());
        note_item(std::string(prefix) + "/" + std::string(menu.title));
        if (open) {
            if (menu.body) menu.body(app, slot);
            ImGui::EndMenu();
        }
    }
    ImGui::EndMenuBar();
    return slot;
}

void MenuBarPanel::draw(const App& app) {
    const char* name = zen_ ? "zen-menu" : "menu";
    DockedPanel panel(name, *this, ImGui::GetFrameHeight(), ImGuiWindowFlags_MenuBar);
    // The zen menu comes over the text and the zen hint below the top edge.
    if (zen_) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    picked_ = draw_command_bar(app, menus_, name);
    hovered_ = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows);
}

void MenuBarPanel::apply(App& app) {
    const PickSlot picked = std::exchange(picked_, std::nullopt);
    if (!picked) return;
    CommandContext context{app, ui_, input_};
    (void)execute_command(context, *picked);
}

}  // namespace quorvel
