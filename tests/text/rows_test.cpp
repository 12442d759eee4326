/*
 * Checks how a text is cut into rows, how rows are wrapped into visual lines, and how display
 * columns map to byte offsets. Rows form a chain: row_at reads one from its start, its next leads
 * to the following row, and row_start_at goes from an offset back to the start of the row that
 * holds it. Visual lines build on this, since wrap_row divides one row while the next, previous
 * and step calls cross from row to row. The same bytes are also read through indexes and several
 * kinds of source and must give equal rows. The last test makes reads fail and expects the failure
 * as a value.
 */
#include "text/rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/source_kinds.h"
#include "support/text_kinds.h"
#include "support/typed_text.h"

namespace quorvel {

// The two operators stand in the namespace of TextRow, outside the unnamed one, so that
// argument-dependent lookup finds them from inside gtest and from the comparison of whole row
// vectors.
bool operator==(const TextRow& a, const TextRow& b) {
    return a.start == b.start && a.end == b.end && a.next == b.next && a.first_in_line == b.first_in_line &&
           a.ending == b.ending;
}
std::ostream& operator<<(std::ostream& os, const TextRow& r) {
    // The int casts print these fields as numbers; a one-byte integer streamed directly would come
    // out as a character.
    return os << "{" << r.start << ", " << r.end << ", " << r.next << ", first " << int(r.first_in_line)
              << ", ending " << int(r.ending) << "}";
}

namespace {

using test::SourceKinds;

// The last field is cr_only. When it is set, CR ends a line and LF is text; otherwise LF ends a
// line, a CR right before it belongs to the break, and a lone CR is text.
constexpr Encoding kUtf8{0, EncodingKind::Utf8, false};
constexpr Encoding kUtf8CrOnly{0, EncodingKind::Utf8, true};
constexpr Encoding kUtf16Le{0, EncodingKind::Utf16Le, false};
constexpr Encoding kUtf16Be{0, EncodingKind::Utf16Be, false};
constexpr Encoding kLatin1{0, EncodingKind::Windows1252, false};

// A text over a source whose reads all fail; set before anything is read, so no block can sit
// in the source's cache.
struct FailingText {
    FailingText(std::string_view bytes, Encoding encoding) {
        auto reader = std::make_unique<test::FakeReader>(test::to_bytes(bytes));
        // The state is fetched before the reader moves into the source, because the local pointer
        // is null afterwards.
        shared = reader->shared();
        shared->fail_all = true;
        SharedSource source = ByteSource::from_remote_reader(std::move(reader), bytes.size(), std::nullopt,
                                                             SourceKinds::tiny_worker_tuning());
        // Block totals of just {0} mean that no block has been counted, so the index cannot supply
        // breaks in place of the failing reads.
        tree = PieceTree::open(source, LineIndex::from_blocks(source->size(), {0}), encoding).snapshot();
    }
    std::shared_ptr<test::FakeReader::Shared> shared;
    PieceTree tree;
};

// Every row of the text, following `next` from offset 0.
std::vector<TextRow> all_rows(const PieceTree& text) {
    std::vector<TextRow> rows;
    std::uint64_t at = 0;
    for (;;) {
        const TextRow row = row_at(text, at);
        rows.push_back(row);
        // The failed row stays in the result, and the row limit ends a walk whose next does not
        // advance.
        if (row.ending == kRowFailed || rows.size() > 100'000) {
            ADD_FAILURE() << "row walk failed at " << at;
            return rows;
        }
        // A break at the very end does not stop the walk, because an empty row follows it: "ab\n"
        // gives a row from 0 with next 3, then the empty row at 3. A long line cut into rows also
        // has kRowNoBreak, hence the second condition.
        if (row.ending == kRowNoBreak && row.next >= text.len()) return rows;
        at = row.next;
    }
}

// ---- Rows ------------------------------------------------------------------------------------

TEST(Rows, ShortLines) {
    struct Case {
        const char* name;
        Encoding encoding;
        std::string bytes;
        std::uint64_t start;
        TextRow want;
    };
    // The wanted rows list start, end, next, first_in_line and ending, all offsets in bytes. The
    // end excludes the break and next is past it: "ab\r\ncd" gives 0, 2, 4 in UTF-8 and 0, 4, 8 in
    // UTF-16. An offset past the end gives an empty row at the text's end that does not count as
    // first in its line.
    const std::vector<Case> cases = {
        {"line with LF", kUtf8, "ab\ncd", 0, {0, 2, 3, 1, kRowBreak}},
        {"last line without break", kUtf8, "ab\ncd", 3, {3, 5, 5, 1, kRowNoBreak}},
        {"CR LF: end before the CR", kUtf8, "ab\r\ncd", 0, {0, 2, 4, 1, kRowBreak}},
        {"lone CR is text", kUtf8, "a\rb\nc", 0, {0, 3, 4, 1, kRowBreak}},
        {"CR-only: LF is text", kUtf8CrOnly, "a\nb\rc", 0, {0, 3, 4, 1, kRowBreak}},
        {"CR-only: CR LF is a break and a text LF", kUtf8CrOnly, "a\r\nb", 2, {2, 4, 4, 1, kRowNoBreak}},
        {"empty text", kUtf8, "", 0, {0, 0, 0, 1, kRowNoBreak}},
        {"empty row after a final break", kUtf8, "ab\n", 3, {3, 3, 3, 1, kRowNoBreak}},
        {"past the end", kUtf8, "ab", 100, {2, 2, 2, 0, kRowNoBreak}},
        {"empty line", kUtf8, "\n\nx", 1, {1, 1, 2, 1, kRowBreak}},
        {"utf-16 le CR LF", kUtf16Le, kUtf16Le.encode("ab\r\ncd"), 0, {0, 4, 8, 1, kRowBreak}},
        {"utf-16 be second line", kUtf16Be, kUtf16Be.encode("ab\ncd"), 6, {6, 10, 10, 1, kRowNoBreak}},
        {"code page", kLatin1, "\xE9\xE9\r\n", 0, {0, 2, 4, 1, kRowBreak}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PieceTree tree = test::typed(c.bytes, c.encoding);
        EXPECT_EQ(row_at(tree, c.start), c.want);
        // The case with offset 100 is left out here, since its start is beyond the text.
        if (c.start <= tree.len()) { EXPECT_EQ(row_start_at(tree, c.start), c.want.start); }
    }
}

TEST(Rows, LongLineIsCutAtAbsoluteBoundariesMovedToCharacterStarts) {
    // A line from offset 100, 300 KiB of three-byte characters: every boundary falls inside a
    // character and the row starts there move forward to the next character start.
    std::string bytes = std::string(99, 'x') + "\n";
    // 102,400 characters of 3 bytes make 307,200 bytes, so the line runs from 100 to 307,300.
    for (int i = 0; i < 300 * 1024 / 3; ++i) bytes += "\xE2\x82\xAC";
    const std::uint64_t line_end = bytes.size();
    bytes += "\ntail";
    const PieceTree tree = test::typed(bytes, kUtf8);
    // Characters start at 100 plus multiples of 3. For 131,072 the remainder is 1, which moves the
    // start up 2 to 131,074; 196,608 moves to 196,609; 262,144 has remainder 0 and stays.
    const auto char_start = [](std::uint64_t b) { return b + (3 - (b - 100) % 3) % 3; };
    // 65,536 is missing from the list: it is only 65,436 bytes after the line start, and the first
    // row runs on to the next boundary.
    const std::vector<std::uint64_t> starts = {0, 100, char_start(131'072), char_start(196'608),
                                               char_start(262'144), line_end + 1};
    ASSERT_EQ(starts[2], 131'074u);

    const std::vector<TextRow> rows = all_rows(tree);
    ASSERT_EQ(rows.size(), starts.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].start, starts[i]);
        // Rows 1 to 3 are the cut parts of the long line. Row 4 holds its rest and ends with the
        // real break, and row 5 is the tail, which ends with the text.
        const bool cut = i >= 1 && i <= 3;
        EXPECT_EQ(rows[i].ending, cut ? kRowNoBreak : (i == 5 ? kRowNoBreak : kRowBreak));
        EXPECT_EQ(rows[i].first_in_line, i <= 1 || i == 5 ? 1 : 0);
        // A cut leaves no gap: the row ends exactly where the next one starts.
        if (cut) { EXPECT_EQ(rows[i].end, starts[i + 1]); }
        // Every offset of a row finds that row's start, including those inside the character
        // that straddles the next boundary.
        const std::uint64_t last = i + 1 < starts.size() ? starts[i + 1] - 1 : tree.len();
        for (std::uint64_t p : {rows[i].start, rows[i].start + 1, (rows[i].start + last) / 2, last}) {
            // Guards a row of a single offset, where start + 1 would already belong to the next
            // row.
            if (p > last) continue;
            EXPECT_EQ(row_start_at(tree, p), rows[i].start) << "offset " << p;
        }
    }
    EXPECT_EQ(rows[4].end, line_end);
}

TEST(Rows, BoundaryCases) {
    struct Case {
        const char* name;
        Encoding encoding;
        std::string bytes;
        std::uint64_t offset;  // row_start_at of this offset
        TextRow want;          // the row that holds it
    };
    // One short of 65,536, so that with the LF after it the next line starts exactly on the
    // boundary.
    const std::string x64k(65'535, 'x');
    const std::string x128k(131'072, 'x');
    // A boundary that falls on a break makes no cut, as the next row would hold nothing but the
    // break: with LF at 131,072 the row from 65,536 ends there and next is 131,073. For CR LF both
    // bytes stay with that row, so the LF at 131,073 still finds 65,536. Where LF is text, the row
    // is cut and a new one starts at 131,072.
    std::vector<Case> cases = {
        {"line starting exactly at 65,536 ends its first row at 131,072", kUtf8, x64k + "\n" + x128k + x128k,
         65'536, {65'536, 131'072, 131'072, 1, kRowNoBreak}},
        {"break at a boundary: the row is not cut there", kUtf8, x128k + "\ny", 131'072,
         {65'536, 131'072, 131'073, 0, kRowBreak}},
        {"CR LF beginning at a boundary", kUtf8, x128k + "\r\ny", 131'073, {65'536, 131'072, 131'074, 0, kRowBreak}},
        {"CR at a boundary in a CR-only text", kUtf8CrOnly, x128k + "\ry", 131'072,
         {65'536, 131'072, 131'073, 0, kRowBreak}},
        {"LF at a boundary in a CR-only text is text", kUtf8CrOnly, x128k + "\ny", 131'072,
         {131'072, 131'074, 131'074, 0, kRowNoBreak}},
        {"line start beyond the look-back", kUtf8, std::string(9, 'x') + "\n" + std::string(1'048'576, 'x'), 700'000,
         {655'360, 720'896, 720'896, 0, kRowNoBreak}},
        {"just below a boundary, far from the line start", kUtf8, std::string(9, 'x') + "\n" + std::string(1'048'576, 'x'),
         655'359, {589'824, 655'360, 655'360, 0, kRowNoBreak}},
        // A long last line ending exactly on a boundary: its end belongs to the last row.
        {"text end on a boundary", kUtf8, x128k, 131'072, {65'536, 131'072, 131'072, 0, kRowNoBreak}},
    };
    // UTF-16 LE: a line of surrogate pairs from offset 2; the boundaries 65,536 and 131,072 fall
    // on low surrogates, so rows start two bytes later.
    std::string pairs = kUtf16Le.encode("\n");
    while (pairs.size() < 300'000) pairs += kUtf16Le.encode("\xF0\x9F\x98\x80");
    cases.push_back({"utf-16 row start moved past a low surrogate", kUtf16Le, pairs, 131'074,
                     {131'074, 196'610, 196'610, 0, kRowNoBreak}});
    // The offset on the low surrogate still belongs to the row before, which runs from 2 to
    // 131,074.
    cases.push_back({"utf-16 offset on the low surrogate of a boundary", kUtf16Le, pairs, 131'072,
                     {2, 131'074, 131'074, 1, kRowNoBreak}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PieceTree tree = test::typed(c.bytes, c.encoding);
        const auto start = row_start_at(tree, c.offset);
        // The start is optional and a failed read would leave it empty, so it is checked before it
        // is dereferenced.
        ASSERT_TRUE(start);
        EXPECT_EQ(*start, c.want.start);
        EXPECT_EQ(row_at(tree, *start), c.want);
    }
}

TEST(Rows, EveryRowIsBoundedAndRowsAgreeOverEverySourceKind) {
    // Short and long lines, CR LF pairs and a CR right at a boundary, multi-byte characters.
    std::string bytes = "short\r\n\n";
    // The bytes so far are 8, so 65,527 letters bring the size to 65,535 and the CR lands there.
    bytes += std::string(65'536 - bytes.size() - 1, 'a') + "\r\n";  // CR at 65,535, LF at 65,536
    for (int i = 0; i < 70'000; ++i) bytes += "\xC3\xA9";
    bytes += "\nmid\r\n" + std::string(200'000, 'b') + "\nend";
    // Rows of the typed text serve as the reference for all the other layouts of the same bytes.
    const std::vector<TextRow> want = all_rows(test::typed(bytes, kUtf8));
    for (const TextRow& r : want) {
        // The limit can be reached exactly: the UTF-16 row from 2 to 131,074 in BoundaryCases is
        // 131,072 bytes long.
        EXPECT_LE(r.end - r.start, 131'072u);
        EXPECT_LE(r.start, r.end);
        EXPECT_LE(r.end, r.next);
    }
    const test::TextKinds kinds(bytes, kUtf8);
    for (const auto& [name, tree] : kinds.cases()) {
        SCOPED_TRACE(name);
        const std::vector<TextRow> rows = all_rows(tree);
        ASSERT_EQ(rows.size(), want.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i], want[i]) << "row " << i;
            // The last offset a row holds: before the next row when cut, else its end.
            const bool cut = rows[i].ending == kRowNoBreak && rows[i].next < tree.len();
            EXPECT_EQ(row_start_at(tree, cut ? rows[i].end - 1 : rows[i].end), rows[i].start) << "row " << i;
        }
    }
}

// An unedited file whose line index is complete: its long rows are cut by what the index tells
// of the breaks, and must be the rows that reading every byte gives, with breaks right before,
// at and across boundaries, a character across one and a CR-only text.
TEST(Rows, RowsOfAnIndexedFileAreTheRowsOfItsBytes) {
    // Boundaries are multiples of 65,536; the breaks below sit around 131,072, 196,608 and
    // 262,144, and the two-byte character straddles 393,216.
    std::string bytes(400'000, 'x');
    bytes[5] = '\n';
    bytes[131'071] = '\n';  // just before a boundary
    bytes[196'608] = '\n';  // at one
    bytes[262'143] = '\r';  // a CR LF across one
    bytes[262'144] = '\n';
    bytes[393'215] = '\xC3';  // a character across one
    bytes[393'216] = '\xA9';
    // A lone CR: text in the LF pass, a break in the CR-only pass.
    bytes[393'300] = '\r';
    // In the CR-only pass the LFs are text, which leaves two breaks, at 262,143 and 393,300, and
    // so much longer lines with other cuts.
    for (const Encoding encoding : {kUtf8, kUtf8CrOnly}) {
        SCOPED_TRACE(encoding.cr_only ? "CR only" : "LF");
        const char brk = encoding.cr_only ? '\r' : '\n';
        // The totals start with 0 and get one running count per block, the last block being
        // partial: 400,000 bytes make 7 blocks and 8 entries. Each count runs from the start of
        // the text, not from the start of the block.
        std::vector<std::uint64_t> totals = {0};
        for (std::uint64_t at = kIndexBlockSize;; at += kIndexBlockSize) {
            const std::uint64_t end = std::min<std::uint64_t>(at, bytes.size());
            totals.push_back(static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.begin() + end, brk)));
            if (end == bytes.size()) break;
        }
        // The reference comes from typed text, without the index built below, so a row cut wrongly
        // by the index shows up as a difference.
        const std::vector<TextRow> want = all_rows(test::typed(bytes, encoding));
        const test::SourceKinds sources(bytes);
        for (const test::SourceCase& c : sources.cases()) {
            SCOPED_TRACE(c.name);
            const auto index = LineIndex::from_blocks(bytes.size(), totals);
            // With an incomplete index the comparison could pass without testing the cuts that
            // rest on the index.
            ASSERT_TRUE(index->complete());
            EXPECT_EQ(all_rows(PieceTree::open(c.source, index, encoding).snapshot()), want);
        }
    }
}

TEST(Rows, IsLineStart) {
    struct Case {
        const char* name;
        Encoding encoding;
        std::string bytes;
        std::uint64_t offset;
        // Three-valued: 1 for yes, 0 for no, and 2 when the bytes could not be read, as
        // ReadFailuresAreValues expects.
        std::uint8_t want;
    };
    const std::vector<Case> cases = {
        {"offset 0", kUtf8, "ab", 0, 1},
        {"after LF", kUtf8, "ab\ncd", 3, 1},
        {"middle", kUtf8, "ab\ncd", 1, 0},
        {"between CR and LF", kUtf8, "a\r\nb", 2, 0},
        {"after CR LF", kUtf8, "a\r\nb", 3, 1},
        {"after a lone CR", kUtf8, "a\rb", 2, 0},
        {"after CR, CR-only", kUtf8CrOnly, "a\rb", 2, 1},
        {"utf-16 after LF unit", kUtf16Le, kUtf16Le.encode("a\nb"), 4, 1},
        {"utf-16 odd offset", kUtf16Le, kUtf16Le.encode("a\nb"), 1, 0},
        // U+0A41 U+0100: the bytes 0A 00 at offsets 1 and 2 straddle two units.
        {"utf-16 break bytes across units", kUtf16Le, std::string("\x41\x0A\x00\x01", 4), 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_line_start(test::typed(c.bytes, c.encoding), c.offset), c.want);
    }
}

// ---- Wrapping -----------------------------------------------------------------------------

TEST(Wrap, SegmentStarts) {
    struct Case {
        const char* name;
        Encoding encoding;
        std::string text;  // UTF-8, encoded before use
        std::uint64_t row_start;
        std::uint32_t width;
        std::vector<std::uint64_t> want;  // offsets relative to the row start
    };
    // Some literals are split after a hex escape because a following b, d or a would be read as
    // another hex digit. In "abcde\tf" at width 4 the second segment starts at e; the TAB stands
    // at column 5 of the row and reaches 8, so it is 3 wide, the segment is full and f starts the
    // third at 6.
    const std::vector<Case> cases = {
        {"fits", kUtf8, "abcd", 0, 4, {0}},
        {"breaks before the character that passes the width", kUtf8, "abcdefghij", 0, 4, {0, 4, 8}},
        {"width 0 behaves as 1", kUtf8, "abc", 0, 0, {0, 1, 2}},
        {"a wide character alone in a segment", kUtf8, "a\xE4\xB8\xAD" "b", 0, 1, {0, 1, 4}},
        {"a wide character that does not fit moves on", kUtf8, "a\xE4\xB8\xAD" "b", 0, 2, {0, 1, 4}},
        {"wide character fits", kUtf8, "a\xE4\xB8\xAD" "b", 0, 3, {0, 4}},
        {"combining mark stays with its base", kUtf8, "abc\xCC\x81" "d", 0, 3, {0, 5}},
        {"zero-width after an over-wide character", kUtf8, "\xE4\xB8\xAD\xCC\x81x", 0, 1, {0, 5}},
        {"tab reaches the next stop from the row start", kUtf8, "ab\tc", 0, 4, {0, 3}},
        {"tab stops of the whole row", kUtf8, "abcde\tf", 0, 4, {0, 4, 6}},
        {"byte-order mark takes no column", kUtf8, "\xEF\xBB\xBF" "abcd", 0, 4, {0}},
        {"characters above U+FFFF in utf-16", kUtf16Le, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80" "a", 0, 2, {0, 4, 8}},
        {"absolute offsets", kUtf8, "abcdef", 1000, 3, {0, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t> want;
        for (std::uint64_t w : c.want) want.push_back(c.row_start + w);
        // The encoded bytes are passed in, so the results are byte offsets starting from
        // row_start: "abcdef" at 1,000 with width 3 gives 1,000 and 1,003.
        EXPECT_EQ(wrap_offsets(c.encoding, c.encoding.encode(c.text), c.row_start, c.width), want);
    }
}

// Drops the row that each visual line carries, so that segments compare with plain pairs.
std::vector<std::pair<std::uint64_t, std::uint64_t>> segments_of(const std::vector<VisualLine>& lines) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& v : lines) out.emplace_back(v.start, v.end);
    return out;
}

using Segments = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(Wrap, VisualLinesAndStepping) {
    const PieceTree tree = test::typed("abcdefghij\r\nxy\n", kUtf8);
    const TextRow first = row_at(tree, 0);
    // The segments stop at 10, the end of the row without its CR LF, which spans 10 to 12.
    EXPECT_EQ(segments_of(wrap_row(tree, first, true, 4).value()), (Segments{{0, 4}, {4, 8}, {8, 10}}));
    EXPECT_EQ(segments_of(wrap_row(tree, first, false, 4).value()), (Segments{{0, 10}}));

    const VisualLine mid = visual_line_at(tree, 5, true, 4);
    EXPECT_EQ(std::pair(mid.start, mid.end), (std::pair<std::uint64_t, std::uint64_t>(4, 8)));
    // Offset 10 is the CR, and it belongs to the last segment of its row.
    const VisualLine at_end = visual_line_at(tree, 10, true, 4);
    EXPECT_EQ(at_end.start, 8u);

    // Forward through every visual line, then back.
    const Segments want = {{0, 4}, {4, 8}, {8, 10}, {12, 14}, {15, 15}};
    Segments forward;
    VisualLine v = visual_line_at(tree, 0, true, 4);
    for (;;) {
        forward.emplace_back(v.start, v.end);
        const VisualLine n = next_visual_line(tree, v, true, 4);
        // kRowFailed from next_visual_line means there is no further line. A failed read is
        // reported as kRowReadFailed, so the end of the text and an error stay distinct.
        if (n.row.ending == kRowFailed) break;
        ASSERT_NE(n.row.ending, kRowReadFailed);
        // Ends the test if stepping does not advance, as the loop has no other limit.
        ASSERT_LT(forward.size(), 10u);
        v = n;
    }
    EXPECT_EQ(forward, want);
    // v still holds the last visual line from the forward walk, which is where the backward walk
    // starts.
    Segments backward;
    for (;;) {
        backward.insert(backward.begin(), {v.start, v.end});
        const VisualLine p = prev_visual_line(tree, v, true, 4);
        if (p.row.ending == kRowFailed) break;
        ASSERT_LT(backward.size(), 10u);
        v = p;
    }
    EXPECT_EQ(backward, want);

    const VisualLine top = visual_line_at(tree, 0, true, 4);
    const VisualLine three = step_visual_lines(tree, top, 3, true, 4);
    EXPECT_EQ(three.start, 12u);
    // Steps past either end stop at the last or first visual line instead of failing.
    const VisualLine last = step_visual_lines(tree, top, 100, true, 4);
    EXPECT_EQ(last.start, 15u);
    EXPECT_EQ(last.row.ending, kRowNoBreak);
    const VisualLine back = step_visual_lines(tree, last, -100, true, 4);
    EXPECT_EQ(back.start, 0u);
    // Without wrapping the lines start at 0, 12 and 15, so two steps reach the empty row.
    EXPECT_EQ(step_visual_lines(tree, top, 2, false, 4).start, 15u);  // unwrapped: rows only
}

TEST(Wrap, TheEmptyRowAfterAFinalBreakIsTheLastVisualLine) {
    const PieceTree tree = test::typed("ab\ncd\n", kUtf8);
    const VisualLine last_line = visual_line_at(tree, 3, false, 80);
    const VisualLine empty = next_visual_line(tree, last_line, false, 80);
    EXPECT_EQ(empty.row, (TextRow{6, 6, 6, 1, kRowNoBreak}));
    EXPECT_EQ(next_visual_line(tree, empty, false, 80).row.ending, kRowFailed);
    EXPECT_EQ(prev_visual_line(tree, empty, false, 80).start, 3u);
    // Before the first line there is nothing, which is reported in the same way as the end of the
    // text.
    EXPECT_EQ(prev_visual_line(tree, visual_line_at(tree, 1, false, 80), false, 80).row.ending, kRowFailed);
    // A row cut at a boundary is followed by the rest of its line.
    const PieceTree long_line = test::typed(std::string(100'000, 'x'), kUtf8);
    const VisualLine cut = visual_line_at(long_line, 0, false, 80);
    EXPECT_EQ(cut.end, 65'536u);
    // The rest of the line runs from 65,536 to 100,000, and the step after it finds no more lines.
    EXPECT_EQ(next_visual_line(long_line, cut, false, 80).start, 65'536u);
    EXPECT_EQ(next_visual_line(long_line, next_visual_line(long_line, cut, false, 80), false, 80).row.ending,
              kRowFailed);
}

// ---- Columns -------------------------------------------------------------------------------

TEST(Columns, DisplayColumnAndOffsetAtColumn) {
    struct Case {
        const char* name;
        Encoding encoding;
        std::string text;  // UTF-8, encoded before use
        std::vector<std::pair<std::size_t, std::uint32_t>> columns;  // (char index, display column)
        std::vector<std::pair<std::uint32_t, std::size_t>> offsets;  // (column, char index found)
    };
    // Tab stops are 4 columns apart. A column inside a wide character or TAB gives the nearer
    // edge, and the middle goes to the left one: a TAB over columns 0 to 4 gives its start for 2
    // and its end for 3. Zero-width characters are skipped, so column 1 of "e", a combining mark
    // and "x" gives the x. Columns past the end give the end.
    const std::vector<Case> cases = {
        {"ascii", kUtf8, "abc", {{0, 0}, {2, 2}, {3, 3}}, {{0, 0}, {2, 2}, {3, 3}, {9, 3}}},
        {"tab at column 2 is 2 wide", kUtf8, "ab\tc", {{3, 4}}, {{2, 2}, {3, 2}, {4, 3}}},
        {"four-column tab: near edge", kUtf8, "\tx", {{1, 4}}, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}}},
        {"wide character: both columns give it", kUtf8, "\xE4\xB8\xADx", {{1, 2}}, {{0, 0}, {1, 0}, {2, 1}, {3, 2}}},
        {"combining mark adds nothing", kUtf8, "e\xCC\x81x", {{2, 1}, {3, 2}}, {{1, 2}, {2, 3}}},
        {"above U+FFFF", kUtf8, "\xF0\x9F\x98\x80x", {{1, 2}}, {{1, 0}, {2, 1}}},
        {"control character is one column", kUtf8, "\x01x", {{1, 1}}, {{1, 1}}},
        {"invalid byte is one column", kUtf8, "\xFFx", {{1, 1}}, {{1, 1}}},
        {"byte-order mark at offset 0", kUtf8, "\xEF\xBB\xBF" "ab", {{1, 0}, {2, 1}}, {{0, 1}, {1, 2}}},
        {"utf-16 wide and tab", kUtf16Le, "\xE4\xB8\xAD\tx", {{1, 2}, {2, 4}}, {{2, 1}, {3, 1}, {4, 2}}},
        {"utf-16 be above U+FFFF", kUtf16Be, "\xF0\x9F\x98\x80x", {{1, 2}}, {{2, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.encoding.encode(c.text);
        const PieceTree tree = test::typed(bytes, c.encoding);
        // Character index -> byte offset in the encoded text.
        std::vector<std::uint64_t> at;
        for (std::size_t i = 0; i <= c.text.size(); ++i) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character and are passed over. The extra
            // round at the text's size adds the end offset, so a case can name the index after the
            // last character.
            if (i == c.text.size() || (static_cast<unsigned char>(c.text[i]) & 0xC0) != 0x80) {
                at.push_back(c.encoding.encode(c.text.substr(0, i)).size());
            }
        }
        for (auto [index, column] : c.columns) {
            EXPECT_EQ(display_column(tree, 0, bytes.size(), at[index]), column) << "char " << index;
        }
        for (auto [column, index] : c.offsets) {
            EXPECT_EQ(offset_at_column(tree, 0, bytes.size(), column), at[index]) << "column " << column;
        }
    }
}

TEST(Columns, TabStopsCountFromTheSegmentStart) {
    // Wrapped at 5, the second segment is "f\tg": there the TAB at segment column 1 is 3 wide,
    // while wrapping measured it from the row start (column 6: 2 wide).
    const std::string text = "abcdef\tg";
    const PieceTree tree = test::typed(text, kUtf8);
    EXPECT_EQ(wrap_offsets(kUtf8, text, 0, 5), (std::vector<std::uint64_t>{0, 5}));
    EXPECT_EQ(display_column(tree, 5, 8, 7), 4u);
    // In the segment, f takes column 0 and the TAB reaches from 1 to 4, so g at offset 7 is at
    // column 4, and the way back gives 7 again.
    EXPECT_EQ(offset_at_column(tree, 5, 8, 4), 7u);
    EXPECT_EQ(display_column(tree, 5, 8, 100), 5u);  // clamped to the segment end
    // A segment whose end lies before its start has no columns.
    EXPECT_EQ(display_column(tree, 6, 5, 6), std::nullopt);
}

TEST(Columns, ZeroWidthAt) {
    // Byte offsets: e at 0, the mark at 1 to 2, TAB at 3, the control character at 4, x at 5 and
    // the zero width space at 6 to 8.
    const PieceTree tree = test::typed("e\xCC\x81\t\x01" "x\xE2\x80\x8B", kUtf8);
    EXPECT_FALSE(is_zero_width_at(tree, 0));  // e
    EXPECT_TRUE(is_zero_width_at(tree, 1));   // combining acute
    EXPECT_FALSE(is_zero_width_at(tree, 3));  // TAB
    EXPECT_FALSE(is_zero_width_at(tree, 4));  // control character, drawn as a mark
    EXPECT_TRUE(is_zero_width_at(tree, 6));   // zero width space
    EXPECT_FALSE(is_zero_width_at(tree, tree.len()));
}

// ---- Failures --------------------------------------------------------------------------------

TEST(Rows, ReadFailuresAreValues) {
    FailingText text("abc\ndef\nghi", kUtf8);
    EXPECT_EQ(row_start_at(text.tree, 5), std::nullopt);
    EXPECT_EQ(row_at(text.tree, 4).ending, kRowFailed);
    EXPECT_EQ(is_line_start(text.tree, 4), 2);
    EXPECT_EQ(visual_line_at(text.tree, 5, true, 2).row.ending, kRowFailed);
    // Written by hand, since no row can be read from this text: it is the line "def", with its
    // break at 7.
    const VisualLine known{4, 7, TextRow{4, 7, 8, 1, kRowBreak}};
    EXPECT_EQ(wrap_row(text.tree, known.row, true, 2), std::nullopt);
    // The neighbour calls return kRowReadFailed here, whereas step_visual_lines returns kRowFailed
    // when a read stops it on the way.
    EXPECT_EQ(next_visual_line(text.tree, known, false, 2).row.ending, kRowReadFailed);
    EXPECT_EQ(prev_visual_line(text.tree, known, false, 2).row.ending, kRowReadFailed);
    EXPECT_EQ(step_visual_lines(text.tree, known, 2, false, 2).row.ending, kRowFailed);
    EXPECT_EQ(display_column(text.tree, 4, 7, 6), std::nullopt);
    EXPECT_EQ(offset_at_column(text.tree, 4, 7, 1), std::nullopt);
    // The result has no third value, so a failed read counts as not zero-width.
    EXPECT_FALSE(is_zero_width_at(text.tree, 4));
    // Offset 0 needs no read.
    EXPECT_EQ(row_start_at(text.tree, 0), 0u);
}

}  // namespace
}  // namespace quorvel
