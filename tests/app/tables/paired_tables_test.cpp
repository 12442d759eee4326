// The table windows that pair or summarise tables: which tabs are offered and how the key
// columns pair up by name, the bodies of the compare, join and pivot tasks (their files, their
// summaries, and nothing left behind on a cancel or a failure), and the texts of the groups.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/app.h"
#include "app/tables/compare_tables_window.h"
#include "app/tables/group_rows_window.h"
#include "app/tables/join_tables_window.h"
#include "app/tables/pivot_window.h"
#include "app/tables/table_tabs.h"
#include "view/table_view.h"
#include "app/frame/frame_test_documents.h"
#include "decompress/unpacked.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"
#include "table/table_fixture.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Opens the compare and join windows on an App filled with table tabs and reads the state they
// prepare, then calls the compare, join and pivot bodies directly on small texts. Each body writes
// a CSV to a path the test chose and reports through a TaskOutcome: OpenOutput with a name and a
// summary, Failed, or Cancelled. The last test starts a grouping through the App itself, so it has
// to drain the App until the result window holds something.
constexpr Encoding kPlain{0, EncodingKind::Utf8, false};

// A tab of the App shown as a comma-separated table.
Document& add_table_tab(App& app, const std::string& text, bool header = true, bool table_view = true) {
    Document& doc = add_text_tab(app, text);
    doc.table_view = table_view;
    // The grid is filled in even when table_view is false, so a tab that is then not offered is
    // turned down for its view and not for want of a grid.
    TableGrid& grid = shown_table_grid(app, doc.id());
    grid.dialect = Dialect{};
    grid.has_header = header;
    return doc;
}

