/*
 * Draws two documents next to each other, marks the changed rows in each and keeps their scroll
 * positions together. Each pane first shows its text view, which reports the visible rows; their
 * byte span selects the differences to mark. After both panes are drawn, draw_side_by_side
 * compares their top lines with those remembered in the DiffPanel's sync state, decides which pane
 * leads and moves the other through the line mapping. A move made there shows when the panes are
 * next drawn.
 */
#include "app/compare/side_by_side.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/compare/diff_panel.h"
#include "app/shell/frame_loop.h"
#include "app/shell/repaint.h"
#include "app/ui/theme.h"
#include "compare/panel_diff.h"
#include "view/text_view.h"

namespace quorvel {

namespace {

// Judges by the red channel of the window background alone, which suits backgrounds close to grey.
bool dark_interface() { return ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f; }

// Bands over the visible rows that hold part of a changed range.
void mark_rows(const Document& doc, const std::vector<VisibleRun>& runs, const std::vector<ChangedRange>& ranges,
               bool side_b) {
    if (ranges.empty()) return;
    Rgba colour = accessible_colour(side_b ? rgb(70, 190, 90) : rgb(230, 70, 70),
                                    side_b ? ColourRole::Good : ColourRole::Bad, dark_interface());
    colour.a = 40;
    const ImU32 band = pack_abgr(colour);
    const TextViewState& vs = doc.view;
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const VisibleRun& row = runs[i];
        const bool changed = std::any_of(ranges.begin(), ranges.end(), [&](const ChangedRange& r) {
            // The row's end offset counts as part of the row. For a row from 10 to 14, the range
            // [14, 15) marks it, while [15, 20) and [5, 10) do not. An empty range such as [12,
            // 12), where this side has no text for the difference, marks nothing.
            return r.first < r.second && r.first <= row.end && r.second > row.start;
        });
        if (!changed) continue;
        // The index in runs is the row's place on screen, so runs must keep one entry for each
        // row, counted from the top of the text.
        const float y = vs.text_top + float(i) * vs.row_height;
        list->AddRectFilled(ImVec2(vs.text_left, y), ImVec2(vs.text_right, y + vs.row_height), band);
    }
}

void draw_pane(App& app, Document& doc, float left, float top, float right, float bottom, FrameContext& ctx,
               bool keyboard, bool side_b) {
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
    // Captures the hub pointer by value, so the callback does not depend on the local variable or
    // on ctx; the hub may be null.
    frame.repaint_after = [hub](int ms) {
        if (hub) hub->request_after(std::chrono::milliseconds(ms));
    };
    std::vector<VisibleRun> runs;
    options.runs = &runs;
    TextView::show(frame, doc, options);
    if (runs.empty()) return;
    // The query is half-open, so one is added to take in a range that begins exactly at the last
    // row's end, as mark_rows does. The empty test above must come first, because front and back
    // need an element.
    const std::uint64_t first = runs.front().start, last = runs.back().end + 1;
    mark_rows(doc, runs, side_b ? side_b_changed_ranges(app, first, last) : side_a_changed_ranges(app, first, last),
              side_b);
}

std::uint64_t top_line(const Document& doc) { return doc.tree.line_of_offset(doc.view_top()).line; }

void move_to_line(Document& doc, std::uint64_t line) {
    const auto start = doc.tree.line_start(line);
    // The mapped line may lie beyond this document's end, in which case no start is found and the
    // fallback below applies.
    if (start) {
        doc.set_view_top(start->offset);
        return;
    }
    // Past the end: the last line's start.
    doc.set_view_top(doc.line_start_around(doc.text_length(), 1 << 20).value_or(doc.text_length()));
}

}  // namespace

