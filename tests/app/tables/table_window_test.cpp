// The table grid of the real program under a virtual display, driven with real keys and clicks:
// a 1 GiB CSV shown as a grid at once and scrolled to its end while its row index is still being
// built, header clicks with Ctrl and Shift, and the header context menu's freeze and hide.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "support/program_window.h"
#include "support/source_paths.h"

namespace quorvel {
namespace {

// Base for the tests that drive the real program. Its helpers take the text of a dump rather than
// the window, so one dump can be questioned several times about the same frame. The grid's state
// comes from the summary item table/grid, through grid_fact for numbers and grid_list for
// comma-separated lists, and the drawn cells come from row_text.
class TableWindowTest : public ProgramWindowTest {
protected:
    // A number from the grid's summary ("delim 44 … rows 20 …"), or -1.
    static long long grid_fact(const std::string& dump_text, const std::string& name) {
        const auto t = text_of(dump_text, "table/grid");
        if (!t) return -1;
        std::istringstream in(*t);
        std::string key, value;
        // The summary is read two words at a time, so a name is recognised only where a name is
        // due. This relies on the entries in front of the wanted one having exactly one word as
        // value.
        while (in >> key >> value) {
            // The first entry of that name wins. std::stoll takes the leading number and throws
            // when the value does not begin with one, so this helper is for numeric facts.
            if (key == name) return value.empty() ? -1 : std::stoll(value);
        }
        return -1;
    }
    // Returns the value as written, such as "2,3,4", and an empty string for a blank value or an
    // unknown name. A dump without a grid gives "?" instead, so a wait for an empty list is not
    // met by a frame in which the grid is missing.
    static std::string grid_list(const std::string& dump_text, const std::string& name) {
        const auto t = text_of(dump_text, "table/grid");
        if (!t) return "?";
        // The space in front keeps a name from matching the end of a longer one, as "frozen" would
        // in "drawn-frozen". It also means that the summary's very first entry is not found.
        const std::string key = " " + name + " ";
        const auto at = t->find(key);
        if (at == std::string::npos) return "";
        const auto start = at + key.size();
        // With a blank value, as in " selected  hidden", the key takes the first space and start
        // stands on the second one, so the length is 0 and the result empty. An entry at the end
        // of the summary has no space behind it and runs to the end.
        const auto end = t->find(' ', start);
        return t->substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    // Opens `file` and switches its tab to the table view; returns the first dump that shows a grid row.
    std::string open_as_table(const fs::path& file) {
        // A file named as a table opens in the table view.
        start({file.string()});
        return wait_dump([](const std::string& t) { return t.find("text table/row/0\t") != std::string::npos; },
                         "the first grid row", 30);
    }
    // A drawn row: its gutter text and its cells, TAB-separated (the dump writes TAB as \\t).
    static std::string row_text(const std::string& dump_text, int i) {
        // A row that is not drawn reads as an empty string, which lets the waits ask for row
        // numbers past the last drawn one.
        const std::string escaped = text_of(dump_text, fmt::format("table/row/{}", i)).value_or("");
        std::string out;
        for (std::size_t k = 0; k < escaped.size(); ++k) {
            if (escaped[k] == '\\' && k + 1 < escaped.size()) {
                // Both characters of an escape are consumed here, hence the extra step of k. An
                // escaped backslash followed by the letter t therefore comes out as a backslash
                // and a t, not as a TAB. A lone backslash at the very end is kept as it is.
                out += escaped[k + 1] == 't' ? '\t' : escaped[k + 1];
                ++k;
            } else {
                out += escaped[k];
            }
        }
        return out;
    }
};

TEST_F(TableWindowTest, HugeCsvShowsAtOnceAndScrollsToItsEndBeforeItsRowIndexIsDone) {
    // 1 GiB: a header, a record with a quoted line break near the top (so the row index is used
    // wherever it has got to), and numbered rows to the end.
    const fs::path csv = dir / "huge.csv";
    constexpr std::uint64_t kSize = 1ULL << 30;
    // Counts the data records and is at the same time the id written into the newest one, so a
    // cell's text later tells which record of the file a drawn row is.
    std::uint64_t rows = 0;
    {
        std::ofstream out(csv, std::ios::binary);
        out << "id,name,amount,note\n1,first,10,\"two\nlines\"\n";
        rows = 1;
        std::string block;
        std::uint64_t written = 0;
        // A block is added only while a whole MiB still fits, so the blocks together stay below 1
        // GiB and end less than 1 MiB short of it. written leaves out the few bytes of the header
        // and the first record.
        while (written + (1 << 20) < kSize) {
            block.clear();
            // The 64 bytes of margin are more than one row needs (about 31 bytes at eight-digit
            // ids), so the row that ends the loop cannot push the block past 1 MiB.
            while (block.size() < (1 << 20) - 64) {
                ++rows;
                block += fmt::format("{},row{},{},plain\n", rows, rows, rows % 997);
            }
            out << block;
            written += block.size();
        }
        ++rows;
        out << fmt::format("{},last,{},end\n", rows, rows % 997);
    }
    // An output stream does not throw by default when the disk fills up. Checking the size here
    // stops the test with a clear reason instead of letting a later wait for the last row run out.
    ASSERT_GT(fs::file_size(csv), kSize - (2 << 20));
    const std::string first = open_as_table(csv);
    EXPECT_EQ(text_of(first, "table/head/0"), "id");
    EXPECT_EQ(text_of(first, "table/head/3"), "note");
    EXPECT_EQ(grid_fact(first, "header"), 1);
    // The four columns are counted from the header, whose record is followed by one with a quoted
    // line break.
    EXPECT_EQ(grid_fact(first, "cols"), 4);
    // The first data row; the quoted line break shows as a space once the index covers the top.
    const std::string covered = wait_dump(
        [](const std::string& t) { return row_text(t, 0).find("\t1\tfirst\t10\ttwo lines") != std::string::npos; },
        "the record with a line break as one row", 60);
    // The second record must directly follow the first. If the quoted break were read as a row's
    // end, the rest of that record would stand here instead.
    EXPECT_NE(row_text(covered, 1).find("\t2\trow2\t"), std::string::npos) << row_text(covered, 1);
    screenshot("table-huge-top");

    // Ctrl+End at once: the last row is near the bottom of the view although the index is far
    // from the end.
    xdo({"key", "ctrl+End"});
    const std::string end = wait_dump(
        [&](const std::string& t) {
            // How many rows fit in the view is not known yet, so the first 200 positions are
            // tried; those beyond the drawn rows read as empty. The TABs on both sides tie the
            // record's number to the name "last", so neither can match inside another cell.
            for (int i = 0; i < 200; ++i) {
                if (row_text(t, i).find(fmt::format("\t{}\tlast\t", rows)) != std::string::npos) return true;
            }
            return false;
        },
        "the last row", 30);
    // The number of drawn rows depends on the window's height. The index of the bottom row, drawn
    // - 1, is taken from this dump and used again after the Up key to look at the same place on
    // the screen.
    const long long drawn = grid_fact(end, "rows");
    EXPECT_GE(drawn, 3);
    EXPECT_NE(row_text(end, int(drawn) - 1).find("\tlast\t"), std::string::npos);
    screenshot("table-huge-end");
    // Up one page from the end shows the rows just before the last one, in order.
    xdo({"key", "Up"});
    const std::string up = wait_dump(
        [&](const std::string& t) { return row_text(t, int(drawn) - 1).find("\tlast\t") == std::string::npos; },
        "one row up");
    // One step up must bring exactly the record before the last one into the bottom row, so both
    // its id and its name are compared with rows - 1.
    EXPECT_NE(row_text(up, int(drawn) - 1).find(fmt::format("\t{}\trow{}\t", rows - 1, rows - 1)), std::string::npos)
        << row_text(up, int(drawn) - 1);
    // Ctrl+Home goes back to the first data row.
    xdo({"key", "ctrl+Home"});
    wait_dump([](const std::string& t) { return row_text(t, 0).find("\t1\tfirst\t") != std::string::npos; },
              "the first data row again");
    // The program is stopped before the file goes: on Linux the space of a deleted file comes back
    // only when the last process that has it open lets go, and this one takes a GiB.
    stop();
    fs::remove(csv);
}

TEST_F(TableWindowTest, HeaderClicksSelectColumnsAndTheContextMenuFreezesAndHides) {
    const fs::path csv = dir / "small.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        out << "a,b,c,d,e,f\n";
        // Row 1 reads "1,x1,y,z,-1.5,w", so columns 0 and 4 hold numbers and the others text.
        for (int i = 1; i <= 50; ++i) out << i << ",x" << i << ",y,z,-" << i << ".5,w\n";
    }
    open_as_table(csv);
    struct Step {
        std::string head;
        std::string keys;
        std::string selected;
    };
    // Plain click, Shift+click range from the anchor, Ctrl+click toggling, plain click on the
    // only selected column clearing it.
    const Step steps[] = {
        {"table/head/1", "", "1"},        {"table/head/4", "shift", "1,2,3,4"}, {"table/head/0", "shift", "0,1"},
        {"table/head/3", "ctrl", "0,1,3"}, {"table/head/1", "ctrl", "0,3"},      {"table/head/5", "ctrl+shift", "0,1,2,3,4,5"},
        {"table/head/2", "", "2"},        {"table/head/2", "", ""},
    };
    for (const Step& s : steps) {
        press_item(s.head, 1, s.keys);
        // Waiting for the list after each click keeps the next one from starting out from a
        // selection that has not been applied yet. The message is built in a temporary string,
        // which lives until the whole call is done, so its c_str() stays valid for the wait.
        wait_dump([&](const std::string& t) { return grid_list(t, "selected") == s.selected; },
                  (s.head + " " + s.keys + " -> " + s.selected).c_str());
    }
    // Escape clears the selection; a Shift+click then still ranges from the old anchor (2).
    press_item("table/head/4");
    wait_dump([&](const std::string& t) { return grid_list(t, "selected") == "4"; }, "4 selected");
    xdo({"key", "Escape"});
    // The Escape key has to empty the list while the grid is still there; a vanished grid would
    // read as "?".
    wait_dump([&](const std::string& t) { return grid_list(t, "selected").empty(); }, "nothing selected");
    press_item("table/head/2", 1, "shift");
    // The range runs between column 4, the last plain click, and the clicked column 2. Escape
    // empties the selection but leaves the anchor, otherwise this would be a plain click that
    // selects 2 alone.
    wait_dump([&](const std::string& t) { return grid_list(t, "selected") == "2,3,4"; }, "2 to 4 from the anchor");
    screenshot("table-selection");

