#include "app/menus/menu_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <string>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/menus/submenus.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/ui_context.h"
#include "app/ui/window_frame.h"
#include "i18n.h"
#include "view/fonts/widget_font.h"

namespace quorvel {

namespace {

// The room below a tab's title for a drop-down that must stay inside the window.
float room_below(float title_bottom) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float room = ImGui::GetIO().DisplaySize.y - title_bottom - 2 * style.WindowPadding.y - 2 * style.PopupBorderSize;
    return std::max(room, 0.0f);
}

// The switch ends the row at its right edge. Where the titles leave it too little room (a
// narrow window, a large interface scale) it is left out whole, never drawn over a title or cut
// at the window's edge; the View tab's theme entries still switch the theme.
void draw_theme_switch(const App& app, std::string_view prefix, MenuPick& pick) {
    const ThemeSwitch s = theme_switch(app);
    const std::string glyph = widget_text(s.glyph);
    const float width = std::max(28.0f, ImGui::CalcTextSize(glyph.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
    // The bar paints inside its clip, which stops short of the window's border. The cursor is
    // set in the window's own coordinates: SameLine would count from the bar's start instead.
    const float clip_right = ImGui::GetWindowDrawList()->GetClipRectMax().x - ImGui::GetWindowPos().x;
    const float left = std::min(ImGui::GetWindowContentRegionMax().x, clip_right) - width;
    if (left < ImGui::GetCursorPosX()) return;
    ImGui::SetCursorPosX(left);
    const std::string next(translate(s.next_name));
    if (ImGui::Button((glyph + "###theme-switch").c_str(), ImVec2(width, 0))) pick.command = s.command;
    note_item(std::string(prefix) + "/theme-switch", true, next);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", next.c_str());
}

}  // namespace

std::span<const std::string_view> main_menu_titles() {
    static const std::array<std::string_view, kRibbonTabs> titles = [] {
        std::array<std::string_view, kRibbonTabs> out{};
        for (std::size_t i = 0; i < kRibbonTabs; ++i) out[i] = ribbon_tabs()[i].title;
        return out;
    }();
    return titles;
}

void MenuBarPanel::draw(const App& app, WindowFrame& frame) {
    ui_ = frame.ui;
    input_ = frame.input;
    const char* name = zen_ ? "zen-menu" : "menu";
    DockedPanel panel(name, *this, ImGui::GetFrameHeight(), ImGuiWindowFlags_MenuBar);
    // The zen menu comes over the text and the zen hint below the top edge.
    if (zen_) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    picked_ = MenuPick{};
    const std::optional<std::size_t> open_request = std::exchange(open_request_, std::nullopt);
    const bool close_request = std::exchange(close_request_, false);
    open_tab_.reset();
    if (ImGui::BeginMenuBar()) {
        // The popups are known by the pair of this id and the tab's English title, whatever the
        // interface language.
        ImGui::PushID(kMainMenuId.data(), kMainMenuId.data() + kMainMenuId.size());
        for (std::size_t i = 0; i < kRibbonTabs; ++i) {
            const RibbonTab& tab = ribbon_tabs()[i];
            const std::string title(tab.title);
            const std::string shown(translate(tab.title));
            const std::string label = shown + "###" + title;
            if (open_request == i) ImGui::OpenPopup(label.c_str());
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float width = ImGui::CalcTextSize(shown.c_str()).x + ImGui::GetStyle().ItemSpacing.x;
            const ImVec2 clip_lo = ImGui::GetWindowDrawList()->GetClipRectMin(), clip_hi = ImGui::GetWindowDrawList()->GetClipRectMax();
            if (tab.capped) {
                ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, room_below(at.y + ImGui::GetFrameHeight())));
            }
            const bool open = ImGui::BeginMenu(label.c_str());
            if (Probe* probe = current_probe()) {
                ProbeItem item{std::string(name) + "/" + title, at.x + width / 2, at.y + ImGui::GetFrameHeight() / 2,
                               !current_window_hidden(), true, shown};
                // The title's place in the row and the bar's clip (an open drop-down is the
                // toolkit's last item and window by now).
                item.x0 = at.x, item.y0 = at.y, item.x1 = at.x + width, item.y1 = at.y + ImGui::GetFrameHeight();
                item.clip_x0 = clip_lo.x, item.clip_y0 = clip_lo.y, item.clip_x1 = clip_hi.x, item.clip_y1 = clip_hi.y;
                probe->note(std::move(item));
            }
            if (!open) continue;
            open_tab_ = i;
            const MenuLines lines = ribbon_tab_lines(app, i, scratch_);
            draw_menu_lines(app, lines, std::string(name) + "/" + title, picked_);
            // A tab closed in this frame is no longer open for the keys of the next one: a letter
            // typed right after the Escape goes to the text, not to the File tab's access keys.
            if (picked_.close_menus || close_request) {
                ImGui::CloseCurrentPopup();
                open_tab_.reset();
            }
            ImGui::EndMenu();
        }
        draw_theme_switch(app, name, picked_);
        ImGui::PopID();
        ImGui::EndMenuBar();
    }
    hovered_ = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows);
}

void MenuBarPanel::apply(App& app) {
    if (picked_.empty()) return;
    CommandContext context{app, ui_, input_};
    carry_out(context, picked_);
    // The frame of the click still shows the menus open and the App as it was: the next one
    // shows the choice, even when nothing else asks for a frame.
    notify(app.repaint);
}

}  // namespace quorvel
