// "Open log as table": a log in a known format becomes one column per field of that format, any
// other log is read as logfmt (key=value pairs) with one column per key; the CSV file lies in a
// folder of its own among the unpacked copies and opens as a read-only table tab.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/tables/conversions_log_table_commands.h"
#include "app/task_outcome.h"
#include "error.h"
#include "jobs.h"
#include "log/fields.h"
#include "text/buffer.h"

namespace quorvel {

struct App;
class PieceTree;

inline constexpr std::size_t kLogfmtColumnLines = 10'000;

// The header cells, each quoted as logfmt cells are.
std::vector<std::string> quote_header_cells(const std::vector<std::string>& texts);
// A logfmt row: for each column, the quoted value of the first pair with that key, or empty.
std::vector<std::string> logfmt_row_cells(const std::vector<std::string>& columns, const std::vector<RecordField>& pairs);

struct LogfmtTableDone {
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    std::uint64_t left_out = 0;
};
struct LogfmtTableCancelled {};
using LogfmtTableResult = std::variant<LogfmtTableDone, LogfmtTableCancelled, IoError>;

// Writes the logfmt table of `text` to `out` (two passes: the columns from the first 10,000
// lines, then the rows).
LogfmtTableResult logfmt_table_writer(const PieceTree& text, const ByteWriter& out, const CancelFlag& cancel,
                                      const ProgressPair& progress);

// The body of the "Splitting the log into columns" task.
TaskOutcome log_to_table_job(const PieceTree& text, const std::filesystem::path& output, const std::string& title,
                             const CancelFlag& cancel, const ProgressPair& progress);

void start_log_to_table(App& app);

}  // namespace quorvel
