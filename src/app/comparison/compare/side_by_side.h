// The side-by-side view of a comparison: the compared document on the left, the other file on
// the right, a line between them, and the two views scrolling together by mapping lines through
// the differences (only while the comparison still matches the document).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "compare/line_diff.h"
#include "encoding.h"
#include "view/match_overlay.h"

namespace quorvel {

struct App;
class Document;
struct CentralArea;
struct FrameContext;

// Which view the last synchronisation moved and to which line, the tops seen last frame, and the
// filler rows each pane shows above its top line (a pane moved to line up with the other can
// start inside a stretch the other side has alone).
struct SideBySideSync {
    enum class Moved : std::uint8_t { Other = 0, Document = 1, None = 2 };
    Moved moved = Moved::None;
    std::uint64_t line = 0;
    std::optional<std::uint64_t> last_a, last_b;
    std::uint64_t fillers_a = 0, fillers_b = 0;
};

// A byte range [first, second) of one side of a difference.
using ChangedRange = std::pair<std::uint64_t, std::uint64_t>;

// The ranges of one side (A: the document, B: the other file) of the differences that overlap
// [start, end): from the first difference whose end on that side lies beyond `start`, every
// one whose start lies before `end`. The differences are in file order.
std::vector<ChangedRange> changed_ranges(const std::vector<Change>& changes, bool side_b, std::uint64_t start,
                                         std::uint64_t end);
struct VisibleRun;

// How a pane marks the rows on screen (`runs`, as the text view drew them) against the changed
// ranges of its side: a row whose start lies inside a range gets a band over the row; an empty
// range (the place of lines only the other side has) that starts a numbered row gets a line
// across that row's top. One mark per row, by row index, in row order.
struct ChangedRowMark {
    enum class Kind : std::uint8_t { Band, TopLine };
    std::size_t row = 0;
    Kind kind = Kind::Band;
    friend bool operator==(const ChangedRowMark&, const ChangedRowMark&) = default;
};
std::vector<ChangedRowMark> changed_row_marks(const std::vector<VisibleRun>& runs, const std::vector<ChangedRange>& ranges);

// What the two panes mark: the comparison's ranges on the document's side (none while the
// comparison is stale, its offsets no longer matching the text) and on the other file's side.
std::vector<ChangedRange> side_a_changed_ranges(const App& app, std::uint64_t start, std::uint64_t end);
std::vector<ChangedRange> side_b_changed_ranges(const App& app, std::uint64_t start, std::uint64_t end);

// The changed characters inside a difference whose two sides have the same number of lines (at
// most 200, each side at most 256 KiB): its lines taken pair by pair (cut at the line feed, a
// carriage return before it left out), a pair of differing lines of at most 16 KiB each gives
// the bytes from the end of their common prefix to the start of their common suffix (the suffix
// never overlapping the prefix on the shorter line), both ends moved back to character starts.
// `a` and `b` are the bytes of the two sides, from start_a and start_b; the ranges are absolute
// offsets on the asked side.
std::vector<ChangedRange> changed_char_spans(const Change& change, std::string_view a, std::string_view b, bool side_b,
                                             const Encoding& encoding);
// The coloured changed characters of the differences that overlap [start, end) on the
// document's side (A, `left`) or the other file's side (B, `right`); none while the comparison
// is stale or a side is not loaded.
std::vector<OverlaySpan> side_a_spans(const App& app, const Document& left, const Document& right, std::uint64_t start,
                                      std::uint64_t end);
std::vector<OverlaySpan> side_b_spans(const App& app, const Document& left, const Document& right, std::uint64_t start,
                                      std::uint64_t end);
// Whether the changed characters of a difference are looked for at all (the limits above).
bool changed_chars_wanted(const Change& change);

void draw_side_by_side(App& app, Document& left, Document& right, const CentralArea& area, FrameContext& ctx);

}  // namespace quorvel
