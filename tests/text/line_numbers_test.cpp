// Line numbers of a text: exact where the counts and the index reach, estimates marked as such
// beyond them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/source_kinds.h"
#include "text/numbers.h"
#include "text/text_fixture.h"
#include "text/tree.h"

namespace quorvel {
namespace {

using test::TextFile;

// Holds one start per line: offset 0, then the offset after each break, so the size is the number
// of breaks plus one. A final break adds an entry equal to the text size: "a\nb\n" gives 0, 2, 4.
// The result is ascending, which the upper_bound lookups in the tests rely on.
std::vector<std::uint64_t> starts_of(const std::string& text, char brk = '\n') {
    std::vector<std::uint64_t> starts{0};
    for (std::size_t i = text.find(brk); i != std::string::npos; i = text.find(brk, i + 1)) starts.push_back(i + 1);
    return starts;
}

// Lines of varied length (1 to 200 bytes), so that estimates are visibly estimates.
std::string varied_lines(std::size_t n) {
    std::string s;
    // Line i has 1 + (i * 37) % 200 letters and a break: 1, 38, 75 and so on. 37 shares no factor
    // with 200, so 200 lines in a row have 200 different lengths.
    for (std::size_t i = 0; s.size() < n; ++i) s += std::string(1 + (i * 37) % 200, 'a' + i % 26) + "\n";
    // The loop may overshoot n, so this cut can fall inside the last line, which then ends without
    // a break.
    s.resize(n);
    return s;
}

TEST(LineNumbers, SmallTexts) {
    const PieceTree empty;
    EXPECT_EQ(empty.line_count(), (LineTotal{1, true}));
    EXPECT_EQ(empty.line_start(0), (LineStart{0, true}));
    EXPECT_FALSE(empty.line_start(1));
    EXPECT_EQ(empty.line_of_offset(0), (LineNumber{0, true}));

    PieceTree t;
    // Two breaks make three lines; the third is empty and starts at 4, the end of the text.
    t.replace(0, 0, "a\nb\n");
    EXPECT_EQ(t.line_count(), (LineTotal{3, true}));
    struct Case {
        std::uint64_t line;
        std::optional<std::uint64_t> start;
    };
    // A line past the last one gives no value, whereas line_of_offset below takes an offset past
    // the end to the last line.
    for (const auto& c : {Case{0, 0}, Case{1, 2}, Case{2, 4}, Case{3, std::nullopt}, Case{99, std::nullopt}}) {
        SCOPED_TRACE(c.line);
        const auto s = t.line_start(c.line);
        ASSERT_EQ(s.has_value(), c.start.has_value());
        if (s) {
            EXPECT_EQ(*s, (LineStart{*c.start, true}));
        }
    }
    for (std::uint64_t p = 0; p <= 6; ++p) EXPECT_EQ(t.line_of_offset(p).line, std::min<std::uint64_t>(p / 2, 2)) << p;
}

TEST(LineNumbers, LineBreakStyles) {
    struct Case {
        const char* name;
        std::string bytes;
        Encoding enc;
        std::vector<std::uint64_t> starts;  // of every line
        std::uint64_t offset, line;         // a probe of line_of_offset
    };
    const Encoding le{0, EncodingKind::Utf16Le, false};
    // The third text has the units 78 00, 00 0A, 0A 00, 79 00. The 0A at offset 3 is the high byte
    // of another character; the unit at 4 is the break, so the next line starts at 6. That string
    // is built with its length because it holds NUL bytes.
    const Case cases[] = {
        {"CR LF: lines start after the LF; the LF is on the CR's line", "ab\r\ncd\r\n", Encoding{}, {0, 4, 8}, 3, 0},
        {"CR only: the CR breaks, the LF does not", "ab\r\ncd\r", Encoding{0, EncodingKind::Utf8, true}, {0, 3, 7}, 4, 1},
        {"UTF-16 LE: 0A at an odd offset is no line start", std::string("x\0\0\n\n\0y\0", 8), le, {0, 6}, 7, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Once as a file, once as add pieces (inserted in two parts).
        TextFile f(c.bytes, c.enc);
        PieceTree added = PieceTree::open(nullptr, nullptr, c.enc);
        // The back part goes in first, then the front part before it. The cut at 4 falls between
        // two UTF-16 units, so neither part holds half a unit.
        added.replace(0, 0, c.bytes.substr(4));
        added.replace(0, 0, c.bytes.substr(0, 4));
        for (const PieceTree& t : {PieceTree::open(f.source, f.index, c.enc), added}) {
            EXPECT_EQ(t.line_count(), (LineTotal{c.starts.size(), true}));
            for (std::size_t n = 0; n < c.starts.size(); ++n) {
                EXPECT_EQ(t.line_start(n), (LineStart{c.starts[n], true})) << "line " << n;
            }
            EXPECT_FALSE(t.line_start(c.starts.size()));
            EXPECT_EQ(t.line_of_offset(c.offset), (LineNumber{c.line, true}));
        }
    }
}

TEST(LineNumbers, ExactWhereIndexedAndEstimatedBeyondAsTheIndexGrows) {
    const std::string text = varied_lines(5 * 1'048'576 + 777);
    const auto starts = starts_of(text);
    const std::uint64_t breaks = starts.size() - 1;
    const std::size_t blocks = test::all_blocks(text);
    TextFile f(text, Encoding{}, 0);
    // A block is 64 KiB: 10 blocks cover 655,360 bytes and 40 cover 2.5 MiB of a text slightly
    // over 5 MiB.
    for (std::size_t indexed : {std::size_t{0}, std::size_t{10}, std::size_t{40}, blocks}) {
        SCOPED_TRACE(testing::Message() << indexed << " blocks indexed");
        // These are running counts, so the last entry is the number of breaks in the whole indexed
        // part.
        const auto totals = test::block_totals(text, Encoding{}, indexed);
        const auto index = LineIndex::from_blocks(text.size(), totals);
        const PieceTree t = PieceTree::open(f.source, index, Encoding{});

        const LineTotal lines = t.line_count();
        if (indexed == blocks) {
            EXPECT_EQ(lines, (LineTotal{breaks + 1, true}));
            EXPECT_EQ(lines.lines, *index->total_lines());
        } else {
            const std::uint64_t known = std::min<std::uint64_t>(indexed * kIndexBlockSize, text.size());
            const double per_line = index->bytes_per_line();
            // Counted breaks, plus the remaining bytes divided by the mean line length, plus one
            // for the line after the last break. With 10 blocks, 5,243,657 - 655,360 = 4,588,297
            // bytes are left to the estimate.
            EXPECT_EQ(lines, (LineTotal{totals.back() + truncate_estimate((text.size() - known) / per_line) + 1, false}));
        }
        // Every exact answer is right; answers inside the indexed part are exact.
        for (std::uint64_t n = 0; n < starts.size(); n += 997) {
            const auto s = t.line_start(n);
            ASSERT_TRUE(s) << n;
            if (s->exact) {
                EXPECT_EQ(s->offset, starts[n]) << "line " << n;
            }
            // Line n starts right after the nth break, so lines numbered below the count of
            // indexed breaks start inside the indexed part.
            if (indexed == blocks || (n < totals.back())) {
                EXPECT_TRUE(s->exact) << "line " << n;
            }
        }
        // The step is 15 bytes short of a block, so the probes drift through the blocks instead of
        // hitting the same place in each.
        for (std::uint64_t p = 0; p <= text.size(); p += 65'521) {
            const LineNumber ln = t.line_of_offset(p);
            const std::uint64_t want = std::upper_bound(starts.begin(), starts.end(), p) - starts.begin() - 1;
            if (ln.exact) {
                EXPECT_EQ(ln.line, want) << "offset " << p;
            }
            // Within 1 MiB of the piece start the part is read and counted.
            if (p <= 1'048'576 || indexed == blocks) {
                EXPECT_TRUE(ln.exact) << "offset " << p;
            }
        }
    }
}

TEST(LineNumbers, LongUnindexedPartsAreEstimatedWithoutReading) {
    const std::string text = varied_lines(4 * 1'048'576);
    auto reader = std::make_unique<test::FakeReader>(std::vector<std::uint8_t>(text.begin(), text.end()));
    // Taken before the move below, which leaves reader null.
    auto calls = reader->shared();
    auto source = ByteSource::from_remote_reader(std::move(reader), text.size(), std::nullopt);
    const auto totals = test::block_totals(text, Encoding{}, 8);  // the first 512 KiB
    const auto index = LineIndex::from_blocks(text.size(), totals);
    const PieceTree t = PieceTree::open(source, index, Encoding{}).snapshot();
    // Opening the text may read too, so only calls after this point count against the lookup.
    const std::size_t before = test::reader_calls(*calls).size();
    // More than 1 MiB from the piece start and past the indexed 512 KiB, so the estimate has to
    // answer here.
    const std::uint64_t p = 3 * 1'048'576;
    const LineNumber ln = t.line_of_offset(p);
    EXPECT_FALSE(ln.exact);
    // The estimate starts from the breaks counted up to 524,288 and covers the 2,621,440 bytes
    // from there to p.
    EXPECT_EQ(ln.line, estimated_lines(totals.back(), 8 * kIndexBlockSize, index->bytes_per_line(), p));
    EXPECT_EQ(test::reader_calls(*calls).size(), before);
}

TEST(LineNumbers, AnUncountedPieceMakesLaterAnswersEstimatesUntilRefreshed) {
    const std::string text = varied_lines(3 * 1'048'576);
    TextFile f(text, Encoding{}, 0);
    PieceTree t = PieceTree::open(f.source, f.index, Encoding{});
    // Inserting 5 bytes before the end leaves three pieces: the long head of the file, the
    // insertion and a 5-byte tail.
    t.replace(text.size() - 5, text.size() - 5, "\nend\n");  // cuts the uncounted file piece
    std::string model = text;
    model.insert(text.size() - 5, "\nend\n");
    const auto starts = starts_of(model);
    const auto pieces = t.pieces();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_FALSE(pieces[0].counted);
    EXPECT_TRUE(pieces[2].counted);
    // This offset is in the tail. That piece is counted, but its line number also includes the
    // breaks of the uncounted head, so the answer stays an estimate.
    const std::uint64_t late = t.len() - 2;
    EXPECT_FALSE(t.line_of_offset(late).exact);
    EXPECT_FALSE(t.line_count().exact);
    const auto last = t.line_start(starts.size() - 1);
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->exact);

    // The edit is kept while the index is exchanged for one that covers the whole file. The exact
    // answers are asked for only after refresh_counts has brought the piece counts up to date.
    PieceTree indexed = t.with_source_and_index(
        f.source, LineIndex::from_blocks(text.size(), test::block_totals(text, Encoding{}, test::all_blocks(text))));
    EXPECT_TRUE(indexed.refresh_counts(512));
    EXPECT_EQ(indexed.line_count(), (LineTotal{starts.size(), true}));
    const std::uint64_t late_line = std::upper_bound(starts.begin(), starts.end(), late) - starts.begin() - 1;
    EXPECT_EQ(indexed.line_of_offset(late), (LineNumber{late_line, true}));
    // Starts this close to the end depend on the breaks of nearly the whole text, so a wrong count
    // in the long head would show here.
    for (std::size_t n = starts.size() - 4; n < starts.size(); ++n) {
        EXPECT_EQ(indexed.line_start(n), (LineStart{starts[n], true})) << n;
    }
    EXPECT_FALSE(indexed.line_start(starts.size()));
}


TEST(LineNumbers, AgreeOnEverySourceKind) {
    const std::string text = varied_lines(700'000);
    test::SourceKinds kinds(text);
    for (const auto& c : kinds.cases()) {
        SCOPED_TRACE(c.name);
        const auto index = LineIndex::from_blocks(text.size(), test::block_totals(text, Encoding{}, test::all_blocks(text)));
        PieceTree t = PieceTree::open(c.source, index, Encoding{}).snapshot();
        std::string model = text;
        // PieceTree::replace takes a start and an end offset, std::string::replace a start and a
        // length. Both exchange the same 10 bytes for 11, so later offsets move up by one.
        t.replace(350'000, 350'010, "two\nbreaks\n");
        model.replace(350'000, 10, "two\nbreaks\n");
        t.refresh_counts(512);
        const auto starts = starts_of(model);
        EXPECT_EQ(t.line_count(), (LineTotal{starts.size(), true}));
        for (std::uint64_t n = 0; n < starts.size(); n += 211) {
            EXPECT_EQ(t.line_start(n), (LineStart{starts[n], true})) << "line " << n;
        }
        // The loop may reach the text size itself, an offset that belongs to the last line.
        for (std::uint64_t p = 0; p <= model.size(); p += 9'973) {
            const std::uint64_t want = std::upper_bound(starts.begin(), starts.end(), p) - starts.begin() - 1;
            EXPECT_EQ(t.line_of_offset(p), (LineNumber{want, true})) << "offset " << p;
        }
    }
}

}  // namespace
}  // namespace quorvel
