// Round trips through real database servers: dumps written by sqlite3 .dump, pg_dump and
// mariadb-dump are listed table by table, and a table extracted or the files of a split restore
// into the same server with the same rows. The servers run on 127.0.0.1 in a scratch folder
// and are stopped by the test; a server that cannot start skips its test with the reason.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "index.h"
#include "sqldump/extract.h"
#include "sqldump/scan_paths.h"
#include "sqldump/split.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/sql_servers.h"
#include "text/tree.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

struct Dump {
    PieceTree text;
    SqlDumpScan scan;
};

Dump scan_file(const fs::path& path) {
    auto source = open_source(path, false);
    EXPECT_TRUE(source);
    Dump d{PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{}).snapshot(), {}};
    auto scan = scan_sql_dump_cli(d.text, CancelFlag());
    EXPECT_TRUE(scan);
    if (scan) d.scan = std::move(*scan);
    // The real dumpers' output scans alike on every path.
    test::expect_sql_paths_agree(d.text);
    return d;
}

std::string listing(const SqlDumpScan& scan) {
    std::string out;
    for (const auto& t : scan.tables) out += t.name + ":" + std::to_string(t.rows) + (t.created ? "" : "?") + " ";
    return out;
}

void write_extract(const Dump& d, const std::vector<std::size_t>& tables, const fs::path& out) {
    std::string bytes;
    auto r = write_sql_extract(d.text, d.scan, tables, true, [&](std::string_view b) -> IoStatus {
        bytes.append(b);
        return {};
    }, CancelFlag());
    ASSERT_TRUE(r);
    std::FILE* f = std::fopen(out.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ::chmod(out.c_str(), 0644);
}

std::vector<fs::path> split_files(const Dump& d, const fs::path& folder) {
    fs::create_directories(folder);
    auto r = split_sql_dump(d.text, d.scan, folder, "shop", true, CancelFlag());
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    std::vector<fs::path> paths;
    if (r) {
        for (const auto& w : *r) paths.push_back(w.path);
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) ::chmod(p.c_str(), 0644);
    return paths;
}

// The note holds what each dialect must quote: a delimiter, a doubled quote and a backslash.
std::string shop_sql() { return test::shop_rows_sql(300, "semi; colon '' quote \\ backslash"); }

// Dumps the server's database "shop", checks its listing, and restores the extract of `table`
// alone into "one" and the split files in name order into "whole", each with the original rows.
void round_trip(test::SqlServer& server, const test::ScratchDir& dir, SqlDialect dialect, const std::string& listed,
                const std::string& table, const std::vector<std::string>& compared) {
    const auto dumped = server.dump("shop");
    ASSERT_EQ(dumped.exit_code, 0) << dumped.out;
    const Dump d = scan_file(dir.write("shop.sql", dumped.out));
    EXPECT_EQ(d.scan.dialect, dialect);
    EXPECT_EQ(listing(d.scan), listed);

    const auto found = find_sql_table(d.scan.tables, table);
    ASSERT_TRUE(found) << table;
    write_extract(d, {*found}, dir / "one.sql");
    ASSERT_EQ(server.create_database("one").exit_code, 0);
    if (dialect == SqlDialect::MySql) {
        ASSERT_EQ(server.run("one", "CREATE TABLE audit (id INTEGER, what TEXT)").exit_code, 0);  // the trigger's target
    }
    const auto restored = server.restore("one", dir / "one.sql");
    ASSERT_EQ(restored.exit_code, 0) << restored.out;
    EXPECT_EQ(server.rows("one", table), server.rows("shop", table));

    ASSERT_EQ(server.create_database("whole").exit_code, 0);
    for (const auto& f : split_files(d, dir / "split")) {
        const auto r = server.restore("whole", f);
        ASSERT_EQ(r.exit_code, 0) << f << ": " << r.out;
    }
    for (const auto& t : compared) EXPECT_EQ(server.rows("whole", t), server.rows("shop", t)) << t;
    EXPECT_FALSE(server.rows("shop", "users").empty());

    // As the split's hover text says, the tables' files need no order among themselves: run in
    // the reverse of their names, between the file before the tables and the one after them,
    // they restore the same rows.
    std::vector<fs::path> files = split_files(d, dir / "split-again");
    const auto tables = std::stable_partition(files.begin(), files.end(), [](const fs::path& f) {
        return f.filename().string().find(".0-") != std::string::npos;
    });
    const auto after = std::stable_partition(tables, files.end(), [](const fs::path& f) {
        return f.filename().string().find(".1-") != std::string::npos;
    });
    ASSERT_GT(after - tables, 1) << "several tables' files";
    std::reverse(tables, after);
    ASSERT_EQ(server.create_database("reversed").exit_code, 0);
    for (const auto& f : files) {
        const auto r = server.restore("reversed", f);
        ASSERT_EQ(r.exit_code, 0) << f << ": " << r.out;
    }
    for (const auto& t : compared) EXPECT_EQ(server.rows("reversed", t), server.rows("shop", t)) << t;
}

fs::path server_folder(const test::ScratchDir& dir) {
    const fs::path folder = dir / "db";
    fs::create_directories(folder);
    ::chmod(dir.path().c_str(), 0777);
    return folder;
}

TEST(SqlDumpServers, Sqlite) {
    test::ScratchDir dir("sql-sqlite");
    test::StartedSqlServer started = test::start_sqlite(server_folder(dir));
    if (!started.server) GTEST_SKIP() << started.reason;
    ASSERT_EQ(started.server->run("shop", std::string(test::kShopSchema) + shop_sql()).exit_code, 0);
    round_trip(*started.server, dir, SqlDialect::Sqlite, "users:300 orders:300 audit:1 ", "audit",
               {"users", "orders", "audit", "big_orders"});
}

TEST(SqlDumpServers, PostgreSql) {
    test::ScratchDir dir("sql-pg");
    test::StartedSqlServer started = test::start_postgresql(server_folder(dir));
    if (!started.server) GTEST_SKIP() << started.reason;
    test::SqlServer& pg = *started.server;
    ASSERT_EQ(pg.create_database("shop").exit_code, 0);
    const std::string extra =
        "CREATE SEQUENCE tickets_seq; CREATE TABLE tickets (id INTEGER DEFAULT nextval('tickets_seq') PRIMARY KEY, t TEXT);"
        "ALTER SEQUENCE tickets_seq OWNED BY tickets.id; INSERT INTO tickets (t) VALUES ('a'), ('b');"
        "CREATE FUNCTION f() RETURNS int LANGUAGE sql AS $$ SELECT 1; $$;";
    ASSERT_EQ(pg.run("shop", std::string(test::kShopSchema) + extra + shop_sql()).exit_code, 0);
    round_trip(pg, dir, SqlDialect::PostgreSql, "public.audit:1 public.orders:300 public.tickets:2 public.users:300 ",
               "tickets", {"users", "orders", "audit", "tickets", "big_orders"});
    // The extracted table brought its sequence at its current value, and the split files the function.
    ASSERT_EQ(pg.run("one", "INSERT INTO tickets (t) VALUES ('c')").exit_code, 0);
    EXPECT_EQ(pg.rows("one", "tickets"), "1|a\n2|b\n3|c\n");
    ASSERT_EQ(pg.run("whole", "CREATE TABLE called AS SELECT f() AS v").exit_code, 0);
    EXPECT_EQ(pg.rows("whole", "called"), "1\n");
}

TEST(SqlDumpServers, MariaDb) {
    test::ScratchDir dir("sql-maria");
    test::StartedSqlServer started = test::start_mariadb(server_folder(dir));
    if (!started.server) GTEST_SKIP() << started.reason;
    test::SqlServer& maria = *started.server;
    ASSERT_EQ(maria.create_database("shop").exit_code, 0);
    ASSERT_EQ(maria.run("shop", std::string(test::kShopSchema) +
                                    "CREATE TRIGGER audit_users AFTER INSERT ON users FOR EACH ROW "
                                    "INSERT INTO audit VALUES (NEW.id, 'x');")
                  .exit_code,
              0);
    ASSERT_EQ(maria.run("shop", shop_sql()).exit_code, 0);
    round_trip(maria, dir, SqlDialect::MySql, "audit:301 orders:300 users:300 ", "users",
               {"users", "orders", "audit", "big_orders"});
}

}  // namespace
}  // namespace quorvel
