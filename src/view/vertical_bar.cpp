/*
 * Maps byte offsets of a document to points of bar height and back, and from that draws a scroll
 * bar with marks that moves the document's top while it is held. In a frame vertical_bar_input
 * derives the thumb from the top, asks ImGui for the pointer and may set a new top;
 * paint_document_bar then refreshes the marks and paints. The input step has to come first,
 * because painting uses the DocumentBarDrawn it filled. The marks stay on the Document between
 * frames, and update_bar_marks adds to them under the mutexes of the jobs' lists.
 */
#include "view/vertical_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/document/document.h"
#include "log/weblog_output.h"
#include "search/find_all_job.h"
#include "view/text_view.h"

namespace quorvel {

// The thumb is at least 24 points high, so that it can still be seen and grabbed in a huge text,
// but not higher than the bar. With height 300, share 0.01 and position 0.5, wanted is 3, the
// thumb 24, free 276 and top 138. A bar of 10 points is filled by its thumb and leaves free at 0.
BarThumb bar_thumb(double position, double share, float height) {
    BarThumb t;
    const float h = std::max(height, 0.0f);
    const float wanted = float(std::clamp(share, 0.0, 1.0) * double(h));
    t.height = std::min(h, std::max(std::min(h, 24.0f), wanted));
    t.free = h - t.height;
    t.top = float(std::clamp(position, 0.0, 1.0) * double(t.free));
    return t;
}

// Undoes the position step of bar_thumb for a pointer on the thumb's middle: for a thumb 24 high
// with 276 free, y 150 gives (150 - 12) / 276 = 0.5. A thumb that fills the bar has free 0, and
// the floor of 1 keeps the division defined.
double bar_fraction(float y, const BarThumb& thumb) {
    return std::clamp(double(y - thumb.height / 2) / double(std::max(thumb.free, 1.0f)), 0.0, 1.0);
}

std::uint64_t bar_target(double fraction, std::uint64_t length) {
    const double whole = double(std::max<std::uint64_t>(length, 1));
    const double at = std::floor(std::clamp(fraction, 0.0, 1.0) * whole);
    // Doubles cannot hold every large 64-bit length exactly, so a product that rounds up to the
    // length or past it answers the length itself. An empty text answers 0.
    return at >= double(length) ? length : std::uint64_t(at);
}

std::string bar_tip_text(std::uint64_t line, bool exact, std::uint64_t top, std::uint64_t length) {
    const double percent = std::round(double(top) * 100.0 / double(std::max<std::uint64_t>(length, 1)));
    return fmt::format("{}Ln {} \u00B7 {} %", exact ? "" : "~", format_thousands(line + 1), std::uint64_t(percent));
}

BarThumb horizontal_thumb(float scroll, float max_scroll, float shown, float content, float width) {
    const double position = max_scroll > 0 ? double(scroll) / double(max_scroll) : 0.0;
    // Without content the share is 1 and the thumb fills the track, which leaves it nowhere to
    // travel.
    const double share = content > 0 ? double(shown) / double(content) : 1.0;
    return bar_thumb(position, share, width);
}

void paint_horizontal_thumb(ImDrawList* list, float left, float top, float bottom, const BarThumb& thumb,
                            std::uint32_t colour) {
    const float x = left + thumb.top;
    list->AddRectFilled(ImVec2(x, top + 2), ImVec2(x + thumb.height, bottom - 2), colour, 4);
}

BarMarkSources bar_mark_sources(const Document& doc, const std::shared_ptr<FindAllJob>& matches, const BarLineList& filter,
                                const std::vector<std::uint64_t>* marked_lines) {
    BarMarkSources s;
    s.version = doc.version();
    s.length = doc.tree.len();
    s.bookmarks = &doc.bookmarks;
    s.marked_lines = marked_lines;
    // A run made for an older text marks nothing until it runs again.
    if (matches && matches->version == doc.version()) s.matches = matches;
    // The list carries no version to compare, so the caller has to pass one made for the current
    // text.
    s.filter = filter;
    return s;
}

std::size_t bar_cell(std::uint64_t offset, std::uint64_t length, std::size_t height) {
    if (height == 0 || length == 0) return 0;
    // Offset 500 of 1000 over 300 cells is cell 150; offset 1000 would be cell 300, one past the
    // last, and is held at 299. update_bar_marks indexes the cells with the result unchecked.
    const double cell = std::floor(double(offset) / double(length) * double(height));
    return std::min(std::size_t(std::max(cell, 0.0)), height - 1);
}

namespace {

bool same_run(const std::weak_ptr<const void>& was, const std::shared_ptr<const void>& now) {
    // Two pointers are the same run when neither owner orders before the other, and two empty ones
    // are the same too. The weak_ptr keeps the control block in being after the run is freed, so a
    // new run cannot be taken for the old one.
    return !was.owner_before(now) && !now.owner_before(was);
}

}  // namespace

void update_bar_marks(BarMarks& marks, const BarMarkSources& s, std::size_t height) {
    height = std::max<std::size_t>(height, 1);
    const std::size_t bookmarks = s.bookmarks ? s.bookmarks->size() : 0;
    const std::size_t lines = s.marked_lines ? s.marked_lines->size() : 0;
    const std::shared_ptr<const void> filter = s.filter.mutex && s.filter.starts ? s.filter.slot : nullptr;
    // Marks are only ORed into the cells and not taken out singly, so a difference found here
    // clears them all. Both done counters go back to 0 with them; otherwise the matches and filter
    // lines already visited would be missing from the new cells.
    if (marks.cells.size() != height || marks.version != s.version || marks.length != s.length ||
        !same_run(marks.matches, s.matches) || !same_run(marks.filter, filter) || marks.bookmarks != bookmarks ||
        marks.marks != lines) {
        marks.cells.assign(height, 0);
        marks.version = s.version;
        marks.length = s.length;
        marks.matches = s.matches;
        marks.matches_done = 0;
        marks.filter = filter;
        marks.filter_done = 0;
        marks.bookmarks = bookmarks;
        marks.marks = lines;
        if (s.length > 0) {
            for (std::size_t i = 0; i < bookmarks; ++i)
                marks.cells[bar_cell((*s.bookmarks)[i], s.length, height)] |= kMarkBookmark;
            for (std::size_t i = 0; i < lines; ++i)
                marks.cells[bar_cell((*s.marked_lines)[i], s.length, height)] |= kMarkLine;
        }
    }
    if (s.length == 0) return;
    // Only what the running jobs appended since the last frame is visited.
    if (s.matches) {
        // The job may append while this frame draws, and growth can move a vector's elements, so
        // size and entries are read under the lock.
        std::lock_guard lock(s.matches->mutex);
        const std::vector<MatchSpan>& found = s.matches->state.matches;
        for (std::size_t i = marks.matches_done; i < found.size(); ++i)
            marks.cells[bar_cell(found[i].start, s.length, height)] |= kMarkMatch;
        marks.matches_done = std::max(marks.matches_done, found.size());
    }
    if (filter) {
        std::lock_guard lock(*s.filter.mutex);
        const std::vector<std::uint64_t>& starts = *s.filter.starts;
        const std::vector<std::uint8_t>* flags = s.filter.flags;
        for (std::size_t i = marks.filter_done; i < starts.size(); ++i) {
            // An entry that has no flag byte is marked. A skipped entry still counts as done and
            // is not looked at again.
            if (flags && i < flags->size() && ((*flags)[i] & s.filter.skip) != 0) continue;
            marks.cells[bar_cell(starts[i], s.length, height)] |= kMarkFilter;
        }
        marks.filter_done = std::max(marks.filter_done, starts.size());
    }
}

namespace {

// A bar's press and drag under the id made of `name` and `salt`; the pointer's position along
// the bar (down or right) places the thumb's middle.
BarPointer bar_pointer(const BarRect& bar, std::string_view name, const std::string& salt, const BarThumb& thumb,
                       bool enabled, bool across) {
    BarPointer p;
    const ImRect box(ImVec2(bar.left, bar.top), ImVec2(bar.right, bar.bottom));
    // A disabled or empty bar still reports hovering, but registers no item with ImGui, so it
    // cannot take a press.
    if (!enabled || bar.bottom <= bar.top || bar.right <= bar.left) {
        p.hovered = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(box.Min, box.Max, false);
        return p;
    }
    // Each document and pane keeps its own drag: the id is made of the salt.
    const ImGuiID id = ImGui::GetID(fmt::format("{}/{}", name, salt).c_str());
    ImGui::ItemAdd(box, id);
    ImGui::ButtonBehavior(box, id, &p.hovered, &p.held, 0);
    const ImGuiIO& io = ImGui::GetIO();
    // The pointer may have left the bar while it is held; bar_fraction then clamps to 0 or 1.
    // Without a valid mouse position the fraction stays empty, and vertical_bar_input leaves the
    // top alone.
    if (p.held && ImGui::IsMousePosValid(&io.MousePos))
        p.fraction = bar_fraction(across ? io.MousePos.x - bar.left : io.MousePos.y - bar.top, thumb);
    return p;
}

}  // namespace

BarPointer vertical_bar_pointer(const BarRect& bar, const std::string& salt, const BarThumb& thumb, bool enabled) {
    return bar_pointer(bar, "vbar", salt, thumb, enabled, false);
}

BarPointer horizontal_bar_pointer(const BarRect& bar, const std::string& salt, const BarThumb& thumb, bool enabled) {
    return bar_pointer(bar, "hbar", salt, thumb, enabled, true);
}

void paint_vertical_bar(ImDrawList* list, const BarRect& bar, const BarThumb& thumb, bool lit, const BarMarks* marks,
                        const BarMarkColours& colours) {
    list->AddRectFilled(ImVec2(bar.left, bar.top), ImVec2(bar.right, bar.bottom), ImGui::GetColorU32(ImGuiCol_FrameBg));
    list->AddRectFilled(ImVec2(bar.left + 2, bar.top + thumb.top), ImVec2(bar.right - 2, bar.top + thumb.top + thumb.height),
                        ImGui::GetColorU32(lit ? ImGuiCol_ButtonHovered : ImGuiCol_Button), 4);
    if (!marks) return;
    // Marks lie over the thumb: lane 0 the marked lines, lane 1 the filter, lane 2 the matches,
    // and a bookmark across the whole bar.
    const float lane = (bar.right - bar.left - 4) / 3;
    const std::size_t shown = std::min<std::size_t>(marks->cells.size(), std::size_t(std::max(bar.bottom - bar.top, 0.0f)) + 1);
    for (std::size_t y = 0; y < shown; ++y) {
        const std::uint8_t bits = marks->cells[y];
        if (bits == 0) continue;
        const float y0 = bar.top + float(y);
        const auto in_lane = [&](int at, std::uint32_t colour) {
            const float x0 = bar.left + 2 + float(at) * lane;
            list->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + lane, y0 + 2), colour);
        };
        if (bits & kMarkLine) in_lane(0, colours.line);
        if (bits & kMarkFilter) in_lane(1, colours.filter);
        if (bits & kMarkMatch) in_lane(2, colours.match);
        // Drawn last, so that a bookmark covers the lane marks of its cell.
        if (bits & kMarkBookmark) list->AddRectFilled(ImVec2(bar.left + 1, y0), ImVec2(bar.right - 1, y0 + 2), colours.bookmark);
    }
}

