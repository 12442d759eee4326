// The text view's geometry and row logic over texts made in memory and over opened files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "file.h"
#include "index.h"
#include "support/scratch_dir.h"
#include "support/typed_text.h"
#include "view/text_rows.h"

namespace quorvel {
namespace {

using test::typed;

// An opened file read with a given encoding (the line index counted at once).
struct OpenedText {
    // Declared before the tree and so destroyed after it: the directory that holds the tree's file
    // outlives the tree.
    test::ScratchDir dir{"rows"};
    PieceTree tree;
    // The steps depend on each other: the bytes go to disk, the source opens them, the index is
    // sized from the source and filled, and only then is the tree made over both. The same
    // encoding must go to the index and to the tree, because it decides which bytes end a line.
    OpenedText(const std::string& bytes, Encoding encoding) {
        auto source = open_source(dir.write("f", bytes), false);
        // An ASSERT_ macro returns from the function it stands in, which a constructor does not
        // allow, so the check is an EXPECT_.
        EXPECT_TRUE(source.has_value());
        auto index = LineIndex::from_blocks((*source)->size(), {0});
        CancelFlag cancel;
        build_line_index(**source, encoding, *index, cancel, RepaintNotifier{}, 1, 65536);
        tree = PieceTree::open(*source, index, encoding);
    }
};

// The characters of one row as the view would show them, up to 1,000 columns; a longer row would
// be cut there. The row's own start is passed on as the offset of its first byte, because offset 0
// is special: a byte-order mark there takes no column.
std::string shown(const PieceTree& tree, const VisualLine& row, bool marks = false) {
    const auto bytes = tree.read_vec(row.start, row.end).value();
    std::string out;
    for (const DisplayCell& c : layout_row_cells(tree.encoding(), bytes, row.start, 0, 1000).cells)
        out += cell_display_text(c, marks);
    return out;
}

// The gutter is 24 plus one character width per number column, with at least three columns, or 6
// without numbers. For one line that is 10 * 3 + 24 = 54, which leaves (1000 - 54 - 20) / 10 =
// 92.6, so 92 columns. In the narrow view 60 - 54 - 20 is negative and the minimum of 4 applies.
TEST(TextRowsTest, LayoutOfTheGutterColumnsAndRows) {
    struct Case {
        const char* what;
        std::uint64_t lines;
        bool numbers;
        float width;
        float expected_gutter;
        std::uint64_t cols;
    };
    // char width 10: columns = floor((width - gutter - 6 - 14) / 10), at least 4
    const std::vector<Case> cases = {
        {"one line: 3 columns", 1, true, 1000, 10 * 3 + 24, 92},
        {"99 lines: still 3", 99, true, 1000, 54, 92},
        {"1,000 lines: 5", 1000, true, 1000, 10 * 5 + 24, 90},
        {"no numbers", 1000, false, 1000, 6, 97},
        {"narrow view keeps 4 columns", 5, true, 60, 54, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextViewGeometryInput in{0, 0, c.width, 500, 10, 20, c.lines, c.numbers, false, std::nullopt};
        const TextViewLayout l = text_view_layout(in);
        EXPECT_FLOAT_EQ(l.gutter, c.expected_gutter);
        EXPECT_EQ(l.cols_visible, c.cols);
        EXPECT_TRUE(l.hbar);
        // The conversion drops the fraction, so a row cut off by the lower edge is not counted as
        // visible.
        EXPECT_EQ(l.rows_visible, std::uint64_t((500 - kHorizontalBarHeight) / 20));
    }
    // Wrapping at the view has no horizontal bar; at a column wider than the view it has.
    TextViewGeometryInput wrap{0, 0, 1000, 500, 10, 20, 10, true, true, std::nullopt};
    EXPECT_FALSE(text_view_layout(wrap).hbar);
    // Wrapping at the view uses one column less than fits: with a gutter of 54 there are 92
    // visible columns and the text wraps at 91.
    EXPECT_EQ(text_view_layout(wrap).wrap_columns, text_view_layout(wrap).cols_visible - 1);
    wrap.wrap_at_column = 400;
    // 400 columns do not fit into the 92 visible ones, so the bar comes back although wrapping is
    // on.
    EXPECT_TRUE(text_view_layout(wrap).hbar);
    EXPECT_EQ(text_view_layout(wrap).wrap_columns, 400u);
    TextViewGeometryInput tiny{0, 0, 100, 5, 10, 20, 1, true, false, std::nullopt};
    // A height of 5 holds no whole row of 20, yet the count stays at one, so code that divides by
    // it or steps by it has a row to work with.
    EXPECT_EQ(text_view_layout(tiny).rows_visible, 1u);
}

TEST(TextRowsTest, VisibleRowsOfShortLongAndEmptyTexts) {
    const PieceTree empty;
    // The arguments after the tree are the offset of the top row, the largest number of rows
    // wanted, whether to wrap, and the wrap width.
    auto rows = visible_rows(empty, 0, 10, false, 0);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->size(), 1u) << "an empty document has one row";

    const PieceTree three = typed("a\nbb\nccc");
    rows = visible_rows(three, 0, 10, false, 0);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ(shown(three, (*rows)[2]), "ccc");
    rows = visible_rows(three, 2, 2, false, 0);
    ASSERT_EQ(rows->size(), 2u);
    // Starting at offset 2 skips the line "a" and its break; the rows returned begin at the top
    // offset that was asked for.
    EXPECT_EQ((*rows)[0].start, 2u);

    // One line of 3 MiB without a break: rows of 64 KiB, continuation rows not line starts.
    const PieceTree long_line = typed(std::string(3 << 20, 'x'));
    rows = visible_rows(long_line, 0, 60, false, 0);
    ASSERT_TRUE(rows.has_value());
    // 3 MiB / 64 KiB = 48 rows, fewer than the 60 asked for, so the count comes from the text and
    // not from the limit.
    ASSERT_EQ(rows->size(), 48u);
    for (std::size_t i = 0; i < rows->size(); ++i) {
        EXPECT_EQ((*rows)[i].start, i * 65536);
        // Just the first piece is marked as the start of the line, which is how a caller tells a
        // real line from a continuation.
        EXPECT_EQ((*rows)[i].row.first_in_line, i == 0 ? 1 : 0);
    }
    // Laying out a row touches only the columns asked for.
    const auto bytes = long_line.read_vec(0, 65536).value();
    const RowCells cells = layout_row_cells(long_line.encoding(), bytes, 0, 100, 50);
    EXPECT_EQ(cells.cells.size(), 50u);
    EXPECT_EQ(cells.cells.front().column, 100u);
    // The 50 columns from 100 on are a small part of the row, and whole_row has to say so.
    EXPECT_FALSE(cells.whole_row);
}

TEST(TextRowsTest, CellsOfTabsControlsInvalidBytesAndMarks) {
    const Encoding utf8{};
    // The widths follow from the columns: "a" fills column 0, the TAB at 1 reaches to the next
    // multiple of 4 and is 3 wide, the two controls and the invalid byte take one column each, the
    // Chinese character at 8 takes two, and the last combining mark takes none, which leaves it at
    // column 12 behind the "e" at 11.
    const std::string bytes = "a\tb\x01\x1B\xFF\xE6\xBC\xA2 e\xCC\x81";
    const RowCells row = layout_row_cells(utf8, bytes, 10, 0, 100);
    std::vector<std::uint32_t> columns, widths;
    std::string text;
    for (const DisplayCell& c : row.cells) {
        columns.push_back(c.column);
        widths.push_back(c.width);
        text += cell_display_text(c, true);
    }
    EXPECT_EQ(columns, (std::vector<std::uint32_t>{0, 1, 4, 5, 6, 7, 8, 10, 11, 12}));
    EXPECT_EQ(widths, (std::vector<std::uint32_t>{1, 3, 1, 1, 1, 1, 2, 1, 1, 0}));
    // The literal is split before the "e" because a hexadecimal escape takes in every hex digit
    // that follows, and "e" is one.
    EXPECT_EQ(text, "a\xE2\x86\x92  b\xC2\xB7\xE2\x8E\x8B\xEF\xBF\xBD\xE6\xBC\xA2\xC2\xB7" "e\xCC\x81");
    EXPECT_EQ(cell_display_text(row.cells[1], false), "   ");
    // A control cell shows a sign even with marks off, where a TAB turns into mere blanks.
    EXPECT_EQ(cell_display_text(DisplayCell{0, 0, 1, 0, 1, CellKind::Control}, false), "\xE2\x88\x85");

    // A byte-order mark at offset 0 takes no column.
    const RowCells bom = layout_row_cells(utf8, "\xEF\xBB\xBFx", 0, 0, 10);
    // The mark keeps a cell with empty text instead of being dropped, so the cells still cover
    // every byte, while "x" starts at column 0.
    ASSERT_EQ(bom.cells.size(), 2u);
    EXPECT_EQ(bom.cells[1].column, 0u);
    EXPECT_EQ(cell_display_text(bom.cells[0], false), "");
    EXPECT_TRUE(is_right_to_left(U'\u05E9'));
    // This code point does not fit into 16 bits, so the check has to work on full code points.
    EXPECT_TRUE(is_right_to_left(0x10900));
    EXPECT_FALSE(is_right_to_left(U'a'));
}

// Reading only the visible part of a row lays out the same cells as reading all of it: ASCII,
// wide and multi-byte characters, tabs, zero-width marks crowding the columns, a scrolled row
// and UTF-16.
TEST(TextRowsTest, VisibleCellsMatchTheWholeRowsCells) {
    // Six columns here need 406 cells: "a" with its 400 marks, then "b" to "f". The marks fill 800
    // bytes, so a reader that assumes a few bytes per column would stop before it reached "b".
    std::string crowded = "a";
    for (int i = 0; i < 400; ++i) crowded += "\xCC\x81";  // combining acute accents
    crowded += "bcdefgh";
    std::string utf16;
    // The braces build a string of two characters, the letter and a zero byte, which is the
    // little-endian UTF-16 form of an ASCII letter.
    for (char c : std::string(3000, 'q') + "end") utf16 += std::string{c, '\0'};
    struct Case {
        const char* what;
        std::string text;
        Encoding encoding;
        std::uint32_t first_column;
        std::uint32_t columns;
    };
    // The rows starting past column 0 test the left edge: column 3 lies inside the first TAB,
    // which covers columns 0 to 3, so a cell that begins before the edge has to be treated alike
    // by both ways of reading.
    const std::vector<Case> cases = {
        {"long ASCII", std::string(5000, 'x') + "tail", Encoding{}, 0, 80},
        {"scrolled", std::string(5000, 'y'), Encoding{}, 1000, 80},
        {"CJK and tabs", std::string(200, '\t') + [] {
             std::string s;
             for (int i = 0; i < 500; ++i) s += "\xE6\xBC\xA2\xF0\x9D\x84\x9E";
             return s;
         }(), Encoding{}, 3, 100},
        {"zero-width marks", crowded, Encoding{}, 0, 6},
        {"short", "abc", Encoding{}, 0, 80},
        {"UTF-16", utf16, Encoding{0, EncodingKind::Utf16Le, false}, 10, 40},
    };
    for (const Case& c : cases) {
        OpenedText opened(c.text, c.encoding);
        // None of the texts holds a line break, so the whole file is a single row from 0 to its
        // end.
        const std::uint64_t end = opened.tree.len();
        const auto bytes = opened.tree.read_vec(0, end).value();
        // The layout from all the bytes is the reference; the other one gets the tree and decides
        // by itself how much to read.
        const RowCells whole = layout_row_cells(c.encoding, bytes, 0, c.first_column, c.columns);
        const auto visible = layout_visible_cells(opened.tree, 0, end, c.first_column, c.columns);
        ASSERT_TRUE(visible.has_value()) << c.what;
        EXPECT_EQ(visible->whole_row, whole.whole_row) << c.what;
        EXPECT_EQ(visible->end_column, whole.end_column) << c.what;
        // The sizes must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(visible->cells.size(), whole.cells.size()) << c.what;
        for (std::size_t i = 0; i < whole.cells.size(); ++i) {
            EXPECT_EQ(visible->cells[i].offset, whole.cells[i].offset) << c.what << " cell " << i;
            EXPECT_EQ(visible->cells[i].code_point, whole.cells[i].code_point) << c.what << " cell " << i;
            EXPECT_EQ(visible->cells[i].width, whole.cells[i].width) << c.what << " cell " << i;
        }
    }
}

// The column walks step over runs of one-column characters without decoding them, except in
// UTF-16, where every character is decoded. The same long rows, mixing such runs of every length
// with TABs, control characters, wide, zero-width and two-byte characters (and a byte-order mark
// first), in UTF-8 and Windows-1252 count character for character as in UTF-16: columns, offsets
// at columns, wrap points and the cells laid out from a column.
TEST(TextRowsTest, ColumnWalksOverLongMixedRowsAgreeInEveryEncoding) {
    // Builds 150 pieces, each a run of 0 to 40 printable ASCII characters followed by one special
    // character. Without `wide` the choice stops after the first four specials, the ones
    // Windows-1252 can represent. The seed is fixed, so each run of the test sees the same text.
    const auto mixed = [](bool wide, bool mark) {
        std::string text = mark ? "\xEF\xBB\xBF" : "";
        const char* const others[] = {"\t", "\x01", "\x7F", "\xC3\xA9", "\xE4\xB8\xAD", "e\xCC\x81", "\xF0\x9F\x98\x80"};
        std::uint32_t seed = 7;
        for (int piece = 0; piece < 150; ++piece) {
            // Unsigned arithmetic wraps around at 32 bits, which this generator relies on.
            seed = seed * 1103515245u + 12345u;
            // The remainder keeps the characters between "!" and "~", so a run holds neither
            // blanks nor controls. A run of length 0 puts two special characters side by side.
            for (std::uint32_t k = 0; k < (seed >> 16) % 41; ++k) text += char('!' + (k * 7 + seed) % 94);
            text += others[(seed >> 8) % (wide ? 7 : 4)];
        }
        return text;
    };
    const Encoding utf8{0, EncodingKind::Utf8, false}, latin{0, EncodingKind::Windows1252, false},
        utf16{0, EncodingKind::Utf16Le, false};
    struct Case {
        const char* name;
        std::string text;  // UTF-8
        Encoding encoding;
    };
    const Case cases[] = {
        {"UTF-8", mixed(true, false), utf8},
        {"UTF-8 after a byte-order mark", mixed(true, true), utf8},
        {"Windows-1252", mixed(false, false), latin},
    };
    // Per character of the encoded text: its offset; and the offset of a character back to its index.
    const auto char_starts = [](const Encoding& e, std::string_view bytes) {
        std::vector<std::uint64_t> starts;
        // Stepping by at least one byte keeps the loop moving even if decoding were to report a
        // length of 0.
        for (std::size_t i = 0; i < bytes.size(); i += std::max<std::size_t>(e.decode_char(bytes.substr(i)).len, 1))
            starts.push_back(i);
        // The end of the text is listed too, so an offset there has an index like that of a
        // character.
        starts.push_back(bytes.size());
        return starts;
    };
    const auto index_of = [](const std::vector<std::uint64_t>& starts, std::uint64_t offset) {
        // Byte offsets differ between encodings, so positions are compared as character numbers.
        // The list is in ascending order, as the binary search requires.
        return std::size_t(std::lower_bound(starts.begin(), starts.end(), offset) - starts.begin());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.encoding.encode(c.text), wide_bytes = utf16.encode(c.text);
        const PieceTree tree = typed(bytes, c.encoding), wide_tree = typed(wide_bytes, utf16);
        const std::vector<std::uint64_t> at = char_starts(c.encoding, bytes), wide_at = char_starts(utf16, wide_bytes);
        // Both texts must split into the same number of characters, or the indexes compared below
        // would not mean the same character.
        ASSERT_EQ(at.size(), wide_at.size());
        ASSERT_GT(bytes.size(), 2000u);
        std::uint32_t last_column = 0;
        // The last entry is the end of the text, so last_column ends up as the width of the whole
        // row.
        for (std::size_t k = 0; k < at.size(); ++k) {
            const auto column = display_column(tree, 0, bytes.size(), at[k]);
            ASSERT_EQ(column, display_column(wide_tree, 0, wide_bytes.size(), wide_at[k])) << "character " << k;
            last_column = *column;
        }
        // Every column is tried, also those inside a TAB or a wide character where no character
        // starts, so both walks must round the same way. The two columns past the end check that
        // they also agree there.
        for (std::uint32_t column = 0; column <= last_column + 2; ++column) {
            const auto offset = offset_at_column(tree, 0, bytes.size(), column);
            const auto wide_offset = offset_at_column(wide_tree, 0, wide_bytes.size(), column);
            ASSERT_EQ(index_of(at, *offset), index_of(wide_at, *wide_offset)) << "column " << column;
        }
        // Width 1 is narrower than a TAB or a wide character, so a segment has to accept a
        // character that does not fit or wrapping would never advance.
        for (const std::uint32_t width : {1u, 2u, 5u, 16u, 79u}) {
            std::vector<std::size_t> segments, wide_segments;
            for (const std::uint64_t start : wrap_offsets(c.encoding, bytes, 0, width)) segments.push_back(index_of(at, start));
            for (const std::uint64_t start : wrap_offsets(utf16, wide_bytes, 0, width))
                wide_segments.push_back(index_of(wide_at, start));
            EXPECT_EQ(segments, wide_segments) << "width " << width;
        }
        // The starts cover the left edge, the middle, a window that runs past the end of the row,
        // and one that begins beyond it. The subtraction is unsigned and needs a row wider than 30
        // columns, which the length check above sees to.
        for (const std::uint32_t first : {0u, 1u, 7u, 100u, 1001u, last_column - 30, last_column + 5}) {
            const RowCells cells = layout_row_cells(c.encoding, bytes, 0, first, 60);
            const RowCells wide_cells = layout_row_cells(utf16, wide_bytes, 0, first, 60);
            EXPECT_EQ(cells.end_column, wide_cells.end_column) << "from column " << first;
            EXPECT_EQ(cells.whole_row, wide_cells.whole_row) << "from column " << first;
            ASSERT_EQ(cells.cells.size(), wide_cells.cells.size()) << "from column " << first;
            for (std::size_t i = 0; i < cells.cells.size(); ++i) {
                const DisplayCell& a = cells.cells[i];
                const DisplayCell& b = wide_cells.cells[i];
                // The byte length of a cell is left out because it depends on the encoding; the
                // character number stands in for the offset for the same reason.
                EXPECT_EQ(std::tuple(index_of(at, a.offset), a.code_point, a.column, a.width, a.kind),
                          std::tuple(index_of(wide_at, b.offset), b.code_point, b.column, b.width, b.kind))
                    << "from column " << first << ", cell " << i;
            }
        }
    }
}

// Cluster starts over a row's cells, written as the text with "|" before every cluster but
// the first.
TEST(TextRowsTest, ClustersKeepMarksJoinersAndSignsTogether) {
    struct Case {
        const char* what;
        std::string text;
        std::string clusters;
    };
    // A cell cannot be judged by itself: in the Khmer row the first and the last character are the
    // same letter, yet the last one starts no cluster because of the sign between them. After a
    // TAB, a control character or an invalid byte a combining mark has nothing to join and starts
    // its own cluster.
    const std::vector<Case> cases = {
        {"ASCII", "ab", "a|b"},
        {"combining mark", "e\xCC\x81x", "e\xCC\x81|x"},
        {"Devanagari spacing vowel sign", "\xE0\xA4\x95\xE0\xA4\xBF" "a", "\xE0\xA4\x95\xE0\xA4\xBF|a"},
        {"Khmer coeng joins the next consonant", "\xE1\x9E\x80\xE1\x9F\x92\xE1\x9E\x80",
         "\xE1\x9E\x80\xE1\x9F\x92\xE1\x9E\x80"},
        {"Myanmar visarga stays with its syllable", "\xE1\x80\x80\xE1\x80\xB8", "\xE1\x80\x80\xE1\x80\xB8"},
        {"Hangul syllable parts", "\xE1\x84\x80\xE1\x85\xA1", "\xE1\x84\x80\xE1\x85\xA1"},
        {"emoji joined by ZWJ", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},
        {"TAB and control stand alone", "a\t\xCC\x81\x01\xCC\x81", "a|\t|\xCC\x81|\x01|\xCC\x81"},
        {"invalid byte stands alone", "a\xFF\xCC\x81", "a|\xFF|\xCC\x81"},
        {"CJK", "\xE6\xBC\xA2\xE5\xAD\x97", "\xE6\xBC\xA2|\xE5\xAD\x97"},
    };
    for (const Case& c : cases) {
        const RowCells cells = layout_row_cells(Encoding{}, c.text, 0, 0, 100);
        const std::vector<bool> starts = cluster_starts(cells.cells);
        ASSERT_EQ(starts.size(), cells.cells.size()) << c.what;
        std::string shown;
        for (std::size_t i = 0; i < cells.cells.size(); ++i) {
            if (i > 0 && starts[i]) shown += '|';
            // The row starts at offset 0, so cell offsets index the text directly, and an invalid
            // byte comes out unchanged.
            shown += c.text.substr(cells.cells[i].offset, cells.cells[i].len);
        }
        EXPECT_EQ(shown, c.clusters) << c.what;
    }
}

TEST(TextRowsTest, Utf16AndCrOnlyTextsShowTheirCharacters) {
    // The length is given because the text contains zero bytes, at the first of which a plain
    // literal would end. The 10 bytes are five units: "h", "i", a line break, one Cyrillic letter
    // and another break. The last break opens an empty third row.
    const std::string utf16("h\0i\0\n\0\x1F\x04\n\0", 10);
    OpenedText le(utf16, Encoding{0, EncodingKind::Utf16Le, false});
    auto rows = visible_rows(le.tree, 0, 5, false, 0);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ(shown(le.tree, (*rows)[0]), "hi");
    EXPECT_EQ(shown(le.tree, (*rows)[1]), "\xD0\x9F");

    // The last field of the encoding makes CR the only line break, so the text has three lines
    // although it holds three different break positions.
    OpenedText cr("one\rtwo\nstill two\rthree", Encoding{0, EncodingKind::Utf8, true});
    rows = visible_rows(cr.tree, 0, 5, false, 0);
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ(shown(cr.tree, (*rows)[0]), "one");
    EXPECT_EQ(shown(cr.tree, (*rows)[1]), "two\xC2\xB7still two") << "LF is an ordinary control character there";
    EXPECT_EQ(shown(cr.tree, (*rows)[2]), "three");
}

TEST(TextRowsTest, ScrollingToTheCaret) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line" + std::to_string(i) + "\n";
    const PieceTree t = typed(text);
    const auto start_of = [&](int line) { return t.line_start(std::uint64_t(line))->offset; };
    // Visible: nothing moves.
    EXPECT_FALSE(top_for_caret(t, start_of(10), start_of(15), 10, false, false, 0).has_value());
    EXPECT_FALSE(top_for_caret(t, start_of(10), start_of(19) + 2, 10, false, false, 0).has_value());
    // Below: the caret ends on the last row.
    EXPECT_EQ(top_for_caret(t, start_of(10), start_of(20), 10, false, false, 0), start_of(11));
    // The new top lies nine rows above the caret, 90 - 9 = 81, so that the caret's row is the
    // tenth. Centred, it is half the rows instead: 50 - 5 = 45.
    EXPECT_EQ(top_for_caret(t, start_of(10), start_of(90), 10, false, false, 0), start_of(81));
    // Above: the caret's row becomes the top.
    EXPECT_EQ(top_for_caret(t, start_of(10), start_of(3) + 1, 10, false, false, 0), start_of(3));
    // Centred.
    EXPECT_EQ(top_for_caret(t, 0, start_of(50), 10, true, false, 0), start_of(45));
    // Scrolling by rows stops at the ends.
    EXPECT_EQ(scroll_top_by(t, 0, -3, false, 0), 0u);
    EXPECT_EQ(scroll_top_by(t, 0, 7, false, 0), start_of(7));
    EXPECT_EQ(scroll_top_by(t, start_of(98), 10, false, 0), t.len()) << "the empty last line";
}

TEST(TextRowsTest, PointerPositionsBecomeOffsets) {
    // The rows start at offsets 0, 7 and 10; with a row height of 20 below a top of 50 they begin
    // at 50, 70 and 90.
    const PieceTree t = typed("abcdef\n\tx\nlast");
    const auto rows = visible_rows(t, 0, 5, false, 0).value();
    TextViewLayout l;
    l.text_left = 100;
    l.text_top = 50;
    l.text_right = 900;
    l.text_bottom = 500;
    // Fixes the character width at 10, the row height at 20 and the sideways scroll at 0. A point
    // then gives column (x - 100) / 10: x = 134 is 3.4 and goes to the edge at 3, x = 142 in the
    // second row is 4.2 and lands behind the TAB.
    auto at = [&](float x, float y) { return offset_at_point(t, rows, l, 10, 20, 0, x, y).value(); };
    EXPECT_EQ(at(100, 55), 0u);
    EXPECT_EQ(at(134, 55), 3u) << "the nearer edge";
    EXPECT_EQ(at(900, 55), 6u) << "past the end of the text: its end";
    EXPECT_EQ(at(101, 75), 7u);
    EXPECT_EQ(at(142, 75), 8u) << "after the TAB's four columns";
    EXPECT_EQ(at(152, 75), 9u);
    EXPECT_EQ(at(120, 490), 12u) << "below the last row: the last row";
    // A point left of and above the text goes to the first row and its first character.
    EXPECT_EQ(at(50, 10), 0u);
    // The scroll is added to the distance from the left edge: 0 + 30 is three characters.
    EXPECT_EQ(offset_at_point(t, rows, l, 10, 20, 30, 100, 55).value(), 3u) << "scrolled sideways";
}

TEST(TextRowsTest, CaretRowAndLineNumbers) {
    const PieceTree t = typed("ab\ncd\n");
    const auto rows = visible_rows(t, 0, 5, false, 0).value();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(caret_row(rows, 0, t.len()), 0u);
    // Offset 2 is the line break itself, which still belongs to the row it ends; the next row
    // begins at 3.
    EXPECT_EQ(caret_row(rows, 2, t.len()), 0u) << "at the text end of a row";
    EXPECT_EQ(caret_row(rows, 3, t.len()), 1u);
    // The caret at the text's length matches the start of the empty row, not the end of the row
    // before it.
    EXPECT_EQ(caret_row(rows, 6, t.len()), 2u) << "the empty last row";
    EXPECT_EQ(line_number_text(12, true), "12");
    // The flag set to false puts a tilde in front of the same number.
    EXPECT_EQ(line_number_text(12, false), "~12");
}

}  // namespace
}  // namespace quorvel
