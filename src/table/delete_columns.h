// Deleting columns: a set of columns removed, with their values, from every record of a table,
// every other byte left as it was (the quoting of the remaining fields, their delimiters, the line
// breaks, the byte-order mark and the lines before the table). It is a cut list, not a rewrite:
// the walk finds, record by record, the byte ranges of the deleted columns, joins neighbouring
// ranges and hands each to a sink that builds the result from the bytes in between.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs.h"
#include "table/dialect_types.h"
#include "table/walk.h"

namespace quorvel {

class PieceTree;

// Receives one cut [start, end) with the window being scanned (document bytes from
// window_start; empty for cuts made after the walk); answers false to stop.
using CutSink = std::function<bool(std::uint64_t start, std::uint64_t end, std::string_view window,
                                   std::uint64_t window_start)>;

struct CsvRowsResult {
    std::uint64_t records = 0;
    WalkOutcome outcome = WalkOutcome::Done;
};

// Walks the whole table and cuts the listed columns (0-based, ascending, no repeats; numbers at
// or beyond a record's field count delete nothing there). An empty list walks nothing.
CsvRowsResult for_each_csv_row(const PieceTree& tree, const Dialect& dialect, const std::vector<std::uint64_t>& columns,
                               const CancelFlag& cancel, const ProgressPair* progress, const CutSink& sink,
                               std::uint64_t window = kWalkWindow);

struct DeleteColumnsDone {
    std::uint64_t records = 0;
    std::uint64_t old_length = 0;
    std::uint64_t new_length = 0;
};

enum class DeleteColumnsFailureKind : std::uint8_t { Cancelled, ReadFailed };

struct DeleteColumnsFailure {
    DeleteColumnsFailureKind kind;
    std::string message;  // "could not read the document"; empty when cancelled
};

// The new text without the listed columns, built into `out` (reserved at the text length).
std::expected<DeleteColumnsDone, DeleteColumnsFailure> delete_columns_job_scan(
    const PieceTree& tree, const Dialect& dialect, const std::vector<std::uint64_t>& columns, std::string& out,
    const CancelFlag& cancel, const ProgressPair* progress = nullptr, std::uint64_t window = kWalkWindow);

}  // namespace quorvel
