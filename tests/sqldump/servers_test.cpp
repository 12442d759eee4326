// Round trips through real database servers: dumps written by sqlite3 .dump, pg_dump and
// mariadb-dump are listed table by table, and a table extracted or the files of a split restore
// into the same server with the same rows. The servers run on 127.0.0.1 in a scratch folder
// and are stopped by the test; a server that cannot start skips its test with the reason.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "index.h"
#include "sqldump/extract.h"
#include "sqldump/scan_paths.h"
#include "sqldump/split.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "text/tree.h"

extern char** environ;

namespace quorvel {
namespace {

namespace fs = std::filesystem;

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
}

// A background server process, stopped by its pid when the test ends.
class Server {
public:
    bool start(const std::vector<std::string>& argv, const fs::path& log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
        return pid_ > 0;
    }
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    ~Server() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

bool wait_for(const std::function<bool()>& ready, int seconds = 30) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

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

// Rows of a few tables, many rows, and the kinds of statements dumps hold.
const char* const kSchema =
    "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT, note TEXT);"
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, user_id INTEGER REFERENCES users(id), total NUMERIC(10,2));"
    "CREATE TABLE audit (id INTEGER, what TEXT);"
    "CREATE INDEX orders_user ON orders(user_id);"
    "CREATE VIEW big_orders AS SELECT * FROM orders WHERE total > 10;";

std::string rows_sql() {
    std::string sql;
    for (int i = 1; i <= 300; ++i) {
        sql += "INSERT INTO users VALUES (" + std::to_string(i) + ", 'user " + std::to_string(i) +
               "', 'semi; colon '' quote \\ backslash');";
        sql += "INSERT INTO orders VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ", " +
               std::to_string(i % 50) + ".25);";
    }
    sql += "INSERT INTO audit VALUES (1, 'line\nbreak');";
    return sql;
}

TEST(SqlDumpServers, Sqlite) {
    if (!test::tool_available("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
    test::ScratchDir dir("sql-sqlite");
    const std::string db = (dir / "shop.db").string();
    ASSERT_EQ(test::run_tool({"sqlite3", db, std::string(kSchema) + rows_sql()}).exit_code, 0);
    const auto dumped = test::run_tool({"sqlite3", db, ".dump"});
    ASSERT_EQ(dumped.exit_code, 0);
    const fs::path dump = dir.write("shop.sql", dumped.out);
    const Dump d = scan_file(dump);
    EXPECT_EQ(d.scan.dialect, SqlDialect::Sqlite);
    EXPECT_EQ(listing(d.scan), "users:300 orders:300 audit:1 ");

    const auto rows = [&](const std::string& database, const std::string& table) {
        return test::run_tool({"sqlite3", database, "SELECT * FROM " + table + " ORDER BY 1"}).out;
    };
    // One table extracted restores on its own.
    write_extract(d, {*find_sql_table(d.scan.tables, "audit")}, dir / "audit.sql");
    const std::string one = (dir / "one.db").string();
    ASSERT_EQ(test::run_tool({"sqlite3", one, ".read " + (dir / "audit.sql").string()}).exit_code, 0);
    EXPECT_EQ(rows(one, "audit"), rows(db, "audit"));
    // The split files run in name order rebuild every table and the view.
    const std::string all = (dir / "all.db").string();
    for (const auto& f : split_files(d, dir / "split")) {
        ASSERT_EQ(test::run_tool({"sqlite3", all, ".read " + f.string()}).exit_code, 0) << f;
    }
    for (const char* t : {"users", "orders", "audit", "big_orders"}) EXPECT_EQ(rows(all, t), rows(db, t)) << t;
    EXPECT_FALSE(rows(db, "users").empty());
}

TEST(SqlDumpServers, PostgreSql) {
    const fs::path bin = "/usr/lib/postgresql/15/bin";
    if (!fs::exists(bin / "postgres")) GTEST_SKIP() << "PostgreSQL 15 is not installed";
    test::ScratchDir dir("sql-pg");
    ::chmod(dir.path().c_str(), 0777);
    const fs::path data = dir / "data";
    const std::vector<std::string> as_nobody = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    auto run_as = [&](std::vector<std::string> argv) {
        std::vector<std::string> full = getuid() == 0 ? as_nobody : std::vector<std::string>{};
        full.insert(full.end(), argv.begin(), argv.end());
        return test::run_tool(full);
    };
    if (run_as({(bin / "initdb").string(), "-D", data.string(), "-A", "trust", "-U", "postgres"}).exit_code != 0) {
        GTEST_SKIP() << "initdb could not make a cluster in " << data;
    }
    const int port = free_port();
    Server server;
    std::vector<std::string> argv = getuid() == 0 ? as_nobody : std::vector<std::string>{};
    for (const std::string& a : {(bin / "postgres").string(), std::string("-D"), data.string(), std::string("-k"),
                                 dir.path().string(), std::string("-h"), std::string("127.0.0.1"), std::string("-p"),
                                 std::to_string(port)}) {
        argv.push_back(a);
    }
    ASSERT_TRUE(server.start(argv, dir / "postgres.log"));
    const std::string p = std::to_string(port);
    const auto psql = [&](const std::string& db, std::vector<std::string> args) {
        std::vector<std::string> full = {(bin / "psql").string(), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1",
                                         "-p", p, "-U", "postgres", "-d", db};
        full.insert(full.end(), args.begin(), args.end());
        return test::run_tool(full);
    };
    if (!wait_for([&] { return server.running() && psql("postgres", {"-c", "SELECT 1"}).exit_code == 0; })) {
        GTEST_SKIP() << "PostgreSQL did not start: " << test::read_file(dir / "postgres.log");
    }
    ASSERT_EQ(psql("postgres", {"-c", "CREATE DATABASE shop"}).exit_code, 0);
    std::string schema = kSchema;
    schema += "CREATE SEQUENCE tickets_seq; CREATE TABLE tickets (id INTEGER DEFAULT nextval('tickets_seq') PRIMARY KEY, t TEXT);"
              "ALTER SEQUENCE tickets_seq OWNED BY tickets.id; INSERT INTO tickets (t) VALUES ('a'), ('b');"
              "CREATE FUNCTION f() RETURNS int LANGUAGE sql AS $$ SELECT 1; $$;";
    ASSERT_EQ(psql("shop", {"-c", schema + rows_sql()}).exit_code, 0);
    const auto dumped = test::run_tool({(bin / "pg_dump").string(), "-h", "127.0.0.1", "-p", p, "-U", "postgres", "shop"});
    ASSERT_EQ(dumped.exit_code, 0);
    const fs::path dump = dir.write("shop.sql", dumped.out);
    const Dump d = scan_file(dump);
    EXPECT_EQ(d.scan.dialect, SqlDialect::PostgreSql);
    EXPECT_EQ(listing(d.scan), "public.audit:1 public.orders:300 public.tickets:2 public.users:300 ");

    const auto rows = [&](const std::string& db, const std::string& table) {
        return psql(db, {"-A", "-t", "-c", "SELECT * FROM " + table + " ORDER BY 1"}).out;
    };
    write_extract(d, {*find_sql_table(d.scan.tables, "tickets")}, dir / "tickets.sql");
    ASSERT_EQ(psql("postgres", {"-c", "CREATE DATABASE one"}).exit_code, 0);
    ASSERT_EQ(psql("one", {"-f", (dir / "tickets.sql").string()}).exit_code, 0);
    EXPECT_EQ(rows("one", "tickets"), rows("shop", "tickets"));
    EXPECT_EQ(psql("one", {"-A", "-t", "-c", "SELECT nextval('tickets_seq')"}).out, "3\n");

    ASSERT_EQ(psql("postgres", {"-c", "CREATE DATABASE whole"}).exit_code, 0);
    for (const auto& f : split_files(d, dir / "split")) {
        const auto r = psql("whole", {"-f", f.string()});
        ASSERT_EQ(r.exit_code, 0) << f;
    }
    for (const char* t : {"users", "orders", "audit", "tickets", "big_orders"}) {
        EXPECT_EQ(rows("whole", t), rows("shop", t)) << t;
    }
    EXPECT_EQ(psql("whole", {"-A", "-t", "-c", "SELECT f()"}).out, "1\n");
}

TEST(SqlDumpServers, MariaDb) {
    if (!fs::exists("/usr/sbin/mariadbd") || !test::tool_available("mariadb-install-db")) {
        GTEST_SKIP() << "MariaDB is not installed";
    }
    test::ScratchDir dir("sql-maria");
    ::chmod(dir.path().c_str(), 0777);
    const fs::path data = dir / "data";
    const std::string sock = (dir / "mysqld.sock").string();
    const std::string user = getuid() == 0 ? "--user=nobody" : "--user=" + std::to_string(getuid());
    if (test::run_tool({"mariadb-install-db", "--no-defaults", "--datadir=" + data.string(), user,
                        "--auth-root-authentication-method=normal", "--skip-test-db"})
            .exit_code != 0) {
        GTEST_SKIP() << "mariadb-install-db could not make a data folder";
    }
    const int port = free_port();
    Server server;
    ASSERT_TRUE(server.start({"/usr/sbin/mariadbd", "--no-defaults", "--datadir=" + data.string(), "--socket=" + sock,
                              "--port=" + std::to_string(port), "--bind-address=127.0.0.1", user,
                              "--pid-file=" + (dir / "mariadb.pid").string(), "--log-error=" + (dir / "error.log").string()},
                             dir / "mariadbd.out"));
    const auto client = [&](const std::string& db, const std::string& sql, bool batch = false) {
        std::vector<std::string> argv = {"mariadb", "--no-defaults", "--socket=" + sock, "-u", "root"};
        if (batch) argv.push_back("-N");
        if (!db.empty()) argv.push_back(db);
        argv.push_back("-e");
        argv.push_back(sql);
        return test::run_tool(argv);
    };
    if (!wait_for([&] { return server.running() && fs::exists(sock) && client("", "SELECT 1").exit_code == 0; }, 60)) {
        GTEST_SKIP() << "MariaDB did not start: " << test::read_file(dir / "error.log");
    }
    ASSERT_EQ(client("", "CREATE DATABASE shop").exit_code, 0);
    std::string schema = kSchema;
    schema += "CREATE TRIGGER audit_users AFTER INSERT ON users FOR EACH ROW INSERT INTO audit VALUES (NEW.id, 'x');";
    ASSERT_EQ(client("shop", schema).exit_code, 0);
    ASSERT_EQ(client("shop", rows_sql()).exit_code, 0);
    const auto dumped = test::run_tool({"mariadb-dump", "--no-defaults", "--socket=" + sock, "-u", "root", "shop"});
    ASSERT_EQ(dumped.exit_code, 0);
    const fs::path dump = dir.write("shop.sql", dumped.out);
    const Dump d = scan_file(dump);
    EXPECT_EQ(d.scan.dialect, SqlDialect::MySql);
    EXPECT_EQ(listing(d.scan), "audit:301 orders:300 users:300 ");

    const auto rows = [&](const std::string& db, const std::string& table) {
        return client(db, "SELECT * FROM " + table + " ORDER BY 1, 2", true).out;
    };
    write_extract(d, {*find_sql_table(d.scan.tables, "users")}, dir / "users.sql");
    ASSERT_EQ(client("", "CREATE DATABASE one").exit_code, 0);
    ASSERT_EQ(client("one", "CREATE TABLE audit (id INTEGER, what TEXT)").exit_code, 0);  // the trigger's target
    const auto restored = client("one", "source " + (dir / "users.sql").string());
    ASSERT_EQ(restored.exit_code, 0);
    EXPECT_EQ(rows("one", "users"), rows("shop", "users"));

    ASSERT_EQ(client("", "CREATE DATABASE whole").exit_code, 0);
    for (const auto& f : split_files(d, dir / "split")) {
        ASSERT_EQ(client("whole", "source " + f.string()).exit_code, 0) << f;
    }
    for (const char* t : {"users", "orders", "audit", "big_orders"}) EXPECT_EQ(rows("whole", t), rows("shop", t)) << t;
}

}  // namespace
}  // namespace quorvel
