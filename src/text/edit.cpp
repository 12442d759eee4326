// Changes of a text and their undo records. Every change is a splice of pieces: the bytes of an
// edit go to the add buffer first and stay there, so applying a record backward (undo) or
// forward again (redo) only exchanges pieces.
#include <algorithm>

#include "fatal.h"
#include "text/tree.h"

namespace quorvel {

namespace {

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

std::uint64_t PieceTree::count_add_breaks(std::uint64_t offset, std::uint64_t len) const {
    // Add-buffer offsets decide the UTF-16 parity, exactly as file offsets do for file pieces.
    return count_line_breaks(encoding_, add_.slice(offset, offset + len), offset);
}

Piece PieceTree::sub_piece(bool from_add, std::uint64_t offset, std::uint64_t len) const {
    if (from_add) return {offset, len, count_add_breaks(offset, len), true, true};
    const BreakCount c = count_breaks_in_range(offset, len);
    return {offset, len, c.count, false, c.exact};
}

// The two parts of the cursor's piece cut `rel` bytes after its start. The right part is found
// by subtraction, without reading, whenever the piece and the left part are counted.
std::pair<Piece, Piece> PieceTree::split_piece(const PieceCursor& c, std::uint64_t rel) const {
    const Piece& p = c.piece;
    Piece left = sub_piece(p.from_add, p.offset, rel);
    Piece right;
    if (p.counted && left.counted) {
        right = {p.offset + rel, p.len - rel, saturating_sub(p.breaks, left.breaks), p.from_add, true};
    } else {
        right = sub_piece(p.from_add, p.offset + rel, p.len - rel);
    }
    return {left, right};
}

PieceEdit PieceTree::replace(std::uint64_t start, std::uint64_t end, std::string_view bytes) {
    end = std::min(end, len());
    start = std::min(start, end);
    const std::uint64_t n = bytes.size();
    const std::uint64_t add_before = add_.len();
    PieceEdit edit;
    Piece fresh;
    if (n > 0) {
        const std::uint64_t off = add_.append(bytes);
        fresh = {off, n, count_add_breaks(off, n), true, true};
    }

    if (start < end) {
        const auto c1 = piece_at_byte(start);
        const auto c2 = piece_at_byte(end - 1);
        if (!c1 || !c2) fatal("document is not empty");
        if (start > c1->start) edit.inserted.push_back(sub_piece(c1->piece.from_add, c1->piece.offset, start - c1->start));
        if (n > 0) edit.inserted.push_back(fresh);
        const std::uint64_t c2_rel = end - c2->start;
        if (c2_rel < c2->piece.len) {
            edit.inserted.push_back(
                sub_piece(c2->piece.from_add, c2->piece.offset + c2_rel, c2->piece.len - c2_rel));
        }
        edit.removed.reserve(c2->number - c1->number + 1);
        for (std::uint64_t k = c1->number; k <= c2->number; ++k) edit.removed.push_back(piece_by_number(k));
        edit.first = c1->number;
    } else if (n == 0) {
        return edit;
    } else {
        std::uint64_t k = piece_count();
        if (!is_empty() && start < len()) {
            const auto c = piece_at_byte(start);
            if (!c) fatal("document is not empty");
            if (start > c->start) {
                auto [left, right] = split_piece(*c, start - c->start);
                edit.removed = {c->piece};
                edit.inserted = {left, fresh, right};
                edit.first = c->number;
                apply_edit(edit, true);
                return edit;
            }
            k = c->number;
        }
        if (k > 0) {
            // A run of typing grows the add piece it continues, as long as the new bytes landed
            // in the same chunk as that piece.
            const Piece prev = piece_by_number(k - 1);
            if (prev.from_add && prev.end() == add_before && add_.same_chunk(prev.offset, add_before + n - 1)) {
                edit.removed = {prev};
                edit.inserted = {Piece{prev.offset, prev.len + n, prev.breaks + fresh.breaks, true, prev.counted}};
                edit.first = k - 1;
                apply_edit(edit, true);
                return edit;
            }
        }
        edit.inserted = {fresh};
        edit.first = k;
    }
    apply_edit(edit, true);
    return edit;
}

void PieceTree::apply_edit(const PieceEdit& edit, bool forward) {
    if (edit.swap) {
        install(forward ? edit.swap->after : edit.swap->before);
        return;
    }
    if (edit.removed.empty() && edit.inserted.empty()) return;
    if (forward) {
        replace_pieces(edit.first, edit.removed.size(), edit.inserted);
    } else {
        replace_pieces(edit.first, edit.inserted.size(), edit.removed);
    }
}

PieceEdit PieceTree::insert_pieces(std::uint64_t offset, const std::vector<Piece>& pieces) {
    PieceEdit edit;
    if (pieces.empty()) return edit;
    if (!is_empty() && offset < len()) {
        const auto c = piece_at_byte(offset);
        if (!c) fatal("document is not empty");
        edit.first = c->number;
        if (offset > c->start) {
            auto [left, right] = split_piece(*c, offset - c->start);
            edit.removed = {c->piece};
            edit.inserted.reserve(pieces.size() + 2);
            edit.inserted.push_back(left);
            edit.inserted.insert(edit.inserted.end(), pieces.begin(), pieces.end());
            edit.inserted.push_back(right);
        } else {
            edit.inserted = pieces;
        }
    } else {
        edit.inserted = pieces;
        edit.first = piece_count();
    }
    apply_edit(edit, true);
    return edit;
}

std::vector<Piece> PieceTree::pieces_in_range(std::uint64_t a, std::uint64_t b) const {
    std::vector<Piece> out;
    PieceWalker walker;
    push_pieces_in_range(walker, a, std::min(b, len()), out);
    return out;
}

}  // namespace quorvel
