// The SQL dump scanner: one pass over a dump written by mysqldump / mariadb-dump, pg_dump (plain
// format) or the SQLite shell's dump command, line by line and without keeping its text. A
// lexer tracks quotes, comments, dollar quotes, the statement delimiter and COPY data blocks to
// find where each statement ends; classification (sqldump/classify.cpp) then decides what the
// statement is and routes its byte range to a table, the settings, the statements before or
// after the tables, or a pending sequence. The result lists the tables with their row counts and
// the byte ranges of everything, so that tables can be listed, copied out or split into files
// byte for byte. SQL is never executed.
//
// Inside a statement the lexer takes 64 bytes at a time wherever only single-quoted text,
// backslash escapes and parentheses occur (the rows of an INSERT), and falls back to the byte
// by byte rules at anything else; a scanner made `plain` keeps to the byte by byte rules. A
// recording scanner lexes a stretch of a dump ahead on another thread (sqldump/scan_text.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sqldump/byte_search.h"

namespace quorvel {

enum class SqlDialect : std::uint8_t { MySql = 0, PostgreSql = 1, Sqlite = 2, Generic = 3 };

// The label a dump's kind is shown with.
std::string_view sql_dialect_label(SqlDialect dialect);

// Written after a statement that another delimiter ended, so that the delimiter is ";" again.
inline constexpr std::string_view kSqlDelimiterSuffix = "\nDELIMITER ;\n";
// Bytes of a statement the classification looks at.
inline constexpr std::size_t kSqlHeadLimit = 400;
// Bytes the dialect is sniffed from.
inline constexpr std::size_t kSqlSniffBytes = 65'536;

struct StatementSpan {
    std::uint64_t start = 0;  // the end of the previous statement
    std::uint64_t end = 0;    // just after the delimiter (or "\." line, or command line)
    std::string_view suffix;  // empty, or kSqlDelimiterSuffix
    bool deferred = false;    // a foreign key: runs after every table
    friend bool operator==(const StatementSpan&, const StatementSpan&) = default;
};

struct SqlTable {
    std::string name;
    std::vector<StatementSpan> spans;
    std::uint64_t position = 0;  // the first CREATE TABLE, else the first statement naming it
    std::uint64_t rows = 0;
    std::uint64_t statements = 0;
    bool created = false;

    std::uint64_t bytes() const;
};

struct SqlDumpScan {
    std::vector<SqlTable> tables;
    std::vector<StatementSpan> settings;
    std::vector<StatementSpan> before_tables;
    std::vector<StatementSpan> after_tables;
    std::uint64_t trailer_start = 0;
    std::uint64_t trailer_end = 0;
    std::uint64_t statements = 0;
    SqlDialect dialect = SqlDialect::Generic;
};

struct SqlDestination {
    enum class Kind : std::uint8_t { Table, Sequence, AfterTables };
    Kind kind = Kind::AfterTables;
    std::size_t table = 0;
    std::string sequence;
};

enum class SqlScanState : std::uint8_t {
    Code,
    SingleQuoted,
    DoubleQuoted,
    Backquoted,
    BlockComment,
    DollarQuoted,
    CopyData
};

SqlDialect sniff_sql_dialect(std::string_view first_bytes);

// What a statement's first bytes say about it, whatever comes before or after it in the dump.
struct SqlStatementClass {
    enum class Kind : std::uint8_t { Table, Unlock, Sequence, View, Setting, Other };
    Kind kind = Kind::Other;
    std::string name;
    std::optional<std::string> owner;  // a sequence's OWNED BY table
    std::uint64_t rows = 0;            // rows an INSERT or REPLACE adds
    bool creates = false;              // CREATE TABLE
    bool locks = false;                // LOCK TABLES
    bool copy_from_stdin = false;      // a COPY whose data lines follow
    bool deferred = false;             // ALTER TABLE with a foreign key
    bool restores_saved = false;       // names an "@saved_" variable
};

// `groups` is the number of top-level parenthesised groups the whole statement held.
SqlStatementClass classify_sql_head(std::string_view head, std::uint64_t groups);

// One thing a recording scanner saw, replayed in order by the scanner that reaches its lines.
struct SqlScanEvent {
    enum class Kind : std::uint8_t { Statement, CopyRows, CopyEnd };
    Kind kind = Kind::Statement;
    std::uint64_t start = 0;  // Statement: its first byte
    std::uint64_t end = 0;    // Statement: just after it; CopyEnd: just after "\."; CopyRows: the count
    bool other_delimiter = false;
    SqlStatementClass what;
    // Statement: how many statements of the same class follow each other here (a run of
    // INSERTs into one table is one event; `what.rows` is their sum, `end` the last one's end).
    std::uint64_t count = 1;
};

class SqlDumpScanner {
public:
    // `plain` keeps to the byte-by-byte lexer (a reference for the block lexer; same results).
    explicit SqlDumpScanner(SqlDialect dialect, bool plain = false);
    // A scanner that lexes a stretch of the dump on its own, as if the stretch began between two
    // statements with the delimiter ";" (or, with `in_copy`, inside the data lines of a COPY),
    // and records what it sees instead of building lists.
    static SqlDumpScanner recorder(SqlDialect dialect, bool plain = false, bool in_copy = false);

