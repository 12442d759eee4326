// The piece tree's structure: building, lookups, the one splice that changes the pieces, and
// the bookkeeping of exact and estimated break counts.
#include "text/tree.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "fatal.h"
#include "text/cow.h"
#include "text/numbers.h"

namespace quorvel {

namespace {

// Block length with which count_breaks_in_range weighs a direct read against two index lookups.
constexpr std::uint64_t kIndexBlock = 65'536;
// File ranges up to this long are read and counted when the index cannot answer.
constexpr std::uint64_t kCountReadLimit = 1'048'576;

// The piece lookups read at least one piece of the leaf they land in, so an empty leaf would be
// read out of bounds. Stopping here is the alternative.
[[noreturn]] void empty_leaf_fault() { fatal("internal error: entered unreachable code: leaves are never empty"); }

// Rebuilds index entries k+1.. from leaf k on; entries 0..k must already be right.
void extend_starts(const LeafList& leaves, std::vector<LeafStart>& starts, std::size_t k) {
    // Drops the stale entries behind k. Entry k itself stays valid, because it depends only on the
    // leaves before k.
    starts.resize(k + 1);
    starts.reserve(leaves.size() + 1);
    // Each pass adds one leaf to the previous entry, and the last pass produces the totals: leaves
    // of 10 and 5 bytes give byte starts 0, 10 and 15.
    for (std::size_t i = k; i < leaves.size(); ++i) {
        LeafStart next = starts[i];
        next.byte_start += leaves[i]->bytes;
        next.break_start += leaves[i]->breaks;
        next.piece_start += leaves[i]->pieces.size();
        starts.push_back(next);
    }
}

// Gives the global number of the first uncounted piece, or the piece total when there is none.
// Leaves before k are not looked at, so the caller must know that they are fully counted.
std::uint64_t first_uncounted_from(const LeafList& leaves, const std::vector<LeafStart>& starts, std::size_t k) {
    for (std::size_t j = k; j < leaves.size(); ++j) {
        if (leaves[j]->first_uncounted) return starts[j].piece_start + *leaves[j]->first_uncounted;
    }
    return starts.back().piece_start;
}

enum LookupBy { kByByte, kByLine, kByPiece };

}  // namespace

// ---- Leaves ------------------------------------------------------------------------------------

void Leaf::summarize() {
    // Estimated breaks are added together with exact ones; first_uncounted tells from which piece
    // on the sum is in doubt.
    bytes = 0;
    breaks = 0;
    first_uncounted.reset();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        bytes += pieces[i].len;
        breaks += pieces[i].breaks;
        if (!pieces[i].counted && !first_uncounted) first_uncounted = static_cast<std::uint32_t>(i);
    }
}

LeafList chunk_into_leaves(const Piece* first, std::size_t n, LeafLimits limits) {
    LeafList out;
    if (n == 0) return out;
    // Rounds up, so no leaf exceeds the maximum. 1,100 pieces at 512 give 3 leaves with q = 366
    // and r = 2, hence sizes 367, 367 and 366. Spreading evenly, instead of filling leaves and
    // leaving a small rest, is what keeps each of several leaves at or above the minimum.
    const std::size_t leaves = (n + limits.max - 1) / limits.max;
    const std::size_t q = n / leaves;
    const std::size_t r = n % leaves;
    out.reserve(leaves);
    std::size_t pos = 0;
    for (std::size_t j = 0; j < leaves; ++j) {
        const std::size_t take = q + (j < r ? 1 : 0);
        auto leaf = std::make_shared<Leaf>();
        leaf->pieces.assign(first + pos, first + pos + take);
        leaf->summarize();
        pos += take;
        out.push_back(std::move(leaf));
    }
    return out;
}

LeafList chunk_into_leaves(const std::vector<Piece>& pieces, LeafLimits limits) {
    return chunk_into_leaves(pieces.data(), pieces.size(), limits);
}

// ---- Building ----------------------------------------------------------------------------------

PieceTree::PieceTree()
    : leaves_(std::make_shared<LeafList>()), leaf_starts_(std::make_shared<std::vector<LeafStart>>(1)) {}

// The start index begins with the single zero entry that extend_starts builds on. Without pieces
// it remains the only entry, and the counted prefix is 0.
TreeParts PieceTree::from_pieces(const std::vector<Piece>& pieces, LeafLimits limits) {
    auto leaves = std::make_shared<LeafList>(chunk_into_leaves(pieces, limits));
    auto starts = std::make_shared<std::vector<LeafStart>>(1);
    extend_starts(*leaves, *starts, 0);
    const std::uint64_t prefix = first_uncounted_from(*leaves, *starts, 0);
    return {std::move(leaves), std::move(starts), prefix};
}

