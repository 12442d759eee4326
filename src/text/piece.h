// The parts a piece tree is made of: pieces (runs of the opened file or of the add buffer),
// leaves of pieces with their summaries, and the leaf start index (prefix sums per leaf). Leaves,
// the leaf list and the index are shared by reference count and copied on write (text/cow.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// One run of text: a byte range of the opened file (from_add false) or of the add buffer.
struct Piece {
    std::uint64_t offset = 0;  // first byte in its buffer
    std::uint64_t len = 0;     // never 0 for a piece in a tree
    std::uint64_t breaks = 0;  // line breaks in the run; an estimate unless `counted`
    bool from_add = false;
    bool counted = false;

    std::uint64_t end() const { return offset + len; }
    friend bool operator==(const Piece&, const Piece&) = default;
};
static_assert(sizeof(Piece) == 32, "a piece is 32 bytes");

// 1 to `LeafLimits::max` pieces with their sums; a shared, copy-on-write unit of the tree.
struct Leaf {
    std::optional<std::uint32_t> first_uncounted;  // index of the first piece not counted
    std::vector<Piece> pieces;
    std::uint64_t bytes = 0;   // sum of the pieces' len
    std::uint64_t breaks = 0;  // sum of the pieces' breaks

    // Recomputes the three summaries from `pieces`; called after every change of them.
    void summarize();
};

// One entry of the leaf start index: where leaf i begins. The index has one entry per leaf plus
// a final entry holding the totals; entry 0 is all zeros.
struct LeafStart {
    std::uint64_t byte_start = 0;   // text offset where the leaf begins
    std::uint64_t break_start = 0;  // line breaks before the leaf
    std::uint64_t piece_start = 0;  // global number of the leaf's first piece

    friend bool operator==(const LeafStart&, const LeafStart&) = default;
};

using LeafList = std::vector<std::shared_ptr<const Leaf>>;
using SharedLeaves = std::shared_ptr<const LeafList>;
using SharedLeafStarts = std::shared_ptr<const std::vector<LeafStart>>;

// The piece sequence of a text as a whole: what a bulk edit swaps in and out.
struct TreeParts {
    SharedLeaves leaves;
    SharedLeafStarts leaf_starts;
    std::uint64_t counted_prefix = 0;  // global number of the first uncounted piece, or the total
};

// Leaf size bounds: at most `max` pieces per leaf, and at least `min` whenever the tree has more
// than one leaf. The program always uses 512 and 128; tests shrink them so that splits and
// merges happen on small texts. `min` must not exceed (max + 1) / 2.
struct LeafLimits {
    std::uint32_t max = 512;
    std::uint32_t min = 128;
    friend bool operator==(const LeafLimits&, const LeafLimits&) = default;
};

// Splits pieces into leaves of at most limits.max pieces whose sizes differ by at most one (the
// first ones larger): 1,000 pieces give 500 + 500, 513 give 257 + 256. No pieces, no leaves.
LeafList chunk_into_leaves(const std::vector<Piece>& pieces, LeafLimits limits = {});
// The same over a range of pieces.
LeafList chunk_into_leaves(const Piece* first, std::size_t count, LeafLimits limits = {});

// The result of a piece lookup.
struct PieceCursor {
    std::size_t leaf = 0;              // leaf number
    std::size_t index = 0;             // index within the leaf
    std::uint64_t number = 0;          // global piece number
    std::uint64_t start = 0;           // text offset where the piece begins
    std::uint64_t breaks_before = 0;   // line breaks before the piece
    Piece piece;
};

}  // namespace quorvel
