// What the text view paints for searching: coloured backgrounds behind the matches of the search
// bar's query and of the highlight patterns in the rows on screen, and the marks beside the text
// in the vertical bar where the Find All matches and the bookmarks lie in the whole document.
// The matchers are compiled by the App once per change of their inputs; the view only asks
// them for the spans of the bytes it shows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "search/query.h"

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
    std::shared_ptr<const Matcher> search;
    std::uint32_t search_colour = 0;
    // The bracket or tag-name pair at the caret, painted over everything else.
    std::vector<OverlaySpan> brackets;
    // The colours of the vertical bar's marks.
    std::uint32_t match_mark = 0, bookmark_mark = 0;
};

// The spans of [a, b) to paint: each highlight's matches in its colour, then the search matches,
// at most kOverlaySpanLimit per matcher, then the bracket spans that reach into [a, b].
std::vector<OverlaySpan> overlay_spans(const MatchOverlay& overlay, const PieceTree& text, std::uint64_t a,
                                       std::uint64_t b);

// The colour of highlight colour index `index` (0 to 7), as RGB, in its colour-blind-safe set
// when asked.
struct HighlightRgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const HighlightRgb&) const = default;
};
HighlightRgb highlight_rgb(std::uint64_t index, bool colour_blind_safe);

// The mark cells of the vertical bar: one byte of mark bits per point of bar height, built for
// one version and length of the text, with the Find All matches marked so far, so that each
// frame marks only what a running search appended.
inline constexpr std::uint8_t kMarkMatch = 1;
inline constexpr std::uint8_t kMarkBookmark = 4;
struct BarMarks {
    std::vector<std::uint8_t> cells;
    std::uint64_t version = 0, length = 0;
    const void* matches = nullptr;  // the Find All run the marks came from
    std::size_t matches_done = 0;
    std::size_t bookmarks = 0;
};

// The cell of byte offset `offset` in a bar of `height` cells over a text of `length` bytes.
std::size_t bar_cell(std::uint64_t offset, std::uint64_t length, std::size_t height);

// Brings the marks up to date with the document for a bar of `height` points.
void update_bar_marks(BarMarks& marks, const Document& doc, std::size_t height);

// Paints the marks over the bar [left, right) x [top, top + cells).
void paint_bar_marks(ImDrawList* list, const BarMarks& marks, const MatchOverlay& overlay, float left, float top,
                     float right);

// The text view's part, one call each: the spans of the rows on screen, and the marks of the bar
// [left, right) x [top, bottom) brought up to date and painted.
void paint_overlay_row(ImDrawList* list, const std::vector<OverlaySpan>& spans, const PieceTree& text,
                       std::uint64_t row_start, std::uint64_t row_end, float x0, float char_width, float y, float height);
void paint_vertical_bar_marks(ImDrawList* list, Document& doc, const MatchOverlay* overlay, float left, float top,
                              float right, float bottom);

}  // namespace quorvel
