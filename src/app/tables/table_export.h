// Exporting a table tab: the whole table or chosen columns as JSON, JSON Lines, a Markdown table
// or a workbook, and chosen columns as CSV. The user picks the file; a "task" worker writes a
// temporary file beside it (compressed by the target's name) and moves it over the target at the
// end, so a failed or stopped export leaves the target as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "table/export.h"

namespace quorvel {

struct App;

// Asks for the file and starts the export of the active table (nothing without a dialect).
void export_table_dialog(App& app, std::optional<std::vector<std::uint64_t>> columns, ExportFormat format);
void start_export_table(App& app, std::optional<std::vector<std::uint64_t>> columns, ExportFormat format,
                        const std::filesystem::path& target);
// The CSV export of chosen columns, each field as the document has it.
void export_columns_dialog(App& app, const std::vector<std::uint64_t>& columns);
void start_export_columns(App& app, const std::vector<std::uint64_t>& columns, const std::filesystem::path& target);

}  // namespace quorvel