// Makes the whole file one piece. A null source or an empty file leaves the tree without pieces,
// since a piece must not have length 0.
PieceTree PieceTree::open(SharedSource source, SharedLineIndex line_index, Encoding encoding, LeafLimits limits) {
    PieceTree t;
    t.source_ = std::move(source);
    t.line_index_ = std::move(line_index);
    t.encoding_ = encoding;
    t.limits_ = limits;
    const std::uint64_t n = t.source_ ? t.source_->size() : 0;
    if (n == 0) return t;
    // Counting uses the source, the index and the encoding, so these members have to be set before
    // this call.
    const BreakCount count = t.count_breaks_in_range(0, n);
    t.install(from_pieces({Piece{0, n, count.count, false, count.exact}}, limits));
    return t;
}

// Copies only shared pointers and plain members, not the pieces. Later edits of either tree copy
// the parts they change, so the other keeps its own sequence. The copy passes the direct flag on
// with its reads.
PieceTree PieceTree::snapshot() const {
    PieceTree copy = *this;
    copy.direct_ = true;
    return copy;
}

// The pieces keep their offsets and counts, so the new source must hold the same text at the same
// offsets.
PieceTree PieceTree::with_source_and_index(SharedSource source, SharedLineIndex line_index) const {
    PieceTree copy = *this;
    copy.source_ = std::move(source);
    copy.line_index_ = std::move(line_index);
    return copy;
}

// The three parts describe one piece sequence and have to be replaced together; lookups combine
// the leaves with the start index without checking that they match.
void PieceTree::install(const TreeParts& parts) {
    leaves_ = parts.leaves;
    leaf_starts_ = parts.leaf_starts;
    counted_prefix_ = parts.counted_prefix;
}

// Flattens the leaves into one list in text order, at a cost proportional to the number of pieces.
std::vector<Piece> PieceTree::pieces() const {
    std::vector<Piece> out;
    out.reserve(piece_count());
    for (const auto& leaf : *leaves_) out.insert(out.end(), leaf->pieces.begin(), leaf->pieces.end());
    return out;
}

// ---- Lookups -----------------------------------------------------------------------------------

std::size_t PieceTree::leaf_for(std::uint64_t target, int by) const {
    const auto& starts = *leaf_starts_;
    const std::size_t leaves = leaves_->size();
    // With no leaves the search range below would be invalid, and with one leaf there is nothing
    // to choose.
    if (leaves <= 1) return 0;
    // Entries 1 .. leaves-1: the number at or before the target is the leaf number.
    auto first = starts.begin() + 1;
    // The entry with the totals is left out, so a target at or past the end resolves to the last
    // leaf.
    auto last = starts.begin() + static_cast<std::ptrdiff_t>(leaves);
    auto it = std::partition_point(first, last, [&](const LeafStart& s) {
        switch (by) {
            case kByByte: return s.byte_start <= target;
            case kByLine: return s.break_start < target;
            default: return s.piece_start <= target;
        }
    });
    return static_cast<std::size_t>(it - first);
}

// Adds up the pieces before `index`, which must exist in the leaf. The walk is bounded by the leaf
// size, not by the size of the tree.
PieceCursor PieceTree::cursor_in_leaf(std::size_t leaf, std::size_t index) const {
    const Leaf& l = *(*leaves_)[leaf];
    const LeafStart& s = (*leaf_starts_)[leaf];
    PieceCursor c{leaf, index, s.piece_start + index, s.byte_start, s.break_start, l.pieces[index]};
    for (std::size_t i = 0; i < index; ++i) {
        c.start += l.pieces[i].len;
        c.breaks_before += l.pieces[i].breaks;
    }
    return c;
}

// Picks the leaf by binary search, then walks its pieces while adding up bytes and breaks.
std::optional<PieceCursor> PieceTree::piece_at_byte(std::uint64_t offset) const {
    if (leaves_->empty()) return std::nullopt;
    const std::size_t k = leaf_for(offset, kByByte);
    const Leaf& leaf = *(*leaves_)[k];
    if (leaf.pieces.empty()) empty_leaf_fault();
    const LeafStart& s = (*leaf_starts_)[k];
    PieceCursor c{k, 0, s.piece_start, s.byte_start, s.break_start, {}};
    std::size_t i = 0;
    // Stops before the last piece, so offsets at or past the end of the text give the last piece.
    // With pieces of 3 and 4 bytes, offset 3 already belongs to the second one.
    for (; i + 1 < leaf.pieces.size(); ++i) {
        if (c.start + leaf.pieces[i].len > offset) break;
        c.start += leaf.pieces[i].len;
        c.breaks_before += leaf.pieces[i].breaks;
    }
    c.index = i;
    c.number = s.piece_start + i;
    c.piece = leaf.pieces[i];
    return c;
}

