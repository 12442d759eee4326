// The side-by-side view of a comparison: the compared document on the left, the other file on
// the right, a line between them, and the two views scrolling together by mapping lines through
// the differences (only while the comparison still matches the document).
#pragma once

#include <cstdint>
#include <optional>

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

void draw_side_by_side(App& app, Document& left, Document& right, const CentralArea& area, FrameContext& ctx);

}  // namespace quorvel
