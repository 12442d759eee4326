/*
 * Runs table exports as background tasks that read a snapshot of the document and build the output
 * in a temporary file. The dialog functions ask for a path and hand it to the matching start
 * function, which looks up the active table again and copies what the worker needs. Both workers
 * pass a body to write_beside, which owns the file steps: create, compress, finish, sync, close
 * and replace. Its outcome returns to the application as a TaskFinished message followed by a
 * repaint.
 */
#include "app/tables/table_export.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "view/table_view.h"
#include "app/tables/table_tabs.h"
#include "app/tabs/output_paths.h"
#include "app/task_outcome.h"
#include "compress_out.h"
#include "file/atomic_replace.h"
#include "file/file_writer.h"
#include "file/paths.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "table/rewrites.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// 8 MiB, or 8,388,608 bytes, handed to the file writer as its buffer size.
constexpr std::size_t kExportBuffer = 8 * 1024 * 1024;

// What one export body reports: done with its message, cancelled, or failed with a text.
struct BodyResult {
    // A body sets this or error and returns early; message is used only when neither is set.
    bool cancelled = false;
    std::optional<std::string> error;
    std::string message;
};
using ExportBody = std::function<BodyResult(const ByteWriter& out)>;

// Writes through a temporary file beside the target, then replaces the target in one step.
std::shared_ptr<TaskOutcome> write_beside(const fs::path& target, const ExportBody& body) {
    auto outcome = std::make_shared<TaskOutcome>();
    // Being in the target's folder keeps both names on one file system, which a replacement by
    // rename needs.
    const fs::path temp = fresh_temp_beside(target);
    auto file = FileWriter::create_new(temp, kExportBuffer);
    if (!file) {
        outcome->value = TaskOutcome::Failed{describe_save_error(file.error(), target)};
        return outcome;
    }
    // A failed removal is ignored, so it can't take the place of the outcome being reported.
    const auto remove_temp = [&] {
        std::error_code ignored;
        fs::remove(temp, ignored);
    };
    // Chosen from the target's name because the temporary file's name need not carry the same
    // extension.
    const Compression compression = compression_from_path(target);
    auto writer = CompressedWriter::create(compression, std::move(*file));
    if (!writer) {
        remove_temp();
        outcome->value = TaskOutcome::Failed{describe_save_error(writer.error(), target)};
        return outcome;
    }
    BodyResult result = body(writer->byte_writer());
    // After a failed body the writer is moved into a scope that ends at once. That destroys it
    // before the removal, which matters on systems that refuse to delete an open file.
    if (result.error) {
        { const CompressedWriter dropped = std::move(*writer); }
        remove_temp();
        outcome->value = TaskOutcome::Failed{std::move(*result.error)};
        return outcome;
    }
    // Finishing consumes the writer and gives back the file beneath it; errors that show up only
    // when the last data is written are caught here, before the target is touched.
    auto finished = std::move(*writer).finish();
    if (!finished) {
        remove_temp();
        outcome->value = TaskOutcome::Failed{describe_save_error(finished.error(), target)};
        return outcome;
    }
    // Synced before the replacement, so that a crash soon after it does not leave the target's
    // name on data that never reached the disk.
    if (auto synced = finished->sync(); !synced) {
        remove_temp();
        outcome->value = TaskOutcome::Failed{describe_save_error(synced.error(), target)};
        return outcome;
    }
    // Closed before the file is removed or moved, since both can fail on an open file on some
    // systems.
    finished->close();
    // A cancelled body takes the same finish, sync and close as a complete one, and its partial
    // file is dropped here, just before it would replace the target.
    if (result.cancelled) {
        remove_temp();
        outcome->value = TaskOutcome::Cancelled{};
        return outcome;
    }
    if (auto replaced = replace_file_atomically(temp, target, false); !replaced) {
        remove_temp();
        outcome->value = TaskOutcome::Failed{replaced.error()};
        return outcome;
    }
    // The export has already succeeded at this point, so a failed size lookup only leaves the
    // compressed size out of the message.
    std::error_code ec;
    const auto size = fs::file_size(target, ec);
    if (!ec && compression != Compression::None)
        result.message += " " + translate_format("Compressed to {size}.", {{"size", format_size(size)}});
    outcome->value = TaskOutcome::Done{std::move(result.message), target};
    return outcome;
}

// Null when there is no active tab or its table has no dialect yet. The start functions
// dereference the dialect on the strength of this check.
const TableGrid* active_table(const App& app) {
    const Document* doc = app.active_document();
    return doc ? table_with_dialect(app, doc->id()) : nullptr;
}

}  // namespace

