/*
 * Runs column edits over prepared and random texts and compares the output bytes, the count of
 * filled lines and the kind of failure with expected values. An edit has a start offset, two
 * display columns and a fill; lines that begin at or after the start get the fill, and other bytes
 * are copied. fill() collects what the edit writes, and several tests repeat an edit with tiny
 * reader sizes, because piece boundaries must not change the result. For random texts the expected
 * output comes from a second implementation, reference_fill() on top of reference_position(). The
 * last test takes an edit through save_document() and the replacement of a file on disk.
 */
#include "table/column_edit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <random>

#include "file/atomic_replace.h"
#include "filter/filter_fixture.h"
#include "support/scratch_dir.h"
#include "utf8.h"

namespace quorvel {
namespace {

// The outcome of one edit: the count of filled lines or the failure, and the bytes the sink
// received. After a failure, out holds whatever was written before the edit stopped.
struct Filled {
    std::expected<std::uint64_t, ColumnEditFailure> result;
    std::string out;
};

// The sink appends and reports success each time, so a failure seen through this helper comes from
// reading or cancelling. Tests of write errors and of progress call column_edit_document()
// themselves.
Filled fill(const PieceTree& tree, const ColumnFillEdit& edit, LineWalkSizes sizes = {},
            const CancelFlag& cancel = CancelFlag()) {
    Filled f;
    f.result = column_edit_document(
        tree, edit,
        [&](std::string_view b) -> IoStatus {
            f.out += b;
            return {};
        },
        cancel, nullptr, sizes);
    return f;
}

ColumnFill text(std::string t) { return FixedText{std::move(t)}; }
// The width is a minimum count of digits, without the sign: 5, -3 and width 2 give 05, 02, -01. A
// longer number is not cut.
ColumnFill numbers(std::int64_t first, std::int64_t step, std::uint32_t width = 0, bool hex = false) {
    return NumberSequence{first, step, width, hex};
}

TEST(ColumnNumbers, SequencesPadsSignsAndSaturates) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        ColumnFill fill;
        std::vector<std::string> expected;  // lines 0, 1, 2, …
    };
    // Sequences stop at the ends of the 64-bit range instead of wrapping: from max - 1 by 1, the
    // third number would be max + 1 and stays at max. The smallest value in hex needs care, since
    // its magnitude 2^63 does not fit a signed 64-bit integer.
    const Case cases[] = {
        {numbers(1, 1, 2), {"01", "02", "03"}},
        {numbers(5, -3), {"5", "2", "-1"}},
        {numbers(5, -3, 2), {"05", "02", "-01"}},
        {numbers(255, 1, 0, true), {"ff", "100"}},
        {numbers(-255, 0, 4, true), {"-00ff"}},
        {numbers(0, 10, 64), {std::string(64, '0'), std::string(62, '0') + "10"}},
        {numbers(max - 1, 1), {"9223372036854775806", "9223372036854775807", "9223372036854775807"}},
        {numbers(min + 1, -1), {"-9223372036854775807", "-9223372036854775808", "-9223372036854775808"}},
        {numbers(min, 0, 0, true), {"-8000000000000000"}},
        {text(" a b "), {" a b ", " a b "}},
        {text(""), {""}},
    };
    for (const auto& c : cases) {
        // Each number is asked for by its line index, so the result depends on the fill and n, not
        // on earlier calls.
        for (std::size_t n = 0; n < c.expected.size(); ++n) EXPECT_EQ(format_column_number(c.fill, n), c.expected[n]);
    }
    // The product saturates before the first number is added.
    EXPECT_EQ(format_column_number(numbers(-10, max), 3), "9223372036854775797");
    // Even the largest line index must not overflow: the product is held at max, and adding 0
    // leaves it there.
    EXPECT_EQ(format_column_number(numbers(0, max), std::numeric_limits<std::uint64_t>::max()), "9223372036854775807");
}

