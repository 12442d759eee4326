// Table export: a whole table document streamed, record by record, into a JSON array of
// objects, JSON Lines, a Markdown table or a one-sheet workbook (xlsx). Every cell is exported
// as text, decoded to UTF-8 and unquoted; memory is bounded by the longest record. The command
// mode's convert and the table window's export task run the same writer.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "jobs.h"
#include "table/dialect_types.h"
#include "table/walk.h"
#include "text/buffer.h"

namespace quorvel {

class PieceTree;

enum class ExportFormat : std::uint8_t { Json = 0, JsonLines = 1, Markdown = 2, Xlsx = 3 };

// The format of a command-line `--to` word: json, jsonl, md or markdown, xlsx.
std::optional<ExportFormat> export_format_from_word(std::string_view word);
std::string_view export_extension(ExportFormat format);

struct TableExportOptions {
    Dialect dialect;
    std::optional<std::vector<std::uint64_t>> columns;  // 0-based, in output order; none: every column
    ExportFormat format = ExportFormat::Json;
    bool header = false;
};

struct TableExportDone {
    // Data rows exported. In a workbook only the rows the sheet had room for: a success message
    // that counted rows left out would claim rows the file does not hold.
    std::uint64_t rows = 0;
    bool truncated = false;  // the workbook left rows or cells out
    friend bool operator==(const TableExportDone&, const TableExportDone&) = default;
};

enum class TableExportFailureKind : std::uint8_t { Cancelled, ReadFailed, WriteFailed, TooManyFields };

inline constexpr std::string_view kExportTooManyFields =
    "A record has more than 1,048,576 fields, so the table was not converted; check the table with validate";

struct TableExportFailure {
    TableExportFailureKind kind = TableExportFailureKind::ReadFailed;
    // "could not read the document", kExportTooManyFields, the output's text; empty for Cancelled
    std::string message;
    std::optional<IoError> io;  // the output's error for WriteFailed
};

std::expected<TableExportDone, TableExportFailure> export_table_writer(const ByteWriter& output, const PieceTree& table,
                                                                       const TableExportOptions& options,
                                                                       const CancelFlag& cancel,
                                                                       const ProgressPair* progress = nullptr,
                                                                       std::uint64_t window = kWalkWindow);

// The record walk of the export from the table's data start; `step` answers false to stop.
WalkOutcome table_export_scan(const PieceTree& table, const Dialect& dialect, const CancelFlag& cancel,
                              const ProgressPair* progress, const std::function<bool(const WalkRecord&)>& step,
                              std::uint64_t window = kWalkWindow);

// "\"key\": \"value\"" for every cell; keys past the headers are "column{i+1}".
std::vector<std::string> json_row_pairs(const std::vector<std::string>& fields, const std::vector<std::string>& headers);
// The `count` header cells of a Markdown table, escaped.
std::vector<std::string> markdown_row_cells(const std::vector<std::string>& headers, std::size_t count);
// Backslash doubled, "|" escaped, CR LF and then CR or LF as "<br>".
std::string markdown_cell(std::string_view text);

}  // namespace quorvel