void export_table_dialog(App& app, std::optional<std::vector<std::uint64_t>> columns, ExportFormat format) {
    if (!active_table(app)) return;
    const Document& doc = *app.active_document();
    const std::string name = doc.path() ? doc.path()->filename().string() : doc.tab_name();
    // For a tab on "data.csv" exported with the extension "json", the proposal is "data.json".
    const std::string proposed = name_stem(name) + "." + std::string(export_extension(format));
    // The callback owns its copy of the columns because the path may arrive after this function
    // has returned.
    ask_output_path_then(app, translate("Export table"), proposed,
                         [columns = std::move(columns), format](App& app, const fs::path& target) {
                             start_export_table(app, columns, format, target);
                         });
}

void start_export_table(App& app, std::optional<std::vector<std::uint64_t>> columns, ExportFormat format,
                        const fs::path& target) {
    // Looked up afresh, since the grid may have changed or gone while the path was being asked
    // for.
    const TableGrid* grid = active_table(app);
    if (!grid) return;
    // Options are copied out of the grid, so the worker does not read a record that the interface
    // goes on changing.
    const TableExportOptions options{*grid->dialect, std::move(columns), format, grid->has_header};
    // The snapshot is taken here, before the worker starts; later edits to the document do not
    // reach the export.
    start_task(app.tasks, std::string(translate("Exporting the table")),
               [snapshot = app.active_document()->tree.snapshot(), options, target, sender = app.message_sender,
                repaint = app.repaint](TaskEntry entry) {
                   const ProgressPair progress{entry.done, entry.total};
                   auto outcome = write_beside(target, [&](const ByteWriter& out) {
                       BodyResult r;
                       auto done = export_table_writer(out, snapshot, options, entry.cancel, &progress);
                       if (!done) {
                           // A stop by the user is kept apart from failures. An input or output
                           // error is worded for the target, other failures bring their own text.
                           if (done.error().kind == TableExportFailureKind::Cancelled) r.cancelled = true;
                           else if (done.error().io) r.error = describe_save_error(*done.error().io, target);
                           else r.error = done.error().message;
                           return r;
                       }
                       r.message = translate_format("Exported {n} rows to {file}.",
                                                    {{"n", group_thousands(done->rows)}, {"file", target.string()}});
                       if (done->truncated)
                           r.message += " " + std::string(translate("Rows or columns past Excel's limits were left out."));
                       return r;
                   });
                   (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
                   // Sent first, then notified: the frame this wakes can find the message already
                   // waiting.
                   notify(repaint);
               });
}

void export_columns_dialog(App& app, const std::vector<std::uint64_t>& columns) {
    if (!active_table(app) || columns.empty()) return;
    const Document& doc = *app.active_document();
    // The last path component of the title without its final extension.
    const std::string title = fs::path(doc.tab_name()).filename().string();
    // A title ending in a separator, such as "logs/", has an empty last component; the whole title
    // is used then.
    const std::string last = title.empty() ? doc.tab_name() : title;
    ask_output_path_then(app, translate("Export columns"), name_stem(last) + ".columns.csv",
                         [columns](App& app, const fs::path& target) { start_export_columns(app, columns, target); });
}

void start_export_columns(App& app, const std::vector<std::uint64_t>& columns, const fs::path& target) {
    const TableGrid* grid = active_table(app);
    if (!grid) return;
    // Uses the table rewriter to write only the chosen columns to the new file; the document
    // itself is not edited.
    start_task(app.tasks, std::string(translate("Exporting columns")),
               [snapshot = app.active_document()->tree.snapshot(), dialect = *grid->dialect,
                rewrite = TableRewrite(RewriteColumns{columns}), target, sender = app.message_sender,
                repaint = app.repaint](TaskEntry entry) {
                   const ProgressPair progress{entry.done, entry.total};
                   auto outcome = write_beside(target, [&](const ByteWriter& out) {
                       BodyResult r;
                       auto done = rewrite_table(snapshot, dialect, rewrite, out, entry.cancel, &progress);
                       if (!done) {
                           if (done.error().kind == RewriteFailureKind::Cancelled) r.cancelled = true;
                           else if (done.error().io) r.error = describe_save_error(*done.error().io, target);
                           else r.error = done.error().message;
                           return r;
                       }
                       // Counts records as lines: has_header is not passed to this export, so a
                       // header record is not told apart from the rows.
                       r.message = translate_format("Exported {n} lines to {file}.",
                                                    {{"n", group_thousands(done->records)}, {"file", target.string()}});
                       return r;
                   });
                   (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
                   notify(repaint);
               });
}

}  // namespace quorvel
