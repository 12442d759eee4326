// Reading the document text: range reads, copies, the window writers and character steps,
// run over every kind of byte source.
#include "text/buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/source_kinds.h"
#include "text/text_fixture.h"
#include "text/tree.h"

namespace quorvel {
namespace {

using test::SourceKinds;
using test::TextFile;
using test::whole_text;

// Numbered rows make a range read from the wrong place differ from the expected text. Rows 0, 7,
// 14 and so on end in CRLF, and the cut to exactly n bytes can fall inside a row.
std::string sample(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i) s += "row " + std::to_string(i) + (i % 7 == 0 ? "\r\n" : "\n");
    s.resize(n);
    return s;
}

// A text over `file` with a few edits: an add piece at the start, one in the middle, a cut.
std::pair<PieceTree, std::string> edited(const SharedSource& source, std::string model) {
    // The line index is built from no blocks; the reads checked with this text go by byte offset.
    PieceTree t = PieceTree::open(source, LineIndex::from_blocks(source->size(), {}), Encoding{});
    // Makes the same change in the tree and in the string. The tree takes an end offset where
    // std::string::replace takes a length.
    auto edit = [&](std::uint64_t a, std::uint64_t b, const std::string& bytes) {
        t.replace(a, b, bytes);
        model.replace(a, b - a, bytes);
    };
    edit(0, 0, "<head>");
    // The size is read after the previous edit. With 300'000 bytes the model is now 300'006 long,
    // so this replaces 150'003..150'103 by a nine-byte add piece, and the text after it moves 91
    // bytes towards the start.
    edit(model.size() / 2, model.size() / 2 + 100, "<middle>\n");
    edit(model.size() - 10, model.size() - 3, "");
    return {t.snapshot(), model};
}

TEST(TextReads, EveryRangeReadAgreesOnEverySourceKind) {
    const std::string bytes = sample(300'000);
    SourceKinds kinds(bytes);
    for (const auto& c : kinds.cases()) {
        SCOPED_TRACE(c.name);
        auto [t, model] = edited(c.source, bytes);
        struct Range {
            std::uint64_t a, b;
        };
        // The head piece covers 0..6 and the middle one 150'003..150'012. The ranges therefore
        // read one whole piece, cross the first seam, end inside the middle piece, span it on both
        // sides, stay within the file, run past the end, and are empty or reversed.
        for (const Range r : {Range{0, 6}, Range{3, 10}, Range{6, 150'006}, Range{150'000, 150'020},
                              Range{70'000, 70'100}, Range{0, 1'000'000}, Range{5, 5}, Range{9, 3}}) {
            SCOPED_TRACE(testing::Message() << r.a << ".." << r.b);
            const std::uint64_t b = std::min<std::uint64_t>(r.b, model.size());
            // A reversed range reads as empty. The test for r.a < b also keeps b - r.a from
            // wrapping around.
            const std::string want = r.a < b ? model.substr(r.a, b - r.a) : "";
            const MaybeView v = t.read_range(r.a, r.b);
            ASSERT_TRUE(v.has_value());
            EXPECT_EQ(v->as_chars(), want);
            EXPECT_EQ(t.read_vec(r.a, r.b), want);
            std::string into(want.size() + 3, '#');
            const auto [ok, n] = t.read_into(r.a, r.b, into);
            EXPECT_TRUE(ok);
            EXPECT_EQ(n, want.size());
            EXPECT_EQ(into, want + "###");  // bytes past n are left alone
            std::string copy(want.size(), '\0');
            // copy_range does not clamp as the reads above do: it fills the whole destination or
            // returns false. The start is therefore limited to the text here, and the destination
            // already has the clamped length.
            EXPECT_EQ(t.copy_range(std::min<std::uint64_t>(r.a, model.size()), copy), true);
            EXPECT_EQ(copy, want);
        }
        std::uint64_t breaks = 0;
        EXPECT_TRUE(t.count_breaks_scan(0, t.len(), breaks, Encoding{}));
        EXPECT_EQ(breaks, test::model_breaks(model, Encoding{}));
    }
}

// The form of the view tells how a read was served: bytes in one add piece are borrowed, bytes in
// one mapped file piece are a window, and only a range over a seam needs a copy.
TEST(TextReads, BorrowsWithinOnePieceAndCopiesAcrossPieces) {
    const std::string bytes = sample(100'000);
    TextFile f(bytes, Encoding{});
    PieceTree t = PieceTree::open(f.source, f.index, Encoding{});
    t.replace(50'000, 50'000, "ADDED");
    // Inside the add piece: borrowed, and kept alive after the buffer moved on.
    MaybeView added = t.read_range(50'001, 50'004);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->form(), ByteView::Form::Borrowed);
    // Adds 100'000 bytes while the view is held. The view has to keep its own bytes alive, or
    // growing the add buffer could free them before the check below.
    for (int i = 0; i < 1000; ++i) t.replace(t.len(), t.len(), std::string(100, 'z'));
    EXPECT_EQ(added->as_chars(), "DDE");
    // Inside the mapped file piece: a window of the map.
    MaybeView inside = t.read_range(10, 20);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->form(), ByteView::Form::Window);
    EXPECT_EQ(inside->as_chars(), bytes.substr(10, 10));
    // Across the seams: one owned copy in document order.
    MaybeView across = t.read_range(49'998, 50'007);
    ASSERT_TRUE(across);
    EXPECT_EQ(across->form(), ByteView::Form::Owned);
    EXPECT_EQ(across->as_chars(), bytes.substr(49'998, 2) + "ADDED" + bytes.substr(50'000, 2));

    std::string dest(10, '\0');
    // Only 5 bytes remain for a destination of 10, so the copy is refused. An empty copy exactly
    // at the end is still valid.
    EXPECT_FALSE(t.copy_range(t.len() - 5, dest));
    EXPECT_TRUE(t.copy_range(t.len(), std::span<char>()));
    // Here the offset plus 10 wraps round to 7, which would look like a valid end inside the text.
    EXPECT_FALSE(t.copy_range(~std::uint64_t{0} - 2, dest));
}

// A remote source over an in-memory reader that can be told to fail.
struct FailingText {
    // The reader's shared state is kept here because the reader itself moves into the source.
    // Through it a test can set or clear the failing offset after the text is built.
    std::shared_ptr<test::FakeReader::Shared> reader;
    PieceTree text;

    explicit FailingText(const std::string& bytes) {
        auto r = std::make_unique<test::FakeReader>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        // Has to come before the move below, which leaves r null.
        reader = r->shared();
        auto source = ByteSource::from_remote_reader(std::move(r), bytes.size(), std::nullopt);
        text = PieceTree::open(source, LineIndex::from_blocks(bytes.size(), {}), Encoding{}).snapshot();
    }
};

// Follows one 10 MiB text through write_range: a full run, a run cancelled before it starts, a
// read error and a write error. Cancelling is a successful result with a flag set, while the two
// failures come back as errors.
TEST(TextReads, WindowWritersStepCancelAndFail) {
    const std::string bytes = sample(10 * 1'048'576);
    FailingText f(bytes);
    std::vector<std::size_t> writes;
    std::string out;
    const ByteWriter writer = [&](std::string_view b) -> IoStatus {
        writes.push_back(b.size());
        out.append(b);
        return {};
    };
    ProgressCounter progress;
    // The end lies 5 bytes past the text and is clamped, so the count is still 10'485'760. Windows
    // of 4 MiB give two full writes and one of 2 MiB.
    auto done = f.text.write_range(0, f.text.len() + 5, writer, nullptr, &progress);
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(done->cancelled);
    EXPECT_EQ(done->bytes, 10'485'760u);
    EXPECT_EQ(writes, (std::vector<std::size_t>{4'194'304, 4'194'304, 2'097'152}));
    EXPECT_EQ(progress.get(), 10'485'760u);
    EXPECT_EQ(out, bytes);

    CancelFlag cancel;
    cancel.set();
    writes.clear();
    done = f.text.write_range(0, f.text.len(), writer, &cancel, &progress);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->cancelled);
    EXPECT_TRUE(writes.empty());

    // The third window cannot be read: two were written, then the read error.
    test::set_fail_at(*f.reader, 9 * 1'048'576);
    writes.clear();
    done = f.text.write_range(0, f.text.len(), writer);
    // The windows cover 0..4, 4..8 and 8..10 MiB, so a failure at 9 MiB hits the last one. The
    // caller sees a general message, not the reader's own.
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().message, "Could not read the document");
    EXPECT_EQ(done.error().kind, IoErrorKind::Other);
    EXPECT_EQ(writes.size(), 2u);
    EXPECT_EQ(f.text.for_each_chunk(0, f.text.len(), [](std::string_view) -> IoStatus { return {}; }).error().message,
              "Could not read the document");
    EXPECT_FALSE(f.text.read_range(0, f.text.len()).has_value());
    // The failure belongs to the read that met it and does not stick to the source: a range before
    // the failing offset can still be read.
    EXPECT_TRUE(f.text.read_range(0, 100).has_value());

