/*
 * Starts database servers in a test's folder and drives them through their command-line tools. The
 * start functions check that the programs are installed, make a data folder, spawn the server with
 * a log file and poll with a trivial query until it answers; SQLite needs only its tool, which
 * opens the database file directly. The resulting object turns each request into one tool run.
 * PostgreSQL and MariaDB objects own their process, so destroying the object, also after a failed
 * start, stops the server.
 */
#include "support/sql_servers.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/scratch_dir.h"
#include "support/wait.h"

extern char** environ;

namespace quorvel::test {

namespace fs = std::filesystem;

namespace {

// Binds port 0 on the loopback address, so the kernel picks an unused port, and reads the choice
// back with getsockname. The socket is closed again because the server has to bind the port
// itself. The result is 0 when either call fails.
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

// A background server process, stopped by its pid.
class Process {
public:
    // Spawns argv[0], looked up in PATH when it has no slash, with output and errors in log. True
    // means the process was created, not that the server answers: callers must still wait for
    // that.
    bool start(const std::vector<std::string>& argv, const fs::path& log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The actions run in order: descriptor 1 must already be the log when 2 is made a copy of
        // it.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // A failed spawn may leave any value in pid_; -1 marks that there is nothing to wait for
        // or signal.
        if (rc != 0) pid_ = -1;
        return pid_ > 0;
    }
    // With WNOHANG, waitpid gives 0 while the child lives. Once it has exited, the first call
    // collects it and later ones get -1, so both read as not running.
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    ~Process() {
        // Needed before kill, where a pid of -1 would signal every process this user may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // 20 s on a quiet machine for the server to shut down cleanly.
        if (test::wait_until([&] { return ::waitpid(pid_, nullptr, WNOHANG) != 0; }, std::chrono::seconds(20))) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

bool wait_for(const std::function<bool()>& ready, int seconds) {
    return wait_until(ready, std::chrono::seconds(seconds));
}

// PostgreSQL and MariaDB refuse to run as root: then they run as nobody, over a folder everyone
// may write.
std::vector<std::string> as_server_user() {
    if (::getuid() != 0) return {};
    return {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
}

class Sqlite : public SqlServer {
public:
    explicit Sqlite(fs::path folder) : folder_(std::move(folder)) {}
    ToolRun run(const std::string& database, const std::string& sql) override {
        return run_tool({"sqlite3", file(database), sql});
    }
    ToolRun create_database(const std::string& database) override { return run(database, "SELECT 1;"); }
    ToolRun dump(const std::string& database) override { return run_tool({"sqlite3", file(database), ".dump"}); }
    ToolRun restore(const std::string& database, const fs::path& sql) override {
        // -bail stops at the first failing statement instead of running the rest of the dump.
        return run_tool({"sqlite3", "-bail", file(database), ".read " + sql.string()});
    }
    std::string rows(const std::string& database, const std::string& table) override {
        return run(database, "SELECT * FROM " + table + " ORDER BY 1").out;
    }

private:
    std::string file(const std::string& database) const { return (folder_ / (database + ".db")).string(); }
    fs::path folder_;
};

class Postgres : public SqlServer {
public:
    Postgres(fs::path bin, int port) : bin_(std::move(bin)), port_(std::to_string(port)) {}
    Process process;
    ToolRun psql(const std::string& database, std::vector<std::string> args) {
        // -X ignores the user's psqlrc, and ON_ERROR_STOP makes a failing script end with a
        // nonzero exit code, which restore relies on; otherwise psql would carry on and report
        // success.
        std::vector<std::string> full = {(bin_ / "psql").string(), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1",
                                         "-p", port_, "-U", "postgres", "-d", database};
        full.insert(full.end(), args.begin(), args.end());
        return run_tool(full);
    }
    ToolRun run(const std::string& database, const std::string& sql) override { return psql(database, {"-c", sql}); }
    ToolRun create_database(const std::string& database) override {
        return psql("postgres", {"-c", "CREATE DATABASE " + database});
    }
    ToolRun dump(const std::string& database) override {
        return run_tool({(bin_ / "pg_dump").string(), "-h", "127.0.0.1", "-p", port_, "-U", "postgres", database});
    }
    ToolRun restore(const std::string& database, const fs::path& sql) override {
        return psql(database, {"-f", sql.string()});
    }
    std::string rows(const std::string& database, const std::string& table) override {
        // -A and -t drop the padding, header and row count, leaving just the rows to compare.
        return psql(database, {"-A", "-t", "-c", "SELECT * FROM " + table + " ORDER BY 1"}).out;
    }

private:
    fs::path bin_;
    std::string port_;
};

class Maria : public SqlServer {
public:
    explicit Maria(std::string socket) : socket_(std::move(socket)) {}
    Process process;
    ToolRun client(const std::string& database, const std::string& sql, bool batch = false) {
        std::vector<std::string> argv = {"mariadb", "--no-defaults", "--socket=" + socket_, "-u", "root"};
        if (batch) argv.push_back("-N");
        // Empty when there is no database to choose yet, as in create_database and the start-up
        // query.
        if (!database.empty()) argv.push_back(database);
        argv.push_back("-e");
        argv.push_back(sql);
        return run_tool(argv);
    }
    ToolRun run(const std::string& database, const std::string& sql) override { return client(database, sql); }
    ToolRun create_database(const std::string& database) override { return client("", "CREATE DATABASE " + database); }
    ToolRun dump(const std::string& database) override {
        return run_tool({"mariadb-dump", "--no-defaults", "--socket=" + socket_, "-u", "root", database});
    }
    ToolRun restore(const std::string& database, const fs::path& sql) override {
        return client(database, "source " + sql.string());
    }
    std::string rows(const std::string& database, const std::string& table) override {
        // The second column settles the order of rows whose first column is equal.
        return client(database, "SELECT * FROM " + table + " ORDER BY 1, 2", true).out;
    }

private:
    std::string socket_;
};

}  // namespace

// The user goes in before the order that refers to it, as the foreign key requires. Totals repeat
// every 50 orders: order 9 costs 9.25 and stays out of big_orders, 10 costs 10.25 and is in, 50
// costs 0.25. With users at 0 only the audit row is written.
std::string shop_rows_sql(int users, const std::string& note) {
    std::string sql;
    for (int i = 1; i <= users; ++i) {
        sql += "INSERT INTO users VALUES (" + std::to_string(i) + ", 'user " + std::to_string(i) + "', '" + note + "');";
        sql += "INSERT INTO orders VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ", " +
               std::to_string(i % 50) + ".25);";
    }
    sql += "INSERT INTO audit VALUES (1, 'line\nbreak');";
    return sql;
}

StartedSqlServer start_sqlite(const fs::path& folder) {
    if (!tool_available("sqlite3")) return {nullptr, "sqlite3 is not installed (Debian package sqlite3)"};
    return {std::make_unique<Sqlite>(folder), {}};
}

StartedSqlServer start_postgresql(const fs::path& folder) {
    const fs::path bin = "/usr/lib/postgresql/15/bin";
    if (!fs::exists(bin / "postgres")) return {nullptr, "PostgreSQL 15 is not installed (Debian package postgresql)"};
    ::chmod(folder.c_str(), 0777);
    const fs::path data = folder / "pg-data";
    std::vector<std::string> init = as_server_user();
    for (const std::string& a : {(bin / "initdb").string(), std::string("-D"), data.string(), std::string("-A"),
                                 std::string("trust"), std::string("-U"), std::string("postgres")}) {
        init.push_back(a);
    }
    if (run_tool(init).exit_code != 0) return {nullptr, "initdb could not make a cluster in " + data.string()};
    const int port = free_port();
    auto server = std::make_unique<Postgres>(bin, port);
    // Must be the user that ran initdb, as postgres refuses a data folder owned by someone else.
    // -k puts its Unix socket in the scratch folder rather than a system folder.
    std::vector<std::string> argv = as_server_user();
    for (const std::string& a : {(bin / "postgres").string(), std::string("-D"), data.string(), std::string("-k"),
                                 folder.string(), std::string("-h"), std::string("127.0.0.1"), std::string("-p"),
                                 std::to_string(port)}) {
        argv.push_back(a);
    }
    if (!server->process.start(argv, folder / "postgres.log")) return {nullptr, "postgres could not be started"};
    Postgres* pg = server.get();
    if (!wait_for([&] { return pg->process.running() && pg->psql("postgres", {"-c", "SELECT 1"}).exit_code == 0; }, 60)) {
        // The log text is read before server goes out of scope and stops the process.
        return {nullptr, "PostgreSQL did not start: " + read_file(folder / "postgres.log")};
    }
    return {std::move(server), {}};
}

StartedSqlServer start_mariadb(const fs::path& folder) {
    if (!fs::exists("/usr/sbin/mariadbd") || !tool_available("mariadb-install-db")) {
        return {nullptr, "MariaDB is not installed (Debian package mariadb-server)"};
    }
    ::chmod(folder.c_str(), 0777);
    const fs::path data = folder / "maria-data";
    const std::string socket = (folder / "mysqld.sock").string();
    // As root the server gets nobody; otherwise the current uid, for example --user=1000. Setup
    // and server share the value so that the server can open the files setup made.
    const std::string user = ::getuid() == 0 ? "--user=nobody" : "--user=" + std::to_string(::getuid());
    if (run_tool({"mariadb-install-db", "--no-defaults", "--datadir=" + data.string(), user,
                  "--auth-root-authentication-method=normal", "--skip-test-db"})
            .exit_code != 0) {
        return {nullptr, "mariadb-install-db could not make a data folder"};
    }
    auto server = std::make_unique<Maria>(socket);
    if (!server->process.start({"/usr/sbin/mariadbd", "--no-defaults", "--datadir=" + data.string(), "--socket=" + socket,
                                "--port=" + std::to_string(free_port()), "--bind-address=127.0.0.1", user,
                                "--pid-file=" + (folder / "mariadb.pid").string(),
                                "--log-error=" + (folder / "error.log").string()},
                               folder / "mariadbd.out")) {
        return {nullptr, "mariadbd could not be started"};
    }
    Maria* maria = server.get();
    if (!wait_for([&] { return maria->process.running() && fs::exists(socket) && maria->client("", "SELECT 1").exit_code == 0; },
                  90)) {
        return {nullptr, "MariaDB did not start: " + read_file(folder / "error.log")};
    }
    return {std::move(server), {}};
}

}  // namespace quorvel::test
