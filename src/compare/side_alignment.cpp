#include "compare/side_alignment.h"

namespace quorvel {

namespace {

// Where a difference's fillers go on one side (the line after its lines there), and how many.
struct Gap {
    std::uint64_t before_line = 0;
    std::uint64_t rows = 0;
};

Gap gap_of(const Change& c, bool side_b) {
    const std::uint64_t own = side_b ? c.inserted : c.deleted;
    const std::uint64_t other = side_b ? c.deleted : c.inserted;
    return {(side_b ? c.line_b : c.line_a) + own, other > own ? other - own : 0};
}

}  // namespace

std::uint64_t fillers_before(const std::vector<Change>& changes, bool side_b, std::uint64_t line) {
    std::uint64_t rows = 0;
    for (const Change& c : changes) {
        const Gap g = gap_of(c, side_b);
        if (g.before_line > line) break;
        if (g.before_line == line) rows += g.rows;
    }
    return rows;
}

std::uint64_t aligned_row(const std::vector<Change>& changes, bool side_b, std::uint64_t line) {
    std::uint64_t fillers = 0;
    for (const Change& c : changes) {
        const Gap g = gap_of(c, side_b);
        if (g.before_line > line) break;
        fillers += g.rows;
    }
    return line + fillers;
}

AlignedTop top_at_row(const std::vector<Change>& changes, bool side_b, std::uint64_t row) {
    std::uint64_t fillers = 0;  // filler rows above the lines reached so far
    for (const Change& c : changes) {
        const Gap g = gap_of(c, side_b);
        if (g.rows == 0) continue;
        // Lines before the gap sit on rows line + fillers; the gap's rows come next.
        if (row < g.before_line + fillers) return {row - fillers, 0};
        if (row < g.before_line + fillers + g.rows) return {g.before_line, g.before_line + fillers + g.rows - row};
        fillers += g.rows;
    }
    return {row - fillers, 0};
}

}  // namespace quorvel
