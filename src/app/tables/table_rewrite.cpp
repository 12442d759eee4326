/*
 * Changes whole tables: sorting, moving, adding and deleting columns, and renaming a header cell.
 * Up to kInMemoryRewriteLimit a worker builds the new text from a snapshot and leaves it in the
 * job's slot, from which apply_finished_table_jobs takes it and applies it as one undoable edit.
 * Larger documents go through a confirmation and then a save job that writes to the document's own
 * path. Deletions are confirmed at either size. begin_job marks the document busy and
 * apply_outcome releases it, and both routes end by adjusting the grid's columns to the new table.
 */
#include "app/tables/table_rewrite.h"

#include <algorithm>
#include <variant>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/tabs/saving.h"
#include "app/tables/table_grid.h"
#include "app/tables/table_tabs.h"
#include "app/ui/error.h"
#include "view/table_view.h"
#include "app/ui/confirm.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "table/column_names.h"
#include "table/delete_columns.h"
#include "table/delete_columns_output.h"
#include "table/fields.h"
#include "textutil.h"

namespace quorvel {

namespace {

// Tested when a change is requested and again when a confirmation is answered. The last condition
// keeps a second job from starting while one is running.
bool table_editable(const Document& doc) {
    return doc.ready() && !doc.read_only() && !doc.hex_view() && !doc.disk_op_running();
}

// The job's outcome into its slot, and a repaint so the interface applies it.
void finish(const JobSlot<TableJobOutcome>& slot, TableJobOutcome outcome, const RepaintNotifier& repaint) {
    // The flag is set before the outcome is published, since apply_finished_table_jobs skips any
    // outcome without it. The repaint comes last: asked for earlier, it could run before there was
    // anything to find.
    outcome.finished = true;
    slot.set(std::move(outcome));
    notify(repaint);
}

// Marks the document busy and hands back the job record the worker fills.
TableJob& begin_job(App& app, Document& doc, std::string label, CancelFlag cancel, ProgressPair progress) {
    // Jobs that stay in memory use the same busy state as disk operations, which makes
    // table_editable refuse further changes until apply_outcome ends it.
    doc.begin_disk_op(RunningDiskOp{std::move(label), {}, std::move(cancel), std::move(progress)});
    TableGrid& grid = shown_table_grid(app, doc.id());
    grid.job = std::make_shared<TableJob>();
    // Remembered so that apply_outcome can tell whether the text is still the one the worker read.
    grid.job->version = doc.version();
    // The reference is good only while grid.job holds the record; the callers fill in `rewrite` or
    // `deleted` at once and do not keep it.
    return *grid.job;
}

// The edit that puts `text` in place of all of `snapshot`, built on the worker.
std::shared_ptr<EditBatch> whole_text_batch(const PieceTree& snapshot, std::string text) {
    std::vector<BatchEdit> edits;
    // One edit spans everything: a text of 500 bytes becomes BatchEdit{0, 500, text}, which makes
    // the whole rewrite a single undo step.
    edits.push_back(BatchEdit{0, snapshot.len(), std::move(text)});
    return std::make_shared<EditBatch>(snapshot.build_batch(edits));
}

// The column state follows a rewrite: a moved column takes its width and hidden state along;
// after a sort or an added column the first row is another text, which must not count as an
// edited header and reset the layout.
void adjust_columns_after_rewrite(TableGrid& grid, const TableRewrite& rewrite) {
    if (const auto* move = std::get_if<RewriteMove>(&rewrite)) grid.swap_columns(move->from, move->to);
    else grid.header_hash.reset();
}

// The line with the same number as `offset` had, in the new text (the text start when gone).
std::uint64_t same_line(const PieceTree& tree, std::uint64_t line, std::uint64_t text_start) {
    const auto start = tree.line_start(line);
    return start && start->offset >= text_start ? start->offset : text_start;
}

// Ends the busy state before anything else, so every early return leaves the document usable. Then
// it rules out cancelled, failed and outdated results in that order, and only after that touches
// the text.
void apply_outcome(App& app, Document& doc, const TableJob& job, TableJobOutcome outcome) {
    doc.end_disk_op();
    if (outcome.cancelled) {
        doc.set_info_banner(std::string(translate("Cancelled. The file on disk was not modified.")));
        return;
    }
    // Not cancelled and no batch means the worker failed, and the error then holds its message.
    if (!outcome.batch) {
        show_error(app, outcome.error);
        return;
    }
    // Only run_table_rewrite fills job.rewrite, so an empty one marks a deletion.
    const bool deletion = !job.rewrite;
    // The batch fits only the text and the add buffer it was built against. If the version or the
    // buffer's length has moved on, its positions would no longer be right, so the result is
    // dropped.
    if (doc.version() != job.version || doc.add_buffer_length() != outcome.batch->base) {
        doc.set_info_banner(std::string(
            translate(deletion ? "The document changed while the columns were being deleted; nothing was deleted."
                               : "The document changed meanwhile; nothing was changed.")));
        return;
    }
    // Line numbers are read before the batch is applied, because the old offsets mean nothing in
    // the new text.
    const std::uint64_t top_line = doc.tree.line_of_offset(doc.view_top()).line;
    // A deletion collapses the selection at the start of the line its anchor was on.
    const std::uint64_t anchor_line = doc.tree.line_of_offset(doc.anchor()).line;
    PieceEdit edit = doc.tree.apply_batch(std::move(*outcome.batch));
    // The new text may be shorter than the old text start, so the start is held to its length.
    const std::uint64_t text_start = std::min(doc.text_start(), doc.tree.len());
    const std::uint64_t caret = deletion ? same_line(doc.tree, anchor_line, text_start) : text_start;
    // The undo step puts the caret back where it was; only the view is kept here.
    doc.apply_batch_edit(std::move(edit), caret, caret);
    // The view returns to its former top line, and the two flags are cleared so that the moved
    // caret does not pull the view away from it.
    doc.set_view_top(same_line(doc.tree, top_line, text_start));
    doc.scroll_to_caret = false;
    doc.center_caret = false;
    TableGrid& grid = shown_table_grid(app, doc.id());
    if (deletion) {
        grid.remove_columns(job.deleted);
        doc.set_info_banner(translate_format("Deleted {cols} from all {n} lines. Undo with Ctrl+Z.",
                                             {{"cols", column_count_text(job.deleted.size())},
                                              {"n", std::to_string(outcome.records)}}));
        return;
    }
    adjust_columns_after_rewrite(grid, *job.rewrite);
    doc.set_info_banner(translate_format("{what}: {n} lines. Undo with Ctrl+Z.",
                                         {{"what", table_rewrite_message(*job.rewrite)},
                                          {"n", group_thousands(outcome.records)}}));
}

// A table engine's result as the save job wants it: records, bytes read, bytes written; its own
// message for anything but a write error, which the save path describes with the file's name.
SaveOpOutcome save_outcome(const std::expected<RewriteDone, RewriteFailure>& done) {
    SaveOpOutcome outcome;
    if (done) {
        outcome.numbers = {done->records, done->input_bytes, done->output_bytes};
    } else if (done.error().kind == RewriteFailureKind::Cancelled) {
        outcome.cancelled = true;
    } else if (done.error().io) {
        // I/O errors are passed on unchanged, so the save path can still tell what kind they are.
        outcome.error = *done.error().io;
    } else {
        outcome.error = IoError::other(done.error().message);
    }
    return outcome;
}

// The sentence of the large-deletion question that says what happens to the file.
std::string replaced_on_disk_text(const Document& doc, std::uint64_t len) {
    return translate_format("\xE2\x80\x9C{file}\xE2\x80\x9D is {size}, so the result is written to a new file that "
                            "atomically replaces it, as Replace All does on large files. Undo will not be available.",
                            {{"file", doc.tab_name()}, {"size", format_size(len)}});
}

}  // namespace

// The same sentence serves as the running job's label, as the "{what}" of the confirmation and in
// the closing banner. Columns count from 0 in the code and from 1 in the text, so sorting by
// column 0 reads "Sorted by column 1".
std::string table_rewrite_message(const TableRewrite& rewrite) {
    if (const auto* s = std::get_if<TableSort>(&rewrite)) {
        return translate_format(s->descending ? "Sorted by column {n} (descending)" : "Sorted by column {n}",
                                {{"n", std::to_string(s->column + 1)}});
    }
    if (const auto* m = std::get_if<RewriteMove>(&rewrite)) {
        return translate_format("Moved column {a} to {b}",
                                {{"a", std::to_string(m->from + 1)}, {"b", std::to_string(m->to + 1)}});
    }
    if (const auto* a = std::get_if<RewriteAddColumn>(&rewrite))
        return translate_format("Added the column “{name}”", {{"name", a->name}});
    return std::string(translate("Columns exported"));
}

std::string column_count_text(std::uint64_t count) {
    if (count == 1) return std::string(translate("1 column"));
    return translate_format("{n} columns", {{"n", std::to_string(count)}});
}

// Names at most six columns: eight labels give the first six and " and 2 more", exactly six give
// no suffix, and an empty list gives an empty string.
std::string deleted_names(const std::vector<std::string>& labels) {
    std::string out;
    for (std::size_t i = 0; i < labels.size() && i < 6; ++i) {
        if (i) out += ", ";
        out += labels[i];
    }
    if (labels.size() > 6) out += translate_format(" and {n} more", {{"n", std::to_string(labels.size() - 6)}});
    return out;
}

// Acts on the active document and takes one of two routes by size: at or below the limit it starts
// a worker right away, above it only a question is asked and the work waits for the answer.
void run_table_rewrite(App& app, const TableRewrite& rewrite) {
    Document* doc = app.active_document();
    const TableGrid* grid = doc ? table_with_dialect(app, doc->id()) : nullptr;
    if (!grid || !table_editable(*doc)) return;
    const std::uint64_t len = doc->tree.len();
    // Tested before the split by size, so a sort above this limit is refused outright and never
    // reaches the on-disk question.
    if (std::holds_alternative<TableSort>(rewrite) && len > kSortLimit) {
        show_error(app, translate_format("Sorting works on files up to {size}; this one is {len}.",
                                          {{"size", format_size(kSortLimit)}, {"len", format_size(len)}}));
        return;
    }
    const Dialect dialect = *grid->dialect;
    if (len > kInMemoryRewriteLimit) {
        // The on-disk route writes to the document's own path, so a document without one can't
        // take it.
        if (!doc->path()) {
            show_error(app, std::string(
                translate("Save the document to a file first; large tables are changed by rewriting the file.")));
            return;
        }
        PendingConfirm question;
        question.title = std::string(translate("Rewrite the table"));
        question.message = translate_format(
            "{what}?\n\n\xE2\x80\x9C{file}\xE2\x80\x9D is {size}, so the result is written to a new file that atomically "
            "replaces it. Undo will not be available.",
            {{"what", table_rewrite_message(rewrite)}, {"file", doc->tab_name()}, {"size", format_size(len)}});
        question.checkbox = std::string(translate("Keep a backup (.bak)"));
        question.checked = true;
        // The dialect is stored with the request, so the rewrite reads the table as it was read
        // when the question was asked, even if the grid's setting changes before the answer.
        question.action =
            confirm::RewriteTable{doc->id(), std::make_shared<const TableRewriteRequest>(TableRewriteRequest{dialect, rewrite})};
        ask_confirm(app, std::move(question));
        return;
    }
    // The flag and the progress pair go both into the document's busy record and into the worker,
    // linking what the interface shows with the running job.
    CancelFlag cancel;
    ProgressPair progress = ProgressPair::new_pair(len);
    TableJob& job = begin_job(app, *doc, table_rewrite_message(rewrite), cancel, progress);
    job.rewrite = rewrite;
    // The worker captures copies and a snapshot, with no reference to the App or the Document,
    // because the tab may be edited or closed while it runs.
    spawn_worker(thread_names::csv_rewrite, [snapshot = doc->tree.snapshot(), dialect, rewrite, cancel, progress,
                                             slot = job.slot, repaint = app.repaint] {
        TableJobOutcome outcome;
        std::string out;
        // Room for the document's bytes at first; an added column or a moved last line grows it.
        out.reserve(snapshot.len());
        // Appending to the string reports success each time, so the writer itself never stops the
        // rewrite. It refers to `out`, which is moved away only after rewrite_table has returned.
        const ByteWriter writer = [&out](std::string_view bytes) -> IoStatus {
            out.append(bytes);
            return {};
        };
        const auto done = rewrite_table(snapshot, dialect, rewrite, writer, cancel, &progress);
        if (done) {
            outcome.records = done->records;
            outcome.batch = whole_text_batch(snapshot, std::move(out));
        } else if (done.error().kind == RewriteFailureKind::Cancelled) {
            outcome.cancelled = true;
        } else {
            outcome.error = done.error().message;
        }
        // Reached on success, cancellation and failure alike; without it the document would stay
        // busy, as only a finished outcome leads to apply_outcome.
        finish(slot, std::move(outcome), repaint);
    });
}

// Only asks: no text changes until answer_delete_columns gets the reply. An empty list, or a
// document that can't be edited, ends it without a message.
void request_delete_columns(App& app, const std::vector<std::uint64_t>& columns, const std::vector<std::string>& names) {
    Document* doc = app.active_document();
    if (!doc || !table_with_dialect(app, doc->id()) || !table_editable(*doc) || columns.empty()) return;
    const std::uint64_t len = doc->tree.len();
    if (len > kInMemoryRewriteLimit) {
        if (!doc->path()) {
            show_error(app, std::string(
                translate("Save the document to a file first; columns of large documents are deleted by rewriting the file.")));
            return;
        }
    }
    const bool one = columns.size() == 1;
    // The route is decided here and stored in the question, so the answer follows what the message
    // said about undo even if the size has changed by then.
    const bool on_disk = len > kInMemoryRewriteLimit;
    PendingConfirm question;
    question.title = std::string(translate(one ? "Delete column" : "Delete columns"));
    question.message = translate_format(one ? "Delete the column {names} and its values from every row?"
                                            : "Delete the columns {names} and their values from every row?",
                                        {{"names", deleted_names(names)}}) +
                       "\n\n";
    if (on_disk) {
        question.message += replaced_on_disk_text(*doc, len);
        // The save job writes from the document's text in memory and not from the old file, so
        // unsaved edits end up on disk too.
        if (doc->modified()) question.message += translate(" Your unsaved edits are included.");
        question.checkbox = std::string(translate("Keep a backup (.bak)"));
        question.checked = true;
    } else {
        question.message += translate("You can undo it with Ctrl+Z.");
    }
    question.action = confirm::DeleteColumns{doc->id(), columns, on_disk};
    ask_confirm(app, std::move(question));
}

// keep_backup matters only on disk; the in-memory route relies on undo and ignores it.
void answer_delete_columns(App& app, const confirm::DeleteColumns& deletion, bool keep_backup) {
    if (deletion.on_disk) {
        delete_columns_on_disk(app, deletion.document_id, deletion.columns, keep_backup);
    } else {
        start_delete_columns(app, deletion.document_id, deletion.columns);
    }
}

void answer_rewrite_table(App& app, const confirm::RewriteTable& rewrite, bool keep_backup) {
    // An answer without a request does nothing.
    if (rewrite.request) rewrite_table_on_disk(app, rewrite.document_id, *rewrite.request, keep_backup);
}

void start_delete_columns(App& app, std::uint64_t document_id, const std::vector<std::uint64_t>& columns) {
    // Looked up by id, since another tab may be active by the time the question is answered, or
    // this one may have closed. The checks that follow are repeated for the same reason.
    Document* doc = app.find_tab(document_id);
    const TableGrid* grid = doc ? table_with_dialect(app, document_id) : nullptr;
    if (!grid || !table_editable(*doc)) return;
    const Dialect dialect = *grid->dialect;
    CancelFlag cancel;
    ProgressPair progress = ProgressPair::new_pair(doc->tree.len());
    TableJob& job = begin_job(app, *doc, std::string(translate("Deleting columns")), cancel, progress);
    job.deleted = columns;
    // Sorted before the worker is started, as the lambda copies job.deleted: the scan and the
    // later remove_columns call then work from the same ascending list.
    std::sort(job.deleted.begin(), job.deleted.end());
    spawn_worker(thread_names::delete_columns, [snapshot = doc->tree.snapshot(), dialect, columns = job.deleted,
                                                cancel, progress, slot = job.slot, repaint = app.repaint] {
        TableJobOutcome outcome;
        std::string out;
        const auto done = delete_columns_job_scan(snapshot, dialect, columns, out, cancel, &progress);
        if (done) {
            outcome.records = done->records;
            outcome.batch = whole_text_batch(snapshot, std::move(out));
        } else if (done.error().kind == DeleteColumnsFailureKind::Cancelled) {
            outcome.cancelled = true;
        } else {
            // The batch stays empty here, which is how apply_outcome recognizes the failure and
            // shows this text.
            outcome.error = translate_format("Deleting columns failed: {e}", {{"e", done.error().message}});
        }
        finish(slot, std::move(outcome), repaint);
    });
}

void rewrite_table_on_disk(App& app, std::uint64_t document_id, const TableRewriteRequest& request, bool keep_backup) {
    Document* doc = app.find_tab(document_id);
    // Checked again: the question may have waited while the document changed.
    if (!doc || !table_grid_of(app, document_id) || !table_editable(*doc) || !doc->path()) return;
    // The summary describes the change for adjust_table_after_disk_op, which reads the rewrite
    // from it to bring the grid into line.
    DiskOpKind summary;
    summary.kind = DiskOpKind::Kind::Rewrite;
    summary.rewrite = std::make_shared<const TableRewrite>(request.rewrite);
    // The engine holds its own copies of the dialect and the rewrite, because `request` is a
    // reference that need not outlive this call.
    EngineSave write{EngineSaveKind::TableRewrite,
                     [dialect = request.dialect, rewrite = request.rewrite](
                         const PieceTree& text, const ByteWriter& out, const CancelFlag& cancel,
                         const ProgressPair* progress) {
                         return save_outcome(rewrite_table(text, dialect, rewrite, out, cancel, progress));
                     }};
    // A file changed on disk since it was opened stops the rewrite; unsaved edits are part of it.
    start_save_job(app, document_id, *doc->path(), DiskOp{std::move(write), std::move(summary)}, keep_backup, true,
                   DiskCheck::UnsavedOwnPath);
}

void delete_columns_on_disk(App& app, std::uint64_t document_id, const std::vector<std::uint64_t>& columns,
                            bool keep_backup) {
    Document* doc = app.find_tab(document_id);
    const TableGrid* grid = doc ? table_with_dialect(app, document_id) : nullptr;
    if (!grid || !table_editable(*doc) || !doc->path()) return;
    std::vector<std::uint64_t> sorted = columns;
    std::sort(sorted.begin(), sorted.end());
    // Repeated columns are dropped after sorting, as std::unique removes only neighbours: {4, 1,
    // 4} becomes {1, 4}. The summary and the engine get the same list, so the grid loses the same
    // columns as the file.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    DiskOpKind summary;
    summary.kind = DiskOpKind::Kind::DeleteColumns;
    summary.columns = sorted;
    EngineSave write{EngineSaveKind::CsvRewrite,
                     [dialect = *grid->dialect, sorted](const PieceTree& text, const ByteWriter& out,
                                                                   const CancelFlag& cancel, const ProgressPair* progress) {
                         return save_outcome(csv_rewrite(text, dialect, sorted, out, cancel, progress));
                     }};
    start_save_job(app, document_id, *doc->path(), DiskOp{std::move(write), std::move(summary)}, keep_backup, true,
                   DiskCheck::UnsavedOwnPath);
}

// Does for the on-disk route what apply_outcome does for the grid in memory. A document without a
// grid, or any other kind of operation, is left alone.
void adjust_table_after_disk_op(App& app, const Document& doc, const DiskOpKind& op) {
    TableGrid* found = table_grid_of(app, doc.id());
    if (!found) return;
    TableGrid& grid = *found;
    if (op.kind == DiskOpKind::Kind::DeleteColumns) {
        grid.remove_columns(op.columns);
    } else if (op.kind == DiskOpKind::Kind::Rewrite && op.rewrite) {
        adjust_columns_after_rewrite(grid, *op.rewrite);
    }
}

void rename_header_cell(App& app, Document& doc, std::uint64_t column, std::string_view name) {
    TableGrid* grid = table_grid_of(app, doc.id());
    if (!grid || !grid->dialect || !table_editable(doc)) return;
    const Dialect dialect = *grid->dialect;
    // Searched directly in this call and not on a worker, with a fresh flag that nobody else
    // holds. No span means the header has no such field, and then nothing is changed.
    const HeaderSpan found = header_field_span(doc.tree.snapshot(), dialect, CancelFlag(), column);
    if (!found.span) return;
    // Quoting comes before encoding because it works on characters of the dialect, while the span
    // to be replaced is measured in the document's encoded bytes.
    const std::string bytes = doc.tree.encoding().encode(quote_field(name, dialect));
    doc.replace_range(found.span->start, found.span->end, bytes, EditKind::Other);
    doc.scroll_to_caret = false;
    // Forgetting the hash keeps the new name from being taken for a different header, which would
    // reset the layout.
    grid->header_hash.reset();
}

void apply_finished_table_jobs(App& app) {
    TableTabs& tables = app.windows.find<TableTabs>();
    for (auto& tab : app.tabs) {
        TableGrid* grid = tables.grid(tab->id());
        if (!grid || !grid->job) continue;
        // The copy keeps the job alive after the grid lets go of it below, since apply_outcome
        // still reads its version, rewrite and deleted columns.
        const std::shared_ptr<TableJob> job = grid->job;
        TableJobOutcome outcome = job->slot.get();
        if (!outcome.finished) continue;
        // Released before the outcome is applied, so a result is applied once and the next pass
        // finds no job here.
        grid->job.reset();
        apply_outcome(app, *tab, *job, std::move(outcome));
    }
}

}  // namespace quorvel
