// Line numbers of a text that may be huge, edited and only partly indexed: answered from the
// pieces' break counts and the file's line index, reading at most one piece's part of 1 MiB,
// and marked not exact whenever they rest on estimates.
#include <algorithm>
#include <limits>

#include "text/numbers.h"
#include "text/tree.h"

namespace quorvel {

namespace {

// The largest part of a file piece that line_of_offset reads to count breaks; beyond it the
// estimate stands.
constexpr std::uint64_t kLineReadLimit = 1'048'576;

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// Lines are breaks plus one, so an empty text has one line. A single piece from the file's start
// can ask the line index directly, without relying on the piece's own count.
LineTotal PieceTree::line_count() const {
    if (piece_count() == 1) {
        const Piece p = piece_by_number(0);
        if (!p.from_add && p.offset == 0) {
            if (line_index_ && line_index_->complete() && p.len == line_index_->file_len()) {
                if (auto total = line_index_->total_lines()) return {*total, true};
            }
            if (auto lines = index_line_at(p.len)) return {saturating_add(*lines, 1), true};
            return {saturating_add(estimate_line(p.len), 1), false};
        }
    }
    // Exact only when the counted prefix takes in every piece.
    return {saturating_add(break_total(), 1), counted_prefix_ == piece_count()};
}

// Line n, counted from 0, starts just after the n-th break. The piece holding that break is found
// first, then the break inside it: with n 12 and 10 breaks before the piece, k is 2.
std::optional<LineStart> PieceTree::line_start(std::uint64_t n) const {
    if (n == 0) return LineStart{0, true};
    const auto c = piece_at_line(n);
    if (!c) return std::nullopt;
    const Piece& p = c->piece;
    const std::uint64_t k = n - c->breaks_before;  // the wanted break is the k-th of this piece (k >= 1)
    const bool before_exact = c->number <= counted_prefix_;
    const bool last_piece = c->number + 1 == piece_count();
    // Only exact counts up to the last piece prove that the line does not exist. Otherwise the
    // piece's end is returned as an inexact guess.
    const auto not_here = [&]() -> std::optional<LineStart> {
        if (last_piece && before_exact) return std::nullopt;
        return LineStart{c->start + p.len, false};
    };

    if (p.from_add) {
        const NthBreak hit = encoding_.find_nth_break(add_.slice(p.offset, p.end()), p.offset, k);
        if (!hit.found) return not_here();
        return LineStart{c->start + hit.pos + encoding_.unit(), before_exact};
    }

    const auto known_l0 = index_line_at(p.offset);
    const std::uint64_t l0 = known_l0 ? *known_l0 : estimate_line(p.offset);
    // The same break as a line number of the whole file: 300 lines before the piece and k 2 give
    // 302.
    const std::uint64_t t = saturating_add(l0, k);
    // Turns a file offset into one within the piece, held to its bounds: 5040 in a piece at offset
    // 5000 gives 40.
    const auto clamp = [&](std::uint64_t f) { return std::clamp(f, p.offset, p.end()) - p.offset; };
    if (const auto f = index_line_start(t)) {
        if (*f > p.end()) return not_here();
        return LineStart{c->start + clamp(*f), before_exact && known_l0.has_value()};
    }
    if (line_index_ && line_index_->complete()) return not_here();
    // Estimated; the index may have grown (or completed) since the lookup above.
    std::uint64_t f = 0;
    if (const auto later = index_line_start(t)) {
        f = *later;
    } else if (line_index_ && line_index_->complete()) {
        f = line_index_->file_len();
    } else {
        f = estimate_line_start(t);
    }
    return LineStart{c->start + clamp(f), false};
}

// Adds the breaks between the piece's start and p to those of the pieces before it, using the
// stored count, the index, a bounded read or an estimate, in that order for file pieces.
LineNumber PieceTree::line_of_offset(std::uint64_t p) const {
    p = std::min(p, len());
    const auto c = piece_at_byte(p);
    if (!c) return {0, true};
    const Piece& piece = c->piece;
    std::uint64_t e = 0;
    bool counted = true;
    const std::uint64_t rel = p - c->start;
    if (rel == 0) {
        e = 0;
    } else if (rel >= piece.len && piece.counted) {
        e = piece.breaks;
    } else {
        const std::uint64_t part = std::min(rel, piece.len);
        const std::uint64_t h = piece.offset + part;
        if (piece.from_add) {
            e = count_add_breaks(piece.offset, part);
        } else {
            const auto v = index_line_at(piece.offset);
            const auto w = index_line_at(h);
            if (v && w) {
                e = saturating_sub(*w, *v);
            } else {
                // Each end takes the index's answer where there is one. The subtraction stops at
                // 0, since a mixed pair may come out in the wrong order.
                const std::uint64_t est = saturating_sub(w ? *w : estimate_line(h), v ? *v : estimate_line(piece.offset));
                MaybeView bytes = part > kLineReadLimit ? std::nullopt : read_file(piece.offset, h);
                if (bytes) {
                    e = count_line_breaks(encoding_, bytes->as_chars(), piece.offset);
                } else {
                    e = est;
                    counted = false;
                }
            }
        }
    }
    // An exact count inside the piece is not enough; the pieces before it must be counted too.
    return {c->breaks_before + e, counted && c->number <= counted_prefix_};
}

}  // namespace quorvel
