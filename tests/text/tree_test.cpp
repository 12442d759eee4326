/*
 * Drives a piece tree through splices, lookups, opening, count refreshes, edits and snapshots, and
 * compares the outcome with sizes, totals and texts worked out separately. The structural tests
 * build trees from made-up pieces with no source behind them, so they may check lengths and counts
 * but must not read text. The later tests open real temporary files through TextFile, whose index
 * can be held back so that break counts start as estimates. Several tests finish with
 * expect_sound, which recomputes the leaf summaries and prefix sums, so a wrong total is caught
 * even when the visible lengths agree.
 */
#include "text/tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "text/text_fixture.h"

namespace quorvel {
namespace {

using test::expect_sound;
using test::fatal_message;
using test::TextFile;

// Pieces that are never read: structure tests only look at lengths and counts.
std::vector<Piece> synthetic(std::size_t n, std::uint64_t len = 10) {
    // Piece i covers bytes i * len up to (i + 1) * len and claims i % 3 breaks, so the counts run
    // 0, 1, 2, 0, 1, 2. The last flag marks the count as exact, which makes the counted prefix
    // span the whole tree.
    std::vector<Piece> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({i * len, len, i % 3, true, true});
    return out;
}

// Starts from an empty tree with null source and index and fills it with a single splice at 0, so
// the leaf layout comes from replace_pieces alone.
PieceTree tree_of(const std::vector<Piece>& pieces, LeafLimits limits = {}) {
    PieceTree t = PieceTree::open(nullptr, nullptr, Encoding{}, limits);
    t.replace_pieces(0, 0, pieces);
    return t;
}

// Pieces per leaf in tree order, the shape that the splice tests compare.
std::vector<std::size_t> leaf_sizes(const PieceTree& t) {
    std::vector<std::size_t> out;
    for (const auto& l : *t.leaves()) out.push_back(l->pieces.size());
    return out;
}

TEST(PieceTree, ChunksPiecesIntoLeavesOfNearlyEqualSize) {
    struct Case {
        std::size_t n;
        std::vector<std::size_t> sizes;
    };
    // With the default limits a leaf holds up to 512 pieces. 513 pieces need two leaves and 1025
    // need three, and the remainder goes one by one to the first leaves: 1025 = 342 + 342 + 341.
    for (const auto& c : {Case{0, {}}, Case{1, {1}}, Case{512, {512}}, Case{513, {257, 256}},
                          Case{1000, {500, 500}}, Case{1025, {342, 342, 341}}}) {
        SCOPED_TRACE(c.n);
        const PieceTree t = tree_of(synthetic(c.n));
        EXPECT_EQ(leaf_sizes(t), c.sizes);
        EXPECT_EQ(t.piece_count(), c.n);
        EXPECT_EQ(t.len(), c.n * 10);
        expect_sound(t);
    }
}

TEST(PieceTree, SplicesKeepLeavesWithinTheirBounds) {
    struct Case {
        const char* name;
        std::size_t pieces;
        std::uint64_t first, count;
        std::size_t inserted;
        std::vector<std::size_t> sizes;
    };
    // In the rechunked case the first leaf keeps pieces 0 to 299 and the second loses its first
    // 58, keeping 284. With the 3 inserted pieces that makes 587, split into 294 and 293, while
    // the third leaf stays at 341. In the last case 600 pieces start as 300 + 300, and an
    // insertion at position 600 goes into the last leaf.
    const Case cases[] = {
        // 342 + 342 + 341: the first leaf brought to 127 merges with the next one.
        {"underfull first leaf merges forward", 1025, 0, 215, 0, {469, 341}},
        // The last leaf brought to 127 merges with the one before it.
        {"underfull last leaf merges backward", 1025, 684, 214, 0, {342, 469}},
        {"a one-leaf tree keeps a single piece", 5, 1, 4, 0, {1}},
        {"a leaf grown to 513 splits", 512, 100, 0, 1, {257, 256}},
        {"a run across two leaves is rechunked", 1025, 300, 100, 3, {294, 293, 341}},
        {"everything deleted", 1025, 0, 1025, 0, {}},
        {"insertion at the very end", 600, 600, 0, 2, {300, 302}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PieceTree t = tree_of(synthetic(c.pieces));
        // Inserted pieces are 7 bytes long against 10 for the old ones, so the length check below
        // also shows which pieces were dropped and which were kept.
        t.replace_pieces(c.first, c.count, synthetic(c.inserted, 7));
        EXPECT_EQ(leaf_sizes(t), c.sizes);
        EXPECT_EQ(t.piece_count(), c.pieces - c.count + c.inserted);
        EXPECT_EQ(t.len(), (c.pieces - c.count) * 10 + c.inserted * 7);
        expect_sound(t);
    }

    // An emptied tree has no leaves but keeps the single zero entry in its starts, and it must
    // still accept an insertion at 0.
    PieceTree emptied = tree_of(synthetic(3));
    emptied.replace_pieces(0, 3, {});
    EXPECT_EQ(emptied.leaves()->size(), 0u);
    EXPECT_EQ(*emptied.leaf_starts(), std::vector<LeafStart>{LeafStart{}});
    emptied.replace_pieces(0, 0, synthetic(2));
    EXPECT_EQ(emptied.len(), 20u);
    expect_sound(emptied);
}

TEST(PieceTree, SplicesOutsideTheSequenceAreInternalErrors) {
    PieceTree t = tree_of(synthetic(6));
    // The message gives first + count and the piece total. Position 6 would be a valid place to
    // insert, so 7 is the first rejected one even when nothing is removed.
    EXPECT_EQ(fatal_message([&] { t.replace_pieces(5, 3, {}); }), "splice 5+3 of 6");
    EXPECT_EQ(fatal_message([&] { t.replace_pieces(7, 0, {}); }), "splice 7+0 of 6");
    EXPECT_EQ(t.piece_count(), 6u);  // nothing changed
}

TEST(PieceTree, LookupsByByteLineAndNumber) {
    // Pieces of 10 bytes with 0, 1, 2, 0, 1, 2 ... breaks, over several leaves.
    const LeafLimits small{8, 2};
    // At most 8 pieces per leaf spreads the 50 pieces over several leaves, so the lookups have to
    // choose a leaf before they search inside it.
    const PieceTree t = tree_of(synthetic(50), small);
    ASSERT_GT(t.leaves()->size(), 3u);
    expect_sound(t);

    struct ByteCase {
        std::uint64_t offset, number, start;
    };
    // A piece owns its start but not its end: offset 79 is in piece 7 and offset 80 in piece 8.
    // Offset 500 is the length of the text, and from there on the lookup settles on the last
    // piece, 49.
    for (const auto& c : {ByteCase{0, 0, 0}, ByteCase{9, 0, 0}, ByteCase{10, 1, 10}, ByteCase{79, 7, 70},
                          ByteCase{80, 8, 80}, ByteCase{499, 49, 490}, ByteCase{500, 49, 490},
                          ByteCase{100'000, 49, 490}}) {
        SCOPED_TRACE(c.offset);
        const auto cur = t.piece_at_byte(c.offset);
        ASSERT_TRUE(cur);
        EXPECT_EQ(cur->number, c.number);
        EXPECT_EQ(cur->start, c.start);
        EXPECT_EQ(cur->piece, t.piece_by_number(c.number));
        // The number-based lookup must land on the same leaf and index as the byte-based one.
        EXPECT_EQ(t.leaf_of_piece(c.number), std::make_pair(cur->leaf, cur->index));
    }
    // Breaks per piece: 0,1,2,0,1,2,... The piece holding break L is the first whose running
    // total reaches L; line 0 is the first piece, beyond the last break the last piece.
    struct LineCase {
        std::uint64_t line, number, breaks_before;
    };
    for (const auto& c : {LineCase{0, 0, 0}, LineCase{1, 1, 0}, LineCase{2, 2, 1}, LineCase{3, 2, 1},
                          LineCase{4, 4, 3}, LineCase{48, 47, 46}, LineCase{49, 49, 48}, LineCase{50, 49, 48},
                          LineCase{1'000, 49, 48}}) {
        SCOPED_TRACE(c.line);
        const auto cur = t.piece_at_line(c.line);
        ASSERT_TRUE(cur);
        EXPECT_EQ(cur->number, c.number);
        EXPECT_EQ(cur->breaks_before, c.breaks_before);
    }
    EXPECT_FALSE(PieceTree().piece_at_byte(0));
    EXPECT_FALSE(PieceTree().piece_at_line(0));
}

TEST(PieceTree, OpensFilesWithExactOrEstimatedCounts) {
    {
        TextFile f("", Encoding{});
        const PieceTree t = PieceTree::open(f.source, f.index, Encoding{});
        EXPECT_TRUE(t.is_empty());
        EXPECT_EQ(t.leaves()->size(), 0u);
        EXPECT_EQ(*t.leaf_starts(), std::vector<LeafStart>{LeafStart{}});
        EXPECT_EQ(t.counted_prefix(), 0u);
        EXPECT_EQ(t.piece_count(), 0u);
        EXPECT_FALSE(t.piece_at_byte(0));
    }
    {
        std::string small;
        for (int i = 0; i < 1000; ++i) small += "forty bytes of a line, more or less..\n";
        TextFile f(small, Encoding{}, 0);  // nothing indexed: the file is read and counted
        const PieceTree t = PieceTree::open(f.source, f.index, Encoding{});
        ASSERT_EQ(t.piece_count(), 1u);
        EXPECT_EQ(t.piece_by_number(0), (Piece{0, small.size(), 1000, false, true}));
    }
    std::string big;
    while (big.size() < 3 * 1'048'576) big += "a line of sixty bytes, give or take a few, to be indexed.\n";
    // Cuts the text to exactly 3 MiB, which the expected piece length and estimate below depend
    // on.
    big.resize(3 * 1'048'576);
    const auto breaks = test::model_breaks(big, Encoding{});
    TextFile f(big, Encoding{}, 0);
    PieceTree t = PieceTree::open(f.source, f.index, Encoding{});
    ASSERT_EQ(t.piece_count(), 1u);
    // Too long to be counted on opening without an index, the piece gets an estimate of one break
    // per 80 bytes, 39321 after integer division, and is flagged as uncounted.
    EXPECT_EQ(t.piece_by_number(0), (Piece{0, 3'145'728, 3'145'728 / 80, false, false}));
    EXPECT_EQ(t.counted_prefix(), 0u);
    EXPECT_FALSE(t.refresh_counts(512));  // still not indexed: the same estimate

    // The index completes: the next refresh counts the piece, the one after finds nothing.
    auto done = LineIndex::from_blocks(big.size(), test::block_totals(big, Encoding{}, test::all_blocks(big)));
    // The new tree starts with the same estimated piece but can consult the finished index; t
    // keeps the old one, which the last check of this test relies on.
    PieceTree indexed = t.with_source_and_index(f.source, done);
    EXPECT_TRUE(indexed.refresh_counts(512));
    EXPECT_EQ(indexed.piece_by_number(0), (Piece{0, 3'145'728, breaks, false, true}));
    EXPECT_EQ(indexed.counted_prefix(), 1u);
    EXPECT_FALSE(indexed.refresh_counts(512));
    // The copy it was made from kept its estimate.
    EXPECT_FALSE(t.piece_by_number(0).counted);
}

TEST(PieceTree, RefreshTouchesAtMostTheGivenNumberOfPieces) {
    std::string text;
    while (text.size() < 12 * 1'048'576) text += "0123456789abcdef0123456789abcdef\n";
    TextFile f(text, Encoding{}, 0);
    PieceTree t = PieceTree::open(f.source, f.index, Encoding{}, LeafLimits{4, 1});
    // Cutting the unindexed file piece every 2 MiB leaves parts too long to be read and counted.
    for (std::uint64_t k = 5; k >= 1; --k) t.replace(k * 2'097'152 + 1, k * 2'097'152 + 2, "");
    const auto uncounted = t.uncounted_pieces(100);
    ASSERT_GE(uncounted.size(), 3u);
    // Entries come in tree order and begin with a piece number, so the first one marks where the
    // counted prefix ends.
    EXPECT_EQ(t.counted_prefix(), uncounted.front().first);
    EXPECT_EQ(t.uncounted_pieces(2).size(), 2u);

    auto done = LineIndex::from_blocks(text.size(), test::block_totals(text, Encoding{}, test::all_blocks(text)));
    PieceTree indexed = t.with_source_and_index(f.source, done);
    ASSERT_TRUE(indexed.refresh_counts(2));
    EXPECT_EQ(indexed.uncounted_pieces(100).size(), uncounted.size() - 2);
    // refresh_counts returns false once it changes nothing, which ends the loop when no estimate
    // is left that the index can settle.
    while (indexed.refresh_counts(2)) {
    }
    EXPECT_EQ(indexed.counted_prefix(), indexed.piece_count());
    // The total summed from the index must equal a fresh count over the edited text, including the
    // places where a byte was cut out.
    EXPECT_EQ(indexed.break_total(), test::model_breaks(test::whole_text(indexed), Encoding{}));
    expect_sound(indexed);
}

TEST(PieceTree, BreaksFollowTheEncodingsRule) {
    const Encoding crlf{};
    const Encoding cr_only{0, EncodingKind::Utf8, true};
    const Encoding utf16le{0, EncodingKind::Utf16Le, false};
    const Encoding utf16be{0, EncodingKind::Utf16Be, false};
    struct Case {
        const char* name;
        std::string bytes;
        Encoding enc;
        std::uint64_t split;  // the file piece is cut here by an insertion of "Z"
        std::uint64_t left, right;
    };
    // The UTF-16 strings are given with explicit lengths because they contain zero bytes. The
    // little-endian one holds the units 0061, 000A, 0A00 and 000A; cut at byte 4, each side has
    // one real break, and the 0A00 unit must not count.
    const Case cases[] = {
        {"CR LF split over two pieces counts once, at the LF", "ab\r\ncd\r\n", crlf, 3, 0, 2},
        {"CR-only: the CR counts, the LF does not", "ab\r\ncd\r", cr_only, 3, 1, 1},
        {"UTF-16 LE: a 0A byte at an odd offset is no break", std::string("a\0\n\0\0\n\n\0", 8), utf16le, 4, 1, 1},
        {"UTF-16 BE: whole units at even offsets", std::string("\0\n\n\0\0\n", 6), utf16be, 2, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextFile f(c.bytes, c.enc, 0);
        PieceTree t = PieceTree::open(f.source, f.index, c.enc);
        // A UTF-16 text gets two bytes, so the units after the insertion remain at even offsets.
        // The result is three pieces: left part, insertion, right part.
        t.replace(c.split, c.split, c.enc.utf16() ? std::string("Z\0", 2) : "Z");
        const auto pieces = t.pieces();
        ASSERT_EQ(pieces.size(), 3u);
        EXPECT_EQ(pieces[0].breaks, c.left);
        EXPECT_EQ(pieces[2].breaks, c.right);
        EXPECT_TRUE(pieces[0].counted && pieces[2].counted);
    }
}

TEST(PieceTree, SnapshotsNeverSeeLaterEdits) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
    TextFile f(text, Encoding{});
    PieceTree doc = PieceTree::open(f.source, f.index, Encoding{}, LeafLimits{4, 1});
    // Scattered small edits with at most 4 pieces per leaf give the snapshot many leaves to share
    // with the document.
    for (int i = 0; i < 40; ++i) doc.replace(i * 37, i * 37 + 3, "<edit>");
    const std::string before = test::whole_text(doc);
    const PieceTree snap = doc.snapshot();
    EXPECT_TRUE(snap.direct());
    EXPECT_FALSE(doc.direct());
    // The pieces and starts are copied out by value, so the later comparison would notice a change
    // made in place to storage the snapshot still refers to.
    const auto snap_pieces = snap.pieces();
    const auto snap_starts = *snap.leaf_starts();

    for (int i = 0; i < 200; ++i) doc.replace((i * 53) % doc.len(), (i * 53) % doc.len() + (i % 5), "x\ny");
    PieceWalker w;
    std::vector<Piece> scratch;
    doc.push_pieces_in_range(w, 0, doc.len(), scratch);
    doc.apply_batch(doc.build_batch({{10, 20, std::string(70'000, 'b')}}));

    EXPECT_EQ(snap.pieces(), snap_pieces);
    EXPECT_EQ(*snap.leaf_starts(), snap_starts);
    EXPECT_EQ(test::whole_text(snap), before);
    // Confirms that the edits did alter the document; otherwise the unchanged snapshot would prove
    // nothing.
    EXPECT_NE(test::whole_text(doc), before);
    expect_sound(snap);
    expect_sound(doc);
}


TEST(PieceTree, SnapshotsReadOnAnotherThreadWhileTheDocumentIsEdited) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
    TextFile f(text, Encoding{});
    PieceTree doc = PieceTree::open(f.source, f.index, Encoding{}, LeafLimits{4, 1});
    doc.replace(100, 100, std::string(30'000, 'k'));  // a small shared chunk the edits must copy
    std::vector<std::pair<PieceTree, std::string>> snaps;
    for (int round = 0; round < 4; ++round) {
        // No edit comes between taking the snapshot and reading the document's text, so the two
        // describe the same state whichever is evaluated first.
        snaps.emplace_back(doc.snapshot(), test::whole_text(doc));
        std::atomic<bool> done{false};
        std::atomic<int> mismatches{0};
        // The reader gets its own copy of the snapshot and its expected text; only the flag and
        // the counter are shared with the editing thread, and both are atomic.
        std::thread reader([&, snap = snaps.back()] {
            while (!done.load()) {
                const auto v = snap.first.read_vec(0, snap.first.len());
                if (!v || *v != snap.second) mismatches.fetch_add(1);
                // A text has one line more than it has breaks.
                if (snap.first.line_count().lines != test::model_breaks(snap.second, Encoding{}) + 1) {
                    mismatches.fetch_add(1);
                }
            }
        });
        for (int i = 0; i < 300; ++i) {
            // The modulus is one more than the length, so an edit can also fall at the very end. A
            // deletion there reaches past the end, which replace has to accept.
            const std::uint64_t at = (i * 7919 + round * 13) % (doc.len() + 1);
            if (i % 3 == 0) {
                doc.replace(at, at + 40, "");
            } else {
                // Odd steps insert a short line and even ones 2,000 bytes, so the document grows
                // despite the deletions while the reader keeps checking the old state.
                doc.replace(at, at, i % 2 ? "typed\n" : std::string(2'000, 'p'));
            }
            if (i % 50 == 0) doc.apply_batch(doc.build_batch({{at / 2, at / 2 + 3, "batch"}}));
        }
        // The flag must be set before join, since the reader loops until it sees it.
        done = true;
        reader.join();
        EXPECT_EQ(mismatches.load(), 0) << "round " << round;
    }
    // Snapshots from earlier rounds have lived through the edits of the later ones as well, so
    // they are compared once more at the end.
    for (const auto& [snap, want] : snaps) EXPECT_EQ(test::whole_text(snap), want);
}

}  // namespace
}  // namespace quorvel
