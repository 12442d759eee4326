// Working with a finished SQL dump scan without changing it: scanning a whole dump on the
// calling thread, listing the tables as CSV ("table,rows,bytes,created"), finding a table by the
// name a user typed, and copying statement ranges out of the dump unchanged, alone or with the
// dump's settings so that chosen tables restore on their own. The only bytes added are a line
// feed where two statements would touch and a statement's delimiter suffix.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "jobs.h"
#include "json/error.h"
#include "lines.h"
#include "sqldump/scan.h"
#include "text/buffer.h"
#include "text/tree.h"

namespace quorvel {

inline constexpr std::string_view kSqlTableListHeader = "table,rows,bytes,created";

// How a whole-text scan walks the text. Whatever is chosen, the scan is the one that feeding the
// line reader's lines to a scanner in order gives.
struct SqlScanOptions {
    // Threads lexing stretches of the text ahead: 0 for the cores (at most 8), 1 for none.
    std::size_t threads = 0;
    // Bytes per stretch; a stretch begins at a line start.
    std::uint64_t stretch = 16'777'216;
    // Window of each read and the longest piece of a line handed to the scanner at once.
    LineWalkSizes sizes;
    // The byte-by-byte lexer only (the reference the faster one is tested against).
    bool plain_lexer = false;
    // Lines the calling thread feeds between two looks at the cancel flag.
    std::uint64_t check_lines = 8'192;
    // Called on the calling thread at each of its checks that finds the flag clear: every
    // `check_lines` lines it feeds itself, and where the text is lexed ahead, after each stretch
    // but the last. It gets the scan so far (from which `provisional()` makes a copy to show) and
    // the bytes of the text behind it; the scan goes on when it returns.
    std::function<void(const SqlDumpScanner& so_far, std::uint64_t consumed)> at_check;
};

// The whole text from its content start; cancelled (kind Cancelled, polled every `check_lines`
// lines) or the line reader's failure (kind ReadFailed).
JsonResult<SqlDumpScan> scan_sql_dump_cli(const PieceTree& text, const CancelFlag& cancel,
                                          const ProgressPair* progress = nullptr, const SqlScanOptions& options = {});

// Names with a comma, double quote, CR or LF are quoted, so a name can never add rows.
IoStatus write_sql_table_list_csv(const SqlDumpScan& scan, const ByteWriter& out);

// The table an exact name, else the one name after its last ".", means.
std::optional<std::size_t> find_sql_table(const std::vector<SqlTable>& tables, std::string_view name);

std::vector<StatementSpan> copy_statement_list(const SqlDumpScan& scan, bool include_before_tables);
std::vector<StatementSpan> gather_table_spans(const SqlDumpScan& scan, const std::vector<std::size_t>& tables);

// Copies the plan in order (WriteDone: cancelled, or the document bytes copied).
IoResult<WriteDone> write_statement_spans(const PieceTree& text, const std::vector<StatementSpan>& plan,
                                          const ByteWriter& out, const CancelFlag& cancel,
                                          const ProgressCounter* done = nullptr);

// The chosen tables' statements in dump order, with the settings, the statements before the
// tables and the trailer around them when `with_settings` is set.
IoResult<WriteDone> write_sql_extract(const PieceTree& text, const SqlDumpScan& scan,
                                      const std::vector<std::size_t>& tables, bool with_settings,
                                      const ByteWriter& out, const CancelFlag& cancel,
                                      const ProgressCounter* done = nullptr);

}  // namespace quorvel