    // A write error comes back as it is, after the bytes before it.
    test::set_fail_at(*f.reader, std::nullopt);
    int calls = 0;
    done = f.text.write_range(0, f.text.len(), [&](std::string_view) -> IoStatus {
        if (++calls == 2) return io_fail(IoError::other("disk full"));
        return {};
    });
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().message, "disk full");
}

// In these writers the return value speaks only of reading the document. Trouble on the output
// side travels separately, through the stop flag or the error kept in the writer, so a caller has
// to look at both.
TEST(TextReads, RecoveryAndAdapterWritersKeepTheirOwnBookkeeping) {
    const std::string bytes = sample(9 * 1'048'576);
    FailingText f(bytes);
    std::string out;
    ProgressCounter reached;
    bool stop = false;
    CancelFlag never;
    const ByteWriter collect = [&](std::string_view b) -> IoStatus {
        out.append(b);
        return {};
    };
    EXPECT_TRUE(f.text.write_range_for_recovery(0, f.text.len(), collect, never, &reached, stop));
    EXPECT_FALSE(stop);
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(reached.get(), bytes.size());

    const ByteWriter failing = [](std::string_view) -> IoStatus { return io_fail(IoError::other("gone")); };
    // The output fails but the document could be read, so the result is true and only stop is set.
    EXPECT_TRUE(f.text.write_range_for_recovery(0, f.text.len(), failing, never, &reached, stop));
    EXPECT_TRUE(stop);
    CancelFlag cancel;
    cancel.set();
    stop = false;
    // Cancelling is reported in the same way as a failed output: stop is set and the result stays
    // true.
    EXPECT_TRUE(f.text.write_range_for_recovery(0, f.text.len(), collect, cancel, &reached, stop));
    EXPECT_TRUE(stop);

    KeptErrorWriter kept{failing, std::nullopt};
    // The kept writer stores the output's error, and the result is still true because no read
    // failed.
    EXPECT_TRUE(f.text.write_range_kept(0, f.text.len(), kept));
    ASSERT_TRUE(kept.error.has_value());
    EXPECT_EQ(kept.error->message, "gone");

    test::set_fail_at(*f.reader, 5 * 1'048'576);
    stop = false;
    EXPECT_FALSE(f.text.write_range_for_recovery(0, f.text.len(), collect, never, &reached, stop));
    // 5 MiB lies in the second window, so only the first 4 MiB were written. The counter stood at
    // 9 MiB after the full run, so it is set anew for a run and not added up.
    EXPECT_EQ(reached.get(), 4'194'304u);
    KeptErrorWriter ok{collect, std::nullopt};
    EXPECT_FALSE(f.text.write_range_kept(0, f.text.len(), ok));
    std::uint64_t total = 0;
    EXPECT_FALSE(f.text.write_converted(0, f.text.len(), ok, total));
    EXPECT_EQ(total, 4'194'304u);
    std::uint64_t breaks = 0;
    EXPECT_FALSE(f.text.count_breaks_scan(0, f.text.len(), breaks, Encoding{}));
    // The breaks found before the failing read stay in the count, so after a false result it is a
    // partial number.
    EXPECT_GT(breaks, 0u);
}