void paint_bar_tip(const BarRect& bar, float pointer_y, const std::string& text) {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    ImFont* font = ImGui::GetFont();
    const float size = text_pixels(13);
    const ImVec2 extent = font->CalcTextSizeA(size, 1e9f, 0, text.c_str());
    const ImVec2 at(bar.left - 12 - extent.x, pointer_y - extent.y / 2);
    list->AddRectFilled(ImVec2(at.x - 4, at.y - 4), ImVec2(at.x + extent.x + 4, at.y + extent.y + 4),
                        ImGui::GetColorU32(ImGuiCol_WindowBg), 4);
    list->AddText(font, size, at, ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
}

DocumentBarDrawn vertical_bar_input(Document& doc, const DocumentBar& bar) {
    DocumentBarDrawn out;
    const BarRect& r = bar.rect;
    if (r.bottom <= r.top) return out;
    const std::uint64_t length = doc.tree.len();
    const double whole = double(std::max<std::uint64_t>(length, 1));
    const float height = r.bottom - r.top;
    const std::uint64_t before = doc.view_top();
    const std::uint64_t span = std::max<std::uint64_t>(bar.visible_end > before ? bar.visible_end - before : 0, 1);
    // With length 10,000, bytes 2,500 to 3,000 in view and height 400, the thumb wants 20 points,
    // gets 24, and starts at 0.25 * 376 = 94.
    out.thumb = bar_thumb(double(before) / whole, double(span) / whole, height);
    out.pointer = vertical_bar_pointer(r, bar.salt, out.thumb, bar.enabled);
    if (out.pointer.fraction && bar.top_at) {
        if (const auto top = bar.top_at(bar_target(*out.pointer.fraction, length)); top && *top != before) {
            doc.set_view_top(*top);
            // The top is read back from the Document, not assumed to be the one set.
            out.moved = doc.view_top() != before;
            // The visible part is measured again next frame; the thumb keeps its height here.
            out.thumb = bar_thumb(double(doc.view_top()) / whole, double(span) / whole, height);
        }
    }
    return out;
}

void paint_document_bar(Document& doc, const DocumentBar& bar, DocumentBarDrawn& drawn) {
    const BarRect& r = bar.rect;
    if (r.bottom <= r.top) return;
    const std::uint64_t length = doc.tree.len();
    const BarMarks* marks = nullptr;
    if (bar.marks && length > 0) {
        if (!doc.bar_marks) doc.bar_marks = std::make_shared<BarMarks>();
        update_bar_marks(*doc.bar_marks, bar_mark_sources(doc, bar.matches, bar.filter, bar.differences), std::size_t(r.bottom - r.top));
        marks = doc.bar_marks.get();
    }
    paint_vertical_bar(ImGui::GetWindowDrawList(), r, drawn.thumb, drawn.pointer.hovered || drawn.pointer.held, marks,
                       bar.marks ? *bar.marks : BarMarkColours{});
    if (drawn.pointer.held && ImGui::IsMousePosValid()) {
        // The input step has already moved the top, so the tip names the line the drag has
        // reached.
        const LineNumber line = doc.tree.line_of_offset(doc.view_top());
        drawn.tip = bar_tip_text(line.line, line.exact, doc.view_top(), length);
        paint_bar_tip(r, ImGui::GetIO().MousePos.y, drawn.tip);
    }
}

DocumentBarDrawn draw_vertical_bar(Document& doc, const DocumentBar& bar) {
    DocumentBarDrawn drawn = vertical_bar_input(doc, bar);
    paint_document_bar(doc, bar, drawn);
    return drawn;
}

}  // namespace quorvel
