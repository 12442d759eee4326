#include "app/tabs/tab_bar.h"

#include <imgui.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/widgets.h"

namespace quorvel {

std::string tab_label(std::string_view name, bool modified, std::uint64_t document_id) {
    std::string text(name);
    if (modified) text += " \xE2\x97\x8F";
    return outside_label(text, fmt::format("tab{}", document_id));
}

bool TabBar::shown(const App& app) const { return !app.tabs.empty(); }

void TabBar::draw(const App& app) {
    activate_.reset();
    close_.reset();
    DockedPanel panel("tabs", *this, ImGui::GetFrameHeightWithSpacing() + 4);
    if (ImGui::BeginTabBar("##tabbar", ImGuiTabBarFlags_FittingPolicyScroll | ImGuiTabBarFlags_NoTooltip)) {
        for (std::size_t i = 0; i < app.tabs.size(); ++i) {
            const Document& doc = *app.tabs[i];
            const std::string label = tab_label(doc.tab_name(), doc.modified(), doc.id());
            bool open = true;
            ImGuiTabItemFlags flags = ImGuiTabItemFlags_NoReorder;
            // The App decides which tab is active; a click only asks for it.
            if (i == app.active_tab) flags |= ImGuiTabItemFlags_SetSelected;
            const bool shown = ImGui::BeginTabItem(label.c_str(), &open, flags);
            if (shown) shown_ = doc.id();
            note_item(fmt::format("tabs/{}", i));
            if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) activate_ = doc.id();
            if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Middle)) close_ = doc.id();
            if (shown) ImGui::EndTabItem();
            if (!open) close_ = doc.id();
        }
        ImGui::EndTabBar();
    }
    wants_frame_ = false;
    if (const Document* active = app.active_document(); active && shown_ != active->id()) {
        if (catching_up_ != active->id()) {
            catching_up_ = active->id();
            catch_up_frames_ = 0;
        }
        wants_frame_ = catch_up_frames_++ < 4;
    } else {
        catching_up_.reset();
    }
    height_ = ImGui::GetWindowHeight();
}

void TabBar::apply(App& app) {
    if (std::exchange(wants_frame_, false)) notify(app.repaint);
    if (const auto id = std::exchange(activate_, std::nullopt)) {
        if (const auto index = app.tab_index_of(*id)) app.active_tab = *index;
    }
    if (const auto id = std::exchange(close_, std::nullopt)) app.close_tab(*id, false);
}

}  // namespace quorvel
