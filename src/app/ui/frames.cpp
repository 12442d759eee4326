#include "app/ui/frames.h"

#include "app/ui/widgets.h"

namespace quorvel {

DockedPanel::DockedPanel(const char* name, PanelSide side, float offset, float height) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float y = side == PanelSide::Top ? viewport->Pos.y + offset : viewport->Pos.y + viewport->Size.y - offset - height;
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x, y));
    ImGui::SetNextWindowSize(ImVec2(viewport->Size.x, height));
    ImGui::Begin(name, nullptr, kDockedFlags);
}

DockedPanel::~DockedPanel() { ImGui::End(); }

ToolWindow::ToolWindow(std::string_view id, std::string_view title, const ToolWindowOptions& options)
    : close_box_(options.close_box) {
    if (options.first_size) ImGui::SetNextWindowSize(*options.first_size, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse;
    if (!options.first_size) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    const std::string label = outside_label(title, id);
    visible_ = ImGui::Begin(label.c_str(), close_box_ ? &open_ : nullptr, flags);
}

bool ToolWindow::closed() const {
    if (!close_box_) return false;
    const bool escape = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    return escape || !open_;
}

ToolWindow::~ToolWindow() { ImGui::End(); }

Modal::Modal(const char* id, const ModalOptions& options) {
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (options.content_width) ImGui::SetNextWindowContentSize(ImVec2(*options.content_width, 0));
    if (options.dim) {
        ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, *options.dim);
        dimmed_ = true;
    }
    visible_ = ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar);
}

bool Modal::escape() const { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)); }

void Modal::close() {
    if (visible_) ImGui::CloseCurrentPopup();
}

Modal::~Modal() {
    if (visible_) ImGui::EndPopup();
    if (dimmed_) ImGui::PopStyleColor();
}

}  // namespace quorvel
