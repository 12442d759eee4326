#include "app/ui/frames.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "app/ui/probe.h"
#include "app/ui/take_keyboard.h"
#include "app/ui/widgets.h"

#include <algorithm>
#include <cfloat>

namespace quorvel {

PanelRect panel_strip(const PanelRect& free, PanelSide side, float size) {
    const float extent = spans_width(side) ? free.height : free.width;
    size = std::clamp(size, 0.0f, std::max(extent, 0.0f));
    switch (side) {
    case PanelSide::Top: return {free.x, free.y, free.width, size};
    case PanelSide::Bottom: return {free.x, free.y + free.height - size, free.width, size};
    case PanelSide::Left: return {free.x, free.y, size, free.height};
    case PanelSide::Right: return {free.x + free.width - size, free.y, size, free.height};
    }
    return free;
}

PanelRect after_panel(const PanelRect& free, PanelSide side, float size) {
    const PanelRect strip = panel_strip(free, side, size);
    PanelRect rest = free;
    switch (side) {
    case PanelSide::Top:
        rest.y += strip.height;
        rest.height -= strip.height;
        break;
    case PanelSide::Bottom: rest.height -= strip.height; break;
    case PanelSide::Left:
        rest.x += strip.width;
        rest.width -= strip.width;
        break;
    case PanelSide::Right: rest.width -= strip.width; break;
    }
    return rest;
}

float resizable_panel_size(std::optional<float> dragged, std::optional<float> default_size, float min_size,
                           float available) {
    const float wanted = std::max(dragged.value_or(default_size.value_or(min_size)), min_size);
    return std::max(std::min(wanted, available), 0.0f);
}

DockedPanel::DockedPanel(const char* name, Panel& panel, float size, ImGuiWindowFlags extra_flags)
    : panel_(panel), name_(name) {
    const PanelPlace& place = panel.place();
    rect_ = panel_strip(place.free, place.side, place.size.value_or(size));
    panel.height_ = spans_width(place.side) ? rect_.height : rect_.width;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + rect_.x, viewport->Pos.y + rect_.y));
    ImGui::SetNextWindowSize(ImVec2(rect_.width, rect_.height));
    ImGui::Begin(name, nullptr, kDockedFlags | extra_flags);
}

DockedPanel::~DockedPanel() {
    const PanelPlace& place = panel_.place();
    if (place.separator) {
        // Drawn in the window's own list, over its padding, so the content cannot cover it.
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        const float left = viewport->Pos.x + rect_.x, top = viewport->Pos.y + rect_.y;
        const float right = left + rect_.width, bottom = top + rect_.height;
        ImVec2 a(left, bottom - 0.5f), b(right, bottom - 0.5f);
        if (place.side == PanelSide::Bottom) a = ImVec2(left, top + 0.5f), b = ImVec2(right, top + 0.5f);
        if (place.side == PanelSide::Left) a = ImVec2(right - 0.5f, top), b = ImVec2(right - 0.5f, bottom);
        if (place.side == PanelSide::Right) a = ImVec2(left + 0.5f, top), b = ImVec2(left + 0.5f, bottom);
        ImGui::GetWindowDrawList()->PushClipRectFullScreen();
        ImGui::GetWindowDrawList()->AddLine(a, b, ImGui::GetColorU32(ImGuiCol_Separator));
        ImGui::GetWindowDrawList()->PopClipRect();
    }
    if (place.resizable) {
        // The handle lies along the edge that faces the central view.
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        const bool across = spans_width(place.side);
        float x = rect_.x, y = rect_.y;
        if (place.side == PanelSide::Top) y = rect_.y + rect_.height - kPanelHandle;
        if (place.side == PanelSide::Left) x = rect_.x + rect_.width - kPanelHandle;
        const ImVec2 handle(across ? rect_.width : kPanelHandle, across ? kPanelHandle : rect_.height);
        const ImVec2 keep = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(viewport->Pos.x + x, viewport->Pos.y + y));
        // The edge lies in the window's padding, outside the content's clip rectangle.
        const ImVec2 corner = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        ImGui::PushClipRect(corner, ImVec2(corner.x + size.x, corner.y + size.y), false);
        ImGui::InvisibleButton("##resize", handle);
        ImGui::PopClipRect();
        note_item(name_ + "/resize");
        if (ImGui::IsItemHovered() || ImGui::IsItemActive())
            ImGui::SetMouseCursor(across ? ImGuiMouseCursor_ResizeNS : ImGuiMouseCursor_ResizeEW);
        // Measured from where the press began: a pointer that jumps onto the handle moves nothing.
        if (ImGui::IsItemActivated()) panel_.drag_start_ = panel_.height_;
        if (!ImGui::IsItemActive()) panel_.drag_start_.reset();
        if (ImGui::IsItemActive() && panel_.drag_start_) {
            const ImVec2 delta = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f);
            float grown = 0;
            switch (place.side) {
            case PanelSide::Top: grown = delta.y; break;
            case PanelSide::Bottom: grown = -delta.y; break;
            case PanelSide::Left: grown = delta.x; break;
            case PanelSide::Right: grown = -delta.x; break;
            }
            if (grown != 0) panel_.dragged_ = std::max(*panel_.drag_start_ + grown, place.min_size);
        }
        ImGui::SetCursorScreenPos(keep);
    }
    ImGui::End();
}

