// Edits and undo records, checked case by case and against a plain string under long random
// runs of edits, undo, redo, duplication and batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "text/text_fixture.h"
#include "text/tree.h"

namespace quorvel {
namespace {

using test::expect_sound;
using test::TextFile;
using test::whole_text;

// The fourth field tells file bytes from add bytes, and the offset counts within that store. The
// last flag is set in both helpers, so a piece under comparison has to have it set too.
Piece file_piece(std::uint64_t off, std::uint64_t len, std::uint64_t breaks) { return {off, len, breaks, false, true}; }
Piece add_piece(std::uint64_t off, std::uint64_t len, std::uint64_t breaks) { return {off, len, breaks, true, true}; }

TEST(PieceEdits, TypingAtTheEndGrowsOneAddPiece) {
    TextFile f("0123456789\n", Encoding{});
    PieceTree t = PieceTree::open(f.source, f.index, Encoding{});
    const PieceEdit a = t.replace(11, 11, "a");
    EXPECT_TRUE(a.removed.empty());
    EXPECT_EQ(a.inserted, std::vector<Piece>{add_piece(0, 1, 0)});
    EXPECT_EQ(a.first, 1u);
    // The new byte lies directly after the piece's bytes in the add buffer, so the piece is
    // replaced by one a byte longer. The record holds both versions, which lets undo return to the
    // shorter one.
    const PieceEdit b = t.replace(12, 12, "b");
    EXPECT_EQ(b.removed, std::vector<Piece>{add_piece(0, 1, 0)});
    EXPECT_EQ(b.inserted, std::vector<Piece>{add_piece(0, 2, 0)});
    const PieceEdit c = t.replace(13, 13, "\n");
    EXPECT_EQ(c.removed, std::vector<Piece>{add_piece(0, 2, 0)});
    EXPECT_EQ(c.inserted, std::vector<Piece>{add_piece(0, 3, 1)});
    EXPECT_EQ(t.pieces(), (std::vector<Piece>{file_piece(0, 11, 1), add_piece(0, 3, 1)}));

    // Undoing the run in reverse restores the shorter piece at each step; redo puts them back.
    t.apply_edit(c, false);
    EXPECT_EQ(t.pieces(), (std::vector<Piece>{file_piece(0, 11, 1), add_piece(0, 2, 0)}));
    t.apply_edit(b, false);
    t.apply_edit(a, false);
    EXPECT_EQ(t.pieces(), std::vector<Piece>{file_piece(0, 11, 1)});
    // Undo takes pieces out of the list but leaves their bytes in the add buffer, so redo can
    // point at them again.
    for (const PieceEdit* e : {&a, &b, &c}) t.apply_edit(*e, true);
    EXPECT_EQ(whole_text(t), "0123456789\nab\n");
    expect_sound(t);
}

// Each case checks the exact record: the pieces taken out, the pieces put in, and the index of the
// first one affected. Undo and redo then have to give the exact lists from before and after.
TEST(PieceEdits, ReplacementsCutTheEdgePieces) {
    struct Case {
        const char* name;
        std::uint64_t start, end;
        std::string bytes;
        std::vector<Piece> removed, inserted;
        std::uint64_t first;
        std::string text;
    };
    // The text is the file "ab\ncd\nef" followed by the add piece "XY\n".
    const Case cases[] = {
        {"insertion inside a piece splits it", 4, 4, "+", {file_piece(0, 8, 2)},
         {file_piece(0, 4, 1), add_piece(3, 1, 0), file_piece(4, 4, 1)}, 0, "ab\nc+d\nefXY\n"},
        {"insertion at the very start", 0, 0, "+", {}, {add_piece(3, 1, 0)}, 0, "+ab\ncd\nefXY\n"},
        {"deletion inside one piece", 1, 4, "", {file_piece(0, 8, 2)}, {file_piece(0, 1, 0), file_piece(4, 4, 1)}, 0,
         "ad\nefXY\n"},
        {"deletion of whole pieces", 0, 11, "", {file_piece(0, 8, 2), add_piece(0, 3, 1)}, {}, 0, ""},
        {"replacement across a seam", 7, 9, "\n", {file_piece(0, 8, 2), add_piece(0, 3, 1)},
         {file_piece(0, 7, 2), add_piece(3, 1, 1), add_piece(1, 2, 1)}, 0, "ab\ncd\ne\nY\n"},
        {"an end past the text is clamped", 10, 500, "", {add_piece(0, 3, 1)}, {add_piece(0, 2, 0)}, 1, "ab\ncd\nefXY"},
        {"a start past the end is clamped to it", 20, 11, "!", {add_piece(0, 3, 1)}, {add_piece(0, 4, 1)}, 1,
         "ab\ncd\nefXY\n!"},
    };
    // In the seam case, 7..9 removes the "f" and the "X". The file piece shrinks to its first 7
    // bytes, the add piece to its last 2, and the new byte stands between them. Both cut pieces
    // are removed whole and their remainders inserted, with breaks counted again for each part.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextFile f("ab\ncd\nef", Encoding{});
        PieceTree t = PieceTree::open(f.source, f.index, Encoding{});
        // These bytes take add offsets 0..2, so the bytes a case inserts start at offset 3.
        t.replace(8, 8, "XY\n");
        const auto before = t.pieces();
        const PieceEdit e = t.replace(c.start, c.end, c.bytes);
        EXPECT_EQ(e.removed, c.removed);
        EXPECT_EQ(e.inserted, c.inserted);
        EXPECT_EQ(e.first, c.first);
        EXPECT_EQ(whole_text(t), c.text);
        expect_sound(t);
        const auto after = t.pieces();
        t.apply_edit(e, false);
        EXPECT_EQ(t.pieces(), before);
        t.apply_edit(e, true);
        EXPECT_EQ(t.pieces(), after);
    }
}

TEST(PieceEdits, EmptyEditsChangeNothing) {
    TextFile f("abc", Encoding{});
    PieceTree t = PieceTree::open(f.source, f.index, Encoding{});
    const auto before = t.pieces();
    // The second pair starts past the end and ends before its start. It is treated as an empty
    // range, not as a deletion of 2..5.
    for (const auto& [s, e] : {std::pair<std::uint64_t, std::uint64_t>{1, 1}, {5, 2}, {3, 3}}) {
        const PieceEdit edit = t.replace(s, e, "");
        EXPECT_TRUE(edit.is_empty());
        t.apply_edit(edit, false);
    }
    // Inserting an empty list inside a piece must not split it.
    EXPECT_TRUE(t.insert_pieces(1, {}).is_empty());
    EXPECT_EQ(t.pieces(), before);
    EXPECT_EQ(t.add().len(), 0u);
}

TEST(PieceEdits, TypingPastOneMebibyteStartsANewPiece) {
    PieceTree t;
    const std::string run(1'048'575, 'k');
    t.replace(0, 0, run);
    t.replace(run.size(), run.size(), "l");  // fills the chunk: still one piece
    EXPECT_EQ(t.piece_count(), 1u);
    // The chunk now holds exactly 1'048'576 bytes, so this byte opens a second one. It cannot
    // extend the old piece, since a piece's bytes are read as one slice and a slice may not cross
    // chunks.
    const PieceEdit next = t.replace(t.len(), t.len(), "m");
    EXPECT_TRUE(next.removed.empty());
    EXPECT_EQ(t.piece_count(), 2u);
    EXPECT_EQ(t.add().chunks().size(), 2u);
    EXPECT_EQ(t.read_vec(t.len() - 2, t.len()), "lm");
}

TEST(PieceEdits, DuplicatingARangeCopiesPiecesNotText) {
    TextFile f("one\ntwo\nthree\n", Encoding{});
    PieceTree t = PieceTree::open(f.source, f.index, Encoding{});
    t.replace(4, 4, "2\n");  // "one\n2\ntwo\nthree\n"
    // The range cuts the first and last pieces: "e" and its break from the file, the whole add
    // piece, then "two" without its break. Pieces from the middle of the text are returned already
    // trimmed to the range.
    const auto pieces = t.pieces_in_range(2, 9);
    EXPECT_EQ(pieces, (std::vector<Piece>{file_piece(2, 2, 1), add_piece(0, 2, 1), file_piece(4, 3, 0)}));
    const std::uint64_t add_len = t.add().len();
    const PieceEdit e = t.insert_pieces(9, pieces);
    // The new pieces name the same stored bytes a second time, so duplicating a large range adds
    // nothing to the add buffer.
    EXPECT_EQ(t.add().len(), add_len);
    EXPECT_EQ(whole_text(t), "one\n2\ntwoe\n2\ntwo\nthree\n");
    EXPECT_EQ(e.removed.size(), 1u);  // the insertion point lay inside a piece
    t.insert_pieces(t.len(), t.pieces_in_range(0, 4));
    // The end is clamped to the 27 bytes of the text. The pieces are gathered before the insertion
    // starts, so a range can be inserted into the text it came from.
    t.insert_pieces(0, t.pieces_in_range(0, 100));
    EXPECT_EQ(whole_text(t), "one\n2\ntwoe\n2\ntwo\nthree\none\none\n2\ntwoe\n2\ntwo\nthree\none\n");
    EXPECT_TRUE(t.pieces_in_range(5, 5).empty());
    EXPECT_TRUE(t.pieces_in_range(8, 3).empty());
    expect_sound(t);
}

TEST(PieceEdits, InsertedTextTakesTheDocumentsBreaksAndEncoding) {
    const std::string pasted = "x\ny\r\nz\r";
    struct Case {
        std::uint8_t mode;
        std::string out;
    };
    // LF and CRLF become the chosen break, while the lone CR at the end stays as it is in each
    // mode. A mode outside the three known ones returns the text unchanged.
    for (const auto& c : {Case{kInsertLf, "x\ny\nz\r"}, Case{kInsertCrlf, "x\r\ny\r\nz\r"}, Case{kInsertCr, "x\ry\rz\r"},
                          Case{7, pasted}}) {
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(prepare_inserted_text(pasted, c.mode, Encoding{}), c.out);
    }
    const Encoding le{0, EncodingKind::Utf16Le, false};
    const std::string units = prepare_inserted_text("a\nb", kInsertLf, le);
    EXPECT_EQ(units, std::string("a\0\n\0b\0", 6));

    // New add pieces count only units at even add-buffer offsets: after one odd byte was
    // added, the next piece's first byte is skipped.
    PieceTree t = PieceTree::open(nullptr, nullptr, le);
    t.replace(0, 0, std::string("\n", 1));
    // The add buffer now holds a break byte at offsets 0, 1 and 3 and zeros at 2 and 4. Read in
    // pairs from offset 0, none of them is a break byte followed by zero.
    const PieceEdit e = t.replace(1, 1, std::string("\n\0\n\0", 4));
    ASSERT_EQ(e.inserted.size(), 1u);
    EXPECT_EQ(e.inserted[0].breaks, 0u);  // grown piece: 0 + the breaks of bytes at offsets 1..4
    PieceTree even = PieceTree::open(nullptr, nullptr, le);
    // Added at offset 0, the same kind of text is aligned: its second unit, at offset 2, is a
    // break and is counted.
    EXPECT_EQ(even.replace(0, 0, units).inserted[0].breaks, 1u);
}

// ---- Random runs against a string ------------------------------------------------------------

// One change of the model: at `pos`, `old` becomes `neu`. A step is a list of changes in
// descending position order, so each applies in the original coordinates.
using Change = std::tuple<std::uint64_t, std::string, std::string>;
using Step = std::vector<Change>;

// Going forward, the highest position changes first, so the lower ones are still right. Going
// back, the lowest is restored first, which returns the text before each later change to its
// original length. Before replacing, it checks that the bytes it expects are really there.
void apply_step(std::string& text, const Step& step, bool forward) {
    auto one = [&](const Change& c) {
        const auto& [pos, old, neu] = c;
        const std::string& from = forward ? old : neu;
        const std::string& to = forward ? neu : old;
        ASSERT_EQ(text.substr(pos, from.size()), from);
        text.replace(pos, from.size(), to);
    };
    if (forward) {
        for (const auto& c : step) one(c);
    } else {
        for (auto it = step.rbegin(); it != step.rend(); ++it) one(*it);
    }
}

// Finds line starts by scanning the whole string, as a plain answer to compare the tree with.
// "a\nb" gives 0 and 2, so there is one start more than there are breaks, and an empty text still
// has one line.
std::vector<std::uint64_t> model_line_starts(const std::string& text, const Encoding& enc) {
    std::vector<std::uint64_t> starts{0};
    const char brk = static_cast<char>(enc.break_byte());
    if (!enc.utf16()) {
        for (std::size_t i = text.find(brk); i != std::string::npos; i = text.find(brk, i + 1)) starts.push_back(i + 1);
        return starts;
    }
    const bool le = enc.kind == EncodingKind::Utf16Le;
    // Moves by whole units from the start of the text, so a break byte and a zero from two
    // neighbouring units are not taken for a break. An odd byte at the end is left out.
    for (std::size_t i = 0; i + 2 <= text.size(); i += 2) {
        if (text[i + (le ? 0 : 1)] == brk && text[i + (le ? 1 : 0)] == '\0') starts.push_back(i + 2);
    }
    return starts;
}

struct RunCase {
    const char* name;
    Encoding enc;
    // Small limits make the tree split and join its leaves after few edits, so a short run already
    // reaches that code.
    LeafLimits limits;
    std::size_t file_len;
    std::size_t indexed_blocks;  // of the file's line index
    int ops;
};

// Runs random operations on a tree and on a plain string side by side and compares them after each
// step. Offsets and lengths are drawn from the string, so an error in the tree cannot steer the
// test.
class RandomRun {
public:
    RandomRun(const RunCase& c, std::uint32_t seed) : c_(c), rng_(seed) {}