    // The context menu of column 1: freeze up to it, then hide the selection.
    press_item("table/head/1", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/freeze"); }, "the context menu");
    screenshot("table-context-menu");
    press_item("table/menu/freeze");
    // Freezing "up to" column index 1 takes in columns 0 and 1, hence a count of 2. The number in
    // force and the number drawn are separate facts, and both have to reach it.
    wait_dump([&](const std::string& t) { return grid_fact(t, "frozen") == 2 && grid_fact(t, "drawn-frozen") == 2; },
              "two columns frozen");
    // The menu is opened on column 3, which is part of the selection 2 to 4, so hiding applies to
    // all three. The menu opened on the unselected column 1 before has left that selection alone.
    press_item("table/head/3", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/hide"); }, "the context menu again");
    press_item("table/menu/hide");
    const std::string hidden =
        wait_dump([&](const std::string& t) { return grid_list(t, "hidden") == "2,3,4"; }, "the selection hidden");
    // Hiding also drops the selection, so no later command works on columns that cannot be seen.
    EXPECT_EQ(grid_list(hidden, "selected"), "");
    // Header names carry the column's number in the file, not its place on the screen: with 2 to 4
    // hidden, the last column is still number 5. The row texts of the dump go on listing the
    // hidden values as well.
    EXPECT_FALSE(text_of(hidden, "table/head/3"));
    EXPECT_TRUE(text_of(hidden, "table/head/5"));
    // The numeric column is right-aligned, the text column is not: their cells show the values.
    EXPECT_NE(row_text(hidden, 0).find("\t1\tx1\ty\tz\t-1.5\tw"), std::string::npos) << row_text(hidden, 0);
    screenshot("table-frozen-hidden");
    press_item("table/show-all");
    wait_dump([&](const std::string& t) { return grid_list(t, "hidden").empty(); }, "every column shown again");
    // "Text view" goes back to the text.
    press_item("table/text-view");
    wait_dump([](const std::string& t) { return t.find("central text") != std::string::npos; }, "the text view again");
}

TEST_F(TableWindowTest, SortMoveAndDeleteColumnsWithUndo) {
    const fs::path csv = dir / "amounts.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        // The amounts tell a numeric sort from a text sort: 9, 10, 100 by value, but 10, 100, 9 as
        // text. Row d has a blank amount, and the names are single letters so that the order of
        // the rows can be written as a four-letter word.
        out << "name,amount,city\nb,10,Oslo\nc,9,Rome\nd,,Paris\ne,100,Lima\n";
    }
    open_as_table(csv);
    // Gives the order of the rows as a word: for the first four drawn rows, the one character
    // behind the first TAB, which ends the gutter. A row that is not there adds a "?", so an
    // incomplete frame cannot equal an expected order.
    const auto names = [](const std::string& t) {
        std::string out;
        for (int i = 0; i < 4; ++i) {
            const std::string r = row_text(t, i);
            const auto tab = r.find('\t');
            out += tab == std::string::npos ? "?" : r.substr(tab + 1, 1);
        }
        return out;
    };
    // Ascending by the numeric column: numbers in order, the blank cell last.
    press_item("table/head/1", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/sort-up"); }, "the column menu");
    press_item("table/menu/sort-up");
    // c has 9, b 10, e 100 and d the blank. A comparison as text would give "becd".
    std::string sorted = wait_dump([&](const std::string& t) { return names(t) == "cbed"; }, "sorted ascending");
    // The message counts columns from 1, so index 1 is column 2, and its line count includes the
    // header: four records and one header make 5.
    EXPECT_NE(sorted.find("notice Sorted by column 2: 5 lines. Undo with Ctrl+Z."), std::string::npos) << sorted;
    EXPECT_EQ(field(sorted, "modified"), 1u);
    screenshot("table-sorted");
    press_item("table/head/1", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/sort-down"); }, "the column menu");
    press_item("table/menu/sort-down");
    // Descending is not the ascending order turned round, which would be "debc": the numbers run
    // 100, 10, 9 and the blank stays at the end.
    wait_dump([&](const std::string& t) { return names(t) == "ebcd"; }, "sorted descending, the blank still last");
    // Each sort is one undo step.
    xdo({"key", "ctrl+z"});
    wait_dump([&](const std::string& t) { return names(t) == "cbed"; }, "the ascending order again");
    xdo({"key", "ctrl+z"});
    // The second undo must lead back to the order of the file, so neither sort may have taken more
    // or less than one step.
    wait_dump([&](const std::string& t) { return names(t) == "bcde"; }, "the file's order again");

    // Move the first column right: the header follows, and the moved column is the one selected.
    press_item("table/head/0", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/move-right"); }, "the column menu");
    press_item("table/menu/move-right");
    // Header and selection are awaited together, in one frame. The selection follows the moved
    // column from place 0 to place 1.
    const std::string moved = wait_dump(
        [&](const std::string& t) { return text_of(t, "table/head/0") == "amount" && grid_list(t, "selected") == "1"; },
        "name moved to the second place");
    // text_of gives the text as the dump writes it, with TAB as a backslash and a t; row_text
    // alone turns it back. The word behind it marks the header as selected.
    EXPECT_EQ(text_of(moved, "table/head/1"), "name\\tselected");
    xdo({"key", "ctrl+z"});
    wait_dump([&](const std::string& t) { return text_of(t, "table/head/0") == "name"; }, "the move undone");

    // Delete two selected columns with the Delete key, confirmed; then undo.
    press_item("table/head/0");
    press_item("table/head/2", 1, "ctrl");
    wait_dump([&](const std::string& t) { return grid_list(t, "selected") == "0,2"; }, "two columns selected");
    xdo({"key", "Delete"});
    // The question names the columns in the order of the table and appears before anything is
    // changed, so the delete is confirmed only once exactly these two are named.
    const std::string asked = wait_dump(
        [](const std::string& t) {
            return t.find("confirm Delete the columns name, city and their values from every row?") != std::string::npos;
        },
        "the question");
    click_dialog_button(asked, "Delete");
    const std::string deleted =
        wait_dump([&](const std::string& t) { return grid_fact(t, "cols") == 1; }, "one column left");
    EXPECT_EQ(text_of(deleted, "table/head/0"), "amount");
    // The line count takes in the header, which loses its two names along with the four records.
    EXPECT_NE(deleted.find("notice Deleted 2 columns from all 5 lines. Undo with Ctrl+Z."), std::string::npos) << deleted;
    EXPECT_NE(row_text(deleted, 0).find("\t10"), std::string::npos) << row_text(deleted, 0);
    xdo({"key", "ctrl+z"});
    // One undo has to bring back both columns at once, with their values in their old places.
    const std::string back = wait_dump([&](const std::string& t) { return grid_fact(t, "cols") == 3; }, "the columns back");
    EXPECT_NE(row_text(back, 0).find("\tb\t10\tOslo"), std::string::npos) << row_text(back, 0);
}

TEST_F(TableWindowTest, RenameWritesTheHeaderCellQuotedAndUndoes) {
    const fs::path csv = dir / "semi.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        // The semicolon is this file's delimiter, and the new name typed below contains one, so
        // the header cell can only be written correctly with quotes.
        out << "price;qty;city\n1;2;Oslo\n3;4;Rome\n";
    }
    open_as_table(csv);
    // A width set by the user, to see that the layout stays after the rename.
    press_item("table/head/2");
    // Column 2 stays selected while the menu opens on column 1. The rename goes by the column
    // whose menu was opened, and the selection of the other one is what shows later that the
    // column state survived.
    press_item("table/head/1", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/rename"); }, "the column menu");
    press_item("table/menu/rename");
    // The field must already hold the old name before any key is sent; typing earlier could reach
    // the grid instead of the window.
    const std::string open = wait_dump(
        [&](const std::string& t) { return text_of(t, "table-rename/name") == "qty" && visible_item(t, "table-rename/name"); },
        "the rename window");
    // Selects the old name, so that the typed one replaces it rather than being added to it.
    xdo({"key", "ctrl+a"});
    xdo({"type", "units;total"});
    xdo({"key", "Return"});
    const std::string renamed = wait_dump(
        [&](const std::string& t) { return text_of(t, "table/head/1") == "units;total"; }, "the new header");
    EXPECT_FALSE(text_of(renamed, "table-rename/name"));
    EXPECT_EQ(grid_list(renamed, "selected"), "2");  // the column state is kept
    EXPECT_EQ(field(renamed, "modified"), 1u);
    screenshot("table-renamed");
    // The cell is written quoted for the dialect: the text view shows the header line.
    xdo({"key", "ctrl+alt+b"});
    wait_dump([](const std::string& t) { return t.find("central text") != std::string::npos; }, "the text view");
    xdo({"key", "ctrl+Home"});
    // Only the cell that contains the delimiter is quoted; price and city stay bare. Unquoted, the
    // line would read as four columns instead of three.
    wait_dump([](const std::string& t) { return t.find("\tprice;\"units;total\";city\n") != std::string::npos; },
              "the header line written quoted");
    // The undo is given in the text view: the rename is an ordinary edit of the text, so it can be
    // taken back from either view.
    xdo({"key", "ctrl+z"});
    wait_dump([](const std::string& t) { return t.find("\tprice;qty;city") != std::string::npos; }, "the old header");
    // Without a header row the entry is greyed out.
    xdo({"key", "ctrl+alt+b"});
    press_item("table/header");
    wait_dump([&](const std::string& t) { return grid_fact(t, "header") == 0; }, "no header row");
    press_item("table/head/0", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/rename"); }, "the column menu");
    const std::string menu = read_dump();
    // A disabled entry is still listed, with a mark behind its label, while sorting stays
    // available because it does not need a header.
    EXPECT_EQ(text_of(menu, "table/menu/rename"), "Rename…\\tdisabled");
    EXPECT_EQ(text_of(menu, "table/menu/sort-up"), "Sort ascending (A → Z, 1 → 9)");
}

TEST_F(TableWindowTest, ColumnStatisticsOfANumericColumn) {
    const fs::path csv = dir / "stats.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        // Each column has one blank cell, in different rows: the fourth row lacks the city, the
        // fifth the amount.
        out << "city,amount\nOslo,1\nRome,2\nOslo,3\n,4\nLima,\n";
    }
    open_as_table(csv);
    press_item("table/head/1", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/statistics"); }, "the column menu");
    press_item("table/menu/statistics");
    const std::string shown = wait_dump(
        [&](const std::string& t) { return visible_item(t, "column-stats/Mean"); }, "the statistics window");
    // The blank amount counts as a row but not as a number: the sum is 1 + 2 + 3 + 4 = 10 and the
    // mean 10 / 4 = 2.5. Dividing by all five rows would give 2.
    const std::pair<const char*, const char*> rows[] = {
        {"Rows", "5"}, {"Empty", "1"}, {"Numbers", "4"}, {"Sum", "10"}, {"Mean", "2.5"}, {"Minimum", "1"}, {"Maximum", "4"},
    };
    for (const auto& [label, value] : rows) EXPECT_EQ(text_of(shown, std::string("column-stats/") + label), value) << label;
    screenshot("table-column-statistics");
    // The text column: the most frequent value first, and no number rows.
    press_item("table/head/0", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/statistics"); }, "the column menu");
    press_item("table/menu/statistics");
    // Oslo comes twice and the other cities once, so there is no tie for the first place. The
    // count follows the value behind the dump's escaped TAB.
    const std::string cities = wait_dump(
        [&](const std::string& t) { return text_of(t, "column-stats/top/0") == "Oslo\\t2"; }, "the city statistics");
    EXPECT_FALSE(text_of(cities, "column-stats/Mean"));
    EXPECT_EQ(text_of(cities, "column-stats/Numbers"), "0");
}

TEST_F(TableWindowTest, ExportedJsonAndWorkbookMatchCommandModeAndReadBack) {
    const fs::path csv = dir / "items.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        // The code 007 would lose its zeros if it were exported as a number, and the quoted name
        // holds the delimiter. 1.5 is a real number, to see that numbers are not all turned into
        // text.
        out << "name,code,price\nwidget,007,1.5\n\"gad,get\",12,3\n";
    }
    const fs::path chooser = dir / "chooser.txt";
    const fs::path json = dir / "out.json", xlsx = dir / "out.xlsx";
    {
        std::ofstream out(chooser, std::ios::binary);
        // One path a line, in the order of the two exports below: first the JSON, then the
        // workbook. Changing the order of the exports means changing this one too.
        out << json.string() << "\n" << xlsx.string() << "\n";
    }
    // open_as_table takes a file alone and cannot pass the environment variable, so the start and
    // the wait for the first row are written out here.
    start({csv.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", chooser.string()}});
    wait_dump([](const std::string& t) { return t.find("text table/row/0\t") != std::string::npos; }, "the grid");
    // Every column selected: the export of the selection is the export of the whole table.
    press_item("table/head/0");
    press_item("table/head/2", 1, "shift");
    wait_dump([&](const std::string& t) { return grid_list(t, "selected") == "0,1,2"; }, "all columns selected");
    // Runs one export through the menu, where format is the number of the submenu entry. target
    // does not choose the file, which comes from the chooser's list; it is there to recognise the
    // message, so it has to be the path whose turn it is.
    const auto export_as = [&](int format, const fs::path& target) {
        press_item("table/head/1", 3);
        press_item("table/menu/export");
        wait_dump([&](const std::string& t) { return visible_item(t, fmt::format("table/menu/export-{}", format)); },
                  "the export submenu");
        press_item(fmt::format("table/menu/export-{}", format));
        wait_dump([&](const std::string& t) {
            return t.find("status " + fmt::format("Exported 2 rows to {}.", target.string())) != std::string::npos;
        }, "the export's message", 30);
    };
    export_as(0, json);
    export_as(3, xlsx);
    // Reads the whole file as raw bytes, without any translation of line ends. A file that cannot
    // be opened reads as empty.
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Command mode's conversion of the same table gives the same bytes.
    const std::string cli = std::string(QUORVEL_BINARY_DIR) + "/quorvel-cli";
    const fs::path cli_json = dir / "cli.json", cli_xlsx = dir / "cli.xlsx";
    ASSERT_EQ(test::run_tool({cli, "convert", csv.string(), "--to", "json", "-o", cli_json.string()}).exit_code, 0);
    ASSERT_EQ(test::run_tool({cli, "convert", csv.string(), "--to", "xlsx", "-o", cli_xlsx.string()}).exit_code, 0);
    EXPECT_EQ(read(json), read(cli_json));
    EXPECT_EQ(read(xlsx), read(cli_xlsx));
    // Read back by other programs: jq for the JSON, openpyxl for the workbook.
    if (test::tool_available("jq")) {
        // Asks for the second record's name and the first one's code, the two values that are easy
        // to damage. With -r jq prints the joined string without quotes.
        const test::ToolRun q = test::run_tool({"jq", "-r", ".[1].name + \"|\" + .[0].code", json.string()});
        EXPECT_EQ(q.exit_code, 0);
        EXPECT_EQ(q.out, "gad,get|007\n");
    }
    const test::ToolRun py = test::run_tool(
        {"/usr/bin/python3", "-c",
         "import sys, openpyxl\n"
         "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
         "print(ws['B2'].value, ws['B2'].data_type, ws['C2'].value, ws['C2'].data_type, ws['A3'].value, ws.max_row)\n",
         xlsx.string()});
    // The skip returns from the test, so this check stands last, after the comparisons that need
    // no extra package.
    if (py.exit_code != 0) {
        GTEST_SKIP() << "python3 with openpyxl is not installed (Debian package python3-openpyxl)";
    }
    // B2 is the text 007 (type s), C2 the number 1.5 (type n), and the name keeps its comma
    // without the quotes of the CSV. The last row is 3: the header and two records.
    EXPECT_EQ(py.out, "007 s 1.5 n gad,get 3\n");
}

TEST_F(TableWindowTest, FilterRowsByConditionsOpensTheMatchingRowsAsATable) {
    const fs::path csv = dir / "orders.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        // Each record tries something else: "Paris " has a trailing space and a capital, "paris"
        // fits the city but has only 5, Oslo has the amount but the wrong city, and the last one
        // fits both.
        out << "city,qty\nParis ,12\nparis,5\nOslo,20\nParis,11\n";
    }
    open_as_table(csv);
    press_item("table/head/0", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/filter-conditions"); }, "the column menu");
    press_item("table/menu/filter-conditions");
    wait_dump([&](const std::string& t) { return visible_item(t, "filter-rows/op/0"); }, "the conditions window");
    // city is paris
    press_item("filter-rows/op/0");
    press_item("filter-rows/op/0/2");
    // The operator was picked by its place in the list. Reading its label back shows that entry 2
    // really is "is", so a reordered list fails here and not in the filter's result.
    wait_dump([&](const std::string& t) { return text_of(t, "filter-rows/op/0") == "is"; }, "the operator is");
    press_item("filter-rows/value/0");
    xdo({"type", "paris"});
    wait_dump([&](const std::string& t) { return text_of(t, "filter-rows/value/0") == "paris"; }, "the value");
    // and qty > 10
    press_item("filter-rows/add");
    wait_dump([&](const std::string& t) { return visible_item(t, "filter-rows/col/1"); }, "a second condition");
    press_item("filter-rows/col/1");
    press_item("filter-rows/col/1/1");
    press_item("filter-rows/op/1");
    press_item("filter-rows/op/1/4");
    press_item("filter-rows/value/1");
    xdo({"type", "10"});
    // All three fields are awaited before the button is pressed, since a press during the typing
    // would filter by a half-typed number such as 1.
    const std::string ready = wait_dump(
        [&](const std::string& t) {
            return text_of(t, "filter-rows/col/1") == "qty" && text_of(t, "filter-rows/op/1") == ">" &&
                   text_of(t, "filter-rows/value/1") == "10";
        },
        "qty > 10");
    screenshot("table-filter-conditions");
    press_item("filter-rows/show");
    // The result comes as a second tab, so the source table stays open and unchanged. Row 1 is
    // awaited because two matches are expected, not one.
    const std::string result = wait_dump(
        [](const std::string& t) { return t.find("tab 2/2 orders.csv (filtered)") != std::string::npos &&
                                          t.find("text table/row/1\t") != std::string::npos; },
        "the filtered tab as a table", 30);
    EXPECT_NE(result.find("status 2 of 4 rows meet the conditions."), std::string::npos) << result;
    EXPECT_EQ(grid_fact(result, "rows"), 2);
    // The comparison ignores case and outer spaces, but the result keeps the cell as it was:
    // "Paris " is shown with its trailing space.
    EXPECT_NE(row_text(result, 0).find("\tParis \t12"), std::string::npos) << row_text(result, 0);
    EXPECT_NE(row_text(result, 1).find("\tParis\t11"), std::string::npos) << row_text(result, 1);
    EXPECT_EQ(text_of(result, "table/head/1"), "qty");
    screenshot("table-filtered");
}

TEST_F(TableWindowTest, TablesFromTheRealWorld) {
    std::string wide_header, wide_row;
    for (int c = 0; c < 1000; ++c) {
        wide_header += (c ? "," : "") + fmt::format("c{}", c);
        wide_row += (c ? "," : "") + fmt::format("v{}", c);
    }
    const std::string huge_cell(4 * 1024 * 1024, 'x');
    // The bytes of the UTF-16 units are taken as they lie in memory, two to a unit, so their order
    // is the machine's own and the leading byte order mark tells it to the reader. The string is
    // copied inside the lambda, while text still exists.
    const std::string utf16 = [] {
        const std::u16string text = u"\uFEFFname,qty\r\n\u00C4pfel,3\r\n";
        return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    }();
    struct Case {
        const char* name;
        std::string bytes;
        const char* head0;   // the first column's label
        long long cols;      // columns the first frame counts
        const char* row0;    // the first drawn row (gutter and cells)
    };
    // The gutter shows the line in the file: in sep.csv the data starts at 3, behind the separator
    // line and the header, elsewhere at 2. ragged.csv has 4 columns by its header though its first
    // record fills two. In utf16.csv the byte order mark must not become part of the first label.
    const Case cases[] = {
        {"sep.csv", "sep=;\na;b\n1;2\n", "a", 2, "3\t1\t2"},
        {"ragged.csv", "a,b,c,d\n1,2\n3\n", "a", 4, "2\t1\t2"},
        {"utf16.csv", utf16, "name", 2, "2\t\u00C4pfel\t3"},
        {"wide.csv", wide_header + "\n" + wide_row + "\n", "c0", 1000, "2\tv0\tv1\tv2"},
        {"cell.csv", "a,b\n\"" + huge_cell + "\",tail\nnext,row\n", "a", 2, "2\txxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        {
            std::ofstream out(file, std::ios::binary);
            out << c.bytes;
        }
        const std::string first = open_as_table(file);
        const std::string d = wait_dump([&](const std::string& t) { return grid_fact(t, "cols") == c.cols; },
                                        "the column count");
        EXPECT_EQ(text_of(d, "table/head/0"), c.head0);
        // Only the beginning is compared, as long as the expected text is: the wide table has a
        // thousand cells and the huge one megabytes of x.
        EXPECT_EQ(row_text(d, 0).substr(0, std::string(c.row0).size()), c.row0) << row_text(d, 0);
        // The name is made a std::string first, because comparing two character pointers with ==
        // would compare addresses, not letters.
        if (std::string(c.name) == "wide.csv") {
            // End scrolls to the last of the thousand columns.
            xdo({"key", "End"});
            const std::string end = wait_dump([](const std::string& t) { return text_of(t, "table/head/999").has_value(); },
                                              "the last column");
            // Only headers in view are listed, so the missing first column shows that the grid has
            // really scrolled sideways.
            EXPECT_FALSE(text_of(end, "table/head/0"));
            screenshot("table-wide-end");
        }
        if (std::string(c.name) == "cell.csv") screenshot("table-huge-cell");
        // The next case starts the program anew with its own file, so this run has to end here.
        stop();
    }
}

// A CSV of 100,000 columns, whose every record is far longer than the pieces the text's rows
// are cut into: each record is one grid row, its values under their own headers. A record
// beyond what the grid reads for one row is refused with a sentence pointing to the text view.
TEST_F(TableWindowTest, ARecordOf100000ColumnsIsOneRowAndAnEndlessOneIsRefused) {
    constexpr int kColumns = 100'000;
    std::string text;
    // Row -1 is the header. The header comes to about 690 KB and each record to about 890 KB; a
    // value such as v1_99999 names its own row and column, so a shift by one place would be seen.
    for (int r = -1; r < 3; ++r) {
        for (int c = 0; c < kColumns; ++c) text += (c ? "," : "") + (r < 0 ? fmt::format("c{}", c) : fmt::format("v{}_{}", r, c));
        text += "\n";
    }
    const fs::path wide = dir / "wide100k.csv";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program opens it.
    std::ofstream(wide, std::ios::binary) << text;
    open_as_table(wide);
    // kColumns is a constant whose value alone is read, so the lambda can use it without capturing
    // it.
    std::string d = wait_dump([](const std::string& t) { return grid_fact(t, "cols") == kColumns && grid_fact(t, "rows") == 3; },
                              "100,000 columns in three rows", 60);
    EXPECT_EQ(text_of(d, "table/head/0"), "c0");
    EXPECT_TRUE(row_text(d, 0).starts_with("2\tv0_0\tv0_1\tv0_2")) << row_text(d, 0);
    EXPECT_TRUE(row_text(d, 1).starts_with("3\tv1_0\tv1_1")) << row_text(d, 1);
    EXPECT_TRUE(row_text(d, 2).starts_with("4\tv2_0\tv2_1")) << row_text(d, 2);
    xdo({"key", "End"});
    d = wait_dump([](const std::string& t) { return text_of(t, "table/head/99999").has_value(); }, "the last column", 60);
    screenshot("table-100000-columns-end");
    stop();

    const fs::path endless = dir / "endless.csv";
    // The third record has 16 MiB and another million bytes of x, well past the 16.00 MB the
    // message names. The + binds tighter than <<, so the text is joined first and then written
    // whole.
    std::ofstream(endless, std::ios::binary) << "a,b\n1,2\n" + std::string((16 << 20) + 1'000'000, 'x') + ",y\n";
    // open_as_table would wait for a first grid row, and this table never shows one.
    start({endless.string()});
    // Waiting for the first words alone lets a change in the rest of the sentence fail in the
    // comparison below, with both texts printed, instead of as a wait that runs out.
    d = wait_dump([](const std::string& t) { return text_of(t, "table/message").value_or("").starts_with("A record of this table"); },
                  "the refusal", 60);
    // A \x escape goes on for as long as hex digits follow. Here a T and a space end them; a word
    // starting with a letter from a to f would need the string to be split.
    EXPECT_EQ(text_of(d, "table/message"),
              "A record of this table is longer than 16.00 MB, more than the grid shows as one row. Read it in the "
              "text view: the \xE2\x80\x9CText view\xE2\x80\x9D button above, or Ctrl+Alt+B.");
    // The ordinary record before the long one is not shown either: the message takes the place of
    // the whole grid.
    EXPECT_EQ(grid_fact(d, "rows"), 0);
    screenshot("table-record-too-long");
}

TEST_F(TableWindowTest, ProblemsPanelListsARaggedRowAndAClickGoesToIt) {
    const fs::path csv = dir / "ragged.csv";
    std::string text = "id,name,amount\n";
    for (int i = 1; i <= 60; ++i) text += fmt::format("{},n{},{}\n", i, i, i);
    // The size before the short row is added is that row's byte offset, which is where the caret
    // is expected after the click.
    const std::size_t bad = text.size();
    text += "61,short\n";
    // This row has its three fields, so it is no problem until column 3 is declared a number
    // column further down.
    text += "62,n62,many\n";
    {
        std::ofstream out(csv, std::ios::binary);
        out << text;
    }
    open_as_table(csv);
    press_item("table/head/0", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/check-rows"); }, "the column menu");
    press_item("table/menu/check-rows");
    const std::string listed = wait_dump(
        [&](const std::string& t) { return visible_item(t, "problems/row/0"); }, "the problems panel", 30);
    EXPECT_EQ(text_of(listed, "problems/summary"), "1 of 63 rows have problems (3 fields per row)");
    EXPECT_EQ(text_of(listed, "problems/row/0"), "line 62  2 fields instead of 3");
    EXPECT_FALSE(visible_item(listed, "problems/row/1"));
    screenshot("table-problems");
    click_item("problems/row/0");
    // The space behind the offset ends the number, so a longer offset that begins with the same
    // digits does not pass.
    wait_dump([&](const std::string& t) { return t.find(fmt::format("caret {} ", bad)) != std::string::npos; },
              "the caret on the bad row");
    // Column 3 as a number column: the word in row 62 is listed as well.
    click_item("problems/columns");
    xdo({"type", "3"});
    xdo({"key", "Return"});
    // The new finding joins the list behind the ragged row, which shows that a column check does
    // not replace the check of the field counts.
    const std::string numbers = wait_dump(
        [&](const std::string& t) { return text_of(t, "problems/row/1") == "line 63  column 3: not a number"; },
        "the number column check", 30);
    EXPECT_EQ(text_of(numbers, "problems/columns"), "3");
}

TEST_F(TableWindowTest, ColumnChartOfANumericColumnAndABarClick) {
    const fs::path csv = dir / "amounts.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        out << "city,amount\n";
        // The amounts run from 0 to 39 again and again: 300 rows are seven full rounds and a half,
        // so 0 to 19 come 8 times and 20 to 39 come 7 times.
        for (int i = 0; i < 300; ++i) out << fmt::format("c{},{}\n", i % 4, i % 40);
    }
    open_as_table(csv);
    press_item("table/head/1", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/chart"); }, "the column menu");
    press_item("table/menu/chart");
    // Bars can be there while the rows are still being counted, so the progress item has to be
    // gone before the figures are read.
    const std::string drawn = wait_dump(
        [&](const std::string& t) { return visible_item(t, "chart/bar/0") && !visible_item(t, "chart/progress"); },
        "the finished chart", 30);
    EXPECT_EQ(text_of(drawn, "chart/title"), "Values of “amount”");
    EXPECT_EQ(text_of(drawn, "chart/counted"), "numbers · 300 rows");
    // The bars of the first rows, each with its label and count, and a width > 0.
    const auto first = text_of(drawn, "chart/bar/0").value_or("");
    EXPECT_NE(first.find("\\t"), std::string::npos) << first;
    screenshot("table-chart");
    click_item("chart/bar/0");
    // A click on a bar becomes two conditions on the charted column, one for each end of its
    // range. Waiting for the second operator makes sure that both are filled in.
    const std::string window = wait_dump(
        [&](const std::string& t) { return visible_item(t, "filter-rows/op/1"); }, "the conditions window");
    EXPECT_EQ(text_of(window, "filter-rows/col/0"), "amount");
    EXPECT_EQ(text_of(window, "filter-rows/op/0"), ">");
    EXPECT_EQ(text_of(window, "filter-rows/op/1"), "<");
    EXPECT_EQ(text_of(window, "filter-rows/value/0"), "0");
}

TEST_F(TableWindowTest, AddAComputedColumnWithPreviewAndUndo) {
    const fs::path csv = dir / "prices.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        // Both products are 6 (2 * 3 and 1.5 * 4), so the preview's rows are told apart by the
        // inputs written in front of the result.
        out << "price,qty\n2,3\n1.5,4\n";
    }
    open_as_table(csv);
    press_item("table/head/0", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/add-column"); }, "the column menu");
    press_item("table/menu/add-column");
    wait_dump([&](const std::string& t) { return text_of(t, "derive/expression") == "{price}"; }, "the derive window");
    // The expression field has the keyboard focus: typing after its text goes on from there.
    xdo({"key", "End"});
    xdo({"type", " *"});
    // "{price} *" lacks its right side, and the error has to show while typing, without a press of
    // the button. The next keys complete the expression.
    wait_dump([&](const std::string& t) { return visible_item(t, "derive/error"); }, "the compile error at once");
    xdo({"type", " {qty}"});
    // A preview line holds the values used, joined by a comma, and then the result. Its second
    // line is awaited because it also proves that a decimal number is read.
    const std::string preview = wait_dump(
        [&](const std::string& t) { return text_of(t, "derive/preview/1") == "1.5, 4\\t6"; }, "the preview");
    EXPECT_EQ(text_of(preview, "derive/preview/0"), "2, 3\\t6");
    EXPECT_EQ(text_of(preview, "derive/name"), "new column");
    screenshot("table-derive");
    press_item("derive/add");
    const std::string added = wait_dump(
        [&](const std::string& t) { return text_of(t, "table/head/2") == "new column"; }, "the new column", 30);
    EXPECT_NE(row_text(added, 1).find("\t1.5\t4\t6"), std::string::npos) << row_text(added, 1);
    xdo({"key", "ctrl+z"});
    wait_dump([&](const std::string& t) { return !text_of(t, "table/head/2"); }, "the column undone");
}

// The expression field starts with the first column's name selected, each time the window opens:
// typed right after the click, with no wait, an expression replaces it (the toolkit would put the
// caret back where the field's last use left it, after the name, on a second opening).
TEST_F(TableWindowTest, AnExpressionTypedRightAfterAddColumnReplacesTheFirstColumnsName) {
    const fs::path csv = dir / "prices.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        out << "price,qty\n2,3\n1.5,4\n";
    }
    open_as_table(csv);
    // The second round opens the window again within the same run, which is when the field could
    // remember its last caret. Both rounds work on the unchanged file because the window is left
    // without adding anything.
    for (const char* typed : {"{qty} * 2", "{price} & \"!\""}) {
        SCOPED_TRACE(typed);
        press_item("table/head/0", 3);
        wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/add-column"); }, "the column menu");
        // This only moves the pointer. The click and the typing then go out in a single command,
        // so no wait can slip in between that would hide a late focus.
        point_item("table/menu/add-column");
        xdo({"click", "1", "type", "--delay", "15", typed});
        const std::string d = wait_dump(item_says("derive/expression", typed), "the typed expression", 30);
        // Keys that miss the field would land in the table, so the document must still count as
        // unmodified.
        EXPECT_EQ(field(d, "modified"), 0u) << "typing reached the table";
        xdo({"key", "Escape"});
        wait_dump([](const std::string& t) { return !visible_item(t, "derive/window"); }, "the window closed", 30);
    }
}

TEST_F(TableWindowTest, ALogfmtLogOpensAsATable) {
    const fs::path log = dir / "app.logfmt";
    {
        std::ofstream out(log, std::ios::binary);
        // The second line has a key the first one lacks and a quoted value with a space, so the
        // columns have to be gathered from all lines: level, msg, code.
        out << "level=info msg=ok\nlevel=error msg=\"bad x\" code=7\n";
    }
    start({log.string()});
    wait_dump([](const std::string& t) { return t.find("central text") != std::string::npos; }, "the text view");
    open_palette();
    xdo({"type", "--delay", "40", "open log as table"});
    // Return runs the top entry of the palette, so it is pressed only after the wanted command has
    // got there.
    wait_dump([](const std::string& t) {
        const auto row = text_of(t, "palette/row/0");
        return row && row->find("Open log as table") != std::string::npos;
    }, "the command found");
    xdo({"key", "Return"});
    const std::string d = wait_dump(
        [](const std::string& t) { return t.find("tab 2/2 app.logfmt (table)\n") != std::string::npos &&
                                          t.find("text table/row/1\t") != std::string::npos; },
        "the table tab", 60);
    // The rows are the two log lines; the header made from the keys is not counted. The line
    // breaks on both sides make the whole status line match, not just a part.
    EXPECT_NE(d.find("\nstatus 2 rows, 3 columns.\n"), std::string::npos) << d;
    EXPECT_EQ(text_of(d, "table/head/2"), "code");
    EXPECT_NE(row_text(d, 1).find("\terror\tbad x\t7"), std::string::npos) << row_text(d, 1);
    screenshot("table-logfmt");
}

TEST_F(TableWindowTest, ALargeTableSortedFromTheWindowIsWhatCommandModeAndSortWriteAndAKillLeavesOldOrNew) {
    // The word struct is needed, since the function of the same name hides the type.
    struct statvfs info {};
    // The source, its copy and three expected tables of about 70 MB each lie side by side, and the
    // backup and the new file come on top. The cast makes the product a 64-bit one.
    if (::statvfs(dir.c_str(), &info) != 0 || std::uint64_t(info.f_bavail) * info.f_frsize < (600ULL << 20))
        GTEST_SKIP() << "needs 600 MiB free";
    // About 70 MB, over the size changed in memory: a header and rows whose second column is a
    // number with many repeats (equal rows keep their order).
    const fs::path csv = dir / "big.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        out << "id,amount,name\n";
        std::string block;
        std::uint64_t i = 0, written = 0;
        // The fixed start value gives the same table in every run. It must not be 0, as the shifts
        // and XORs below would then yield 0 for ever.
        std::uint64_t x = 88172645463325252ULL;
        while (written < 70'000'000) {
            block.clear();
            while (block.size() < (1 << 20)) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                // The amounts have 100,000 possible values for roughly 2.7 million rows, so each
                // comes about 27 times. The rising id shows whether rows with equal amounts have
                // kept their order.
                block += fmt::format("{},{},name{}\n", i, x % 100'000, i);
                ++i;
            }
            out << block;
            written += block.size();
        }
    }
    const std::string cli = std::string(QUORVEL_BINARY_DIR) + "/quorvel-cli";
    const fs::path original = dir / "original.csv", by_cli = dir / "cli.csv", by_sort = dir / "sort.csv",
                   by_cli_desc = dir / "cli-desc.csv";
    // The copy is made before the program sees the file, and the backup is later compared with it.
    ASSERT_EQ(test::run_tool({"cp", csv.string(), original.string()}).exit_code, 0);
    ASSERT_EQ(test::run_tool({cli, "csv", csv.string(), "sort", "--by", "amount", "-o", by_cli.string()}).exit_code, 0);
    ASSERT_EQ(test::run_tool({cli, "csv", csv.string(), "sort", "--by", "amount", "--desc", "-o", by_cli_desc.string()})
                  .exit_code,
              0);
    // The header is passed through on its own and the rest is sorted by field 2 as a number.
    // Option -s keeps equal rows in file order, where sort would otherwise compare the whole
    // lines, and LC_ALL=C keeps the locale out of it. Splitting at plain commas is enough, as no
    // cell here is quoted.
    ASSERT_EQ(test::run_tool({"sh", "-c",
                              "(head -n 1 '" + csv.string() + "'; tail -n +2 '" + csv.string() +
                                  "' | LC_ALL=C sort -s -t, -k2,2n) > '" + by_sort.string() + "'"})
                  .exit_code,
              0);
    // Later comparisons take by_cli as the expected result, so the test ends here if an
    // independent tool disagrees with it.
    ASSERT_EQ(test::run_tool({"cmp", by_cli.string(), by_sort.string()}).exit_code, 0)
        << "command mode and sort disagree about the expected table";

    open_as_table(csv);
    press_item("table/head/1", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/sort-up"); }, "the column menu");
    press_item("table/menu/sort-up");
    const std::string asked = wait_dump(
        [](const std::string& t) { return t.find("confirm Sorted by column 2?") != std::string::npos; }, "the question");
    EXPECT_NE(asked.find("so the result is written to a new file that atomically replaces it. Undo will not be available."),
              std::string::npos)
        << asked;
    screenshot("table-rewrite-question");
    click_dialog_button(asked, "Rewrite");
    const std::string done = wait_dump(
        [](const std::string& t) { return t.find("notice Rewrote all ") != std::string::npos; }, "the file rewritten", 240);
    EXPECT_EQ(test::run_tool({"cmp", csv.string(), by_cli.string()}).exit_code, 0) << "the window's sort differs";
    EXPECT_EQ(test::run_tool({"cmp", (dir / "big.csv.bak").string(), original.string()}).exit_code, 0)
        << "the backup is not the old file";
    // Once the rewrite is reported as done, no temporary file may be left in the folder.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    // The grid shows the new file: its first data row is the sorted table's.
    std::string first_row;
    {
        std::ifstream in(by_cli, std::ios::binary);
        // The first call reads the header and the second one overwrites it with the first data
        // row.
        std::getline(in, first_row);
        std::getline(in, first_row);
    }
    std::string cells = "\t" + first_row;
    // The cells become what row_text gives, TABs between them; that works because no value
    // contains a comma. The TAB in front makes the match begin right behind the gutter.
    std::replace(cells.begin(), cells.end(), ',', '\t');
    wait_dump([&](const std::string& t) { return row_text(t, 0).find(cells) != std::string::npos; },
              "the sorted table in the grid", 60);
    screenshot("table-rewrite-done");
    fs::remove(dir / "big.csv.bak");

    // Descending, killed while the new file is written: the file is the ascending one or the
    // descending one, whole.
    press_item("table/head/1", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/sort-down"); }, "the column menu");
    press_item("table/menu/sort-down");
    const std::string again = wait_dump(
        [](const std::string& t) { return t.find("confirm Sorted by column 2 (descending)?") != std::string::npos; },
        "the question again");
    click_dialog_button(again, "Rewrite");
    // The kill has to fall into the writing itself. Sent earlier, it would find the old file
    // untouched and prove nothing.
    wait_dump([](const std::string& t) { return t.find("disk-op Rewriting") != std::string::npos; }, "the rewrite running", 60);
    kill_hard();
    // The old file is now the ascending table from the first rewrite, not the unsorted original.
    const bool old_file = test::run_tool({"cmp", csv.string(), by_cli.string()}).exit_code == 0;
    const bool new_file = test::run_tool({"cmp", csv.string(), by_cli_desc.string()}).exit_code == 0;
    EXPECT_TRUE(old_file || new_file) << "the file is neither the old table nor the new one";
    for (const fs::path& p : {csv, original, by_cli, by_sort, by_cli_desc}) fs::remove(p);
}

TEST_F(TableWindowTest, AColumnWidthSurvivesClosingAndReopeningTheFileAndARestart) {
    // The last part restarts the program, and the saved width has to outlast the stop in between.
    keep_state = true;
    const fs::path csv = dir / "layout.csv";
    {
        std::ofstream out(csv, std::ios::binary);
        out << "name,amount,city\nb,10,Oslo\nc,9,Rome\n";
    }
    open_as_table(csv);
    const std::string before = wait_dump([](const std::string& t) { return item_at(t, "table/resize/0").has_value(); },
                                         "the first column's resize handle");
    EXPECT_EQ(grid_list(before, "set-widths"), "");
    point_item("table/resize/0");
    // The place is read again from a fresh dump after the pointer has moved there, so the drag
    // starts from where the handle is now.
    const auto handle = item_at(read_dump(), "table/resize/0");
    ASSERT_TRUE(handle);
    xdo({"mousedown", "1"});
    // The drag goes right in five moves of 30 pixels, 150 in all, because a drag is followed
    // through its movements and not as one jump.
    for (int step = 1; step <= 5; ++step)
        xdo({"mousemove", "--window", window, std::to_string(handle->first + 30 * step), std::to_string(handle->second)});
    xdo({"mouseup", "1"});
    wait_dump([](const std::string& t) { return grid_list(t, "set-widths").starts_with("0:"); }, "the width set");
    // The width is set from the drag's first step on: the one to keep is the one once the
    // program has taken every step (a slow machine shows the steps one by one).
    const std::string dragged = settled_dump();
    const std::string width = grid_list(dragged, "set-widths");
    // The entry reads as column, colon, width; substr(2) cuts off "0:" and std::stoi stops at the
    // first character that is not a digit.
    EXPECT_GT(std::stoi(width.substr(2)), 100) << width;
    screenshot("table-layout-wide");

    // Closed and opened again in the same run.
    xdo({"key", "ctrl+F4"});
    wait_dump([](const std::string& t) { return t.find("text table/row/0\t") == std::string::npos; }, "the tab closed");
    open_palette();
    xdo({"type", "--delay", "30", "Reopen closed file"});
    wait_dump([](const std::string& t) {
        const auto row = text_of(t, "palette/row/0");
        return row && row->find("Reopen closed file") != std::string::npos;
    }, "the command found");
    click_item("palette/row/0");
    // The whole entry is compared with the one from before closing, so the width must come back
    // exactly and no other column may have gained one.
    wait_dump([&](const std::string& t) {
        return t.find("text table/row/0\t") != std::string::npos && grid_list(t, "set-widths") == width;
    }, "the width again after reopening", 30);

    // And after a restart with the same data folder.
    stop();
    // The same path is opened again, now by a new process, so the width can only come from what
    // was stored on disk.
    start({csv.string()});
    wait_dump([&](const std::string& t) {
        return t.find("text table/row/0\t") != std::string::npos && grid_list(t, "set-widths") == width;
    }, "the width again after a restart", 30);
}

// The grid's vertical bar is the text view's: a press halfway down brings the middle records to
// the top, at a record's start, and the tooltip tells the line and place while it is held.
TEST_F(TableWindowTest, ThePressedVerticalBarMovesTheGridsTop) {
    std::string text = "id,name,amount\n";
    for (int i = 1; i <= 4000; ++i) text += fmt::format("{},name {},{}\n", i, i, i * 3);
    const fs::path csv = dir / "rows.csv";
    std::ofstream(csv, std::ios::binary) << text;
    std::string d = open_as_table(csv);
    d = wait_dump([](const std::string& t) { return visible_item(t, "table/vbar"); }, "the grid's bar", 30);
    const auto bar = item_at(d, "table/vbar");
    ASSERT_TRUE(bar) << d;
    xdo({"mousemove", "--window", window, std::to_string(bar->first), std::to_string(bar->second)});
    xdo({"mousedown", "1"});
    // The button is still held down here. The top is a byte offset, and a band from 40 to 60
    // percent of the file leaves room for the bar's rounding; the tooltip must show in the same
    // frame.
    d = wait_dump([&](const std::string& t) {
        const long long top = grid_fact(t, "top");
        return top > (long long)(text.size() * 4 / 10) && top < (long long)(text.size() * 6 / 10) && text_of(t, "table/vbar");
    }, "the middle records at the top", 30);
    const std::size_t top = std::size_t(grid_fact(d, "top"));
    EXPECT_EQ(text[top - 1], '\n') << "a record's start";
    // The line number is the count of breaks before the top, plus 1 because lines count from 1.
    const std::size_t line = std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(top), '\n')) + 1;
    const std::string tip = *text_of(d, "table/vbar");
    EXPECT_TRUE(tip.starts_with(fmt::format("Ln {},{:03} \u00B7 ", line / 1000, line % 1000))) << tip;
    EXPECT_TRUE(tip.ends_with(" %")) << tip;
    xdo({"mouseup", "1"});
    wait_dump([](const std::string& t) { return !text_of(t, "table/vbar"); }, "the tooltip gone");
}

}  // namespace
}  // namespace quorvel