std::vector<ChangedRange> changed_ranges(const std::vector<Change>& changes, bool side_b, std::uint64_t start,
                                         std::uint64_t end) {
    const auto end_of = [side_b](const Change& c) { return side_b ? c.end_b : c.end_a; };
    // The binary search needs the ends on the chosen side in ascending order. With ranges [0, 5),
    // [8, 12) and [20, 25) and a query of [5, 20), the first is skipped because 5 <= 5, the third
    // stops the loop because 20 >= 20, and [8, 12) is returned. Ranges are returned whole, not
    // clipped to the query.
    const auto first = std::partition_point(changes.begin(), changes.end(),
                                            [&](const Change& c) { return end_of(c) <= start; });
    std::vector<ChangedRange> out;
    for (auto it = first; it != changes.end(); ++it) {
        const std::uint64_t s = side_b ? it->start_b : it->start_a;
        if (s >= end) break;
        out.emplace_back(s, end_of(*it));
    }
    return out;
}

namespace {

std::vector<ChangedRange> ranges_of(const App& app, bool side_b, std::uint64_t start, std::uint64_t end) {
    const auto& shared = app.frame_work.side_by_side;
    if (!shared) return {};
    // Only the document's side is emptied: editing the document shifts its own offsets, not those
    // of the other file.
    if (!side_b && compare_stale(app)) return {};
    return shared->result.update([&](const FileCompareResult& r) { return changed_ranges(r.changes, side_b, start, end); });
}

}  // namespace

std::vector<ChangedRange> side_a_changed_ranges(const App& app, std::uint64_t start, std::uint64_t end) {
    return ranges_of(app, false, start, end);
}
std::vector<ChangedRange> side_b_changed_ranges(const App& app, std::uint64_t start, std::uint64_t end) {
    return ranges_of(app, true, start, end);
}

void draw_side_by_side(App& app, Document& left, Document& right, const CentralArea& area, FrameContext& ctx) {
    const float middle = std::round((area.left + area.right) / 2);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(middle, area.top), ImVec2(middle, area.bottom),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    // The panes stop two units short of the line on either side. An area from 0 to 801 has its
    // middle at 401, so the left pane ends at 399 and the right one starts at 403.
    draw_pane(app, left, area.left, area.top, middle - 2, area.bottom, ctx, area.has_keyboard, false);
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    const bool over_other = pointer.x > middle + 2 && pointer.x < area.right && pointer.y > area.top && pointer.y < area.bottom;
    draw_pane(app, right, middle + 2, area.top, area.right, area.bottom, ctx, false, true);

    SideBySideSync& sync = app.windows.find<DiffPanel>().sync();
    // Leaving here keeps the remembered tops and line, so the next synchronised frame compares
    // with the state from before the pause.
    if (!app.frame_work.side_by_side || compare_stale(app) || !left.ready() || !right.ready()) return;
    const JobSlot<FileCompareResult>& result = app.frame_work.side_by_side->result;
    const auto mapped = [&](std::uint64_t line, bool a_to_b) {
        return result.update([&](const FileCompareResult& r) { return map_line(r.changes, line, a_to_b); });
    };
    const std::uint64_t top_a = top_line(left), top_b = top_line(right);
    using Moved = SideBySideSync::Moved;
    // The right pane leads only with the pointer over it and after a first synchronised frame.
    // Until then last_a is empty and differs from any top, so the left pane leads and sets the
    // starting position.
    if (over_other && sync.last_a && sync.last_b != top_b) {
        sync.line = mapped(top_b, false);
        move_to_line(left, sync.line);
        sync.moved = Moved::Document;
    } else if (sync.last_a != top_a) {
        sync.line = mapped(top_a, true);
        move_to_line(right, sync.line);
        sync.moved = Moved::Other;
    } else if (sync.moved == Moved::Document) {
        // No new scroll was seen: the pane that followed last time is set to the stored line
        // again. Nothing is mapped anew, so repeated mapping back and forth cannot make the panes
        // creep.
        move_to_line(left, sync.line);
    } else if (sync.moved == Moved::Other) {
        move_to_line(right, sync.line);
    }
    // The tops are read again because a pane may just have been moved. If the right pane went from
    // 13 to 15 and 13 were kept, the next frame would take that move for a scroll by the user and
    // could let the right pane lead.
    sync.last_a = top_line(left);
    sync.last_b = top_line(right);
}

}  // namespace quorvel
