// Table comparison by key: two tables of any size, in any encoding, dialect and row order,
// paired row by row through a key column, and a result table that lists each row as changed,
// removed or added (and, on request, the same). Columns pair by header name, or by position
// without header rows. Neither table is held in memory: a key pass reduces each row to a 32-byte
// entry in one of 64 partition files (by the key hash's top six bits), each partition is paired
// on its own, and the results are merged back into the documents' row order; only rows that a
// result line shows are read again.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "jobs.h"
#include "table/dialect_types.h"
#include "table/walk.h"
#include "text/buffer.h"

namespace quorvel {

class PieceTree;

struct CompareTable {
    const PieceTree& tree;
    Dialect dialect;
};

struct TableDiffOptions {
    std::uint64_t key_a = 0;  // 0-based key columns
    std::uint64_t key_b = 0;
    bool header = false;  // the first record of each table is a header row
    bool all = false;     // list the rows that are the same too
};

// Limits of one run; tests lower them.
struct TableDiffTuning {
    std::uint64_t partition_rows = 20'000'000;       // records of A one partition may hold
    std::optional<std::uint64_t> spill_write_limit;  // spilled bytes after which writes fail as ENOSPC
};

struct TableDiffCounts {
    std::uint64_t same = 0;
    std::uint64_t changed = 0;
    std::uint64_t removed = 0;
    std::uint64_t added = 0;
    friend bool operator==(const TableDiffCounts&, const TableDiffCounts&) = default;
};

enum class TableDiffFailureKind : std::uint8_t { Cancelled, ReadFailed, TooManyEqualKeys, CellTooLong, TooManyFields, Io };

struct TableDiffFailure {
    TableDiffFailureKind kind = TableDiffFailureKind::ReadFailed;
    std::string message;  // the user's sentence; empty for Cancelled
    std::optional<IoError> io;  // the system's error behind an Io failure
};

// One non-key column of A and the column of B it is compared with.
struct ColumnPair {
    std::uint64_t a_col = 0;
    bool paired = false;
    std::uint64_t b_col = 0;
};

// One 32-byte entry per data row of a table, as the key pass writes it.
struct TableKeyEntry {
    std::uint64_t key_hash = 0;
    std::uint64_t row_hash = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // without the line break
};

inline constexpr std::string_view kTableDiffCouldNotRead = "Could not read the document";
inline constexpr std::string_view kTableDiffCellTooLong =
    "A field is longer than 4 MiB (an unclosed quote?), so the tables were not compared; check the table with validate";
inline constexpr std::string_view kTableDiffTooManyFields =
    "A record has more than 1,048,576 fields, so the tables were not compared; check the table with validate";
std::string too_many_equal_keys_text(std::uint64_t limit);

// Compares A with B and writes the result table into `out`. A cancelled run may leave a partly
// written result; the spill folder is removed in every case.
std::expected<TableDiffCounts, TableDiffFailure> table_diff(const CompareTable& a, const CompareTable& b,
                                                            const TableDiffOptions& options, const ByteWriter& out,
                                                            const CancelFlag& cancel,
                                                            const ProgressPair* progress = nullptr,
                                                            const TableDiffTuning& tuning = {},
                                                            std::uint64_t window = kWalkWindow);

// The command mode's body: a fresh flag, no counters; the counts of a finished run in `counts`.
std::expected<void, TableDiffFailure> table_diff_output(const CompareTable& a, const CompareTable& b,
                                                        const TableDiffOptions& options, const ByteWriter& out,
                                                        TableDiffCounts& counts);

}  // namespace quorvel
