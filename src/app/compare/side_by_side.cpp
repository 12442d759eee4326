#include "app/compare/side_by_side.h"

#include <imgui.h>

#include <cmath>

#include "app/app.h"
#include "app/compare/diff_panel.h"
#include "app/shell/frame_loop.h"
#include "app/shell/repaint.h"
#include "compare/panel_diff.h"
#include "view/text_view.h"

namespace quorvel {

namespace {

void draw_pane(App& app, Document& doc, float left, float top, float right, float bottom, FrameContext& ctx,
               bool keyboard) {
    TextViewOptions options;
    options.font_size = &app.settings.font_size;
    options.line_numbers = true;
    options.show_whitespace = app.settings.show_ws;
    options.has_keyboard = keyboard;
    options.pane = keyboard ? 0 : 1;
    TextViewFrame frame;
    frame.left = left;
    frame.top = top;
    frame.right = right;
    frame.bottom = bottom;
    frame.text = ctx.text;
    // Only the compared document takes keys; the pointer scrolls whichever view it is over.
    frame.input = ctx.input;
    frame.frame_number = ctx.frame_number;
    RepaintHub* hub = ctx.repaint;
    frame.repaint_after = [hub](int ms) {
        if (hub) hub->request_after(std::chrono::milliseconds(ms));
    };
    TextView::show(frame, doc, options);
}

std::uint64_t top_line(const Document& doc) { return doc.tree.line_of_offset(doc.view_top()).line; }

void move_to_line(Document& doc, std::uint64_t line) {
    const auto start = doc.tree.line_start(line);
    if (start) {
        doc.set_view_top(start->offset);
        return;
    }
    // Past the end: the last line's start.
    doc.set_view_top(doc.line_start_around(doc.text_length(), 1 << 20).value_or(doc.text_length()));
}

}  // namespace

void draw_side_by_side(App& app, Document& left, Document& right, const CentralArea& area, FrameContext& ctx) {
    const float middle = std::round((area.left + area.right) / 2);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(middle, area.top), ImVec2(middle, area.bottom),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    draw_pane(app, left, area.left, area.top, middle - 2, area.bottom, ctx, area.has_keyboard);
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    const bool over_other = pointer.x > middle + 2 && pointer.x < area.right && pointer.y > area.top && pointer.y < area.bottom;
    draw_pane(app, right, middle + 2, area.top, area.right, area.bottom, ctx, false);

    SideBySideSync& sync = app.windows.find<DiffPanel>().sync();
    if (!app.frame_work.side_by_side || compare_stale(app) || !left.ready() || !right.ready()) return;
    const JobSlot<FileCompareResult>& result = app.frame_work.side_by_side->result;
    const auto mapped = [&](std::uint64_t line, bool a_to_b) {
        return result.update([&](const FileCompareResult& r) { return map_line(r.changes, line, a_to_b); });
    };
    const std::uint64_t top_a = top_line(left), top_b = top_line(right);
    using Moved = SideBySideSync::Moved;
    if (over_other && sync.last_a && sync.last_b != top_b) {
        sync.line = mapped(top_b, false);
        move_to_line(left, sync.line);
        sync.moved = Moved::Document;
    } else if (sync.last_a != top_a) {
        sync.line = mapped(top_a, true);
        move_to_line(right, sync.line);
        sync.moved = Moved::Other;
    } else if (sync.moved == Moved::Document) {
        move_to_line(left, sync.line);
    } else if (sync.moved == Moved::Other) {
        move_to_line(right, sync.line);
    }
    sync.last_a = top_line(left);
    sync.last_b = top_line(right);
}

}  // namespace quorvel
