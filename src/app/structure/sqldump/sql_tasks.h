// Writing SQL out of a scanned dump as tasks of the status bar's task list: chosen tables saved
// as one file (compressed when its name asks for it), put into a new read-only tab, or the whole
// dump split into a folder, one file per table. Each task works on its own copy of the scan and
// a snapshot of the text, so edits, a new scan or a closed tab never disturb it; outputs are
// never written in place and nothing of a failed or cancelled task is left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/task_outcome.h"
#include "jobs.h"
#include "sqldump/scan.h"
#include "text/tree.h"

namespace quorvel {

struct App;
class FileWriter;

struct SqlDumpSnapshot {
    SqlDumpScan scan;
    std::string base;  // the output files' base name
    PieceTree text;    // the text the scan's offsets refer to
};

// The active tab's scan, when it finished on the tab's current text. A cancelled or failed
// scan's partial result has unsorted spans and no trailer, so nothing is written from it.
std::optional<SqlDumpSnapshot> open_sql_dump(const App& app);

// "{base}.{table}.sql" for one table, "{base}.tables.sql" for more.
std::string sql_tables_file_name(const SqlDumpSnapshot& dump, const std::vector<std::size_t>& tables);
// "{table} ({base})" for one table, "{n} tables ({base})" for more.
std::string sql_tables_tab_name(const SqlDumpSnapshot& dump, const std::vector<std::size_t>& tables);

// The window's save (`open_in_tab` false: asks for the file) and open-in-tab actions for the
// named tables; nothing happens without a usable scan or a named table of it.
void write_sql_tables(App& app, const std::vector<std::string>& names, bool open_in_tab, bool with_settings);
// The window's split: asks for a folder, then starts the task.
void start_sql_split(App& app, bool with_settings);

// The task bodies, run on the task's thread; each gives the outcome to send.
TaskOutcome save_sql_tables_job(const SqlDumpSnapshot& dump, const std::vector<std::size_t>& tables,
                                const std::filesystem::path& output, bool with_settings, const CancelFlag& cancel,
                                const ProgressCounter* done = nullptr);
TaskOutcome open_sql_tables_job(const SqlDumpSnapshot& dump, const std::vector<std::size_t>& tables, FileWriter file,
                                const std::string& tab_name, bool with_settings, const CancelFlag& cancel,
                                const ProgressCounter* done = nullptr);
TaskOutcome split_sql_files_job(const SqlDumpSnapshot& dump, const std::filesystem::path& folder, bool with_settings,
                                const CancelFlag& cancel, const ProgressPair* progress = nullptr);

}  // namespace quorvel