    // One line: its document offset and its bytes without the line break (and the CR before it).
    void feed_line(std::uint64_t offset, std::string_view line);
    // The finished scan; the scanner is spent.
    SqlDumpScan finish(std::uint64_t length);
    // The scan so far (spans unsorted, sequences unattached, no trailer), for progress displays.
    SqlDumpScan provisional() const;

    void add_span(const SqlDestination& destination, std::uint64_t start, std::uint64_t end, std::string_view suffix,
                  bool deferred);

    // Whether the lexer stands where the recorder started: between statements (in code, or in
    // COPY data lines for one started so), delimiter ";", outside a conditional comment.
    bool fits(const SqlDumpScanner& recorder) const;
    // Applies a recorder's events as if its lines had been fed here, and takes over its lexical
    // state. Only when fits(recorder): then the result is the same as feeding the lines.
    void replay(SqlDumpScanner&& recorder);
    // Events a recorder holds so far.
    std::size_t recorded() const { return events_.size(); }

private:
    friend void classify_sql_statement(SqlDumpScanner& scanner, std::uint64_t end);
    friend void route_sql_statement(SqlDumpScanner& scanner, const SqlScanEvent& statement);

    struct SqlSequence {
        std::vector<StatementSpan> spans;
        std::optional<std::string> owner;
    };

    void scan_from(std::uint64_t offset, std::string_view line, std::size_t i);
    // Inside a statement, in code or quoted text: lexes 64 bytes at a time up to a byte that
    // needs the full lexer (a comment start, "*", "$", the delimiter's first byte) or the line
    // end; returns its index.
    std::size_t scan_blocks(const char* d, std::size_t i, std::size_t n);
    std::size_t scan_blocks_any(const char* d, std::size_t i, std::size_t n);
#if QUORVEL_SQL_AVX2
    std::size_t scan_blocks_avx2(const char* d, std::size_t i, std::size_t n);
#endif
    // Marks the bytes that can change the lexer's state or start the delimiter.
    void mark_special();
    // The "\\." line of a COPY data block ending just before `end`.
    void end_copy(std::uint64_t end);
    std::size_t table_for(const std::string& name, std::uint64_t position);

    SqlDumpScan scan_;
    std::optional<std::uint64_t> statement_;
    std::optional<std::size_t> copy_table_;
    std::string dollar_tag_;
    std::string delimiter_ = ";";
    std::string head_;
    std::optional<std::string> lock_table_;
    std::optional<SqlDestination> last_destination_;
    std::unordered_map<std::string, std::size_t> table_index_;
    std::map<std::string, SqlSequence> sequences_;
    std::set<std::string> views_;
    std::uint64_t covered_to_ = 0;
    std::uint64_t groups_ = 0;
    std::int32_t depth_ = 0;
    std::uint64_t table_end_ = 0;
    bool in_conditional_comment_ = false;
    SqlScanState state_ = SqlScanState::Code;
    sqlbytes::ByteSet special_;
    bool plain_ = false;
    bool blocks_ = false;  // scan_blocks may be used with the current delimiter
    bool recording_ = false;
    bool started_in_copy_ = false;
    std::vector<SqlScanEvent> events_;
};

// Ends the open statement at `end`, classifies it by its head and routes its span.
void classify_sql_statement(SqlDumpScanner& scanner, std::uint64_t end);
// Routes a classified statement (kind Statement) to its list.
void route_sql_statement(SqlDumpScanner& scanner, const SqlScanEvent& statement);

// Appends a span to a list, extending its last span when that one ends where the new one starts,
// has no suffix and the same deferred flag.
void append_merged(std::vector<StatementSpan>& list, const StatementSpan& span);

}  // namespace quorvel
