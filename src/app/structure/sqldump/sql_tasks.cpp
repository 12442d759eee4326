/*
 * Writes tables of a scanned SQL dump to files, either to a path the user picks, to a temporary
 * file opened in a tab, or as a whole dump split into a folder. Both entry points first take a
 * snapshot of the active tab's finished scan and text, then share it as a constant with the task,
 * so a job never touches the live document. The jobs return a TaskOutcome, and send_outcome
 * carries it back through the message channel. The snapshot's table indexes and offsets mean
 * something only together with the scan and text stored beside them.
 */
#include "app/structure/sqldump/sql_tasks.h"

#include <memory>
#include <system_error>

#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/document/document.h"
#include "app/ops/convert/output_beside.h"
#include "app/format.h"
#include "app/structure/sqldump/sql_dump_state.h"
#include "app/structure/sqldump/sql_dump_window.h"
#include "app/tabs/output_paths.h"
#include "app/ui/error.h"
#include "decompress/unpacked.h"
#include "file/file_writer.h"
#include "file/paths.h"
#include "i18n.h"
#include "sqldump/extract.h"
#include "sqldump/split.h"
#include "textutil.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The open-in-tab and split outputs are written through small buffers: many files at once, each
// copied in large stretches of the text anyway.
constexpr std::size_t kSmallOutputBuffer = 8'192;

TaskOutcome failed(std::string text) { return {TaskOutcome::Failed{std::move(text)}}; }

// Runs at the end of a task. A failed send is ignored, as the job has nobody else to report to.
void send_outcome(const MessageSender<AppMessage>& sender, const RepaintNotifier& repaint, std::uint64_t task,
                  TaskOutcome outcome) {
    (void)sender.send(msg::TaskFinished{std::make_shared<TaskOutcome>(std::move(outcome)), task});
    // Comes after the send, so that the frame it asks for can already find the message.
    notify(repaint);
}

}  // namespace

// Gives a copy of everything a job needs, or nothing when there is no tab, no scan, a scan of an
// older text, or a scan without a finished result.
std::optional<SqlDumpSnapshot> open_sql_dump(const App& app) {
    const Document* doc = app.active_document();
    if (!doc) return std::nullopt;
    const std::shared_ptr<SqlDumpSlot> scan = app.windows.find<SqlDumpWindow>().scan(doc->id());
    // The scan's offsets point into the text of one version. After an edit they could cut a table
    // in the wrong place, so a different version counts as no scan.
    if (!scan || scan->version != doc->version()) return std::nullopt;
    SqlDumpSnapshot dump{{}, sql_dump_base_name(doc->tab_name()), doc->tree.snapshot()};
    {
        SqlDumpState& state = *scan->state;
        // The scan state is shared under this mutex, so both the check and the copy of the result
        // happen while it is held. The inner scope releases it before the return.
        std::lock_guard lock(state.mutex);
        if (!state.finished || !state.result) return std::nullopt;
        dump.scan = *state.result;
    }
    return dump;
}

// The base name is cleaned for use in a file name and then cut to a maximum number of characters.
// With the base "shop", two tables give "shop.tables.sql".
std::string sql_tables_file_name(const SqlDumpSnapshot& dump, const std::vector<std::size_t>& tables) {
    const std::string base = take_chars(sanitize_name_for_file(dump.base), kSqlFileNamePartChars);
    if (tables.size() == 1) return table_file_name(base, dump.scan.tables[tables.front()].name);
    return base + ".tables.sql";
}

// Unlike the file name, the title keeps the base as it is, since it is only shown: table "users"
// of "shop" gives "users (shop)".
std::string sql_tables_tab_name(const SqlDumpSnapshot& dump, const std::vector<std::size_t>& tables) {
    if (tables.size() == 1) return dump.scan.tables[tables.front()].name + " (" + dump.base + ")";
    return translate_format("{n} tables ({name})", {{"n", std::to_string(tables.size())}, {"name", dump.base}});
}

TaskOutcome save_sql_tables_job(const SqlDumpSnapshot& dump, const std::vector<std::size_t>& tables,
                                const fs::path& output, bool with_settings, const CancelFlag& cancel,
                                const ProgressCounter* done) {
    // write_output_beside supplies the writer, and the body reports back through OutputBodyResult:
    // an error, a cancel, or the message for a finished save.
    return write_output_beside(output, [&](const ByteWriter& out) {
        OutputBodyResult r;
        auto copied = write_sql_extract(dump.text, dump.scan, tables, with_settings, out, cancel, done);
        // The error is tested first because `copied` holds no value to look into when the extract
        // failed. A cancel is a successful result with a flag set, not an error.
        if (!copied) r.error = copied.error();
        else if (copied->cancelled) r.cancelled = true;
        else
            r.message = translate_format("Saved {size} to {file}.",
                                         {{"size", format_size(copied->bytes)}, {"file", path_to_string_lossy(output)}});
        return r;
    });
}

// Takes over the already created file and either hands its path on for a new tab or removes it.
// Failure and cancel both end in remove_temp_copy.
TaskOutcome open_sql_tables_job(const SqlDumpSnapshot& dump, const std::vector<std::size_t>& tables, FileWriter file,
                                const std::string& tab_name, bool with_settings, const CancelFlag& cancel,
                                const ProgressCounter* done) {
    const fs::path path = file.path();
    const ByteWriter out = [&file](std::string_view bytes) { return file.write(bytes); };
    auto copied = write_sql_extract(dump.text, dump.scan, tables, with_settings, out, cancel, done);
    // Small writes may still sit in the buffer, so a full disk can show up only here. The flush is
    // skipped after a failed copy, whose own error is then the one reported.
    IoStatus flushed = copied ? file.flush() : IoStatus{};
    // The file is closed before it is removed or opened by path, because Windows can refuse both
    // while a handle is open.
    file.close();
    if (!copied || !flushed) {
        remove_temp_copy(path);
        return failed(!copied ? copied.error().message : flushed.error().message);
    }
    if (copied->cancelled) {
        remove_temp_copy(path);
        return {TaskOutcome::Cancelled{}};
    }
    return {TaskOutcome::OpenDownloaded{path, tab_name, copied->bytes}};
}