TEST(PairedTables, ColumnIndexByNameIgnoresCaseAndSpacesAndFallsBackToTheHint) {
    const std::vector<std::string> names = {"id", " City ", "qty"};
    struct Case {
        const char* name;
        std::uint64_t hint;
        std::uint64_t want;
    };
    // A name without a match falls back to the hint, clamped to the last column: "price" with hint
    // 7 gives 2. "cit" with hint 0 gives 0 and not 1, so part of a name is no match.
    const Case cases[] = {
        {"city", 0, 1}, {"  CITY", 2, 1}, {"QTY", 0, 2}, {"price", 1, 1}, {"price", 7, 2}, {"cit", 0, 0}, {"Ïd", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(column_index_by_name(names, c.name, c.hint), c.want) << c.name << " " << c.hint;
    // With no names there is no last index to clamp to, and size() - 1 would wrap around; the
    // answer is 0 whatever the hint.
    EXPECT_EQ(column_index_by_name({}, "city", 5), 0u);
}

TEST(PairedTables, CompareOpensOnlyWithAnotherLoadedTableAndPairsTheKeyByName) {
    App app(RepaintNotifier{});
    Document& a = add_table_tab(app, "ID,name,city\n1,x,Oslo\n");
    CompareTablesWindow window;
    // The tab is the only table so far, so open prepares no state and explains itself in the
    // status message instead.
    window.open(app, a, 2);
    EXPECT_FALSE(window.state());
    ASSERT_TRUE(app.status.message);
    EXPECT_EQ(app.status.message->text, "Open the other table too (CSV / TSV in the table view), then compare.");
    // A tab shown as text is not a table to compare with.
    add_table_tab(app, "city,id\nOslo,1\n", true, false);
    window.open(app, a, 2);
    EXPECT_FALSE(window.state());
    Document& b = add_table_tab(app, "town, CITY ,id\nx,Oslo,1\n");
    struct Case {
        std::uint64_t column;
        std::uint64_t b_key;
    };
    // By name (case and spaces ignored), else the same index clamped to B's last column.
    for (const Case c : {Case{2, 1}, Case{0, 2}, Case{1, 1}}) {
        // Column 2, "city", finds " CITY " at 1 in B; column 0, "ID", finds "id" at 2; column 1,
        // "name", has no namesake, so the key stays at 1. Each open replaces the state of the one
        // before.
        window.open(app, a, c.column);
        ASSERT_TRUE(window.state());
        EXPECT_EQ(window.state()->a_tab, a.id());
        EXPECT_EQ(window.state()->b_tab, b.id());
        EXPECT_EQ(window.state()->a_key, c.column);
        EXPECT_EQ(window.state()->b_key, c.b_key) << c.column;
        EXPECT_FALSE(window.state()->all);
    }
    // Without header rows the names are "Column n": the key follows by position.
    table_grid_of(app, a.id())->has_header = false;
    table_grid_of(app, b.id())->has_header = false;
    window.open(app, a, 1);
    EXPECT_EQ(window.state()->b_key, 1u);
}

TEST(PairedTables, JoinOpensWithTwoTablesTheActiveOneFirst) {
    App app(RepaintNotifier{});
    JoinTablesWindow window;
    Document& first = add_table_tab(app, "a,b\n1,2\n");
    window.open(app);
    EXPECT_FALSE(window.state());
    EXPECT_EQ(app.status.message->text, "Open two tables (CSV / TSV in the table view) to join them.");
    add_text_tab(app, "plain text");
    Document& second = add_table_tab(app, "a,c\n1,3\n");
    window.open(app);
    ASSERT_TRUE(window.state());
    // The tab added last is the active one, so the second table becomes the left side although it
    // comes later in tab order.
    EXPECT_EQ(window.state()->left_tab, second.id());
    EXPECT_EQ(window.state()->right_tab, first.id());
    // The active tab is not a table: the first table tab is the main one.
    app.active_tab = 1;
    // Index 1 is the plain text tab between the two tables, so the order of the tabs decides here.
    window.open(app);
    EXPECT_EQ(window.state()->left_tab, first.id());
    EXPECT_EQ(window.state()->right_tab, second.id());
    EXPECT_EQ(table_choices(app), (std::vector<TableChoice>{{first.id(), first.tab_name()}, {second.id(), second.tab_name()}}));
    // The choices follow tab order and leave out the text tab; an id passed in leaves out that tab
    // as well, so a table is not offered as its own partner.
    EXPECT_EQ(table_choices(app, first.id()), (std::vector<TableChoice>{{second.id(), second.tab_name()}}));
}

TEST(PairedTables, JoinBodyWritesTheJoinedTableAndCountsAndLeavesNothingOnFailure) {
    // Tashkent stands twice on the main side, Bukhara twice in the lookup table, and Samarkand has
    // no match. The blank line at the end must not count as a fifth row.
    const test::TextKinds main("city,qty\nTashkent,3\nBukhara,5\nTashkent,7\nSamarkand,1\n\n", kPlain);
    const test::TextKinds lookup("city,country\nTashkent,UZ\nBukhara,UZ\nBukhara,KZ\n", kPlain);
    struct Case {
        bool inner;
        const char* text;
        const char* summary;
    };
    // The summary counts matched main rows, not output rows: two Tashkent rows and one Bukhara row
    // make 3 of 4. Bukhara's two lookup rows give two output rows, so the inner join has 4; the
    // other join also keeps Samarkand with an empty country, which makes 5.
    const Case cases[] = {
        {false, "city,qty,country\nTashkent,3,UZ\nBukhara,5,UZ\nBukhara,5,KZ\nTashkent,7,UZ\nSamarkand,1,\n",
         "3 of 4 rows had a match; 5 rows."},
        {true, "city,qty,country\nTashkent,3,UZ\nBukhara,5,UZ\nBukhara,5,KZ\nTashkent,7,UZ\n",
         "3 of 4 rows had a match; 4 rows."},
    };
    for (const Case& c : cases) {
        const fs::path out = temp_output_path("joined.csv");
        const TaskOutcome o = join_tables_body(main.reference(), Dialect{}, lookup.reference(), Dialect{},
                                               JoinSettings{0, 0, c.inner, true}, out, "a + b", CancelFlag{}, nullptr);
        const auto* open = std::get_if<TaskOutcome::OpenOutput>(&o.value);
        ASSERT_TRUE(open) << c.inner;
        EXPECT_EQ(open->name, "a + b");
        EXPECT_EQ(open->text, c.summary);
        EXPECT_EQ(test::read_file(out), c.text);
        remove_temp_copy(out);
    }
    // Too large a lookup table fails with the message that asks for the other way round.
    const fs::path out = temp_output_path("joined.csv");
    // The second limit is 2 and the lookup table has three data rows, so the join is refused. The
    // same tables joined above under the default limits.
    const TaskOutcome big = join_tables_body(main.reference(), Dialect{}, lookup.reference(), Dialect{},
                                             JoinSettings{0, 0, false, true}, out, "t", CancelFlag{}, nullptr,
                                             JoinLimits{1 << 20, 2});
    const auto* failed = std::get_if<TaskOutcome::Failed>(&big.value);
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->text.find("join the other way round"), std::string::npos) << failed->text;
    EXPECT_FALSE(fs::exists(out));
    // A cancelled join leaves no file.
    CancelFlag cancel;
    cancel.set();
    const TaskOutcome cancelled = join_tables_body(main.reference(), Dialect{}, lookup.reference(), Dialect{},
                                                   JoinSettings{}, out, "t", cancel, nullptr);
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(cancelled.value));
    EXPECT_FALSE(fs::exists(out));
}