    // For 8-bit text some units are two bytes long, so the result can be one byte longer than n.
    // For UTF-16 it is never longer, and an n of 1 gives nothing. Callers therefore use the size
    // of the result.
    std::string make_bytes(std::size_t n) {
        std::string out;
        const std::size_t u = c_.enc.unit();
        while (out.size() + u <= n) out += unit();
        return out;
    }

    void run() {
        std::string model = make_bytes(c_.file_len);
        TextFile f(model, c_.enc, c_.indexed_blocks);
        PieceTree t = PieceTree::open(f.source, f.index, c_.enc, c_.limits);
        // Each entry pairs the tree's record with the string's step, so both sides move back and
        // forth together.
        std::vector<std::pair<PieceEdit, Step>> undo, redo;
        auto record = [&](PieceEdit e, Step s) {
            // The caller builds the tree's edit and the step as arguments, so model.substr there
            // still reads the old text; the string changes only here.
            apply_step(model, s, true);
            undo.emplace_back(std::move(e), std::move(s));
            // A new edit makes the undone records useless, since they fit only the piece list they
            // were taken from.
            redo.clear();
        };
        std::uint64_t typing_at = 0;
        for (int op = 0; op < c_.ops; ++op) {
            SCOPED_TRACE(op);
            const int kind = pick(0, 99);
            if (kind < 25) {  // insert
                const std::uint64_t at = pos(model.size());
                std::string bytes = make_bytes(pick(0, 9) == 0 ? pick(100, 3000) : pick(1, 12));
                record(t.replace(at, at, bytes), {{at, "", bytes}});
                typing_at = at + bytes.size();
            } else if (kind < 35) {  // typing: continue where the last insertion ended
                // A deletion or undo may have left the remembered position past the end.
                // Continuing right after the last insertion is what lets the tree grow an existing
                // piece.
                const std::uint64_t at = std::min<std::uint64_t>(typing_at, model.size());
                std::string bytes = unit();
                record(t.replace(at, at, bytes), {{at, "", bytes}});
                typing_at = at + bytes.size();
            } else if (kind < 55) {  // delete or replace
                const std::uint64_t a = pos(model.size());
                // One deletion in five may reach 5000 bytes and so cover many pieces; the others
                // stay within 40 and mostly cut inside a few.
                const std::uint64_t b = std::min<std::uint64_t>(model.size(), a + pos(pick(0, 4) == 0 ? 5000 : 40));
                std::string bytes = pick(0, 1) ? make_bytes(pick(0, 6)) : "";
                record(t.replace(a, b, bytes), {{a, model.substr(a, b - a), bytes}});
            } else if (kind < 70 && !undo.empty()) {
                // When undo is empty, kinds 55 to 69 fail this condition and go on to redo or, if
                // that is empty too, to duplication. No step is wasted at the start of a run.
                t.apply_edit(undo.back().first, false);
                apply_step(model, undo.back().second, false);
                redo.push_back(std::move(undo.back()));
                undo.pop_back();
            } else if (kind < 80 && !redo.empty()) {
                t.apply_edit(redo.back().first, true);
                apply_step(model, redo.back().second, true);
                undo.push_back(std::move(redo.back()));
                redo.pop_back();
            } else if (kind < 88) {  // duplicate a range right after itself
                const std::uint64_t a = pos(model.size());
                const std::uint64_t b = std::min<std::uint64_t>(model.size(), a + pos(300));
                record(t.insert_pieces(b, t.pieces_in_range(a, b)), {{b, "", model.substr(a, b - a)}});
            } else if (kind < 96) {  // a batch of sorted, non-overlapping edits
                std::vector<BatchEdit> edits;
                Step step;
                std::uint64_t from = 0;
                for (int i = 0, n = pick(0, 6); i < n && from < model.size(); ++i) {
                    // Starting from the end of the previous edit keeps the list sorted. The loop
                    // condition keeps from below the size, so the subtraction cannot wrap.
                    const std::uint64_t s = from + pos(std::min<std::uint64_t>(model.size() - from, 2000));
                    const std::uint64_t e = std::min<std::uint64_t>(model.size(), s + pos(50));
                    std::string bytes = make_bytes(pick(0, 8));
                    edits.push_back({s, e, bytes});
                    // Put in at the front, because a step needs its changes in descending order
                    // while the batch takes them ascending.
                    step.insert(step.begin(), Change{s, model.substr(s, e - s), bytes});
                    // Leaves at least one unit between two edits, so neighbouring changes do not
                    // touch.
                    from = e + c_.enc.unit();
                }
                record(t.apply_batch(t.build_batch(edits)), step);
            } else {
                // Counting changes no text, so nothing is recorded, and the undo and redo lists
                // stay usable.
                t.refresh_counts(512);
            }
            const bool last = op + 1 == c_.ops;
            // Comparing the whole text and finding its line starts cost time in proportion to its
            // length, so they run on every 50th and every 4th operation. The last operation gets
            // both checks.
            check(t, model, op % 50 == 0 || last, op % 4 == 0 || last);
            // An ASSERT in check leaves only that function, so the run has to be stopped here.
            if (testing::Test::HasFailure()) return;
        }
    }

private:
    // Both ends are included, so pick(0, 9) == 0 is true one time in ten.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // An offset in [0, n] on a unit boundary.
    std::uint64_t pos(std::uint64_t n) {
        // Draws a whole number of units and scales it back up, so an odd n in UTF-16 is rounded
        // down.
        const std::uint64_t u = c_.enc.unit();
        return std::uniform_int_distribution<std::uint64_t>(0, n / u)(rng_) * u;
    }
    std::string unit() {
        // The two-byte entries can later be cut apart, since 8-bit offsets fall on any byte. The
        // tree has to work by bytes and not rely on whole characters.
        static const char* const bytes8[] = {"a", "b", "\n", "\r", "\r\n", "é", "z"};
        // The last two units contain break bytes but are not breaks. They catch a count that reads
        // at an odd offset or looks at one byte only.
        static const std::string bytes16[] = {std::string("a\0", 2), std::string("\n\0", 2), std::string("\r\0", 2),
                                              std::string("\0\n", 2), std::string("\n\n", 2)};
        if (!c_.enc.utf16()) return bytes8[pick(0, 6)];
        std::string u = bytes16[pick(0, 4)];
        // Swapping turns the little-endian break into the big-endian one, and the look-alike
        // "\0\n" into the unit that is no break there.
        if (c_.enc.kind == EncodingKind::Utf16Be) std::swap(u[0], u[1]);
        return u;
    }

