// Records of changes to a piece tree: the undo record of one edit (PieceEdit), a bulk edit
// prepared on a snapshot (EditBatch) and its input, and the saved pieces of a recovery journal.
// A record never holds text, only pieces: the bytes of every edit stay in the add buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/piece.h"

namespace quorvel {

// The whole-tree states before and after a bulk edit (the add buffer is not part of it).
struct TreeSwap {
    TreeParts before;
    TreeParts after;
};

// The undo record of one change. Run form: forward replaces the removed.size() pieces at global
// number `first` by `inserted`; backward replaces the inserted.size() pieces there by `removed`.
// Swap form (`swap` set, the runs empty): forward installs the after state, backward the before
// state. A record applies forward only to the text as it stood just before the change and
// backward only to the text just after it, so undo and redo replay records in stack order.
struct PieceEdit {
    std::vector<Piece> removed;
    std::vector<Piece> inserted;
    std::uint64_t first = 0;
    std::optional<TreeSwap> swap;

    bool is_swap() const { return swap.has_value(); }
    // No change at all (both runs empty, not a swap).
    bool is_empty() const { return !swap && removed.empty() && inserted.empty(); }
};

// One edit of a batch: [start, end) replaced by `bytes` (already in the document encoding).
// The edits of a batch are in ascending order of start and do not overlap.
struct BatchEdit {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string bytes;
};

// A bulk edit built on a state of a text: the complete new piece sequence plus the bytes of all
// replacements. Its new add pieces name offsets base + (position in bytes), valid only once
// `bytes` is appended to the add buffer at exactly `base`, which PieceTree::apply_batch checks.
struct EditBatch {
    std::string bytes;
    SharedLeaves leaves;
    SharedLeafStarts leaf_starts;
    std::uint64_t counted_prefix = 0;
    std::uint64_t base = 0;  // the add buffer's length when the batch was built
};

// One piece as a recovery journal stores it, in document order.
struct SavedPiece {
    std::uint64_t offset = 0;
    bool from_add = false;
    std::uint64_t len = 0;
};

// The place of PieceTree::push_pieces_in_range between calls: it only moves forward.
struct PieceWalker {
    bool started = false;    // false: before the first piece
    std::size_t leaf = 0;
    std::size_t index = 0;
    std::uint64_t start = 0;  // text offset of the current piece
};

}  // namespace quorvel
