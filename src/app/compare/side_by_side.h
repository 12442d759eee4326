// The side-by-side view of a comparison: the compared document on the left, the other file on
// the right, a line between them, and the two views scrolling together by mapping lines through
// the differences (only while the comparison still matches the document).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "compare/line_diff.h"

namespace quorvel {

struct App;
class Document;
struct CentralArea;
struct FrameContext;

// Which view the last synchronisation moved and to which line, and the tops seen last frame.
struct SideBySideSync {
    enum class Moved : std::uint8_t { Other = 0, Document = 1, None = 2 };
    Moved moved = Moved::None;
    std::uint64_t line = 0;
    std::optional<std::uint64_t> last_a, last_b;
};

// A byte range [first, second) of one side of a difference.
using ChangedRange = std::pair<std::uint64_t, std::uint64_t>;

// The ranges of one side (A: the document, B: the other file) of the differences that overlap
// [start, end): from the first difference whose end on that side lies beyond `start`, every
// one whose start lies before `end`. The differences are in file order.
std::vector<ChangedRange> changed_ranges(const std::vector<Change>& changes, bool side_b, std::uint64_t start,
                                         std::uint64_t end);
// What the two panes mark: the comparison's ranges on the document's side (none while the
// comparison is stale, its offsets no longer matching the text) and on the other file's side.
std::vector<ChangedRange> side_a_changed_ranges(const App& app, std::uint64_t start, std::uint64_t end);
std::vector<ChangedRange> side_b_changed_ranges(const App& app, std::uint64_t start, std::uint64_t end);

void draw_side_by_side(App& app, Document& left, Document& right, const CentralArea& area, FrameContext& ctx);

}  // namespace quorvel