// Finds the piece holding the break after which the line begins, so the line may start exactly at
// that piece's end. Where breaks are estimates, the piece found is an estimate as well.
std::optional<PieceCursor> PieceTree::piece_at_line(std::uint64_t line) const {
    if (leaves_->empty()) return std::nullopt;
    const std::size_t k = leaf_for(line, kByLine);
    const Leaf& leaf = *(*leaves_)[k];
    if (leaf.pieces.empty()) empty_leaf_fault();
    const LeafStart& s = (*leaf_starts_)[k];
    PieceCursor c{k, 0, s.piece_start, s.byte_start, s.break_start, {}};
    std::size_t i = 0;
    for (; i + 1 < leaf.pieces.size(); ++i) {
        if (c.breaks_before + leaf.pieces[i].breaks >= line) break;
        c.start += leaf.pieces[i].len;
        c.breaks_before += leaf.pieces[i].breaks;
    }
    c.index = i;
    c.number = s.piece_start + i;
    c.piece = leaf.pieces[i];
    return c;
}

// For n equal to the piece total, this gives the last leaf and the index one past its last piece,
// which is the position an append needs.
std::pair<std::size_t, std::size_t> PieceTree::leaf_of_piece(std::uint64_t n) const {
    const std::size_t k = leaf_for(n, kByPiece);
    return {k, static_cast<std::size_t>(n - (*leaf_starts_)[k].piece_start)};
}

Piece PieceTree::piece_by_number(std::uint64_t n) const {
    if (n >= piece_count()) fatal(fmt::format("piece {} of {}", n, piece_count()));
    auto [leaf, index] = leaf_of_piece(n);
    return (*leaves_)[leaf]->pieces[index];
}

// ---- Changing ----------------------------------------------------------------------------------

void PieceTree::replace_pieces(std::uint64_t first, std::uint64_t count, const std::vector<Piece>& new_pieces) {
    const std::uint64_t total = piece_count();
    // Compares with total - first instead of adding first and count, a sum that could overflow.
    if (first > total || count > total - first) fatal(fmt::format("splice {}+{} of {}", first, count, total));
    // In an empty tree only 0+0 passes the check above, so the new pieces are the whole content.
    if (leaves_->empty()) {
        install(from_pieces(new_pieces, limits_));
        return;
    }
    const std::size_t leaf_count = leaves_->size();
    // first == total (an append) finds the last leaf with D at its end.
    auto [v, d] = leaf_of_piece(first);
    // The removed range runs from index d of leaf v up to, but not including, index e of leaf t.
    // For a pure insertion both ends coincide.
    std::size_t t = v;
    std::size_t e = d;
    if (count > 0) {
        // Looks up the last removed piece and adds one. Looking up first + count could land at the
        // start of the following leaf and draw that leaf into the edit.
        auto [tl, ti] = leaf_of_piece(first + count - 1);
        t = tl;
        e = ti + 1;
    }

    if (t == v) {
        const std::size_t in_leaf = (*leaves_)[v]->pieces.size();
        // The size of the leaf after the edit: replacing piece 10 of 500 with three new ones gives
        // 10 + 3 + 500 - 11 = 502.
        const std::size_t n = d + new_pieces.size() + in_leaf - e;
        // The edit stays within one leaf when the result respects the size bounds. The minimum
        // doesn't apply to an only leaf, but it must not become empty either.
        if (n >= 1 && n <= limits_.max && (leaf_count == 1 || n >= limits_.min)) {
            // The list is made unique before the leaf in it. Only this one leaf is copied if it is
            // shared, and trees sharing the old parts keep them unchanged.
            auto& list = cow::make_unique_part(leaves_);
            Leaf& leaf = cow::make_unique_part(list[v]);
            leaf.pieces.erase(leaf.pieces.begin() + static_cast<std::ptrdiff_t>(d),
                              leaf.pieces.begin() + static_cast<std::ptrdiff_t>(e));
            leaf.pieces.insert(leaf.pieces.begin() + static_cast<std::ptrdiff_t>(d), new_pieces.begin(),
                               new_pieces.end());
            leaf.summarize();
            reindex_from_leaf(v);
            return;
        }
    }

    // Collects what is left of the leaves at both ends, with the new pieces between, and cuts that
    // afresh into leaves. Everything is copied out before the list changes, because lv and lt
    // refer into the old leaves.
    std::vector<Piece> gathered;
    gathered.reserve(d + new_pieces.size() + limits_.max);
    const auto& lv = (*leaves_)[v]->pieces;
    const auto& lt = (*leaves_)[t]->pieces;
    gathered.insert(gathered.end(), lv.begin(), lv.begin() + static_cast<std::ptrdiff_t>(d));
    gathered.insert(gathered.end(), new_pieces.begin(), new_pieces.end());
    gathered.insert(gathered.end(), lt.begin() + static_cast<std::ptrdiff_t>(e), lt.end());
    std::size_t lo = v;
    std::size_t hi = t;
    // Too few pieces for a leaf, so a neighbour joins in, the next one if it exists: 100 pieces
    // and a neighbour of 500 become 300 + 300. When no neighbour exists, a small leaf, or none at
    // all, is allowed.
    if (gathered.size() < limits_.min) {
        if (t + 1 < leaf_count) {
            const auto& next = (*leaves_)[t + 1]->pieces;
            gathered.insert(gathered.end(), next.begin(), next.end());
            hi = t + 1;
        } else if (v > 0) {
            const auto& prev = (*leaves_)[v - 1]->pieces;
            // The previous leaf's pieces go to the front, which keeps the pieces in text order.
            gathered.insert(gathered.begin(), prev.begin(), prev.end());
            lo = v - 1;
        }
    }
    LeafList fresh = chunk_into_leaves(gathered, limits_);
    auto& list = cow::make_unique_part(leaves_);
    // `hi` is the last leaf to replace and the erase end is exclusive, hence the + 1.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(lo), list.begin() + static_cast<std::ptrdiff_t>(hi + 1));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(lo), fresh.begin(), fresh.end());
    reindex_from_leaf(lo);
}

