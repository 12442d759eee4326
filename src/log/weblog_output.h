// Writing a finished web log report: the plain-text summary (status line, top URLs, minutes
// with the most 5xx, slowest requests) and the minutes, URLs and slowest-requests CSV tables,
// plus the conversion of a recognised log into CSV records and the number formatters the report
// texts share. Every writer stops at the sink's first error and returns it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "jobs.h"
#include "log/formats.h"
#include "log/walk.h"
#include "log/weblog_report.h"
#include "text/tree.h"

namespace quorvel {

// 1234567 as "1,234,567".
std::string format_thousands(std::uint64_t n);
// part x 100 / whole with one decimal and "%", "0%" for an empty whole.
std::string format_percent(std::uint64_t part, std::uint64_t whole);
// "404 1,234 (12.5%)"; status 0 shows as "-".
std::string status_item_text(const StatusCount& status, std::uint64_t total_requests);
// 1023 B, 1.00 KB, ... up to TB.
std::string human_size(std::uint64_t bytes);

IoStatus write_report_text(const WebLogSummary& summary, const LogFormat& format, const ByteSink& sink,
                           std::uint64_t rows);
IoStatus write_minutes_table(const WebLogSummary& summary, const ByteSink& sink);
IoStatus write_urls_table(const WebLogSummary& summary, const ByteSink& sink,
                          std::optional<std::uint64_t> rows = std::nullopt);
IoStatus write_slowest_table(const WebLogSummary& summary, const ByteSink& sink,
                             std::optional<std::uint64_t> rows = std::nullopt);

// The three tables of a report, each one CSV file.
enum class ReportTable : std::uint8_t { Urls = 0, Minutes = 1, Slowest = 2 };

// The number of rows of a table of the summary, and the table written as CSV (every row in the
// summary's order, whatever a window shows).
std::uint64_t report_table_rows(const WebLogSummary& summary, ReportTable table);
IoStatus write_report_table_csv(const WebLogSummary& summary, ReportTable table, const ByteSink& sink);
// The table as CSV in a new file at `path` (file/file_writer.h's write_new_file: nothing may be
// there yet, and a failure leaves nothing there); the number of rows written.
IoResult<std::uint64_t> write_report_table_file(const WebLogSummary& summary, ReportTable table,
                                                const std::filesystem::path& path);

struct ExportDone {
    std::uint64_t rows = 0;
    std::uint64_t skipped = 0;  // lines in another format
};
// Every parsed line of `text` as one CSV record under the format's column names.
WalkResult<ExportDone> export_log_fields(const PieceTree& text, const LogFormat& format, const ByteSink& sink,
                                         const CancelFlag& cancel, const ProgressPair* progress = nullptr);

}  // namespace quorvel
