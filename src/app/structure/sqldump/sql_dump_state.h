// The background scan of a SQL dump open in a tab: the state the "sql-dump" job fills (partial
// results while it runs, then the final result, an error, or nothing more after a cancel), the
// tab's record of its scan (the state, its stop flag, its progress and the version it read),
// and the choices of the tables window that survive between frames. The job reads a snapshot
// of the text only, so edits never disturb it; they only make its result stale.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "jobs.h"
#include "sqldump/scan.h"
#include "text/tree.h"

namespace quorvel {

struct App;
class Document;

// What the job publishes. A new scan always gets a new state; nobody resets an old one.
struct SqlDumpState {
    std::mutex mutex;
    std::optional<SqlDumpScan> result;  // replaced whole at each publication
    std::optional<std::string> error;   // a read failure ended the scan
    bool done = false;                  // set once, last, whatever the end
    bool finished = false;              // the scan reached the end of the text (result is final)
};

// The tab's scan. The Document alone holds it, so its end (the tab closed, a new scan) stops the job.
struct SqlDumpSlot {
    SqlDumpSlot() = default;
    SqlDumpSlot(const SqlDumpSlot&) = delete;
    SqlDumpSlot& operator=(const SqlDumpSlot&) = delete;
    ~SqlDumpSlot() { cancel.set(); }

    std::shared_ptr<SqlDumpState> state = std::make_shared<SqlDumpState>();
    CancelFlag cancel;
    ProgressPair progress = ProgressPair::new_pair(0);
    std::uint64_t version = 0;  // the document's version when the scan started
};

// How often the job looks at its flag and its clock, how far apart its publications are, and how
// the scan spreads its lexing over threads (SqlScanOptions).
struct SqlScanPace {
    std::uint64_t check_lines = 8'192;
    std::chrono::milliseconds publish_every{1000};
    std::size_t threads = 0;
    std::uint64_t stretch = 16'777'216;
};

// The body of the "sql-dump" worker: the whole-text scan (scan_sql_dump_cli) of the text from
// its content start, whose stretches are lexed ahead on threads of its own; publishes a whole
// copy of the scan so far at most once per `publish_every`, at the scan's checks.
void sql_dump_job(const PieceTree& text, const CancelFlag& cancel, const ProgressPair& progress,
                  const std::shared_ptr<SqlDumpState>& state, const RepaintNotifier& repaint, SqlScanPace pace = {});

// While the slot's job has not ended.
bool sql_dump_running(const SqlDumpSlot& slot);

// The tables window's choices, kept for the program's run (never in the state file). The checked
// set holds names, so that it survives the publications of a running scan.
struct SqlDumpChoices {
    bool open = false;
    std::string filter;
    std::set<std::string> checked;
    bool largest_first = false;
    bool with_settings = true;
};

// The command: opens the window and scans the active document unless it has a scan of its
// current version already.
void show_sql_dump_tables(App& app);
// A new scan of the active document (a loaded one), replacing and stopping the old one and
// emptying the checked names.
void scan_sql_dump(App& app);

// ---- What the window works out each frame from a scan ----------------------------------------

// The tables whose names hold the filter (trimmed, case-insensitive, anywhere in the name), in
// the dump's order or, with `largest_first`, by size, largest first (equal sizes keep their order).
std::vector<std::size_t> visible_sql_tables(const SqlDumpScan& scan, std::string_view filter, bool largest_first);
// The checked names that are tables of this scan, in the dump's order.
std::vector<std::string> checked_sql_names(const SqlDumpScan& scan, const std::set<std::string>& checked);
// For each name in turn, the first table of exactly that name; names of no table are left out.
std::vector<std::size_t> checked_table_indices(const std::vector<SqlTable>& tables, const std::vector<std::string>& names);
// The output files' base name from a tab's name: every trailing ".gz", then ".zst", ".xz" and
// ".bz2" removed, then one ".sql" (letter case counts).
std::string sql_dump_base_name(std::string_view tab_name);

}  // namespace quorvel
