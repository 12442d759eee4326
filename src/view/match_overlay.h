// What the text view paints for searching: coloured backgrounds behind the matches of the search
// bar's query, of the highlight patterns and of the selected text in the rows on screen.
// The matchers are compiled by the App once per change of their inputs; the view only asks
// them for the spans of the bytes it shows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "search/query.h"
#include "view/vertical_bar.h"

struct ImDrawList;

namespace quorvel {

class Document;
class PieceTree;

// The most matches one matcher paints in a frame.
inline constexpr std::size_t kOverlaySpanLimit = 2000;

struct OverlaySpan {
    std::uint64_t start = 0, end = 0;
    std::uint32_t colour = 0;  // packed for the toolkit
};

// The matchers painted in the active tab this frame, in painting order (later over earlier).
struct MatchOverlay {
    struct Painted {
        std::shared_ptr<const Matcher> matcher;
        std::uint32_t colour = 0;
    };
    std::vector<Painted> highlights;  // the enabled highlight patterns, in list order
    // The other occurrences of the selected text.
    std::shared_ptr<const Matcher> occurrences;
    std::uint32_t occurrence_colour = 0;
    std::shared_ptr<const Matcher> search;
    std::uint32_t search_colour = 0;
    // The bracket or tag-name pair at the caret, painted over everything else.
    std::vector<OverlaySpan> brackets;
    // The colours of the vertical bar's marks.
    BarMarkColours bar_marks;
};

// The spans of [a, b) to paint: each highlight's matches in its colour, then the occurrences of
// the selected text, then the search matches, at most kOverlaySpanLimit per matcher, then the bracket spans that reach into [a, b].
std::vector<OverlaySpan> overlay_spans(const MatchOverlay& overlay, const PieceTree& text, std::uint64_t a,
                                       std::uint64_t b);

// The colour of highlight colour index `index` (0 to 7), as RGB, in its colour-blind-safe set
// when asked.
struct HighlightRgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const HighlightRgb&) const = default;
};
HighlightRgb highlight_rgb(std::uint64_t index, bool colour_blind_safe);

// The text view's part: the spans of one row on screen.
void paint_overlay_row(ImDrawList* list, const std::vector<OverlaySpan>& spans, const PieceTree& text,
                       std::uint64_t row_start, std::uint64_t row_end, float x0, float char_width, float y, float height);

}  // namespace quorvel
