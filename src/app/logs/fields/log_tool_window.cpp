/*
 * Turns a frame's settings into window flags and keeps Begin and End paired by opening the window
 * in the constructor and ending it in the destructor. The size, limits and position are set first
 * because ImGui applies them to the next Begin. Once the window exists it is measured and moved
 * back if it sticks out of the main work area.
 */
#include "app/logs/fields/log_tool_window.h"

#include <string>

#include "app/ui/frames.h"
#include "app/ui/ui_text.h"
#include "app/ui/widgets.h"

namespace quorvel {

ImGuiWindowFlags log_tool_flags(const LogToolFrame& frame) {
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings;
    if (!frame.collapsible) flags |= ImGuiWindowFlags_NoCollapse;
    if (!frame.resizable) flags |= ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
    return flags;
}

LogToolWindow::LogToolWindow(const LogToolFrame& frame) : id_(frame.id) {
    if (frame.resizable && frame.width > 0) {
        // Without a height the first frame measures the content; 0 lets the toolkit fit it.
        // Only the first time: the size the user gives it is kept when it opens again.
        ImGui::SetNextWindowSize(ImVec2(frame.width, frame.height.value_or(0.0f)), ImGuiCond_FirstUseEver);
    }
    const ImGuiViewport* main = ImGui::GetMainViewport();
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), main->WorkSize);
    // The pivot puts the window's middle on the centre: 520 wide around x = 800, it starts at 540.
    ImGui::SetNextWindowPos(main->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    const std::string label = outside_label(ui_text(frame.title), frame.id);
    visible_ = ImGui::Begin(label.c_str(), &open_, log_tool_flags(frame));
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 kept = keep_inside(pos, ImGui::GetWindowSize(), main->WorkPos, main->WorkSize);
    if (kept.x != pos.x || kept.y != pos.y) ImGui::SetWindowPos(kept);
}

bool LogToolWindow::closed() const {
    const bool escape = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    return escape || !open_;
}

LogToolWindow::~LogToolWindow() {
    note_tool_window_focus();
    note_window_rect(id_);
    // ImGui wants an End for every Begin, even one that returned false.
    ImGui::End();
}

}  // namespace quorvel