// A decoder that treated each window alone would turn both halves of a cut character into
// replacement marks. The expected text therefore holds the character whole, with plain filler on
// both sides.
TEST(TextReads, DecodingHoldsBackCharactersCutByAWindowSeam) {
    struct Case {
        const char* name;
        Encoding enc;
        std::string filler;  // one unit of filler
        std::string cut;     // a character that straddles the first seam
        std::string utf8;    // what the character decodes to
    };
    const Case cases[] = {
        {"UTF-8 euro sign", Encoding{}, "a", "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"UTF-16 LE surrogate pair", Encoding{0, EncodingKind::Utf16Le, false}, std::string("a\0", 2),
         std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
        {"UTF-16 BE surrogate pair", Encoding{0, EncodingKind::Utf16Be, false}, std::string("\0a", 2),
         std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler stops two bytes before the end of the window. The euro sign then has two of
        // its three bytes before the seam, and a surrogate pair has its first unit before it and
        // its second after.
        std::string bytes;
        while (bytes.size() + c.filler.size() <= kTextWindow - 2) bytes += c.filler;  // the seam cuts the character
        bytes += c.cut;
        for (int i = 0; i < 10; ++i) bytes += c.filler;
        TextFile f(bytes, c.enc);
        const PieceTree t = PieceTree::open(f.source, f.index, c.enc);
        std::string out;
        KeptErrorWriter w{[&](std::string_view b) -> IoStatus {
                              out.append(b);
                              return {};
                          },
                          std::nullopt};
        ASSERT_TRUE(t.decode_range_into(0, t.len(), w, false));
        std::string want;
        // Has to give the same number of fillers as the loop that built the bytes.
        const std::size_t fillers = (kTextWindow - 2) / c.filler.size();
        const std::string filler8 = c.enc.decode_to_string(c.filler);
        for (std::size_t i = 0; i < fillers; ++i) want += filler8;
        want += c.utf8;
        for (int i = 0; i < 10; ++i) want += filler8;
        EXPECT_TRUE(out == want) << "decoded text differs";
        out.clear();
        // With the last argument true the bytes pass through unchanged, whatever the encoding.
        ASSERT_TRUE(t.decode_range_into(0, t.len(), w, true));
        EXPECT_TRUE(out == bytes);
    }
}

TEST(TextReads, CharacterSteps) {
    const Encoding utf8{};
    const Encoding le{0, EncodingKind::Utf16Le, false};
    const Encoding be{0, EncodingKind::Utf16Be, false};
    const Encoding cp{0, EncodingKind::Windows1252, false};
    const std::string euro = "a\xE2\x82\xAC\xFFz";               // a, euro sign (3 bytes), invalid byte, z
    const std::string pair_le = std::string("a\0\x3D\xD8\x00\xDE" "b\0", 8);  // a, U+1F600, b
    const std::string pair_be = std::string("\0a\xD8\x3D\xDE\x00\0b", 8);
    struct Case {
        const char* name;
        Encoding enc;
        std::string bytes;
        // p is the starting offset; the others are the expected step forward, step back, and
        // boundary for p. From inside the euro sign at 2, the forward step moves one byte to 3,
        // the back step goes to its start at 1, and the boundary is after it at 4. An odd UTF-16
        // offset is first rounded down, so 3 gives 2.
        std::uint64_t p, next, prev, boundary;
    };
    const Case cases[] = {
        {"utf-8 on a three-byte character", utf8, euro, 1, 4, 0, 1},
        {"utf-8 inside it", utf8, euro, 2, 3, 1, 4},
        {"utf-8 on an invalid byte", utf8, euro, 4, 5, 1, 4},
        {"utf-8 at the end", utf8, euro, 6, 6, 5, 6},
        {"utf-8 past the end", utf8, euro, 60, 6, 5, 6},
        {"utf-8 at the start", utf8, euro, 0, 1, 0, 0},
        {"utf-16 le on a surrogate pair", le, pair_le, 2, 6, 0, 2},
        {"utf-16 le after the pair", le, pair_le, 6, 8, 2, 6},
        {"utf-16 le on the low surrogate", le, pair_le, 4, 6, 2, 6},
        {"utf-16 le odd offset", le, pair_le, 3, 5, 1, 2},
        {"utf-16 be after the pair", be, pair_be, 6, 8, 2, 6},
        {"utf-16 be on the low surrogate", be, pair_be, 4, 6, 2, 6},
        {"code page", cp, "ab\x80", 2, 3, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PieceTree t = PieceTree::open(nullptr, nullptr, c.enc);
        // Two pieces, so that the character reads cross a seam.
        t.replace(0, 0, c.bytes.substr(3));
        // Inserted second but standing first, these bytes cannot join the others in one piece, as
        // their add offsets are higher. The seam at 3 cuts the euro sign at 1..4 and the first
        // unit of the pair at 2..4. The code page text has just three bytes and stays one piece.
        t.replace(0, 0, c.bytes.substr(0, 3));
        ASSERT_EQ(whole_text(t), c.bytes);
        EXPECT_EQ(t.next_char_offset(c.p), c.next);
        EXPECT_EQ(t.prev_char_offset(c.p), c.prev);
        EXPECT_EQ(t.char_boundary_at(c.p), c.boundary);
    }
}

TEST(TextReads, WholeWritesRetryAndRefuseZeroLengthWrites) {
    std::string out;
    int interrupted = 1;
    const ByteWriter w = write_whole([&](std::string_view b) -> IoResult<std::size_t> {
        // The first call fails as interrupted and takes nothing, so the same bytes are offered
        // again. The eight letters then go out as 3, 3 and 2.
        if (interrupted-- > 0) return io_fail(IoError{IoErrorKind::Interrupted, "interrupted", 4});
        const std::size_t n = std::min<std::size_t>(3, b.size());
        out.append(b.substr(0, n));
        return n;
    });
    EXPECT_TRUE(w("abcdefgh").has_value());
    EXPECT_EQ(out, "abcdefgh");
    // Repeating a write that takes no bytes could go on forever, so zero progress is turned into
    // an error.
    const ByteWriter zero = write_whole([](std::string_view) -> IoResult<std::size_t> { return 0; });
    const IoStatus s = zero("x");
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message, "failed to write whole buffer");
}

}  // namespace
}  // namespace quorvel