// Must follow each change to the leaves, with k as the first changed leaf. Until then the starts
// behind k and the counted prefix describe the old sequence.
void PieceTree::reindex_from_leaf(std::size_t k) {
    auto& starts = cow::make_unique_part(leaf_starts_);
    // The first uncounted piece lies in an unchanged leaf before k: it keeps its number.
    const bool keep_prefix = counted_prefix_ < starts[k].piece_start;
    extend_starts(*leaves_, starts, k);
    // Nothing before leaf k is uncounted in this case, so the search may begin at k.
    if (!keep_prefix) counted_prefix_ = first_uncounted_from(*leaves_, starts, k);
}

// ---- Counts ------------------------------------------------------------------------------------

MaybeView PieceTree::read_file(std::uint64_t a, std::uint64_t b) const {
    // A tree without a source answers like a failed read.
    if (!source_) return std::nullopt;
    MaybeView view = source_->read_range(a, b, direct_);
    // A source that answers short (a piece reaching past the file) counts as a failed read.
    if (view && view->size() != b - a) return std::nullopt;
    return view;
}

// Both index lookups need the source as well as the index. An empty result lets
// count_breaks_in_range fall back to reading or estimating.
std::optional<std::uint64_t> PieceTree::index_line_at(std::uint64_t offset) const {
    if (!line_index_ || !source_) return std::nullopt;
    return line_index_->line_at_offset(*source_, encoding_, direct_, offset);
}

std::optional<std::uint64_t> PieceTree::index_line_start(std::uint64_t line) const {
    if (!line_index_ || !source_) return std::nullopt;
    return line_index_->line_start_offset(*source_, encoding_, direct_, line);
}

std::uint64_t PieceTree::estimate_line(std::uint64_t file_offset) const {
    if (!line_index_) return estimated_lines(0, 0, 80.0, file_offset);
    return estimated_lines(line_index_->indexed_lines(), line_index_->indexed_bytes(), line_index_->bytes_per_line(),
                           file_offset);
}

std::uint64_t PieceTree::estimate_line_start(std::uint64_t line) const {
    if (!line_index_) {
        return estimated_line_start(0, 0, 80.0, line,
                                    source_ ? source_->size() : std::numeric_limits<std::uint64_t>::max());
    }
    return estimated_line_start(line_index_->indexed_lines(), line_index_->indexed_bytes(),
                                line_index_->bytes_per_line(), line, line_index_->file_len());
}

