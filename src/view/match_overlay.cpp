/*
 * Collects the coloured backgrounds for a byte range and paints them one row at a time.
 * overlay_spans returns them in painting order, and paint_overlay_row keeps that order, so a later
 * span covers an earlier one. Spans are absolute byte ranges; they are clipped and turned into
 * columns only when a row is painted.
 */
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
            // Spans that merely touch the range are kept, so an empty match at either edge
            // survives. For the range 100 to 200 a match at 90 to 100 stays in the list, and
            // paint_overlay_row later drops it.
            if (m.end < a || m.start > b) continue;
            spans.push_back(OverlaySpan{m.start, m.end, colour});
        }
    };
    for (const MatchOverlay::Painted& h : overlay.highlights) add(h.matcher, h.colour);
    add(overlay.occurrences, overlay.occurrence_colour);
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
    // Larger indexes wrap around, so 10 gives the same colour as 2.
    const std::size_t at = std::size_t(index % 8);
    if (colour_blind_safe) return kSafe[at];
    return kNormal[at];
}

void paint_overlay_row(ImDrawList* list, const std::vector<OverlaySpan>& spans, const PieceTree& text,
                       std::uint64_t row_start, std::uint64_t row_end, float x0, float char_width, float y, float height) {
    for (const OverlaySpan& s : spans) {
        const bool overlaps = s.start < row_end && s.end > row_start;
        // An empty match overlaps nothing, so it needs its own test to be painted.
        const bool empty_inside = s.start == s.end && s.start >= row_start && s.start < row_end;
        if (!overlaps && !empty_inside) continue;
        const std::uint64_t a = std::max(s.start, row_start), b = std::min(s.end, row_end);
        // Columns count from the row's start, so a span that began on an earlier row is clipped
        // first. Without a column the edge falls back to the row's left side.
        const float xa = x0 + float(display_column(text, row_start, row_end, a).value_or(0)) * char_width;
        const float xb = x0 + float(display_column(text, row_start, row_end, b).value_or(0)) * char_width;
        // The minimum width of 2 keeps empty matches visible.
        list->AddRectFilled(ImVec2(xa, y), ImVec2(std::max(xb, xa + 2), y + height), s.colour, 2);
    }
}

}  // namespace quorvel
