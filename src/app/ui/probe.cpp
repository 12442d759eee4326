#include "app/ui/probe.h"

#include <imgui.h>

#include <algorithm>

#include "app/ui/ui_context.h"

namespace quorvel {

namespace {
thread_local Probe* probe_of_thread = nullptr;
}

const ProbeItem* Probe::find(std::string_view id) const {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (it->id == id) return &*it;
    }
    return nullptr;
}

Probe* current_probe() { return probe_of_thread; }
void set_current_probe(Probe* probe) { probe_of_thread = probe; }

void note_item(std::string_view id, bool enabled, std::string_view text) {
    if (!probe_of_thread) return;
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    // An item without extent is not on screen yet: the toolkit adds a tab in the frame it
    // appears with an empty rectangle at the origin and places it in the next frame.
    const bool placed = hi.x > lo.x || hi.y > lo.y;
    ProbeItem item{std::string(id), (lo.x + hi.x) / 2, (lo.y + hi.y) / 2, placed && !current_window_hidden(), enabled,
                   std::string(text), ImGui::IsItemActive()};
    item.x0 = lo.x, item.y0 = lo.y, item.x1 = hi.x, item.y1 = hi.y;
    // What the window paints in: its clip (a table cell's, a child's) within the screen.
    const ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 clip_lo = list->GetClipRectMin(), clip_hi = list->GetClipRectMax();
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    item.clip_x0 = std::max(clip_lo.x, 0.0f), item.clip_y0 = std::max(clip_lo.y, 0.0f);
    item.clip_x1 = std::min(clip_hi.x, screen.x), item.clip_y1 = std::min(clip_hi.y, screen.y);
    probe_of_thread->note(std::move(item));
}

}  // namespace quorvel