// Tries in turn a short direct read, the line index, a direct read of up to 1 MiB and an estimate
// from the mean line length. Only the last is marked inexact. Offsets are file offsets, so this
// doesn't suit pieces of the add buffer.
BreakCount PieceTree::count_breaks_in_range(std::uint64_t offset, std::uint64_t len) const {
    // The right side is the distance of both ends from the block starts before them. For offset
    // 65,000 and length 1,000 that is 65,000 + 464, so the range is read directly; for 65,536 and
    // length 65,536 it is 0, so the index is asked.
    if (len <= offset % kIndexBlock + (offset + len) % kIndexBlock) {
        if (MaybeView v = read_file(offset, offset + len)) {
            return {count_line_breaks(encoding_, v->as_chars(), offset), true};
        }
    }
    const auto from = index_line_at(offset);
    const auto to = index_line_at(offset + len);
    // The difference of the two line numbers is the number of breaks between them. An end below
    // the start gives 0 instead of wrapping.
    if (from && to) return {*to >= *from ? *to - *from : 0, true};
    if (len <= kCountReadLimit) {
        if (MaybeView v = read_file(offset, offset + len)) {
            return {count_line_breaks(encoding_, v->as_chars(), offset), true};
        }
    }
    // At 80 bytes per line, 2,000,000 bytes count as 25,000 breaks.
    const double per_line = line_index_ ? line_index_->bytes_per_line() : 80.0;
    return {truncate_estimate(static_cast<double>(len) / per_line), false};
}

// Lists up to `max` uncounted pieces in text order with their global numbers. The numbers hold
// only until the next splice.
std::vector<std::pair<std::uint64_t, Piece>> PieceTree::uncounted_pieces(std::size_t max) const {
    std::vector<std::pair<std::uint64_t, Piece>> out;
    if (max == 0 || counted_prefix_ >= piece_count()) return out;
    const auto& leaves = *leaves_;
    const auto& starts = *leaf_starts_;
    // All pieces before counted_prefix_ are counted, so the scan starts in its leaf and uses the
    // leaf summaries to skip later leaves with nothing to count.
    for (std::size_t j = leaf_of_piece(counted_prefix_).first; j < leaves.size(); ++j) {
        const Leaf& leaf = *leaves[j];
        if (!leaf.first_uncounted) continue;
        for (std::size_t i = *leaf.first_uncounted; i < leaf.pieces.size(); ++i) {
            // Counted pieces may follow the first uncounted one in the same leaf.
            if (leaf.pieces[i].counted) continue;
            out.emplace_back(starts[j].piece_start + i, leaf.pieces[i]);
            if (out.size() == max) return out;
        }
    }
    return out;
}

// Updates must be in ascending order of piece number: they are grouped by leaf, and the start
// index is rebuilt from the leaf of the first one.
void PieceTree::set_piece_counts(const std::vector<PieceCountUpdate>& updates) {
    if (updates.empty()) return;
    const std::size_t first_leaf = leaf_of_piece(updates.front().number).first;
    auto& list = cow::make_unique_part(leaves_);
    std::size_t i = 0;
    while (i < updates.size()) {
        const std::size_t leaf_no = leaf_of_piece(updates[i].number).first;
        Leaf& leaf = cow::make_unique_part(list[leaf_no]);
        // The start index is not rebuilt until the end, but only counts change here, so its piece
        // numbers stay right throughout the loop.
        const std::uint64_t base = (*leaf_starts_)[leaf_no].piece_start;
        for (; i < updates.size() && leaf_of_piece(updates[i].number).first == leaf_no; ++i) {
            Piece& p = leaf.pieces[updates[i].number - base];
            p.breaks = updates[i].breaks;
            p.counted = updates[i].counted;
        }
        // Summarizes once per leaf, after all of its updates.
        leaf.summarize();
    }
    reindex_from_leaf(first_leaf);
}

// Tries again to count up to `max` uncounted pieces, for example after the index has advanced.
// Returns whether anything changed, and a new estimate counts as a change.
bool PieceTree::refresh_counts(std::size_t max) {
    if (counted_prefix_ >= piece_count()) return false;
    std::vector<PieceCountUpdate> updates;
    for (const auto& [number, piece] : uncounted_pieces(max)) {
        const BreakCount c = count_breaks_in_range(piece.offset, piece.len);
        if (c.exact) {
            updates.push_back({number, c.count, true});
        } else if (c.count != piece.breaks) {
            // A differing estimate is stored but stays marked as uncounted, so the piece comes up
            // again in a later call. An equal one is skipped, which avoids copying leaves for
            // nothing.
            updates.push_back({number, c.count, false});
        }
    }
    if (updates.empty()) return false;
    set_piece_counts(updates);
    return true;
}

}  // namespace quorvel