TEST(ColumnEdit, BytePositionOfAColumn) {
    struct Case {
        Encoding enc;
        const char* line;  // UTF-8, encoded for the case
        std::uint64_t column;
        const char* before;  // the part of the line before the position
    };
    // A column inside a wide character or a tab goes to the nearer edge, and a tie goes before it.
    // The tab in "\tz" covers columns 0 to 4, so 2 falls before it and 3 after. After "a" the tab
    // covers 1 to 4, so 2 is before and 3 after. Combining marks have no width and stay with what
    // precedes them, and a mark at the line start lies before column 0.
    const Case cases[] = {
        {test::kUtf8, "abcd", 0, ""},
        {test::kUtf8, "abcd", 2, "ab"},
        {test::kUtf8, "ab", 7, "ab"},
        {test::kUtf8, "\tz", 2, ""},
        {test::kUtf8, "\tz", 3, "\t"},
        {test::kUtf8, "a\tz", 2, "a"},
        {test::kUtf8, "a\tz", 3, "a\t"},
        {test::kUtf8, "\u0301a", 0, "\u0301"},
        {test::kUtf8, "\u6f22\u0301x", 1, ""},
        {test::kUtf8, "\u6f22\u0301x", 2, "\u6f22\u0301"},
        {test::kUtf8, "\xef\xbf\xbdz", 1, "\xef\xbf\xbd"},
        {test::kLe, "a\U0001F600b", 3, "a\U0001F600"},
        {test::kBe, "a\U0001F600b", 2, "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line + std::string(" at ") + std::to_string(c.column));
        const std::string line = c.enc.encode(c.line);
        // The expected prefix is encoded too, because the position counts bytes of the document's
        // encoding: "a" and the emoji are 5 bytes in UTF-8 but 6 in UTF-16.
        EXPECT_EQ(column_byte_position(c.enc, line, c.column), c.enc.encode(c.before).size());
    }
}

TEST(ColumnEdit, FillsEveryLineAtItsDisplayColumns) {
    struct Case {
        const char* name;
        std::string input;
        std::uint64_t start;
        // Columns from `from` up to `to` are replaced by the fill. When `to` is not greater than
        // `from`, nothing is removed and the fill is inserted at `from`.
        std::uint32_t from, to;
        ColumnFill fill;
        std::string expected;
        // Counts the lines that got the fill, not the lines that were copied.
        std::uint64_t lines;
    };
    // A line shorter than the column is not padded with spaces; it gets the fill at its end.
    // Numbering starts at the first filled line: with start 4 in "aa\nbb\ncc\n" the offset cuts
    // "bb", which is copied, and "cc" gets the number 1. A position after a final line break
    // starts no further line, so "abcd\nx\n" counts 2.
    const Case cases[] = {
        {"text at 2, short line gets it at its end", "abcd\nx\n", 0, 2, 0, text("T"), "abTcd\nxT\n", 2},
        {"numbers on three lines", "a\nb\nc\n", 0, 0, 0, numbers(1, 1, 2), "01a\n02b\n03c\n", 3},
        {"replace columns 1 to 3", "abcdef\nab\n", 0, 1, 3, text("X"), "aXdef\naX\n", 2},
        {"to below from removes nothing", "abcdef\n", 0, 3, 1, text("X"), "abcXdef\n", 1},
        {"tab at 2 goes before it", "\tz\n", 0, 2, 0, text("T"), "T\tz\n", 1},
        {"tab at 3 goes after it", "\tz\n", 0, 3, 0, text("T"), "\tTz\n", 1},
        {"tab stop depends on its column", "ab\tz\n", 0, 4, 0, text("T"), "ab\tTz\n", 1},
        {"wide char: the tie goes before", "ab\u6f22c\n", 0, 3, 0, text("T"), "abT\u6f22c\n", 1},
        {"wide char: fill after it", "ab\u6f22c\n", 0, 4, 0, text("T"), "ab\u6f22Tc\n", 1},
        {"replacing a wide char", "a\u6f22b\n", 0, 1, 3, text("--"), "a--b\n", 1},
        {"combining mark stays with its base", "ae\u0301b\n", 0, 2, 0, text("T"), "ae\u0301Tb\n", 1},
        {"combining mark in a replaced range goes with it", "ae\u0301b\n", 0, 1, 2, text("E"), "aEb\n", 1},
        {"control characters take one column", std::string("a\x01") + "b\n", 0, 2, 0, text("T"),
         std::string("a\x01") + "Tb\n", 1},
        {"crlf lines keep crlf, last line without a break", "ab\r\ncd", 0, 1, 0, text("T"), "aTb\r\ncTd", 2},
        {"empty lines get the fill", "\n\nz", 0, 3, 0, numbers(7, 1), "7\n8\nz9", 3},
        {"lines before the start are copied", "aa\nbb\ncc\n", 3, 1, 0, numbers(1, 1), "aa\nb1b\nc2c\n", 2},
        {"a line the start cuts is copied", "aa\nbb\ncc\n", 4, 1, 0, numbers(1, 1), "aa\nbb\nc1c\n", 1},
        {"start at the end", "aa\nbb", 5, 1, 0, text("T"), "aa\nbb", 0},
        {"empty document", "", 0, 1, 0, text("T"), "", 0},
        {"a lone CR inside an LF line is a character", "a\rb\n", 0, 2, 0, text("T"), "a\rTb\n", 1},
        {"a far column puts the fill at each end", "abc\nde\n", 0, 4'000'000'000u, 4'000'000'001u, text("!"),
         "abc!\nde!\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TextKinds texts(c.input, test::kUtf8);
        for (const auto& [name, tree] : texts.cases()) {
            // The second sizes are smaller than most of these lines, so the same edit must also
            // give the same bytes and count when a line arrives in pieces.
            for (const LineWalkSizes sizes : {LineWalkSizes{}, LineWalkSizes{3, 2}}) {
                SCOPED_TRACE(name + " max line " + std::to_string(sizes.max_line));
                const Filled f = fill(tree, ColumnFillEdit{c.start, c.from, c.to, c.fill}, sizes);
                ASSERT_TRUE(f.result.has_value()) << f.result.error().message;
                EXPECT_EQ(f.out, c.expected);
                EXPECT_EQ(*f.result, c.lines);
            }
        }
    }
}

TEST(ColumnEdit, EncodingsKeepTheirBreaksMarkAndUnits) {
    struct Case {
        const char* name;
        Encoding enc;
        const char* input;  // UTF-8, encoded for the document
        const char* fill;
        const char* expected;
    };
    // Every case inserts at column 1. In the CR-only document an LF is an ordinary character, so
    // "cd\n" is one line and keeps its LF. A character that Windows-1252 cannot hold is written as
    // a question mark, while the rest of the fill is kept.
    const Case cases[] = {
        {"utf-8 with a byte-order mark", test::kUtf8Bom, "ab\ncd\n", "\u00e9", "a\u00e9b\nc\u00e9d\n"},
        {"cr-only", test::kCrOnly, "ab\rcd\n\r", "T", "aTb\rcTd\n\r"},
        {"utf-16 le crlf", test::kLe, "ab\r\ncd", "\u00e9\U0001F600", "a\u00e9\U0001F600b\r\nc\u00e9\U0001F600d"},
        {"utf-16 be lf", test::kBe, "a\u6f22b\nc\n", "|", "a|\u6f22b\nc|\n"},
        {"windows-1252", Encoding{0, EncodingKind::Windows1252, false}, "\u00e9x\n", "\u00fc\u6f22", "\u00e9\u00fc?x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TextKinds texts(test::encoded(c.enc, c.input), c.enc);
        for (const auto& [name, tree] : texts.cases()) {
            SCOPED_TRACE(name);
            const Filled f = fill(tree, ColumnFillEdit{0, 1, 0, text(c.fill)});
            ASSERT_TRUE(f.result.has_value()) << f.result.error().message;
            // The expected text goes through the same encoding step as the input, so the
            // comparison covers the line breaks and code units as well as the fill.
            EXPECT_EQ(f.out, test::encoded(c.enc, c.expected));
        }
    }
}

// The rule said once more, as plainly as possible, over a decoded line: each column's position
// found by its own walk from the line start.
std::size_t reference_position(const std::u32string& line, std::uint64_t k) {
    // The column at which character i begins.
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A tab reaches to the next multiple of 4, so its width depends on where it starts: at
        // column 2 it is 2 wide.
        const std::uint32_t w = char_display_width(line[i], static_cast<std::uint32_t>(s % 4), false);
        // Marks are passed over before the column test below, so a position never falls between a
        // base character and its marks. This also holds for k = 0 when a line starts with a mark.
        if (w == 0) continue;
        if (s >= k) return i;
        // The character ends at or before k, so it lies wholly in front of the position.
        if (s + w <= k) {
            s += w;
            continue;
        }
        // Column k lies inside this character. With width 4, k - s = 2 is a tie and gives i, while
        // 3 gives the place after it. With width 3 the halved width is 1, so 1 goes before and 2
        // after.
        return w / 2 < k - s ? i + 1 + [&] {
            // Going after the character means going after its marks too; z counts them.
            std::size_t z = 0;
            while (i + 1 + z < line.size() && char_display_width(line[i + 1 + z], 0, false) == 0) ++z;
            return z;
        }() : i;
    }
    // The line ends before column k, so the position is its end.
    return line.size();
}

// Steps through UTF-8 by the byte length of each decoded character. The result is indexed by
// character, which lets reference_position() and substr() share the same indexes; to_utf8() turns
// the parts back into bytes.
std::u32string decode(const std::string& s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const DecodedChar d = Encoding{}.decode_char(std::string_view(s).substr(i));
        out += d.code_point;
        i += d.len;
    }
    return out;
}

std::string to_utf8(const std::u32string& s) {
    std::string out;
    for (const char32_t c : s) utf8::append(out, c);
    return out;
}

// Builds the expected output for UTF-8 text with LF or CRLF breaks, holding the whole input in
// memory and finding both columns of a line by separate walks.
std::string reference_fill(const std::string& input, const ColumnFillEdit& e) {
    // A start past the end of the input copies everything, and then the loop below finds no line
    // to fill.
    std::string out = input.substr(0, std::min<std::size_t>(e.start, input.size()));
    std::size_t pos = 0;
    std::uint64_t n = 0;
    while (pos < input.size()) {
        const std::size_t lf = input.find('\n', pos);
        const std::size_t next = lf == std::string::npos ? input.size() : lf + 1;
        std::size_t end = lf == std::string::npos ? input.size() : lf;
        // A CR counts as part of the break when an LF follows it. At the end of the input, or
        // inside a line, it remains a character and takes part in the column count.
        if (end > pos && input[end - 1] == '\r' && lf != std::string::npos) --end;
        if (pos >= e.start) {
            const std::u32string line = decode(input.substr(pos, end - pos));
            const std::size_t a = reference_position(line, e.from);
            // The maximum keeps the end from falling before the beginning, which turns `to` at or
            // below `from` into a plain insertion.
            const std::size_t b = std::max(a, reference_position(line, e.to));
            // n advances here and nowhere else, so copied lines use up no number.
            out += to_utf8(line.substr(0, a)) + format_column_number(e.fill, n++) + to_utf8(line.substr(b));
            out += input.substr(end, next - end);
        } else if (next > e.start) {
            // The start cuts this line: its head is already in the prefix, so the remainder is
            // copied without a fill. For "aa\nbb\ncc\n" and start 4 the prefix is "aa\nb" and this
            // adds "b\n".
            out += input.substr(e.start, next - e.start);
        }
        pos = next;
    }
    return out;
}

TEST(ColumnEdit, AgreesWithAPlainReferenceOnRandomTexts) {
    // The fixed seed gives the same texts and edits on each run, so a failing round number can be
    // run again.
    std::mt19937_64 rng(116);
    // Each piece is whole UTF-8, so decoding and encoding again gives the same bytes. The LF
    // appears twice to make lines shorter, and a lone CR may land before an LF and form a CRLF.
    const char* pieces[] = {"a", "bc", "\t", "\u6f22", "\u0301", "\r\n", "\n", "\n", "\u00e9", " ", "\U0001F600", "\r"};
    for (int round = 0; round < 60; ++round) {
        std::string input;
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) input += pieces[rng() % std::size(pieces)];
        // The range reaches one past the end of the text. The loop that follows moves a start that
        // fell on a UTF-8 continuation byte to the next character, so the edit never begins inside
        // one.
        std::uint64_t start = rng() % (input.size() + 2);
        while (start < input.size() && (static_cast<unsigned char>(input[start]) & 0xC0) == 0x80) ++start;
        // Both columns run from 0 to 8, so insertions, replacements and columns past the line end
        // all occur. The braces fix the order of the random draws from left to right.
        const ColumnFillEdit edit{start, static_cast<std::uint32_t>(rng() % 9), static_cast<std::uint32_t>(rng() % 9),
                              rng() % 2 ? numbers(static_cast<std::int64_t>(rng() % 20) - 10, -3, 2) : text("<\u6f22>")};
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string expected = reference_fill(input, edit);
        test::TextKinds texts(input, test::kUtf8);
        for (const auto& [name, tree] : texts.cases()) {
            for (const LineWalkSizes sizes : {LineWalkSizes{}, LineWalkSizes{5, 4}, LineWalkSizes{2, 2}}) {
                SCOPED_TRACE(name + " max line " + std::to_string(sizes.max_line));
                const Filled f = fill(tree, edit, sizes);
                ASSERT_TRUE(f.result.has_value());
                EXPECT_EQ(f.out, expected);
            }
        }
    }
}