    // Compares the length and one random range each time, the whole text and the line answers on
    // request. A line answer marked inexact is an estimate and is not compared; one marked exact
    // has to be right.
    void check(const PieceTree& t, const std::string& model, bool whole, bool lines_too) {
        ASSERT_EQ(t.len(), model.size());
        if (whole) {
            ASSERT_EQ(whole_text(t), model);
            expect_sound(t);
        }
        const std::uint64_t a = pos(model.size());
        const std::uint64_t b = std::min<std::uint64_t>(model.size(), a + pos(9000));
        ASSERT_EQ(t.read_vec(a, b), model.substr(a, b - a));
        if (!lines_too) return;

        const auto starts = model_line_starts(model, c_.enc);
        const LineTotal lines = t.line_count();
        if (lines.exact) {
            EXPECT_EQ(lines.lines, starts.size());
        }
        // Once the counted prefix covers all pieces, an inexact total is no longer accepted.
        if (t.counted_prefix() == t.piece_count()) {
            EXPECT_TRUE(lines.exact);
            EXPECT_EQ(t.break_total(), starts.size() - 1);
        }
        for (int i = 0; i < 3; ++i) {
            const std::uint64_t p = pos(model.size());
            const LineNumber ln = t.line_of_offset(p);
            const std::uint64_t want = std::upper_bound(starts.begin(), starts.end(), p) - starts.begin() - 1;
            if (ln.exact) {
                EXPECT_EQ(ln.line, want) << "offset " << p;
            }
            // The upper end is one past the last line number. For that one the tree has to return
            // nothing or an answer marked inexact.
            const std::uint64_t n = std::uniform_int_distribution<std::uint64_t>(0, starts.size())(rng_);
            const auto ls = t.line_start(n);
            if (n < starts.size()) {
                ASSERT_TRUE(ls.has_value()) << "line " << n;
                if (ls->exact) {
                    EXPECT_EQ(ls->offset, starts[n]) << "line " << n;
                }
            } else if (ls) {
                EXPECT_FALSE(ls->exact) << "line " << n << " past the end";
            }
        }
    }

