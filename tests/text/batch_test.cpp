// Batched edits built on a text (or a snapshot of it) and applied in one step, and texts
// rebuilt from the saved pieces of a recovery journal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text_fixture.h"
#include "text/tree.h"

namespace quorvel {
namespace {

using test::expect_sound;
using test::fatal_message;
using test::TextFile;
using test::whole_text;

// Each case builds a batch on a snapshot, applies it to the document, then undoes and redoes it.
// Edit offsets refer to the text before the batch, so an earlier edit does not shift the later
// ones.
TEST(EditBatches, BuildTheNewTextFromEdits) {
    struct Case {
        const char* name;
        std::vector<BatchEdit> edits;
        std::string text;
    };
    // The text: the file "0123456789" with the add piece "abc" inserted at 5.
    const Case cases[] = {
        {"no edits rebuild the same text", {}, "01234abc56789"},
        {"replacements in order", {{1, 2, "X"}, {6, 8, ""}, {11, 11, "\n"}}, "0X234a567\n89"},
        {"an overlapping edit starts where the previous one ended", {{2, 6, "["}, {4, 8, "]"}}, "01[]56789"},
        {"an edit ending inside a piece and the next one starting in it", {{1, 3, "-"}, {4, 4, "+"}, {7, 9, "*"}},
         "0-3+4ab*6789"},
        {"edits past the end are clamped; a replacement at the end is appended",
         {{12, 40, "!"}, {50, 60, "?"}}, "01234abc5678!?"},
        {"everything replaced", {{0, 13, "new"}}, "new"},
        {"everything deleted", {{0, 13, ""}}, ""},
    };
    // In the overlapping case, {2, 6} removes "234a" and puts in "[". The second edit asks for
    // 4..8 but starts at 6, so it removes only "bc" before adding "]", which leaves "01[]56789".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextFile f("0123456789", Encoding{});
        PieceTree doc = PieceTree::open(f.source, f.index, Encoding{}, LeafLimits{4, 1});
        doc.replace(5, 5, "abc");
        const auto before = doc.pieces();
        const std::string before_text = whole_text(doc);

        const EditBatch batch = doc.snapshot().build_batch(c.edits);
        // The base is the add buffer's length when the batch was built, here the 3 bytes of "abc".
        EXPECT_EQ(batch.base, 3u);
        const PieceEdit edit = doc.apply_batch(batch);
        ASSERT_TRUE(edit.is_swap());
        EXPECT_EQ(whole_text(doc), c.text);
        EXPECT_EQ(doc.len(), c.text.size());
        EXPECT_EQ(doc.break_total(), test::model_breaks(c.text, Encoding{}));
        expect_sound(doc);

        const auto after = doc.pieces();
        // Undo has to bring back the same list of pieces, not just the same text, because older
        // undo records refer to pieces by their index.
        doc.apply_edit(edit, false);
        EXPECT_EQ(doc.pieces(), before);
        EXPECT_EQ(whole_text(doc), before_text);
        doc.apply_edit(edit, true);
        EXPECT_EQ(doc.pieces(), after);
    }
}

TEST(EditBatches, ZeroEditsKeepThePieces) {
    TextFile f("one\ntwo\n", Encoding{});
    PieceTree doc = PieceTree::open(f.source, f.index, Encoding{});
    doc.replace(4, 4, "1.5\n");
    const auto before = doc.pieces();
    // With no edits the pieces come back uncut and unmerged, still three of them around the
    // insertion at 4.
    doc.apply_batch(doc.build_batch({}));
    EXPECT_EQ(doc.pieces(), before);
}

TEST(EditBatches, AreRefusedOnceTheTextReceivedNewBytes) {
    TextFile f("0123456789", Encoding{});
    PieceTree doc = PieceTree::open(f.source, f.index, Encoding{});
    const EditBatch batch = doc.snapshot().build_batch({{0, 1, "x"}});
    // This grows the add buffer from 0 to 15 bytes, so the batch's base of 0 no longer matches.
    // Its pieces would otherwise name offsets now taken by the typed bytes. The refusal comes
    // before the text is touched, as the last check shows.
    doc.replace(3, 3, "typed meanwhile");
    EXPECT_EQ(fatal_message([&] { doc.apply_batch(batch); }), "batch built on another add buffer");
    EXPECT_EQ(whole_text(doc), "012typed meanwhile3456789");
}

TEST(EditBatches, BytesLandInOneChunk) {
    struct Case {
        std::size_t total;
        std::size_t chunks;  // after an earlier typed edit made the first chunk
    };
    for (const auto& c : {Case{70'000, 2}, Case{100, 1}}) {
        SCOPED_TRACE(c.total);
        PieceTree doc;
        doc.replace(0, 0, "typed");
        // Two halves of 35'000 bytes make 70'000, past the 65'536 at which a batch becomes a chunk
        // of its own; 100 bytes join the chunk of "typed". The second edit replaces the "p",
        // leaving "ty" and "ed" around it.
        const std::string part(c.total / 2, 'q');
        const EditBatch batch = doc.build_batch({{0, 0, part}, {2, 3, part}});
        EXPECT_EQ(batch.bytes.size(), c.total);
        doc.apply_batch(batch);
        EXPECT_EQ(doc.add().chunks().size(), c.chunks);
        EXPECT_EQ(whole_text(doc), part + "ty" + part + "ed");
    }
}

TEST(EditBatches, CountUtf16BreaksByAddBufferParity) {
    const Encoding le{0, EncodingKind::Utf16Le, false};
    PieceTree doc = PieceTree::open(nullptr, nullptr, le);
    doc.replace(0, 0, std::string("\n", 1));  // one odd byte: the batch's base is odd
    const std::string unit("\n\0", 2);
    const EditBatch batch = doc.build_batch({{1, 1, unit}, {1, 1, std::string("\0", 1)}, {1, 1, unit}});
    doc.apply_batch(batch);
    // Bytes at add offsets 1..5: "\n\0" "\0" "\n\0"; only a unit at an even add offset counts.
    const auto pieces = doc.pieces();
    // One piece for the typed byte and one for each edit: the three insertions at the same place
    // keep their order and are not merged.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[1].breaks, 0u);  // at offset 1
    EXPECT_EQ(pieces[3].breaks, 1u);  // at offset 4
}

// Saved pieces come from outside the running program, so restoring checks each one against the
// file and the add bytes and returns no text when one does not fit.
TEST(RestoredTexts, RebuildFromSavedPiecesOrRefuse) {
    const std::string file = "first line\nsecond line\nthird line\n";
    TextFile f(file, Encoding{});
    struct Case {
        const char* name;
        std::vector<SavedPiece> saved;
        std::string add;
        std::optional<std::string> text;
    };
    // A saved piece is an offset, a flag for the add bytes, and a length. The file has 34 bytes,
    // so {30, false, 5} ends one too far. In the overflow case the offset plus 4 wraps round to 2,
    // which a plain comparison of the end with the file size would accept.
    const Case cases[] = {
        {"file and add pieces", {{0, false, 11}, {0, true, 4}, {23, false, 11}}, "new\n", "first line\nnew\nthird line\n"},
        {"no pieces: an empty text over the add bytes", {}, "unused", ""},
        {"a piece of length 0", {{0, false, 11}, {3, true, 0}}, "new\n", std::nullopt},
        {"a file piece reaching past the file", {{30, false, 5}}, "", std::nullopt},
        {"an add piece reaching past the bytes", {{2, true, 3}}, "new\n", std::nullopt},
        {"an offset that overflows", {{~std::uint64_t{0} - 1, false, 4}}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = PieceTree::restore_pieces(f.source, f.index, Encoding{}, c.saved, c.add);
        ASSERT_EQ(t.has_value(), c.text.has_value());
        if (!t) continue;
        EXPECT_EQ(whole_text(*t), *c.text);
        EXPECT_EQ(t->break_total(), test::model_breaks(*c.text, Encoding{}));
        // The breaks of the restored pieces are already counted, so the total above is complete
        // without a later counting pass.
        EXPECT_EQ(t->counted_prefix(), t->piece_count());
        EXPECT_FALSE(t->direct());
        EXPECT_EQ(t->add().len(), c.add.size());
        expect_sound(*t);
        // The restored text edits like any other: new bytes go after the journal's.
        t->replace(0, 0, "*");
        EXPECT_EQ(t->read_vec(0, 1), "*");
    }
}

}  // namespace
}  // namespace quorvel