TEST(PairedTables, CompareBodyWritesTheEnginesResultAndGroupsItsCounts) {
    std::string a = "id,v\n", b = "id,v\n";
    // Keys 0 to 9 are missing from b: 10 removed. Keys 10 to 1243 carry i + 1 there: 1,234
    // changed. Keys 1244 to 1299 are equal: 56 the same. The extra "x" row is the 1 added.
    for (int i = 0; i < 1300; ++i) {
        a += fmt::format("{},{}\n", i, i);
        if (i >= 10) b += fmt::format("{},{}\n", i, i < 1244 ? i + 1 : i);
    }
    b += "x,1\n";
    const test::TextKinds ta(a, kPlain), tb(b, kPlain);
    const TableDiffOptions options{0, 0, true, false};
    const fs::path out = temp_output_path("compared.csv");
    const TaskOutcome o = compare_tables_body(ta.reference(), Dialect{}, tb.reference(), Dialect{}, options, out,
                                              "a.csv vs b.csv", CancelFlag{}, nullptr);
    const auto* open = std::get_if<TaskOutcome::OpenOutput>(&o.value);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->name, "a.csv vs b.csv");
    EXPECT_EQ(open->text, "1,234 rows changed, 10 removed, 1 added; 56 the same.");
    // Runs the engine a second time with a sink that collects into a string. The file must hold
    // exactly these bytes, so the task body may add or reorder nothing.
    std::string engine;
    TableDiffCounts counts;
    ASSERT_TRUE(table_diff_output(CompareTable{ta.reference(), Dialect{}}, CompareTable{tb.reference(), Dialect{}},
                                  options, [&](std::string_view s) -> IoStatus { engine += s; return {}; }, counts));
    EXPECT_EQ(test::read_file(out), engine);
    // The cancelled run below uses the same path, so the finished file has to go first; otherwise
    // the check that no file exists would find this one.
    remove_temp_copy(out);
    CancelFlag cancel;
    cancel.set();
    const TaskOutcome cancelled = compare_tables_body(ta.reference(), Dialect{}, tb.reference(), Dialect{}, options,
                                                      out, "t", cancel, nullptr);
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(cancelled.value));
    EXPECT_FALSE(fs::exists(out));
}

TEST(PivotWindowRules, InitialColumnsAndTheSpecOfTheChoices) {
    // The chosen column becomes the rows and the one after it the columns. After the last column
    // this wraps round to 0, and a table with a single column uses it for both.
    const PivotWindowState mid = pivot_window_state({"city", "qty", "day"}, 1);
    EXPECT_EQ(mid.rows, 1u);
    EXPECT_EQ(mid.cols, 2u);
    EXPECT_FALSE(mid.value);
    EXPECT_EQ(pivot_window_state({"city", "qty", "day"}, 2).cols, 0u);
    const PivotWindowState one = pivot_window_state({"only"}, 0);
    EXPECT_EQ(one.rows, one.cols);
    PivotWindowState s = mid;
    s.value = 2;
    // The state holds these choices as plain bytes, so the enum values are cast on the way in and
    // pivot_request_of has to give them back as enums.
    s.agg = std::uint8_t(PivotAgg::Sum);
    s.by = std::uint8_t(PivotBy::Day);
    PivotSpec request = pivot_request_of(s);
    EXPECT_EQ(request.value, std::optional<std::uint64_t>(2));
    EXPECT_EQ(request.agg, PivotAgg::Sum);
    EXPECT_EQ(request.by, PivotBy::Day);
    // Back to counting rows: the pivot asked for carries no value column, though the state keeps it.
    s.agg = std::uint8_t(PivotAgg::Count);
    request = pivot_request_of(s);
    EXPECT_FALSE(request.value);
    EXPECT_EQ(s.value, std::optional<std::uint64_t>(2));
}