    RunCase c_;
    // Seeded once per run, so a failing case and seed can be repeated with the same standard
    // library.
    std::mt19937 rng_;
};

TEST(PieceEdits, RandomRunsAgreeWithAString) {
    const Encoding utf8{};
    const Encoding cr_only{0, EncodingKind::Utf8, true};
    const Encoding le{0, EncodingKind::Utf16Le, false};
    const Encoding be{0, EncodingKind::Utf16Be, false};
    const RunCase cases[] = {
        {"utf-8, leaves of 4", utf8, {4, 1}, 60'000, 1, 1500},
        {"utf-8, leaves of 8, big file half indexed", utf8, {8, 2}, 3'500'000, 27, 400},
        {"cr-only, leaves of 5", cr_only, {5, 2}, 30'000, 1, 1200},
        {"utf-16 le, leaves of 4", le, {4, 1}, 40'000, 1, 1200},
        {"utf-16 be, leaves of 6", be, {6, 3}, 40'000, 1, 800},
        {"program leaf sizes", utf8, {}, 200'000, 4, 2500},
    };
    for (const auto& c : cases) {
        for (std::uint32_t seed : {1u, 2u}) {
            // Names the case and seed in each failure message, which together with the operation
            // number from the run points at the failing step.
            SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
            RandomRun(c, seed).run();
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace quorvel