TEST(ColumnEdit, LongLinesAreFilledOnceAcrossTheReadersPieces) {
    // Lines longer than the reader's piece come in several pieces; only the first starts a line.
    struct Case {
        Encoding enc;
        std::string line;  // UTF-8
        std::uint32_t from, to;
        std::string expected_line;
    };
    // Five characters of two columns each: 10 columns, and 20 bytes in UTF-16.
    const std::string smileys = "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600";
    // The columns lie beyond the first piece when the sizes are tiny, so the column count has to
    // carry over from piece to piece. In the fourth case, columns 4 to 8 remove the third and
    // fourth characters and leave the fifth.
    const Case cases[] = {
        {test::kUtf8, "abcdefghij", 7, 0, "abcdefg#hij"},
        {test::kUtf8, "abcdefghij", 2, 8, "ab#ij"},
        {test::kLe, smileys, 6, 0, "\U0001F600\U0001F600\U0001F600#\U0001F600\U0001F600"},
        {test::kBe, smileys, 4, 8, "\U0001F600\U0001F600#\U0001F600"},
        {test::kUtf8, "\u6f22\u6f22\u6f22\u6f22\u6f22", 6, 0, "\u6f22\u6f22\u6f22#\u6f22\u6f22"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string input = test::encoded(c.enc, c.line + "\n" + c.line);
        test::TextKinds texts(input, c.enc);
        for (const LineWalkSizes sizes : {LineWalkSizes{}, LineWalkSizes{3, 3}, LineWalkSizes{4, 6}}) {
            SCOPED_TRACE("max line " + std::to_string(sizes.max_line));
            const Filled f = fill(texts.reference(), ColumnFillEdit{0, c.from, c.to, text("#")}, sizes);
            ASSERT_TRUE(f.result.has_value());
            EXPECT_EQ(f.out, test::encoded(c.enc, c.expected_line + "\n" + c.expected_line));
            // A piece mistaken for a new line would raise this count and put in a second fill.
            EXPECT_EQ(*f.result, 2u);
        }
    }
}

TEST(ColumnEdit, FailuresStopWithTheirKind) {
    // Each line takes 5,001 bytes with its break, so offset 7000 is inside the second line and so
    // is start 6000. With that start no line is filled, and all output is copied text.
    const std::string input = std::string(5000, 'x') + "\n" + std::string(5000, 'y') + "\n";
    {
        // A read failure in the middle of the text.
        test::FailingText failing(input, test::kUtf8, 7000);
        const Filled f = fill(failing.text, ColumnFillEdit{0, 1, 0, text("T")});
        ASSERT_FALSE(f.result.has_value());
        EXPECT_EQ(f.result.error().kind, ColumnEditFailureKind::ReadFailed);
        EXPECT_FALSE(f.result.error().message.empty());
    }
    {
        // A read failure in the copied prefix.
        test::FailingText failing(input, test::kUtf8, 10);
        const Filled f = fill(failing.text, ColumnFillEdit{6000, 1, 0, text("T")});
        ASSERT_FALSE(f.result.has_value());
        EXPECT_EQ(f.result.error().kind, ColumnEditFailureKind::ReadFailed);
        EXPECT_EQ(f.result.error().message, "Could not read the document");
    }
    {
        // The writer's own error comes back as it was.
        test::TextKinds texts(input, test::kUtf8);
        // Start 0 meets the write error on a filled line, start 6000 on copied bytes; both must
        // report it in the same way.
        for (const std::uint64_t start : {0u, 6000u}) {
            const auto result = column_edit_document(
                texts.reference(), ColumnFillEdit{start, 1, 0, text("T")},
                [](std::string_view) -> IoStatus { return io_fail(IoError::from_errno(ENOSPC)); }, CancelFlag());
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, ColumnEditFailureKind::WriteFailed);
            // The error keeps the system's own code, so a caller can tell a full disk from other
            // write errors.
            ASSERT_TRUE(result.error().io.has_value());
            EXPECT_EQ(result.error().io->os_code, ENOSPC);
        }
    }
    {
        // Cancellation is seen within 4,096 filled lines.
        std::string lines;
        // The text has more lines than the interval between two looks at the flag, so a set flag
        // must be noticed before the end.
        for (int i = 0; i < 10'000; ++i) lines += "ab\n";
        test::TextKinds texts(lines, test::kUtf8);
        CancelFlag cancel;
        cancel.set();
        const Filled f = fill(texts.reference(), ColumnFillEdit{0, 1, 0, text("T")}, {}, cancel);
        ASSERT_FALSE(f.result.has_value());
        EXPECT_EQ(f.result.error().kind, ColumnEditFailureKind::Cancelled);
        // A single line longer than the reader's piece is cancelled between its pieces.
        test::TextKinds one(std::string(100, 'x'), test::kUtf8);
        // One line of 100 characters never reaches a count of 4,096 lines, so this depends on the
        // check between pieces of 8.
        const Filled long_line = fill(one.reference(), ColumnFillEdit{0, 1, 0, text("T")}, {8, 8}, cancel);
        ASSERT_FALSE(long_line.result.has_value());
        EXPECT_EQ(long_line.result.error().kind, ColumnEditFailureKind::Cancelled);
        // The pair is made with 0, and after the run both values equal the text's 30,000 bytes.
        // Progress is therefore counted in bytes, not lines, and the edit sets the total.
        auto progress = ProgressPair::new_pair(0);
        const auto whole = column_edit_document(texts.reference(), ColumnFillEdit{0, 1, 0, text("T")},
                                                [](std::string_view) -> IoStatus { return {}; }, CancelFlag(),
                                                &progress);
        EXPECT_EQ(*whole, 10'000u);
        EXPECT_EQ(progress.total.get(), lines.size());
        EXPECT_EQ(progress.done.get(), lines.size());
    }
}

TEST(ColumnEdit, SaveOperationReplacesTheFileOrLeavesItUntouched) {
    test::ScratchDir dir("column-edit");
    std::string original;
    for (int i = 0; i < 9'000; ++i) original += "line\r\n";
    const auto path = dir.write("t.txt", original);
    // Each save gets a tree from a newly opened source, so the second save does not depend on what
    // the cancelled one read.
    const auto open_tree = [&] {
        auto source = open_source(path, false);
        return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), test::kUtf8).snapshot();
    };
    // Offset 6 skips the first line, and column 4 is the end of "line". The same operation serves
    // both saves, so the cancelled run must not use up numbers: the next one still starts at 0001.
    const SaveOp op{column_edit_save_op(ColumnFillEdit{6, 4, 0, numbers(1, 1, 4)})};
    {
        CancelFlag cancel;
        cancel.set();
        const auto saved = save_document(open_tree(), path, op, cancel, nullptr);
        ASSERT_FALSE(saved.has_value());
        EXPECT_TRUE(saved.error().cancelled);
        EXPECT_EQ(test::read_file(path), original);
        // A cancelled save must leave no temporary file in the directory.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"t.txt"});
    }
    const auto saved = save_document(open_tree(), path, op, CancelFlag(), nullptr);
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    // 9,000 lines less the one before the start.
    EXPECT_EQ(saved->count, 8'999u);
    // save_document() puts its result in a temporary file; the target changes with this call,
    // which also leaves the old content in the .bak file checked below.
    ASSERT_TRUE(replace_file_atomically(saved->temp_path, path, true).has_value());
    const std::string result = test::read_file(path);
    EXPECT_EQ(result.substr(0, 6), "line\r\n");
    // A filled line is 10 bytes long with its CRLF, so 20 bytes cover the first two.
    EXPECT_EQ(result.substr(6, 20), "line0001\r\nline0002\r\n");
    EXPECT_EQ(result.substr(result.size() - 10), "line8999\r\n");
    EXPECT_EQ(test::read_file(dir / "t.txt.bak"), original);
}

}  // namespace
}  // namespace quorvel