TaskOutcome split_sql_files_job(const SqlDumpSnapshot& dump, const fs::path& folder, bool with_settings,
                                const CancelFlag& cancel, const ProgressPair* progress) {
    auto written = split_sql_dump(dump.text, dump.scan, folder, dump.base, with_settings, cancel, progress);
    if (!written) {
        // Here a cancel arrives as an error value, unlike in the two jobs above, and has to be
        // told apart before the message is reported as a failure.
        if (written.error().is_cancelled()) return {TaskOutcome::Cancelled{}};
        return failed(written.error().message);
    }
    std::uint64_t bytes = 0;
    for (const WrittenSqlFile& f : *written) bytes += f.bytes;
    std::string text = translate_format("Wrote {n} files ({size}) to {dir}; restore them in the order of their names.",
                                        {{"n", std::to_string(written->size())},
                                         {"size", format_size(bytes)},
                                         {"dir", display_path(folder)}});
    // Stays empty when the split wrote no file, so front() is not called on an empty list.
    std::optional<fs::path> first;
    if (!written->empty()) first = written->front().path;
    return {TaskOutcome::Done{std::move(text), std::move(first)}};
}

void write_sql_tables(App& app, const std::vector<std::string>& names, bool open_in_tab, bool with_settings) {
    std::optional<SqlDumpSnapshot> dump = open_sql_dump(app);
    if (!dump) return;
    // The window knows tables by name, while the jobs need indexes into this very scan, so names
    // are resolved against the snapshot and not the live state.
    std::vector<std::size_t> tables = checked_table_indices(dump->scan.tables, names);
    if (tables.empty()) return;
    const std::string file_name = sql_tables_file_name(*dump, tables);
    const std::string label(translate("Writing the tables"));
    // The move empties `dump`, so the file name above had to be made first. From here on, `shared`
    // is the one to use.
    auto shared = std::make_shared<const SqlDumpSnapshot>(std::move(*dump));
    if (!open_in_tab) {
        // The snapshot was taken before the question, so what is saved is the text as it stood
        // when the action was chosen, even if the tab is edited while the dialog is open.
        ask_output_path_then(app, translate("Save the tables as"), file_name,
                             [shared, tables, with_settings, label](App& app, const fs::path& output) {
                                 start_task(app.tasks, label,
                                            [shared, tables, output, with_settings, sender = app.message_sender,
                                             repaint = app.repaint](TaskEntry task) {
                                                send_outcome(sender, repaint, task.id,
                                                             save_sql_tables_job(*shared, tables, output, with_settings,
                                                                                 task.cancel, &task.done));
                                            });
                             });
        return;
    }
    // The temporary file is created here, before the task starts, so that a folder or file that
    // cannot be made is shown at once and no task appears.
    const fs::path path = temp_output_path(file_name);
    if (auto made = create_temp_output_folder(path); !made) {
        show_error(app, made.error().message);
        return;
    }
    auto file = FileWriter::create_new(path, kSmallOutputBuffer);
    if (!file) {
        show_error(app, file.error().message);
        remove_temp_copy(path);
        return;
    }
    // The captures of a lambda that is not mutable are constant. Through the shared pointer the
    // writer can still be moved out when the task runs, which works only once.
    auto held = std::make_shared<FileWriter>(std::move(*file));
    start_task(app.tasks, label,
               [shared, tables, held, tab_name = sql_tables_tab_name(*shared, tables), with_settings,
                sender = app.message_sender, repaint = app.repaint](TaskEntry task) {
                   send_outcome(sender, repaint, task.id,
                                open_sql_tables_job(*shared, tables, std::move(*held), tab_name, with_settings, task.cancel,
                                                    &task.done));
               });
}

// Takes the snapshot before asking for the folder, so an edit made while the dialog is open does
// not change what is split.
void start_sql_split(App& app, bool with_settings) {
    std::optional<SqlDumpSnapshot> dump = open_sql_dump(app);
    if (!dump) return;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Folder;
    request.title = std::string(translate("Folder for the files"));
    if (const Document* doc = app.active_document()) {
        // A folder whose name is not valid UTF-8 cannot be handed to the dialog as text: it
        // opens at its own default place then.
        if (const auto path = doc->path(); path && path->has_parent_path()) {
            const std::string folder = path->parent_path().string();
            if (utf8::is_valid(folder)) request.folder = folder;
        }
    }
    auto shared = std::make_shared<const SqlDumpSnapshot>(std::move(*dump));
    ask_file_dialog(app, std::move(request), [shared, with_settings](App& app, FileDialogAnswer answer) {
        if (answer.error) {
            show_error(app, *answer.error);
            return;
        }
        // No error and no path means that no folder was chosen, so nothing is started.
        if (answer.paths.empty()) return;
        start_task(app.tasks, std::string(translate("Splitting the dump")),
                   [shared, folder = answer.paths.front(), with_settings, sender = app.message_sender,
                    repaint = app.repaint](TaskEntry task) {
                       // Lives on the task's stack. The job is called directly and returns before
                       // the pair goes away, so passing its address is enough.
                       const ProgressPair progress{task.done, task.total};
                       send_outcome(sender, repaint, task.id,
                                    split_sql_files_job(*shared, folder, with_settings, task.cancel, &progress));
                   });
    });
}

}  // namespace quorvel