ToolWindow::ToolWindow(std::string_view id, std::string_view title, const ToolWindowOptions& options)
    : close_box_(options.close_box) {
    const ImGuiViewport* main = ImGui::GetMainViewport();
    if (options.first_size) ImGui::SetNextWindowSize(*options.first_size, ImGuiCond_FirstUseEver);
    // Never larger than the main window, whatever its first size or its content asks for.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), main->WorkSize);
    ImGui::SetNextWindowPos(main->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse;
    if (!options.first_size) flags |= ImGuiWindowFlags_AlwaysAutoResize;
    const std::string label = outside_label(title, id);
    visible_ = ImGui::Begin(label.c_str(), close_box_ ? &open_ : nullptr, flags);
    // Kept inside the main window: a window that grew with its content, or a main window made
    // smaller, would leave its title bar and close box out of reach.
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const ImVec2 kept = keep_inside(pos, size, main->WorkPos, main->WorkSize);
    if (kept.x != pos.x || kept.y != pos.y) ImGui::SetWindowPos(kept);
}

ImVec2 keep_inside(ImVec2 pos, ImVec2 size, ImVec2 area_pos, ImVec2 area_size) {
    const auto axis = [](float at, float extent, float lo, float room) {
        // The far edge first, then the near one: a window larger than the room keeps its title.
        at = std::min(at, lo + room - extent);
        return std::max(at, lo);
    };
    return ImVec2(axis(pos.x, size.x, area_pos.x, area_size.x), axis(pos.y, size.y, area_pos.y, area_size.y));
}

namespace {
ImGuiID g_focused_tool_window = 0;
}

void note_tool_window_focus() {
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) g_focused_tool_window = ImGui::GetCurrentWindow()->RootWindow->ID;
}

bool tool_window_has_focus() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || !g->NavWindow || g_focused_tool_window == 0) return false;
    return g->NavWindow->RootWindow && g->NavWindow->RootWindow->ID == g_focused_tool_window;
}

bool ToolWindow::closed() const {
    if (!close_box_) return false;
    const bool escape = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    return escape || !open_;
}

ToolWindow::~ToolWindow() {
    note_tool_window_focus();
    ImGui::End();
}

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

ChooserFrame::ChooserFrame(std::string_view id, const ChooserOptions& options) : id_(id) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + options.top),
                            ImGuiCond_Always, ImVec2(0.5f, 0));
    if (options.width) {
        ImGui::SetNextWindowSize(ImVec2(*options.width, 0));
    } else {
        const float max_height = options.max_height_share ? viewport->Size.y * *options.max_height_share : FLT_MAX;
        ImGui::SetNextWindowSizeConstraints(ImVec2(options.min_width, 0), ImVec2(FLT_MAX, max_height));
    }
    if (options.focus) ImGui::SetNextWindowFocus();
    ImGuiWindowFlags flags = kChooserFlags;
    if (!options.title.empty()) flags &= ~ImGuiWindowFlags_NoTitleBar;
    if (options.passive) flags |= ImGuiWindowFlags_NoFocusOnAppearing;
    const std::string label = options.title.empty() ? id_ : fmt::format("{}###{}", options.title, id_);
    visible_ = ImGui::Begin(label.c_str(), nullptr, flags);
}

ChooserFrame::~ChooserFrame() { ImGui::End(); }

bool ChooserFrame::query(std::string& text, std::string_view hint, bool focus) {
    const std::string field = fmt::format("##{}-query", id_);
    if (focus) {
        if (ImGui::GetActiveID() == ImGui::GetID(field.c_str())) ImGui::ClearActiveID();
        take_keyboard_here();
    }
    const std::string hint_text(hint);
    const bool changed = ImGui::InputTextWithHint(field.c_str(), hint_text.c_str(), &text);
    note_item(id_ + "/query", true, text);
    return changed;
}

}  // namespace quorvel
