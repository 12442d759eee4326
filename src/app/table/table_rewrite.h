// Whole-table changes of a table tab: sorting by a column, moving a column one place and deleting
// columns. Up to 64 MiB the new text is built on a worker ("csv-rewrite", "delete-columns") from a
// snapshot and applied on the interface thread as one undoable edit, unless the document changed
// meanwhile; while the job runs the document is locked against edits by its running operation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs.h"
#include "jobs/job_slot.h"
#include "table/dialect_types.h"
#include "table/rewrites.h"

namespace quorvel {

struct App;
class Document;

inline constexpr std::uint64_t kInMemoryRewriteLimit = 67'108'864;
inline constexpr std::uint64_t kSortLimit = 1'073'741'824;

// What a job leaves for the interface thread.
struct TableJobOutcome {
    bool finished = false;
    bool cancelled = false;
    std::string error;                // a failed read's text
    std::optional<std::string> text;  // the new text
    std::uint64_t records = 0;
};

// A running rewrite or deletion of one tab.
struct TableJob {
    std::uint64_t version = 0;  // of the snapshot
    std::optional<TableRewrite> rewrite;     // sort or move
    std::vector<std::uint64_t> deleted;      // a deletion's columns, ascending
    JobSlot<TableJobOutcome> slot;
};

// The name of a change, as confirmations and results say it.
std::string table_rewrite_message(const TableRewrite& rewrite);
// "a, b, c" of the first six labels, then " and {n} more".
std::string deleted_names(const std::vector<std::string>& labels);

// Runs a sort or a move on the active table: refused above the sort limit, in memory up to
// 64 MiB.
void run_table_rewrite(App& app, const TableRewrite& rewrite);
// Asks whether to delete the columns of the active table, then deletes them.
void request_delete_columns(App& app, const std::vector<std::uint64_t>& columns, const std::vector<std::string>& names);
// Starts the deletion the user confirmed.
void start_delete_columns(App& app, std::uint64_t document_id, const std::vector<std::uint64_t>& columns);
// Replaces the header cell of `column` with `name` (quoted for the dialect) as one undoable edit;
// the column layout is kept.
void rename_header_cell(App& app, Document& doc, std::uint64_t column, std::string_view name);
// Applies the finished jobs of every tab (each frame).
void apply_finished_table_jobs(App& app);

}  // namespace quorvel
