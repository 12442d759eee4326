// The SQL dump tables window in the real program, over dumps written by the real dumpers
// (sqlite3 .dump, pg_dump, mariadb-dump): the tables are listed with their rows, a click goes to
// a table's CREATE TABLE, one checked table is saved as one file and opened in a tab, and the
// whole dump is split into a folder; the saved file and the split files restore into the real
// server with the same rows as the original database.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_window.h"
#include "support/sql_servers.h"

namespace quorvel {
namespace {

// Many rows, so that the table list shows counts worth checking.
std::string shop_sql() { return test::shop_rows_sql(500, "semi; colon '' quote"); }

class SqlDumpWindowTest : public ProgramWindowTest {
protected:
    static bool has(const std::string& d, const std::string& text) { return d.find(text) != std::string::npos; }

    // The visible row whose text begins with the table's name and a blank; -1 when none.
    static int row_of(const std::string& d, const std::string& table) {
        for (int i = 0; i < 64; ++i) {
            const auto text = text_of(d, "sql-dump/row/" + std::to_string(i));
            if (!text) return -1;
            if (text->starts_with(table + " ")) return i;
        }
        return -1;
    }

    // The whole path over a dump of database "shop": list, go to, save one, open one, split;
    // the outputs restored into new databases of the same server.
    void round_trip(test::SqlServer& server, const std::string& dialect, const std::string& listed_name,
                    const std::string& create_text, const std::vector<std::string>& all_tables) {
        const test::ToolRun dumped = server.dump("shop");
        ASSERT_EQ(dumped.exit_code, 0);
        const fs::path dump_file = dir / "shop.sql";
        std::ofstream(dump_file, std::ios::binary) << dumped.out;
        const fs::path saved = dir / "one.sql";
        const fs::path split = dir / "split";
        fs::create_directories(split);
        const fs::path script = dir / "chooser.txt";
        std::ofstream(script) << saved.string() << "\n" << split.string() << "\n";
        start({dump_file.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
        wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the dump shown", 60);

        open_palette();
        xdo({"type", "--delay", "40", "sql dump tables"});
        wait_dump([](const std::string& t) { return has(t, "text palette/row/0\tAdvanced: SQL dump tables"); }, "found");
        xdo({"key", "Return"});
        std::string d = wait_dump([](const std::string& t) { return has(t, "\nitem sql-dump/actions/split "); },
                                  "the tables listed", 120);
        EXPECT_TRUE(has(d, "text sql-dump/dialect\t" + dialect + "\n")) << d;
        EXPECT_TRUE(has(d, "text sql-dump/counts\t" + std::to_string(all_tables.size()) + " tables, ")) << d;
        const int row = row_of(d, listed_name);
        ASSERT_GE(row, 0) << listed_name << "\n" << d;
        const std::string row_text = *text_of(d, "sql-dump/row/" + std::to_string(row));
        EXPECT_TRUE(has(row_text, " 500 ")) << "the row count of " << listed_name << ": " << row_text;
        screenshot("sqldump-" + dialect.substr(0, dialect.find(' ')) + "-tables");

        // A click on the row takes the caret to its CREATE TABLE: the statement starts where the
        // one before it ended, so only blank lines and comments lie between.
        const std::size_t create = dumped.out.find(create_text);
        ASSERT_NE(create, std::string::npos) << create_text;
        press_item("sql-dump/row/" + std::to_string(row));
        d = wait_dump([&](const std::string& t) {
            const auto at = t.find("\ncaret ");
            if (at == std::string::npos) return false;
            const std::uint64_t caret = std::stoull(t.substr(at + 7));
            if (caret > create || create - caret > 1000) return false;
            const std::string between = dumped.out.substr(caret, create - caret);
            return !has(between, "CREATE") && !has(between, "INSERT");
        }, "the caret at the table's CREATE TABLE", 30);

        // One table checked and saved as one file, with the dump's settings.
        press_item("sql-dump/check/" + std::to_string(row));
        wait_dump([&](const std::string& t) { return has(t, "text sql-dump/check/" + std::to_string(row) + "\t1\n"); },
                  "checked");
        press_item("sql-dump/actions/save");
        d = wait_dump([](const std::string& t) { return has(t, "\nstatus Saved "); }, "saved", 120);
        ASSERT_TRUE(fs::exists(saved)) << d;
        ::chmod(saved.c_str(), 0644);

        // The whole dump split into the folder.
        press_item("sql-dump/actions/split");
        d = wait_dump([](const std::string& t) { return has(t, "\nstatus Wrote "); }, "split", 120);
        EXPECT_TRUE(has(d, "; restore them in the order of their names.")) << d;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(split)) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        EXPECT_GE(files.size(), all_tables.size() + 1) << d;  // the view comes after the tables

        // The checked table opened in a new read-only tab.
        press_item("sql-dump/actions/open");
        d = wait_dump([](const std::string& t) { return has(t, "\nstatus Read "); }, "opened in a tab", 120);
        EXPECT_TRUE(has(d, "tab 2/2 " + listed_name + " (shop)\n")) << d;
        screenshot("sqldump-" + dialect.substr(0, dialect.find(' ')) + "-opened");

        ASSERT_EQ(server.create_database("one").exit_code, 0);
        // The users rows in MariaDB fire a trigger into audit: its target must exist.
        if (dialect.starts_with("MySQL")) {
            ASSERT_EQ(server.run("one", "CREATE TABLE audit (id INTEGER, what TEXT)").exit_code, 0);
        }
        ASSERT_EQ(server.restore("one", saved).exit_code, 0);
        EXPECT_EQ(server.rows("one", "users"), server.rows("shop", "users"));
        EXPECT_FALSE(server.rows("shop", "users").empty());

        ASSERT_EQ(server.create_database("whole").exit_code, 0);
        for (const fs::path& f : files) {
            ::chmod(f.c_str(), 0644);
            ASSERT_EQ(server.restore("whole", f).exit_code, 0) << f;
        }
        for (const std::string& t : all_tables) EXPECT_EQ(server.rows("whole", t), server.rows("shop", t)) << t;
        EXPECT_EQ(server.rows("whole", "big_orders"), server.rows("shop", "big_orders"));
    }

    fs::path server_folder() {
        const fs::path folder = dir / "db";
        fs::create_directories(folder);
        ::chmod(dir.c_str(), 0777);
        ::chmod(folder.c_str(), 0777);
        return folder;
    }
};

TEST_F(SqlDumpWindowTest, TheColumnsOfTheListLineUpInTheMonospaceFont) {
    // Two tables whose names are as long, one of narrow letters and one of wide ones, with as
    // many rows: the rows' columns line up only when every character is as wide.
    const fs::path dump_file = dir / "letters.sql";
    std::ofstream(dump_file, std::ios::binary) << "CREATE TABLE iiiiiiii (a int);\nINSERT INTO iiiiiiii VALUES (1);\n"
                                                  "CREATE TABLE mmmmmmmm (a int);\nINSERT INTO mmmmmmmm VALUES (1);\n";
    start({dump_file.string()});
    wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the dump shown", 60);
    open_palette();
    xdo({"type", "--delay", "40", "sql dump tables"});
    wait_dump([](const std::string& t) { return has(t, "text palette/row/0\tAdvanced: SQL dump tables"); }, "found");
    xdo({"key", "Return"});
    const std::string d = wait_dump([](const std::string& t) { return has(t, "\nitem sql-dump/row/1 "); },
                                    "both tables listed", 120);
    const int narrow_row = row_of(d, "iiiiiiii");
    const int wide_row = row_of(d, "mmmmmmmm");
    ASSERT_GE(narrow_row, 0) << d;
    ASSERT_GE(wide_row, 0) << d;
    const std::optional<float> narrow = item_width(d, "sql-dump/row/" + std::to_string(narrow_row));
    const std::optional<float> wide = item_width(d, "sql-dump/row/" + std::to_string(wide_row));
    const std::optional<float> head = item_width(d, "sql-dump/head");
    ASSERT_TRUE(narrow && wide && head && *narrow > 0) << d;
    EXPECT_NEAR(*narrow, *wide, 0.5f) << "rows of as many characters are as wide whichever they are";
    // The head has as many characters as the rows (four for the check box's place): its columns
    // stand over theirs.
    const auto row_text = text_of(d, "sql-dump/row/" + std::to_string(narrow_row));
    ASSERT_TRUE(row_text);
    EXPECT_NEAR(*head / 74.0f, *narrow / float(row_text->size()), 0.05f) << *row_text;
}

TEST_F(SqlDumpWindowTest, ASqliteDumpListedOneTableSavedAndOpenedAllSplitAndRestored) {
    test::StartedSqlServer started = test::start_sqlite(server_folder());
    if (!started.server) GTEST_SKIP() << started.reason;
    ASSERT_EQ(started.server->run("shop", std::string(test::kShopSchema) + shop_sql()).exit_code, 0);
    round_trip(*started.server, "SQLite dump", "users", "CREATE TABLE users", {"users", "orders", "audit"});
}

TEST_F(SqlDumpWindowTest, APgDumpListedOneTableSavedAndOpenedAllSplitAndRestored) {
    test::StartedSqlServer started = test::start_postgresql(server_folder());
    if (!started.server) GTEST_SKIP() << started.reason;
    ASSERT_EQ(started.server->create_database("shop").exit_code, 0);
    ASSERT_EQ(started.server->run("shop", std::string(test::kShopSchema) + shop_sql()).exit_code, 0);
    round_trip(*started.server, "PostgreSQL dump", "public.users", "CREATE TABLE public.users", {"users", "orders", "audit"});
}

TEST_F(SqlDumpWindowTest, AMariadbDumpListedOneTableSavedAndOpenedAllSplitAndRestored) {
    test::StartedSqlServer started = test::start_mariadb(server_folder());
    if (!started.server) GTEST_SKIP() << started.reason;
    ASSERT_EQ(started.server->create_database("shop").exit_code, 0);
    ASSERT_EQ(started.server->run("shop", test::kShopSchema).exit_code, 0);
    ASSERT_EQ(started.server->run("shop", "CREATE TRIGGER audit_users AFTER INSERT ON users FOR EACH ROW "
                                          "INSERT INTO audit VALUES (NEW.id, 'x');").exit_code, 0);
    ASSERT_EQ(started.server->run("shop", shop_sql()).exit_code, 0);
    round_trip(*started.server, "MySQL / MariaDB dump", "users", "CREATE TABLE `users`", {"users", "orders", "audit"});
}

}  // namespace
}  // namespace quorvel
