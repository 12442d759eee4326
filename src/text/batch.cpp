// Bulk edits built as a whole new piece sequence (on a snapshot or on the document's own text)
// and applied in one step, and texts rebuilt from the saved pieces of a recovery journal.
#include <algorithm>
#include <limits>

#include "fatal.h"
#include "text/tree.h"

namespace quorvel {

// Appends to out the pieces that make up [a, b), cut to fit at both ends. The walker carries the
// place from one call to the next, so build_batch passes over the leaves once instead of looking
// up a piece for each edit. This needs ranges in ascending order on an unchanged tree; pieces that
// end at or before a are stepped over, which is how replaced text drops out.
void PieceTree::push_pieces_in_range(PieceWalker& w, std::uint64_t a, std::uint64_t b, std::vector<Piece>& out) const {
    if (a >= b) return;
    const auto& leaves = *leaves_;
    if (!w.started) {
        const auto c = piece_at_byte(a);
        if (!c) return;
        w = {true, c->leaf, c->index, c->start};
    }
    while (w.leaf < leaves.size()) {
        const auto& pieces = leaves[w.leaf]->pieces;
        if (w.index >= pieces.size()) {
            ++w.leaf;
            w.index = 0;
            continue;
        }
        const Piece& p = pieces[w.index];
        const std::uint64_t ps = w.start;
        const std::uint64_t pe = ps + p.len;
        if (ps >= b) return;  // stays current for the next call
        if (pe > a) {
            const std::uint64_t lo = std::max(a, ps);
            const std::uint64_t hi = std::min(b, pe);
            // A piece taken whole keeps its stored break count, while a cut one is recounted by
            // sub_piece. With a piece at text 100 to 200 and offset 5000, the range [120, 150)
            // gives offset 5020 and length 30.
            if (lo == ps && hi == pe) {
                out.push_back(p);
            } else {
                out.push_back(sub_piece(p.from_add, p.offset + (lo - ps), hi - lo));
            }
            if (pe > b) return;  // its remaining part belongs to the next call
        }
        w.start = pe;
        ++w.index;
    }
}

EditBatch PieceTree::build_batch(const std::vector<BatchEdit>& edits) const {
    const std::uint64_t total = len();
    EditBatch batch;
    batch.base = add_.len();
    std::size_t byte_total = 0;
    for (const auto& e : edits) byte_total += e.bytes.size();
    batch.bytes.reserve(byte_total);
    std::vector<Piece> list;
    // An edit adds at most two pieces: its own, and one more where it splits a kept piece.
    list.reserve(piece_count() + 2 * edits.size());

    PieceWalker walker;
    std::uint64_t covered = 0;
    for (const auto& e : edits) {
        // Offsets refer to the text before the batch. A start below covered is raised to it: with
        // covered at 50, an edit [40, 60) replaces only [50, 60).
        const std::uint64_t s = std::min(std::max(e.start, covered), total);
        push_pieces_in_range(walker, covered, s, list);
        if (!e.bytes.empty()) {
            // The offset the bytes will have after apply_batch appends them: base 1000 with 20
            // bytes gathered gives 1020. Counting with it keeps the UTF-16 parity right.
            const std::uint64_t at = batch.base + batch.bytes.size();
            batch.bytes.append(e.bytes);
            list.push_back({at, e.bytes.size(), count_line_breaks(encoding_, e.bytes, at), true, true});
        }
        covered = std::min(std::max(s, e.end), total);
    }
    push_pieces_in_range(walker, covered, total, list);

    TreeParts parts = from_pieces(list, limits_);
    batch.leaves = std::move(parts.leaves);
    batch.leaf_starts = std::move(parts.leaf_starts);
    batch.counted_prefix = parts.counted_prefix;
    return batch;
}

PieceEdit PieceTree::apply_batch(EditBatch batch) {
    // An edit that added bytes since the batch was built moved the offsets its add pieces name.
    if (batch.base != add_.len()) fatal("batch built on another add buffer");
    // The bytes go in before apply_edit installs pieces that point at them.
    add_.append_batch(std::move(batch.bytes));
    PieceEdit edit;
    edit.swap = TreeSwap{parts(), TreeParts{std::move(batch.leaves), std::move(batch.leaf_starts), batch.counted_prefix}};
    apply_edit(edit, true);
    return edit;
}

std::optional<PieceTree> PieceTree::restore_pieces(SharedSource source, SharedLineIndex line_index, Encoding encoding,
                                                   const std::vector<SavedPiece>& saved, std::string add_bytes,
                                                   LeafLimits limits) {
    const std::uint64_t file_len = source ? source->size() : 0;
    for (const auto& p : saved) {
        const std::uint64_t limit = p.from_add ? add_bytes.size() : file_len;
        // The overflow test precedes the sum it protects. Without a source file_len is 0, so a
        // piece from the file is refused.
        if (p.len == 0 || p.offset > std::numeric_limits<std::uint64_t>::max() - p.len || p.offset + p.len > limit) {
            return std::nullopt;
        }
    }
    PieceTree t;
    t.add_ = AddBuffer::from_bytes(std::move(add_bytes));
    t.source_ = std::move(source);
    t.line_index_ = std::move(line_index);
    t.encoding_ = encoding;
    t.limits_ = limits;
    std::vector<Piece> pieces;
    pieces.reserve(saved.size());
    // sub_piece counts breaks through the tree's own buffers and encoding, so those are set first.
    for (const auto& p : saved) pieces.push_back(t.sub_piece(p.from_add, p.offset, p.len));
    t.install(from_pieces(pieces, limits));
    return t;
}

}  // namespace quorvel
