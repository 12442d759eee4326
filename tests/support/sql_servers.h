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

}  // namespace quorvel::test
