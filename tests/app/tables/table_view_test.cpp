// The table view's record and row fetching: which reader finds a row while the row index grows,
// stepping up and down, cell and header texts, the column-state rules, header selection and the
// measures of the grid.
#include "view/table_view.h"

#include <gtest/gtest.h>

#include <array>

#include "table/row_index.h"
#include "table/table_fixture.h"

namespace quorvel {
namespace {

constexpr Encoding kPlain{0, EncodingKind::Utf8, false};

// A table with a quoted line break in its second record and another one far beyond the first
// index blocks, with plain records between.
std::string two_multiline_records() {
    std::string text = "h1,h2\nA,\"one\ntwo\"\n";
    while (text.size() < 5 * kCoverageBlock) text += "p,q\n";
    text += "B,\"three\nfour\"\nlast,row\n";
    return text;
}

std::shared_ptr<const RowIndex> build(const PieceTree& tree, bool stop_after_first_window) {
    RowIndexSlot slot;
    CancelFlag cancel;
    const RowIndexTuning tuning{65'536, 1};
    build_row_index(tree, Dialect{}, cancel, nullptr, slot, [&] {
        if (stop_after_first_window) cancel.set();
    }, stop_after_first_window ? tuning : RowIndexTuning{});
    return slot.load();
}

TEST(TableRows, RowsComeFromTheIndexWhereItCoversThemAndFromTheScannerBeyond) {
    const std::string text = two_multiline_records();
    test::TextKinds kinds(text, kPlain);
    const PieceTree& tree = kinds.reference();
    const std::uint64_t a = text.find("A,");
    const std::uint64_t b = text.find("B,");
    const auto partial = build(tree, true);
    ASSERT_FALSE(partial->complete);
    ASSERT_TRUE(partial->multiline);
    ASSERT_LT(partial->covered, b);
    const auto complete = build(tree, false);
    ASSERT_TRUE(complete->complete);

    struct Case {
        const char* name;
        const RowIndex* index;
        std::uint64_t at;
        std::uint64_t rows;  // how many rows the two lines of the record are read as
    };
    const Case cases[] = {
        {"no index, covered record", nullptr, a, 2},
        {"partial index, covered record", partial.get(), a, 1},
        {"partial index, record beyond it", partial.get(), b, 2},
        {"complete index, far record", complete.get(), b, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = rows_from(tree, c.index, c.at, 3);
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 3u);
        EXPECT_EQ((*rows)[0].start, c.at);
        const std::uint64_t after = c.at + text.substr(c.at).find("\"\n") + 2;
        EXPECT_EQ((*rows)[c.rows].start, after);
        // Up from the row after the record: back to its first line, by either reader.
        const GridRow up = rows_before(tree, c.index, (*rows)[c.rows], -std::int64_t(c.rows));
        EXPECT_EQ(up.start, c.at);
        EXPECT_EQ(rows_before(tree, c.index, (*rows)[0], std::int64_t(c.rows)).start, after);
    }
    // Stepping stops at the first and the last row.
    const GridRow first = locate_row(tree, complete.get(), 0);
    EXPECT_EQ(rows_before(tree, complete.get(), first, -5).start, 0u);
    const GridRow last = locate_row(tree, complete.get(), text.size() - 1);
    EXPECT_EQ(last.start, text.find("last,row"));
    // Below the last record both readers give the empty row at the end of the text (which the
    // grid leaves out) and stop there.
    EXPECT_EQ(rows_before(tree, complete.get(), last, 5).start, text.size());
    for (const RowIndex* index : {static_cast<const RowIndex*>(nullptr), complete.get()}) {
        const auto tail = rows_from(tree, index, last.start, 10);
        ASSERT_TRUE(tail);
        ASSERT_EQ(tail->size(), 2u);
        EXPECT_EQ((*tail)[1].start, text.size());
    }
}

// A table of 30,000 columns: every record is some 200 KiB, longer than the pieces either
// reader cuts, and still one row of 30,000 fields, found from any offset inside it and stepped
// over in both directions; one quoted line break makes the row index the reader.
TEST(TableRows, ARecordLongerThanAPieceIsOneRow) {
    constexpr int kColumns = 30'000;
    const auto record = [](const std::string& prefix) {
        std::string r;
        for (int c = 0; c < kColumns; ++c) r += (c ? "," : "") + prefix + std::to_string(c);
        return r + "\n";
    };
    std::string plain = record("name") + record("a") + record("b") + record("c");
    std::string quoted = plain;
    quoted.insert(quoted.find("\nc0,") + 1, "\"x\ny\",");  // the last record gains a first field with a line break
    for (const std::string* text : {&plain, &quoted}) {
        test::TextKinds kinds(*text, kPlain);
        const PieceTree& tree = kinds.reference();
        const auto index = build(tree, false);
        ASSERT_EQ(index->multiline, text == &quoted);
        std::vector<std::uint64_t> starts = {0};
        for (std::size_t at = text->find('\n'); at + 1 < text->size(); at = text->find('\n', at + 1)) {
            if (text == &quoted && text->compare(at - 2, 3, "\"x\n") == 0) continue;  // inside the quoted field
            starts.push_back(at + 1);
        }
        ASSERT_EQ(starts.size(), 4u);
        for (const RowIndex* reader : {static_cast<const RowIndex*>(nullptr), index.get()}) {
            SCOPED_TRACE(std::string(text == &plain ? "plain" : "quoted") + (reader ? " index" : " scanner"));
            // The quoted line break only reads as one record through the index.
            const std::size_t records = text == &quoted && !reader ? 5 : 4;
            const auto rows = rows_from(tree, reader, 0, 10);
            ASSERT_TRUE(rows);
            ASSERT_EQ(rows->size(), records + 1);  // and the empty row after the last break
            for (std::size_t i = 0; i < 4 && records == 4; ++i) {
                const GridRow& r = (*rows)[i];
                EXPECT_EQ(r.start, starts[i]) << i;
                EXPECT_EQ(r.next, i + 1 < 4 ? starts[i + 1] : text->size()) << i;
                EXPECT_FALSE(r.too_long);
                const auto split = split_table_row(tree, 0, Dialect{}, r);
                ASSERT_TRUE(split);
                EXPECT_EQ(split->spans.size(), std::size_t(kColumns) + (text == &quoted && i == 3)) << i;
                EXPECT_EQ(table_cell_text(*split, tree.encoding(), Dialect{}, kColumns - 1),
                          std::string(i == 0 ? "name" : i == 1 ? "a" : i == 2 ? "b" : "c") + std::to_string(kColumns - (text == &quoted && i == 3 ? 2 : 1)));
                // From the middle of the record, and stepping back to it from the next one.
                EXPECT_EQ(locate_row(tree, reader, r.start + (r.text_end - r.start) * 3 / 4).start, r.start) << i;
                if (i > 0) {
                    EXPECT_EQ(rows_before(tree, reader, r, -1).start, starts[i - 1]) << i;
                }
            }
        }
    }
}

// A record longer than the grid shows is marked, wherever it is met.
TEST(TableRows, ARecordBeyondTheLimitIsMarkedTooLong) {
    const std::string text = "a,b\n" + std::string(kGridRecordLimit + 100'000, 'x') + ",y\nlast,row\n";
    test::TextKinds kinds(text, kPlain);
    const PieceTree& tree = kinds.reference();
    const auto rows = rows_from(tree, nullptr, 0, 3);
    ASSERT_TRUE(rows);
    ASSERT_GE(rows->size(), 2u);
    EXPECT_FALSE((*rows)[0].too_long);
    EXPECT_TRUE((*rows)[1].too_long);
    EXPECT_EQ((*rows)[1].start, 4u);
    EXPECT_FALSE(locate_row(tree, nullptr, text.size() - 5).too_long);
    EXPECT_EQ(locate_row(tree, nullptr, text.size() - 5).start, text.find("last,row"));
    EXPECT_TRUE(locate_row(tree, nullptr, 4 + kGridRecordLimit / 2).too_long);
}

TEST(TableRows, CoverageGoesByWholeBlocks) {
    RowIndex index;
    index.data_start = 10;
    index.covered = 3 * kCoverageBlock;
    struct Case {
        std::uint64_t offset;
        bool covered;
    };
    const Case cases[] = {{0, false}, {9, false}, {10, true}, {2 * kCoverageBlock - 1, true},
                          {2 * kCoverageBlock, true}, {3 * kCoverageBlock - 1, true}, {3 * kCoverageBlock, false}};
    for (const Case& c : cases) EXPECT_EQ(index_covers(index, c.offset), c.covered) << c.offset;
    index.complete = true;
    EXPECT_TRUE(index_covers(index, 100 * kCoverageBlock));
    EXPECT_FALSE(index_covers(index, 9));
}

TEST(TableCells, CellAndHeaderTexts) {
    const std::string text = "id,,   , a ,\"x\ty\"\n1,\"two\nlines\",3\n";
    test::TextKinds kinds(text, kPlain);
    const PieceTree& tree = kinds.reference();
    const Dialect d;
    const auto header = split_table_row(tree, 0, d, locate_row(tree, nullptr, 0));
    ASSERT_TRUE(header);
    EXPECT_EQ(table_header_text(&*header, kPlain, d, 0), "id");
    EXPECT_EQ(table_header_text(&*header, kPlain, d, 1), "(2)");
    EXPECT_EQ(table_header_text(&*header, kPlain, d, 2), "(3)");
    EXPECT_EQ(table_header_text(&*header, kPlain, d, 3), " a ");
    EXPECT_EQ(table_header_text(&*header, kPlain, d, 4), "x y");
    EXPECT_EQ(table_header_text(&*header, kPlain, d, 9), "(10)");
    EXPECT_EQ(table_header_text(nullptr, kPlain, d, 2), "Column 3");
    // The record with a quoted line break, as the complete index gives it: the break shows as a space.
    const auto index = build(tree, false);
    const auto row = split_table_row(tree, 0, d, locate_row(tree, index.get(), text.find("1,")));
    ASSERT_TRUE(row);
    EXPECT_EQ(table_cell_text(*row, kPlain, d, 1), "two lines");
    EXPECT_EQ(table_cell_text(*row, kPlain, d, 2), "3");
    EXPECT_FALSE(table_cell_text(*row, kPlain, d, 3));
}

TEST(TableCells, NumericCellsAreThoseThatReadAsNumbers) {
    const std::pair<const char*, bool> cases[] = {
        {"1e5", true},  {"-3.25", true}, {" 42 ", true}, {"+5", true},   {"1,5", false}, {"12 kg", false},
        {"0x10", false}, {"", false},     {"-", false},   {"e", false},   {".", false},   {"1.2.3", false},
        {"inf", false}, {"++1", false},  {".5", true},
    };
    for (const auto& [text, numeric] : cases) EXPECT_EQ(numeric_cell(text), numeric) << text;
}

TEST(TableMeasures, WidthsCutsAndFrozenColumns) {
    const float cw = 10;
    const std::pair<std::size_t, float> widths[] = {{0, 52}, {3, 52}, {4, 62}, {10, 122}, {39, 412}, {40, 422}, {60, 422}};
    for (const auto& [n, w] : widths) EXPECT_EQ(automatic_width(n, cw), w) << n;
    EXPECT_EQ(default_width(cw), 142);
    // The row-number gutter: the digits of the line count, at least three, and 16 points.
    const std::pair<std::uint64_t, float> gutters[] = {{0, 46}, {1, 46}, {999, 46}, {1000, 56}, {123456789, 106}};
    for (const auto& [lines, w] : gutters) EXPECT_EQ(table_gutter_width(cw, lines), w) << lines;
    EXPECT_EQ(table_gutter_width(0.5f, 10), 19) << "a char width below 1 counts as 1";
    const std::pair<std::size_t, const char*> cuts[] = {{5, "héllo"}, {4, "hél…"}, {1, "…"}};
    for (const auto& [m, shown] : cuts) EXPECT_EQ(cut_cell_text("héllo", m), shown) << m;
    EXPECT_EQ(cut_cell_text("", 3), "");
    // Ten columns of 100 points in a view 600 wide: at most 396 points may be frozen.
    std::vector<float> xs{0};
    for (int i = 0; i < 10; ++i) xs.push_back(xs.back() + 100);
    EXPECT_EQ(effective_frozen(10, xs, 600), 3u);
    EXPECT_EQ(effective_frozen(2, xs, 600), 2u);
    EXPECT_EQ(effective_frozen(50, xs, 6000), 10u);
    EXPECT_EQ(effective_frozen(3, {0}, 600), 0u);
}

// The stripe and tint colours are given premultiplied; the toolkit blends straight alpha, so a
// stripe drawn as given would darken a dark theme's rows and the tint would darken the hue.
TEST(TableColours, PremultipliedColoursAreDrawnInTheToolkitsForm) {
    const auto rgba = [](std::uint32_t c) {
        return std::array<int, 4>{int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF), int(c >> 24)};
    };
    EXPECT_EQ(rgba(grid_stripe_colour(true)), (std::array<int, 4>{255, 255, 255, 6})) << "a light veil on dark rows";
    EXPECT_EQ(rgba(grid_stripe_colour(false)), (std::array<int, 4>{0, 0, 0, 8}));
    EXPECT_EQ(rgba(straight_colour(0, 0, 0, 0)), (std::array<int, 4>{0, 0, 0, 0}));
    // An opaque selection colour keeps its hue at about a third of its opacity.
    const auto tint = rgba(grid_selection_tint(66u | 150u << 8 | 250u << 16 | 255u << 24));
    EXPECT_EQ(tint[3], 89);
    EXPECT_NEAR(tint[0], 66, 2);
    EXPECT_NEAR(tint[1], 150, 2);
    EXPECT_NEAR(tint[2], 250, 3);
    // A translucent one keeps its hue too, at 35% of its own opacity.
    const auto faint = rgba(grid_selection_tint(200u | 100u << 8 | 0u << 16 | 200u << 24));
    EXPECT_EQ(faint[3], 70);
    EXPECT_NEAR(faint[0], 200, 3);
    EXPECT_NEAR(faint[1], 100, 3);
    EXPECT_EQ(faint[2], 0);
}

TEST(TableSelection, HeaderClicks) {
    struct Click {
        std::uint64_t column;
        bool ctrl, shift;
        std::set<std::uint64_t> selected;
        std::optional<std::uint64_t> anchor;
    };
    const Click clicks[] = {
        {2, false, false, {2}, 2},          {5, false, true, {2, 3, 4, 5}, 2},  {0, false, true, {0, 1, 2}, 2},
        {4, true, false, {0, 1, 2, 4}, 4},  {4, true, false, {0, 1, 2}, 4},     {6, true, true, {0, 1, 2, 4, 5, 6}, 4},
        {1, false, false, {1}, 1},          {1, false, false, {}, 1},           {3, false, true, {1, 2, 3}, 1},
    };
    TableGrid grid;
    for (const Click& c : clicks) {
        click_header(grid, c.column, c.ctrl, c.shift);
        EXPECT_EQ(grid.selected, c.selected) << c.column;
        EXPECT_EQ(grid.anchor, c.anchor) << c.column;
    }
    // Shift without an anchor is a plain click.
    TableGrid fresh;
    click_header(fresh, 3, false, true);
    EXPECT_EQ(fresh.selected, (std::set<std::uint64_t>{3}));
}

TEST(TableColumnState, RemoveSwapDelimiterAndHeaderChanges) {
    TableGrid grid;
    grid.widths = {10, 11, 12, 13, 14};
    grid.width_set = {1, 0, 1, 0, 1};
    grid.hidden = {0, 2, 4};
    grid.frozen = 4;
    grid.selected = {1};
    grid.anchor = 1;
    grid.header_hash = 7;
    grid.remove_columns({1, 3, 9});
    EXPECT_EQ(grid.widths, (std::vector<float>{10, 12, 14}));
    EXPECT_EQ(grid.width_set, (std::vector<std::uint8_t>{1, 1, 1}));
    EXPECT_EQ(grid.hidden, (std::set<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(grid.frozen, 2u);
    EXPECT_TRUE(grid.selected.empty());
    EXPECT_FALSE(grid.anchor);
    EXPECT_FALSE(grid.header_hash);

    grid.hidden = {2};
    grid.swap_columns(2, 1);
    EXPECT_EQ(grid.widths, (std::vector<float>{10, 14, 12}));
    EXPECT_EQ(grid.hidden, (std::set<std::uint64_t>{1}));
    EXPECT_EQ(grid.selected, (std::set<std::uint64_t>{1}));
    EXPECT_EQ(grid.anchor, 1u);
    grid.hidden = {0, 1};
    grid.swap_columns(0, 1);
    EXPECT_EQ(grid.hidden, (std::set<std::uint64_t>{0, 1}));
    // A column beyond the widths: the lists stay, the sets still follow.
    grid.hidden = {7};
    grid.swap_columns(7, 8);
    EXPECT_EQ(grid.widths.size(), 3u);
    EXPECT_EQ(grid.hidden, (std::set<std::uint64_t>{8}));

    // The header row's hash: the first one is recorded, a different one resets all but the scroll.
    TableGrid h;
    h.widths = {5};
    h.width_set = {1};
    h.selected = {0};
    h.frozen = 1;
    h.hidden = {0};
    h.hscroll = 30;
    h.note_header_hash(fnv1a64("a,b"));
    EXPECT_EQ(h.widths.size(), 1u);
    h.note_header_hash(fnv1a64("a,b"));
    EXPECT_EQ(h.frozen, 1u);
    h.note_header_hash(fnv1a64("a,c"));
    EXPECT_TRUE(h.widths.empty() && h.width_set.empty() && h.selected.empty() && h.hidden.empty());
    EXPECT_EQ(h.frozen, 0u);
    EXPECT_EQ(h.hscroll, 30);
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);

    h.dialect = Dialect{',', '\'', 40};
    h.selected = {0};
    h.set_delimiter(';');
    EXPECT_EQ(h.dialect, (Dialect{';', '\'', 40}));
    EXPECT_TRUE(h.selected.empty());
    EXPECT_EQ(h.hscroll, 0);
    EXPECT_TRUE(h.save_requested && h.layout_custom);
    TableGrid none;
    none.set_delimiter('\t');
    EXPECT_EQ(none.dialect, (Dialect{'\t', '"', 0}));
}

TEST(TableColumnState, LayoutSnapshotKeepsTheFirst64UserWidths) {
    TableGrid grid;
    EXPECT_FALSE(grid.layout_snapshot());
    grid.dialect = Dialect{';', '"', 0};
    grid.header_hash = 99;
    for (int c = 0; c < 80; ++c) {
        grid.widths.push_back(float(c + 1));
        grid.width_set.push_back(c < 70 ? 1 : 0);
    }
    EXPECT_FALSE(grid.layout_snapshot());  // nothing the user changed
    grid.layout_custom = true;
    grid.hscroll = 12;
    grid.has_header = true;
    const auto snap = grid.layout_snapshot();
    ASSERT_TRUE(snap);
    ASSERT_EQ(snap->widths.size(), 64u);
    EXPECT_EQ(snap->widths.front(), (std::pair<std::uint16_t, float>{0, 1}));
    EXPECT_EQ(snap->widths.back(), (std::pair<std::uint16_t, float>{63, 64}));
    EXPECT_EQ(snap->header_hash, 99u);
    EXPECT_EQ(snap->delim, ';');
    EXPECT_EQ(snap->hscroll, 12);
    // A layout not applied yet is handed back as it came.
    SavedTableLayout pending;
    pending.header_hash = 5;
    grid.saved_layout = pending;
    EXPECT_EQ(grid.layout_snapshot(), pending);
}

TEST(TableSkipLines, OffsetAfterTheNthBreak) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t n;
        bool cr_only, utf16, big_endian;
        std::uint64_t offset;
    };
    const Case cases[] = {
        {"none", "a\nb\n", 0, false, false, false, 0},
        {"two", "a\nb\nc\n", 2, false, false, false, 4},
        {"fewer breaks than asked", "a\nb\ntail", 3, false, false, false, 8},
        {"cr only", "a\rb\nc\r", 2, true, false, false, 6},
        {"utf-16le", std::string("a\0\n\0\n\0", 6), 2, false, true, false, 6},
        {"utf-16le misaligned", std::string("\n\n\0", 3), 1, false, true, false, 3},
        {"utf-16be", std::string("\0a\0\n", 4), 1, false, true, true, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(skip_lines_offset(c.bytes, c.n, c.cr_only, c.utf16, c.big_endian), c.offset) << c.name;
}

}  // namespace
}  // namespace quorvel
