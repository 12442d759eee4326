// Table rewrites: a new copy of a whole table in which every record is changed the same way (two
// columns exchanged, chosen columns in a chosen order, a computed column appended, the records
// sorted by one column), written record by record into an output. Everything the operation does
// not touch is copied byte for byte: the byte-order mark and the lines before the table, kept
// fields with their quoting, each record's own line break. New bytes (delimiters, computed values) are written in the document's
// encoding. The rewrite never changes the document; the caller decides what the output becomes.
#pragma once

#include <functional>

#include "file/save.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "error.h"
#include "jobs.h"
#include "table/dialect_types.h"
#include "table/walk.h"
#include "text/buffer.h"

namespace quorvel {

class PieceTree;

// Exchanges two columns (0-based) in every record long enough to hold both.
struct RewriteMove {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};
// Every record written with exactly these columns (0-based), in this order.
struct RewriteColumns {
    std::vector<std::uint64_t> columns;
};
// A computed column appended to every record that is not blank.
struct RewriteAddColumn {
    std::string name;                       // the new column's header
    std::string expr;                       // a column expression
    std::vector<std::string> column_names;  // for name references in the expression
    bool header_row = false;                // the first non-blank record receives `name`
};

// The records ordered by one column (table/sort.h); the whole table is read before anything is
// written after the prefix.
struct TableSort {
    std::uint64_t column = 0;  // 0-based
    bool descending = false;
    bool header_row = false;
};

using TableRewrite = std::variant<RewriteMove, RewriteColumns, RewriteAddColumn, TableSort>;

struct RewriteDone {
    std::uint64_t records = 0;  // records written, header and blank records included
    std::uint64_t input_bytes = 0;
    std::uint64_t output_bytes = 0;  // the copied prefix included
    friend bool operator==(const RewriteDone&, const RewriteDone&) = default;
};

enum class RewriteFailureKind : std::uint8_t { Cancelled, ReadFailed, Expression, CellTooLong, TooManyFields, WriteFailed };

struct RewriteFailure {
    RewriteFailureKind kind = RewriteFailureKind::ReadFailed;
    std::string message;            // empty for Cancelled
    std::optional<IoError> io;      // the output's error for WriteFailed
};

inline constexpr std::string_view kCouldNotReadDocument = "could not read the document";
inline constexpr std::string_view kCellTooLongForExpression =
    "a field is longer than 4 MiB (an unclosed quote?), so the computed column was not added; check the table "
    "with validate";

inline constexpr std::string_view kTooManyFieldsForRewrite =
    "a record has more than 1,048,576 fields, so the table was not rewritten; check the table with validate";

// Rewrites the whole table into `out`. `progress` gets total = the text length and done = each
// window's end. A computed column is evaluated on up to `threads` threads (0: the cores, at most
// 8), in stretches of one window whose outputs are written in order; the output and a failure
// are those of one walk in order whatever the count.
std::expected<RewriteDone, RewriteFailure> rewrite_table(const PieceTree& tree, const Dialect& dialect,
                                                         const TableRewrite& rewrite, const ByteWriter& out,
                                                         const CancelFlag& cancel,
                                                         const ProgressPair* progress = nullptr,
                                                         std::uint64_t window = kWalkWindow,
                                                         std::size_t threads = 0);

// Rewrites the table of `tree` (the content of `target`) into a temporary file beside `target`
// that then replaces it atomically (keeping target.bak when asked). On any failure or a cancel
// the target is untouched and no temporary file is left. The failure message is the user's.
// What a rewrite writes into the save path's temporary file.
using TableRewriteWriter = std::function<std::expected<RewriteDone, RewriteFailure>(
    const PieceTree& doc, const ByteWriter& out, const CancelFlag& cancel, const ProgressPair* progress)>;

// Runs `write` into a temporary file beside `target` through the save path (kind `kind`), then
// puts it in the target's place in one step; on any failure the target is untouched.
std::expected<RewriteDone, RewriteFailure> rewrite_file_through_save(const PieceTree& tree,
                                                                     const std::filesystem::path& target,
                                                                     bool keep_backup, EngineSaveKind kind,
                                                                     const TableRewriteWriter& write,
                                                                     const CancelFlag& cancel,
                                                                     const ProgressPair* progress);

std::expected<RewriteDone, RewriteFailure> rewrite_table_file(const PieceTree& tree, const Dialect& dialect,
                                                              const TableRewrite& rewrite,
                                                              const std::filesystem::path& target, bool keep_backup,
                                                              const CancelFlag& cancel,
                                                              const ProgressPair* progress = nullptr);

}  // namespace quorvel
