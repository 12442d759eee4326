#include "view/match_overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/document/document.h"
#include "search/document.h"
#include "text/rows.h"
#include "text/tree.h"

namespace quorvel {

std::vector<OverlaySpan> overlay_spans(const MatchOverlay& overlay, const PieceTree& text, std::uint64_t a,
                                       std::uint64_t b) {
    std::vector<OverlaySpan> spans;
    const auto add = [&](const std::shared_ptr<const Matcher>& matcher, std::uint32_t colour) {
        if (!matcher) return;
        for (const MatchSpan& m : find_matches_near(text, *matcher, a, b, kOverlaySpanLimit)) {
            if (m.end < a || m.start > b) continue;
            spans.push_back(OverlaySpan{m.start, m.end, colour});
        }
    };
    for (const MatchOverlay::Painted& h : overlay.highlights) add(h.matcher, h.colour);
    add(overlay.search, overlay.search_colour);
    for (const OverlaySpan& s : overlay.brackets) {
        if (s.end >= a && s.start <= b) spans.push_back(s);
    }
    return spans;
}

HighlightRgb highlight_rgb(std::uint64_t index, bool colour_blind_safe) {
    static constexpr HighlightRgb kNormal[8] = {{230, 70, 70},  {60, 180, 80},  {60, 130, 240}, {240, 150, 30},
                                                {170, 90, 230}, {30, 185, 200}, {230, 80, 170}, {170, 170, 40}};
    static constexpr HighlightRgb kSafe[8] = {{230, 159, 0},  {86, 180, 233}, {0, 158, 115},   {240, 228, 66},
                                              {0, 114, 178},  {213, 94, 0},   {204, 121, 167}, {150, 150, 150}};
    const std::size_t at = std::size_t(index % 8);
    if (colour_blind_safe) return kSafe[at];
    return kNormal[at];
}

std::size_t bar_cell(std::uint64_t offset, std::uint64_t length, std::size_t height) {
    if (height == 0 || length == 0) return 0;
    const double cell = std::floor(double(offset) / double(length) * double(height));
    return std::min(std::size_t(std::max(cell, 0.0)), height - 1);
}

void update_bar_marks(BarMarks& marks, const Document& doc, std::size_t height) {
    height = std::max<std::size_t>(height, 1);
    const std::uint64_t length = doc.text_length();
    // A Find All run counts only when it was made for this version of the text.
    const FindAllJob* run = doc.find_all && doc.find_all->version == doc.version() ? doc.find_all.get() : nullptr;
    if (marks.cells.size() != height || marks.version != doc.version() || marks.length != length ||
        marks.matches != run || marks.bookmarks != doc.bookmarks.size()) {
        marks.cells.assign(height, 0);
        marks.version = doc.version();
        marks.length = length;
        marks.matches = run;
        marks.matches_done = 0;
        marks.bookmarks = doc.bookmarks.size();
        if (length > 0) {
            for (const std::uint64_t b : doc.bookmarks) marks.cells[bar_cell(b, length, height)] |= kMarkBookmark;
        }
    }
    if (!run || length == 0) return;
    std::lock_guard lock(doc.find_all->mutex);
    const std::vector<MatchSpan>& matches = doc.find_all->state.matches;
    for (std::size_t i = marks.matches_done; i < matches.size(); ++i)
        marks.cells[bar_cell(matches[i].start, length, height)] |= kMarkMatch;
    marks.matches_done = matches.size();
}

void paint_bar_marks(ImDrawList* list, const BarMarks& marks, const MatchOverlay& overlay, float left, float top,
                     float right) {
    const float lane = (right - left - 4) / 3;
    for (std::size_t y = 0; y < marks.cells.size(); ++y) {
        const std::uint8_t bits = marks.cells[y];
        if (bits == 0) continue;
        const float y0 = top + float(y);
        if (bits & kMarkMatch) {
            const float x0 = left + 2 + 2 * lane;
            list->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + lane, y0 + 2), overlay.match_mark);
        }
        if (bits & kMarkBookmark) list->AddRectFilled(ImVec2(left + 1, y0), ImVec2(right - 1, y0 + 2), overlay.bookmark_mark);
    }
}

void paint_overlay_row(ImDrawList* list, const std::vector<OverlaySpan>& spans, const PieceTree& text,
                       std::uint64_t row_start, std::uint64_t row_end, float x0, float char_width, float y, float height) {
    for (const OverlaySpan& s : spans) {
        const bool overlaps = s.start < row_end && s.end > row_start;
        const bool empty_inside = s.start == s.end && s.start >= row_start && s.start < row_end;
        if (!overlaps && !empty_inside) continue;
        const std::uint64_t a = std::max(s.start, row_start), b = std::min(s.end, row_end);
        const float xa = x0 + float(display_column(text, row_start, row_end, a).value_or(0)) * char_width;
        const float xb = x0 + float(display_column(text, row_start, row_end, b).value_or(0)) * char_width;
        list->AddRectFilled(ImVec2(xa, y), ImVec2(std::max(xb, xa + 2), y + height), s.colour, 2);
    }
}

void paint_vertical_bar_marks(ImDrawList* list, Document& doc, const MatchOverlay* overlay, float left, float top,
                              float right, float bottom) {
    if (!overlay || doc.text_length() == 0 || bottom <= top) return;
    if (!doc.bar_marks) doc.bar_marks = std::make_shared<BarMarks>();
    update_bar_marks(*doc.bar_marks, doc, std::size_t(bottom - top));
    paint_bar_marks(list, *doc.bar_marks, *overlay, left, top, right);
}

}  // namespace quorvel