TEST(PivotWindowRules, JobWritesPivotCsvAndTellsWhatWasLeftOut) {
    const test::TextKinds t("city,qty\nTashkent,3\nBukhara,5\nTashkent,7\n", kPlain);
    // No value column is set, so the cells count records: Tashkent has one row with 3 and one with
    // 7, which gives 1,0,1 and a Total of 2. The Total column is not among the 3 columns of the
    // summary.
    PivotSpec request;
    request.rows = 0;
    request.cols = 1;
    request.header = true;
    const fs::path out = temp_output_path("pivot.csv");
    const TaskOutcome o = pivot_job_body(t.reference(), Dialect{}, request, out, "Pivot of t.csv", CancelFlag{}, nullptr);
    const auto* open = std::get_if<TaskOutcome::OpenOutput>(&o.value);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->name, "Pivot of t.csv");
    EXPECT_EQ(open->text, "2 rows × 3 columns from 3 records.");
    EXPECT_EQ(test::read_file(out), "city,3,5,7,Total\nTashkent,1,0,1,2\nBukhara,0,1,0,1\n");
    remove_temp_copy(out);
    // Filled in by hand, since really leaving records out would take a table beyond the limits
    // named in the message. The row and column counts come from the sizes of the key lists.
    PivotTable table;
    table.row_keys = {"a"};
    table.col_keys = {"b", "c"};
    table.records = 1234;
    table.left_out = 3;
    EXPECT_EQ(pivot_message(table), "1 rows × 2 columns from 1,234 records. 3 records were left out (more than 1,000 "
                                    "columns or 100,000 rows).");
    CancelFlag cancel;
    cancel.set();
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(
        pivot_job_body(t.reference(), Dialect{}, request, out, "t", cancel, nullptr).value));
    EXPECT_FALSE(fs::exists(out));
}

TEST(GroupsWindowTexts, NumbersNamesAndTheShownRows) {
    // At most four decimals with trailing zeros dropped, so 2.10004 becomes 2.1 and 0.00001
    // becomes 0; large values are written without an exponent.
    const std::pair<double, const char*> numbers[] = {
        {2.5, "2.5"}, {1.0 / 3, "0.3333"}, {0.00001, "0"}, {12, "12"}, {-4, "-4"}, {1e15, "1000000000000000"},
        {std::nan(""), "NaN"}, {2.10004, "2.1"},
    };
    for (const auto& [x, want] : numbers) EXPECT_EQ(format_group_number(x), want) << x;
    const std::pair<const char*, const char*> names[] = {
        {"sales.2024.csv", "sales.2024.groups.csv"}, {"data", "data.groups.csv"}, {".hidden", ".hidden.groups.csv"},
        {"sales.csv", "sales.groups.csv"},          {"..", ".groups.csv"},
    };
    for (const auto& [title, want] : names) EXPECT_EQ(groups_file_name(title), want) << title;

    GroupResult r;
    r.key_name = "";
    // An empty sum name still means that a sum was asked for, so the Sum and Mean columns appear.
    // Only resetting the optional, as at the end of this test, removes them.
    r.sum_name = "";
    // One group more than the 500 shown. The first key is empty and appears as "(empty)"; the
    // others are 70 letters and a number, longer than the 60 characters kept.
    for (int i = 0; i < 501; ++i) r.groups.push_back(GroupRow{i == 0 ? "" : std::string(70, 'k') + std::to_string(i), 1});
    // The mean divides by the numeric count and not by the group's 1 row: 10 / 3 = 3.3333. A group
    // without numbers, like the first, gets blank cells instead of zeros.
    r.groups[1].numeric = 3;
    r.groups[1].sum = 10;
    const auto rows = groups_grid_rows(r);
    ASSERT_EQ(rows.size(), 501u);  // the header and 500 groups
    EXPECT_EQ(rows[0], (std::vector<std::string>{"", "Rows", "Sum of ", "Mean"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"(empty)", "1", "", ""}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{std::string(60, 'k'), "1", "10", "3.3333"}));
    r.sum_name.reset();
    EXPECT_EQ(groups_grid_rows(r)[0], (std::vector<std::string>{"", "Rows"}));
}

// A grouping names the tab it grouped however it was started (the self-test starts one without
// the window), and the name is the tab's as the grouping started, not the active tab's when the
// result arrives: the result window shows it and the export proposes its stem.
TEST(GroupsWindowTexts, TheResultKeepsTheNameOfTheTabItGrouped) {
    App app(RepaintNotifier{});
    Document& sales = add_table_tab(app, "city,amount\nOslo,3\nRome,4\nOslo,5\n");
    sales.name = "sales.2024.csv";
    // No tab is passed, so the active one is grouped, which is the sales tab just added. The
    // rename and the new tab come after this start but before the result is picked up.
    ASSERT_TRUE(start_group_rows(app, 0, 1));
    sales.name = "renamed.csv";
    add_table_tab(app, "a,b\n1,2\n").name = "other.csv";
    GroupsResultWindow& window = app.windows.find<GroupsResultWindow>();
    // The result arrives through the App, so the App has to run until the window holds it; reading
    // result() right after the start would be too early.
    ASSERT_TRUE(drain_until(app, [&] { return window.result().has_value(); }));
    EXPECT_EQ(window.source_title(), "sales.2024.csv");
    // Oslo and Rome. The other tab has a single data row and could give only one group, so the
    // count shows which table was read.
    EXPECT_EQ(window.result()->groups.size(), 2u);
}

}  // namespace
}  // namespace quorvel
