// Whole-table changes of a table tab: sorting by a column, moving a column one place and deleting
// columns. Up to 64 MiB the new text is built on a worker ("csv-rewrite", "delete-columns") from a
// snapshot and applied on the interface thread as one undoable edit, unless the document changed
// meanwhile; while the job runs the document is locked against edits by its running operation.
// A larger table is never held in memory as a whole: after a question, the save job streams the
// changed table into a new file beside the document's file, which then replaces it atomically
// (keeping a .bak copy when asked); undo is not available then.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/question_row.h"
#include "jobs.h"
#include "jobs/job_slot.h"
#include "text/edit.h"
#include "table/dialect_types.h"
#include "table/rewrites.h"

namespace quorvel {

struct App;
class Document;
struct DiskOpKind;

inline constexpr std::uint64_t kInMemoryRewriteLimit = 67'108'864;
inline constexpr std::uint64_t kSortLimit = 1'073'741'824;

// What a job leaves for the interface thread.
struct TableJobOutcome {
    bool finished = false;
    bool cancelled = false;
    std::string error;                // a failed read's text
    // The new text as one edit built on the job's snapshot, applied without copying the document
    // on the UI thread.
    std::shared_ptr<EditBatch> batch;
    std::uint64_t records = 0;
};

// A running rewrite or deletion of one tab.
struct TableJob {
    std::uint64_t version = 0;  // of the snapshot
    std::optional<TableRewrite> rewrite;     // sort or move
    std::vector<std::uint64_t> deleted;      // a deletion's columns, ascending
    JobSlot<TableJobOutcome> slot;
};

// What the "Rewrite the table" question carries until it is answered.
struct TableRewriteRequest {
    Dialect dialect;
    TableRewrite rewrite;
};

namespace confirm {
// Deleting columns of a table tab; on disk (the check box keeps a backup) when the table is too
// large to change in memory.
struct DeleteColumns {
    static constexpr std::string_view kKind = "delete columns";
    static const QuestionRow kRow;  // its row, after the answers below
    std::uint64_t document_id = 0;
    std::vector<std::uint64_t> columns;
    bool on_disk = false;
};
// A sort, move or added column of a table too large to change in memory: the file is rewritten;
// the check box keeps a backup.
struct RewriteTable {
    static constexpr std::string_view kKind = "rewrite table";
    static const QuestionRow kRow;  // its row, after the answers below
    std::uint64_t document_id = 0;
    std::shared_ptr<const TableRewriteRequest> request;
};
}  // namespace confirm

// The name of a change, as confirmations and results say it.
std::string table_rewrite_message(const TableRewrite& rewrite);
// "1 column" for one, else "{n} columns" with the count in plain digits (translated).
std::string column_count_text(std::uint64_t count);
// "a, b, c" of the first six labels, then " and {n} more".
std::string deleted_names(const std::vector<std::string>& labels);

// Runs a sort, a move or an added column on the active table: a sort is refused above the sort
// limit; in memory up to 64 MiB; above that, after a question, on disk (documents with a file only).
void run_table_rewrite(App& app, const TableRewrite& rewrite);
// The answered question: the save job rewrites the document's file with the change.
void rewrite_table_on_disk(App& app, std::uint64_t document_id, const TableRewriteRequest& request, bool keep_backup);
// The answered question of a large table: the save job rewrites the file without the columns.
void delete_columns_on_disk(App& app, std::uint64_t document_id, const std::vector<std::uint64_t>& columns,
                            bool keep_backup);
// Once the save job has replaced the file of a table tab: the column state follows a deletion or a
// move, and an added column keeps it (the header row changed in the column state's favour).
void adjust_table_after_disk_op(App& app, const Document& doc, const DiskOpKind& op);
// Asks whether to delete the columns of the active table, then deletes them.
void request_delete_columns(App& app, const std::vector<std::uint64_t>& columns, const std::vector<std::string>& names);
// Starts the deletion the user confirmed.
void start_delete_columns(App& app, std::uint64_t document_id, const std::vector<std::uint64_t>& columns);
// The confirmed questions: in memory or, for a large table, on disk (a backup kept when asked).
void answer_delete_columns(App& app, const confirm::DeleteColumns& deletion, bool keep_backup);
void answer_rewrite_table(App& app, const confirm::RewriteTable& rewrite, bool keep_backup);

inline constexpr QuestionRow confirm::DeleteColumns::kRow =
    confirmed_question_of<confirm::DeleteColumns, answer_delete_columns>("Delete");
inline constexpr QuestionRow confirm::RewriteTable::kRow =
    confirmed_question_of<confirm::RewriteTable, answer_rewrite_table>("Rewrite");
inline constexpr QuestionRow kTableRewriteQuestions[] = {
    confirm::DeleteColumns::kRow,
    confirm::RewriteTable::kRow,
};
// Replaces the header cell of `column` with `name` (quoted for the dialect) as one undoable edit;
// the column layout is kept.
void rename_header_cell(App& app, Document& doc, std::uint64_t column, std::string_view name);
// Applies the finished jobs of every tab (each frame).
void apply_finished_table_jobs(App& app);

}  // namespace quorvel
