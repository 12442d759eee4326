// The row filter: a copy of a table that keeps the header and every record for which all row
// conditions hold. Kept records are copied byte for byte (own quoting, own line breaks, the
// document's encoding); only the cells the conditions name are read. The command mode's
// `csv FILE where COND...` and the table view's "Filtering rows" job run the same filter.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "jobs.h"
#include "table/conditions.h"
#include "table/dialect_types.h"
#include "table/walk.h"
#include "text/buffer.h"

namespace quorvel {

class PieceTree;

struct RowFilterDone {
    std::uint64_t kept = 0;  // records written, the header not counted
    std::uint64_t rows = 0;  // records tested
    friend bool operator==(const RowFilterDone&, const RowFilterDone&) = default;
};

enum class RowFilterFailureKind : std::uint8_t { Cancelled, ReadFailed, WriteFailed };

struct RowFilterFailure {
    RowFilterFailureKind kind = RowFilterFailureKind::ReadFailed;
    std::string message;        // "could not read the document", the writer's message, empty for Cancelled
    std::optional<IoError> io;  // the output's error for WriteFailed
};

using RowFilterResult = std::expected<RowFilterDone, RowFilterFailure>;

// Writes the byte-order mark, then (the walk starting at the table's data start, so a "sep="
// line or skipped lines are not written) the header record untested when `header` is set, then
// every record that meets all conditions. A last record without a line break gets the
// document's own record terminator (LF, or CR in a CR-only document) in its encoding. A cell
// that cannot be read ends the filter as a read failure: a filter that guessed an empty cell
// would report a wrong table as a success.
RowFilterResult where_rows(const PieceTree& tree, const Dialect& dialect, const std::vector<RowCondition>& conditions,
                           bool header, const ByteWriter& out, const CancelFlag& cancel,
                           const ProgressPair* progress = nullptr, std::uint64_t window = kWalkWindow);

// The table view's filter: the same filter into the "Filtering rows" job's output.
RowFilterResult filter_rows_records(const PieceTree& tree, const Dialect& dialect,
                                    const std::vector<RowCondition>& conditions, bool header, const ByteWriter& out,
                                    const CancelFlag& cancel, const ProgressPair* progress = nullptr,
                                    std::uint64_t window = kWalkWindow);

}  // namespace quorvel
