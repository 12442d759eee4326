// Real database servers for round-trip tests of SQL dumps: a SQLite file, a PostgreSQL cluster
// and a MariaDB server, each made in a scratch folder, listening on 127.0.0.1 only (or a socket
// there) and stopped by its pid when the object goes. Each one fills a database from SQL, dumps
// it with its own dumper, restores a file into a new database and lists a table's rows, so that
// a test can compare what it wrote out of a dump with the original rows.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/run_tool.h"

namespace quorvel::test {

class SqlServer {
public:
    virtual ~SqlServer() = default;
    // Runs SQL in a database (made first when new); the tool's result.
    virtual ToolRun run(const std::string& database, const std::string& sql) = 0;
    virtual ToolRun create_database(const std::string& database) = 0;
    // The database as its dumper writes it.
    virtual ToolRun dump(const std::string& database) = 0;
    // Runs a SQL file in a database.
    virtual ToolRun restore(const std::string& database, const std::filesystem::path& file) = 0;
    // The rows of a table, one line each, in a fixed order.
    virtual std::string rows(const std::string& database, const std::string& table) = 0;
};

// Each starts its server in `folder` (made writable for the server's user); none and the
// reason when the server is missing or does not start.
struct StartedSqlServer {
    std::unique_ptr<SqlServer> server;
    std::string reason;  // why there is none
};
StartedSqlServer start_sqlite(const std::filesystem::path& folder);
StartedSqlServer start_postgresql(const std::filesystem::path& folder);
StartedSqlServer start_mariadb(const std::filesystem::path& folder);

// A small shop database in SQL every one of the three servers runs: three tables (one with a
// foreign key), an index and a view.
inline constexpr const char* kShopSchema =
    "CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT, note TEXT);"
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, user_id INTEGER REFERENCES users(id), total NUMERIC(10,2));"
    "CREATE TABLE audit (id INTEGER, what TEXT);"
    "CREATE INDEX orders_user ON orders(user_id);"
    "CREATE VIEW big_orders AS SELECT * FROM orders WHERE total > 10;";
// `users` users, an order each, and one audit row whose text holds a line break. Each user's
// note is `note` (SQL string text, so a quote is written twice): what the dumpers must quote.
std::string shop_rows_sql(int users, const std::string& note);

}  // namespace quorvel::test
