// The table windows that group, pivot, join and compare tables, in the real program under a
// virtual display with real clicks: each result is checked in the window or the new tab, and the
// files the tasks write are compared with command mode's output of the same engines.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "support/program_window.h"
#include "support/source_paths.h"

namespace quorvel {
namespace {

// Drives the program through clicks and keys and follows it through its text dump, where a line
// names an item and its value. A test writes its tables into the test's folder, calls open_tables,
// which starts the program, and then works in the windows. After each action it waits until the
// dump shows the effect, since the program runs on its own and an early read would see the old
// state. Files that tasks leave under the temporary folder are found with written and compared
// with what cli produces from the same input.
class TablePairsWindowTest : public ProgramWindowTest {
protected:
    fs::path temp() const { return dir / "tmp"; }
    // The folder is created here because TMPDIR must name an existing one when the program starts.
    // The chooser variable is set only for tests that pass a chooser file.
    std::vector<std::pair<std::string, std::string>> environment(const fs::path& chooser = {}) {
        fs::create_directories(temp());
        std::vector<std::pair<std::string, std::string>> env{{"TMPDIR", temp().string()}};
        if (!chooser.empty()) env.emplace_back("QUORVEL_TEST_FILE_CHOOSER", chooser.string());
        return env;
    }
    // Binary mode keeps the bytes as given, so comparisons of whole files are exact.
    void write(const fs::path& p, const std::string& bytes) {
        std::ofstream out(p, std::ios::binary);
        out << bytes;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The file of that name a task wrote under the program's temporary folder, or none.
    std::optional<fs::path> written(const std::string& name) const {
        // With the error code a folder that cannot be opened gives the end iterator, and so no
        // file, instead of an exception.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(temp(), ec); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path().filename() == name) return it->path();
        }
        return std::nullopt;
    }
    // Opens the files (named as tables, each opens in the table view) and shows every tab once,
    // the last one first, so that each has drawn its grid.
    void open_tables(const std::vector<fs::path>& files, const fs::path& chooser = {}) {
        std::vector<std::string> args;
        for (const fs::path& f : files) args.push_back(f.string());
        start(args, environment(chooser));
        // Counts down without the index going below zero: for two files i is 1, then 0. The last
        // tab is not clicked, as it is already in front after the start, and the first one ends up
        // active, which is the table column_menu then works on.
        for (std::size_t i = files.size(); i-- > 0;) {
            if (i + 1 != files.size()) press_item(fmt::format("tabs/{}", i));
            wait_dump([&](const std::string& t) {
                // The space after the count keeps "tab 1/1" from matching "tab 1/10". The row is
                // needed too, because the tab can be named before its grid is drawn.
                return t.find(fmt::format("tab {}/{} ", i + 1, files.size())) != std::string::npos &&
                       t.find("text table/row/0\t") != std::string::npos;
            }, "the tab's grid", 30);
        }
    }
    // The column counts from zero, and the entry is the last part of the menu item's id. The menu
    // must be visible before its entry can be pressed.
    void column_menu(int column, const std::string& entry) {
        press_item(fmt::format("table/head/{}", column), 3);
        wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/" + entry); }, "the column menu");
        press_item("table/menu/" + entry);
    }
    // Opens a drop-down and picks its entry.
    void pick(const std::string& id, int entry, const std::string& shown) {
        // Entries count from zero. Waiting for the shown text makes sure the choice has taken
        // effect before the next step relies on it.
        press_item(id);
        press_item(fmt::format("{}/{}", id, entry));
        wait_dump([&](const std::string& t) { return text_of(t, id) == shown; }, (id + " " + shown).c_str());
    }
    // Runs the command-line program with its output sent to a file and returns that file's bytes.
    // Each call writes to the same file, so keep the returned text and not the path. An unexpected
    // exit code fails the test but does not stop it.
    std::string cli(std::vector<std::string> args, int want_exit = 0) {
        args.insert(args.begin(), std::string(QUORVEL_BINARY_DIR) + "/quorvel-cli");
        const fs::path out = dir / "cli-out.csv";
        args.push_back("-o");
        args.push_back(out.string());
        EXPECT_EQ(test::run_tool(args).exit_code, want_exit);
        return read(out);
    }
    static bool has(const std::string& t, const std::string& s) { return t.find(s) != std::string::npos; }
};

TEST_F(TablePairsWindowTest, JoinTwoTablesFromTheCommand) {
    const fs::path orders = dir / "orders.csv", countries = dir / "countries.csv";
    write(orders, "city,qty\nTashkent,3\nBukhara,5\nTashkent,7\nKhiva,2\n");
    // Tashkent occurs twice here and Khiva not at all, so the inner join gives 2 + 1 + 2 = 5 rows
    // from 3 of the 4 orders.
    write(countries, "place,country\nBukhara,UZ\nTashkent,UZ\nTashkent,XX\n");
    open_tables({orders, countries});
    open_palette();
    xdo({"type", "--delay", "40", "join tables"});
    // Return runs the entry that was found, so the result must be listed before the key is sent.
    wait_dump([](const std::string& t) { return has(t, "text palette/row/0\t") && has(t, "Join tables"); }, "found");
    xdo({"key", "Return"});
    const std::string shown = wait_dump([](const std::string& t) { return visible_item(t, "join/join"); }, "the window");
    EXPECT_EQ(text_of(shown, "join-left"), "orders.csv");
    EXPECT_EQ(text_of(shown, "join-right"), "countries.csv");
    EXPECT_EQ(text_of(shown, "join-left-key"), "city");
    EXPECT_EQ(text_of(shown, "join-right-key"), "place");
    // The same table on both sides cannot be joined.
    pick("join-right", 0, "orders.csv");
    // The dump writes a tab inside a value as a backslash and a t, hence the doubled backslash.
    wait_dump([](const std::string& t) { return text_of(t, "join/join") == "Join\\tdisabled"; }, "Join greyed out");
    pick("join-right", 1, "countries.csv");
    // Without this the Khiva row would stay in the result.
    press_item("join/inner");
    wait_dump([](const std::string& t) { return text_of(t, "join/inner") == "on"; }, "inner join ticked");
    screenshot("table-join-window");
    press_item("join/join");
    const std::string joined = wait_dump(
        [](const std::string& t) { return has(t, "tab 3/3 orders.csv + countries.csv") && has(t, "text table/row/3\t"); },
        "the joined table", 60);
    EXPECT_TRUE(has(joined, "status 3 of 4 rows had a match; 5 rows.")) << joined;
    EXPECT_EQ(text_of(joined, "table/head/2"), "country");
    screenshot("table-joined");
    const auto file = written("joined.csv");
    ASSERT_TRUE(file);
    // Rows follow the order of the left table, and the matches of one row follow the right table.
    // The right key column is not repeated.
    EXPECT_EQ(read(*file), "city,qty,country\nTashkent,3,UZ\nTashkent,3,XX\nBukhara,5,UZ\nTashkent,7,UZ\nTashkent,7,XX\n");
    EXPECT_EQ(read(*file), cli({"join", orders.string(), countries.string(), "--left-on", "city", "--right-on", "place",
                                "--inner"}));
}

TEST_F(TablePairsWindowTest, CompareTwoTablesByKey) {
    const fs::path a = dir / "a.csv", b = dir / "b.csv";
    write(a, "id,name,qty\n1,x,3\n2,y,4\n3,z,5\n");
    // Columns are in another order and the rows are shuffled. Id 1 is removed, 2 is changed from 4
    // to 40, 3 is the same despite the column order, and 4 is added.
    write(b, "ID,qty,name\n3,5,z\n2,40,y\n4,6,w\n");
    open_tables({a, b});
    column_menu(0, "compare");
    const std::string shown = wait_dump([](const std::string& t) { return visible_item(t, "compare-tables/compare"); },
                                        "the compare window");
    EXPECT_EQ(text_of(shown, "compare-tables/a"), "a.csv");
    EXPECT_EQ(text_of(shown, "compare-tables/a-key"), "id");
    EXPECT_EQ(text_of(shown, "compare-tables/b"), "b.csv");
    EXPECT_EQ(text_of(shown, "compare-tables/b-key"), "ID");  // paired by name, case ignored
    // Adds the unchanged row to the result; the command line below needs --all to match.
    press_item("compare-tables/all");
    wait_dump([](const std::string& t) { return text_of(t, "compare-tables/all") == "on"; }, "same rows listed too");
    screenshot("table-compare-window");
    press_item("compare-tables/compare");
    const std::string compared = wait_dump(
        [](const std::string& t) { return has(t, "tab 3/3 a.csv vs b.csv") && has(t, "text table/row/0\t"); },
        "the comparison", 60);
    EXPECT_TRUE(has(compared, "status 1 rows changed, 1 removed, 1 added; 1 the same.")) << compared;
    screenshot("table-compared");
    const auto file = written("compared.csv");
    ASSERT_TRUE(file);
    // Exit code 1 is expected here because the tables differ; it is not a failure.
    EXPECT_EQ(read(*file), cli({"diff-table", a.string(), b.string(), "--key", "id", "--key-b", "ID", "--all"}, 1));
}

TEST_F(TablePairsWindowTest, GroupRowsAndExportTheGroups) {
    const fs::path csv = dir / "sales.2024.csv", chooser = dir / "chooser.txt", target = dir / "groups.csv";
    // Oslo sums to 3 + 7 + 1.5 = 11.5 with a mean of 11.5 / 3 = 3.8333. Rome's "x" counts as a row
    // but not in the sum or the mean, which is 5 / 1. The row without a city forms a group of its
    // own.
    write(csv, "city,qty\nOslo,3\nRome,5\nOslo,7\n,2\nRome,x\nOslo,1.5\n");
    // The export takes its target path from this file, so no file dialog has to be operated.
    write(chooser, target.string() + "\n");
    open_tables({csv}, chooser);
    column_menu(0, "group");
    wait_dump([](const std::string& t) { return visible_item(t, "group-sum"); }, "the group window");
    EXPECT_EQ(text_of(read_dump(), "group-sum"), "(nothing)");
    // Escape does not close this window: the sum column is still to be picked in it.
    xdo({"key", "Escape"});
    pick("group-sum", 1, "qty");
    screenshot("table-group-window");
    press_item("group-rows/group");
    const std::string groups = wait_dump([](const std::string& t) { return visible_item(t, "groups/row/2"); },
                                         "the groups", 60);
    EXPECT_EQ(text_of(groups, "groups/source"), "sales.2024.csv");
    EXPECT_EQ(text_of(groups, "groups/count"), "6 rows in 3 groups");
    EXPECT_EQ(text_of(groups, "groups/head"), "city\\tRows\\tSum of qty\\tMean");
    EXPECT_EQ(text_of(groups, "groups/row/0"), "Oslo\\t3\\t11.5\\t3.8333");
    EXPECT_EQ(text_of(groups, "groups/row/1"), "Rome\\t2\\t5\\t5");
    EXPECT_EQ(text_of(groups, "groups/row/2"), "(empty)\\t1\\t2\\t2");
    // The item must be absent from the dump altogether, not merely empty.
    EXPECT_FALSE(text_of(groups, "groups/largest"));
    screenshot("table-groups");
    press_item("groups/export");
    wait_dump([](const std::string& t) { return has(t, "status Saved 3 groups."); }, "the export", 30);
    EXPECT_EQ(read(target), cli({"csv", csv.string(), "group", "city", "--sum", "qty"}));
    EXPECT_TRUE(visible_item(read_dump(), "groups/export"));  // the window stays open
}

TEST_F(TablePairsWindowTest, PivotSumsAColumnIntoANewTable) {
    const fs::path csv = dir / "sales.csv";
    // Tashkent has two Jan records, which add up to 3 + 1 = 4. Bukhara has none for Jan, so that
    // cell stays empty in the result and is not 0.
    write(csv, "city,month,qty\nTashkent,Jan,3\nBukhara,Feb,5\nTashkent,Feb,7\nTashkent,Jan,1\n");
    open_tables({csv});
    column_menu(0, "pivot");
    const std::string shown = wait_dump([](const std::string& t) { return visible_item(t, "pivot/make"); }, "the window");
    EXPECT_EQ(text_of(shown, "pivot-rows"), "city");
    EXPECT_EQ(text_of(shown, "pivot-cols"), "month");
    EXPECT_EQ(text_of(shown, "pivot-agg"), "Count rows");
    // Counting rows needs no value column, so the drop-down appears only once Sum is picked.
    EXPECT_FALSE(text_of(shown, "pivot-value"));
    pick("pivot-agg", 1, "Sum");
    // The value column starts at the first column until one is chosen.
    EXPECT_EQ(text_of(read_dump(), "pivot-value"), "city");
    pick("pivot-value", 2, "qty");
    screenshot("table-pivot-window");
    press_item("pivot/make");
    const std::string made = wait_dump(
        [](const std::string& t) { return has(t, "tab 2/2 Pivot of sales.csv") && has(t, "text table/row/1\t"); },
        "the pivot table", 60);
    // The two columns are Feb and Jan; the city column and Total are not counted.
    EXPECT_TRUE(has(made, "status 2 rows × 2 columns from 4 records.")) << made;
    screenshot("table-pivot");
    const auto file = written("pivot.csv");
    ASSERT_TRUE(file);
    EXPECT_EQ(read(*file), "city,Feb,Jan,Total\nTashkent,7,4,11\nBukhara,5,,5\n");
    EXPECT_EQ(read(*file), cli({"pivot", csv.string(), "--rows", "city", "--cols", "month", "--value", "qty", "--agg", "sum"}));
}

}  // namespace
}  // namespace quorvel
