/*
 * Converts JSON Lines to a CSV table, a JSON array to JSON Lines, and JSON Lines to a JSON array.
 * run_json_conversion picks the starter for the command; the starter takes a snapshot of the
 * active document and starts a task, which runs one of the three job functions and passes the
 * outcome to send_outcome. The job functions get no App, only the text, paths, a cancel flag and
 * progress counters, so they do not depend on interface state. The table goes to a temporary file
 * reported as OpenOutput, while the exports write to a path the user chose.
 */
#include "app/ops/convert/json_convert_tasks.h"

#include <memory>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/ops/convert/output_beside.h"
#include "app/format.h"
#include "app/tabs/output_paths.h"
#include "compress_out.h"
#include "decompress/unpacked.h"
#include "file/file_writer.h"
#include "i18n.h"
#include "json/children.h"
#include "json/convert.h"
#include "file/paths.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The sentence for a conversion's error at the target: the system's words for an error of the
// output file, "Could not save “{file}”: {error}" for an error in the document.
IoError save_error_of(const JsonError& e) { return e.io ? *e.io : IoError::other(e.message); }

void send_outcome(const MessageSender<AppMessage>& sender, const RepaintNotifier& repaint, std::uint64_t task,
                  TaskOutcome outcome) {
    (void)sender.send(msg::TaskFinished{std::make_shared<TaskOutcome>(std::move(outcome)), task});
    // The notice follows the message, so that the repaint it causes can already find the outcome.
    notify(repaint);
}

// The document's name for the proposed file names: its file's name, else the tab's.
std::string document_name(const Document& doc) { return doc.path() ? tab_name_of(*doc.path()) : doc.tab_name(); }

}  // namespace

// Writes the table to `output` while the lines are being read. Each failure and a cancellation
// remove the temporary copy, so a file remains only with the OpenOutput outcome.
TaskOutcome json_lines_table_job(const PieceTree& text, const fs::path& output, const std::string& title,
                                 const CancelFlag& cancel, const ProgressPair& progress) {
    const auto fail = [&](std::string message) {
        remove_temp_copy(output);
        return TaskOutcome{TaskOutcome::Failed{std::move(message)}};
    };
    // The folder has to exist before create_new can make the file in it.
    if (auto made = create_temp_output_folder(output); !made) return fail(made.error().message);
    auto file = FileWriter::create_new(output, kOutputBuffer);
    if (!file) return fail(file.error().message);
    // The total is set before the conversion starts, so that the done counter has something to be
    // measured against from the beginning.
    progress.total.store(text.len());
    const ByteWriter out = [&](std::string_view bytes) { return file->write(bytes); };
    auto converted = convert_json_lines_to_csv(text, cancel, out, &progress.done);
    // A stopped conversion ends with the rows written so far; a cancelled task keeps none.
    if (converted && cancel.is_set()) {
        (void)file->flush();
        file->close();
        remove_temp_copy(output);
        return {TaskOutcome::Cancelled{}};
    }
    if (!converted) return fail(converted.error().message);
    // The writer is buffered, so the last bytes may fail only here. Without this check a full disk
    // could be reported as a finished table.
    if (auto flushed = file->flush(); !flushed) return fail(flushed.error().message);
    file->close();
    // Ends the progress at exactly the total, wherever the converter's own count stopped.
    progress.done.store(text.len());
    std::string status = translate_format("{rows} rows, {cols} columns.", {{"rows", group_thousands(converted->rows)},
                                                                           {"cols", std::to_string(converted->columns)}});
    // Each kind of omission adds a sentence only when it occurred: 3 lines that are not objects
    // and 0 values left out give the row count and one sentence more.
    if (converted->not_objects > 0) {
        status += " " + translate_format("{n} lines that are not JSON objects were left out.",
                                         {{"n", group_thousands(converted->not_objects)}});
    }
    if (converted->values_left_out > 0) {
        status += " " + translate_format("{n} values of keys first seen after line {lines} were left out.",
                                         {{"n", group_thousands(converted->values_left_out)},
                                          {"lines", std::to_string(kCsvColumnWindow)}});
    }
    return {TaskOutcome::OpenOutput{output, title, std::move(status)}};
}

TaskOutcome export_json_items_job(const PieceTree& text, const fs::path& target, const CancelFlag& cancel,
                                  const ProgressPair& progress) {
    // UTF-16 bytes would fail the search for the array in words about its structure; the
    // document's encoding is what is wrong.
    if (text.encoding().utf16()) {
        return {TaskOutcome::Failed{describe_save_error(IoError::other("JSON must be UTF-8"), target)}};
    }
    // An array that cannot be found fails before any file is made.
    auto array = locate_json_array(text, cancel);
    // The search reports a cancellation as an error, so that case is tested first; otherwise a
    // task the user stopped would show up as failed.
    if (!array) {
        if (array.error().is_cancelled()) return {TaskOutcome::Cancelled{}};
        return {TaskOutcome::Failed{array.error().message}};
    }
    return write_output_beside(target, [&](const ByteWriter& out) {
        OutputBodyResult r;
        progress.total.store(text.len());
        // The offset was found in this same snapshot, so it still points at the array however the
        // document has been edited since.
        auto items = for_each_array_item(text, array->offset, cancel, out, &progress);
        // Here too a cancellation arrives as an error, unlike in the two conversions from JSON
        // Lines, which end normally and leave the flag to be checked afterwards.
        if (!items) {
            if (items.error().is_cancelled()) r.cancelled = true;
            else r.error = save_error_of(items.error());
            return r;
        }
        // The message names the array's path because the array may lie inside the document, and
        // the user did not pick it.
        r.message = translate_format("Wrote the {n} items of {path} to {file}.", {{"n", group_thousands(*items)},
                                                                                  {"path", array->path},
                                                                                  {"file", path_to_string_lossy(target)}});
        return r;
    });
}

TaskOutcome export_json_array_job(const PieceTree& text, const fs::path& target, const CancelFlag& cancel,
                                  const ProgressPair& progress) {
    // UTF-16 lines would come out as UTF-16 bytes between ASCII brackets: a broken file reported
    // as written. They are refused as the table conversion refuses them.
    if (text.encoding().utf16()) {
        return {TaskOutcome::Failed{describe_save_error(IoError::other("JSON Lines must be UTF-8"), target)}};
    }
    return write_output_beside(target, [&](const ByteWriter& out) {
        OutputBodyResult r;
        progress.total.store(text.len());
        auto records = write_json_lines_as_array(text, cancel, out, &progress.done);
        // The error is looked at before the cancel flag, so a conversion that failed reports its
        // failure even if it was cancelled as well.
        if (!records) {
            r.error = save_error_of(records.error());
            return r;
        }
        // A stopped conversion ends with the records so far and no closing bracket: the
        // export leaves the target as it was.
        if (cancel.is_set()) {
            r.cancelled = true;
            return r;
        }
        r.message = translate_format("Wrote {n} items to {file}.",
                                     {{"n", group_thousands(*records)}, {"file", path_to_string_lossy(target)}});
        return r;
    });
}

void start_jsonl_to_table(App& app) {
    const Document* doc = app.active_document();
    // Without a document, or while it is still loading, the command does nothing and shows no
    // message.
    if (!doc || !doc->ready()) return;
    const std::string title = doc->tab_name();
    const std::string name = document_name(*doc);
    // A document without a name gets the stem "lines", and so the name lines.csv. The tab title is
    // built separately, from the tab's name.
    const std::string stem = name.empty() ? std::string("lines") : name_stem(name);
    const fs::path output = temp_output_path(stem + ".csv");
    start_task(app.tasks, std::string(translate("Converting JSON Lines")),
               [text = doc->tree.snapshot(), output, result_title = translate_format("{name} (table)", {{"name", title}}),
                sender = app.message_sender, repaint = app.repaint](TaskEntry task) {
                   // The pair is built from the task's own counters, so what the job stores there
                   // is the progress of this task.
                   const ProgressPair progress{task.done, task.total};
                   send_outcome(sender, repaint, task.id, json_lines_table_job(text, output, result_title, task.cancel, progress));
               });
}

namespace {

// Both exports share this path; `to_lines` picks the file extension, the wording and, inside the
// task, the job function.
void start_export(App& app, bool to_lines) {
    const Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    const std::string name = document_name(*doc);
    // With no name to go by, the proposal is items.jsonl or items.json.
    const std::string proposed = (name.empty() ? std::string("items") : name_stem(name)) + (to_lines ? ".jsonl" : ".json");
    ask_output_path_then(
        app, translate(to_lines ? "Save as JSON Lines" : "Save as a JSON array"), proposed,
        [to_lines](App& app, const fs::path& target) {
            // No Document pointer is kept while the user chooses a path, since the tab could be
            // closed in the meantime. The active document is fetched and checked again, and the
            // snapshot is taken only now, so it includes edits made up to this point.
            const Document* doc = app.active_document();
            if (!doc) return;
            start_task(app.tasks, std::string(translate(to_lines ? "Converting to JSON Lines" : "Converting to a JSON array")),
                       [text = doc->tree.snapshot(), target, to_lines, sender = app.message_sender,
                        repaint = app.repaint](TaskEntry task) {
                           const ProgressPair progress{task.done, task.total};
                           send_outcome(sender, repaint, task.id,
                                        to_lines ? export_json_items_job(text, target, task.cancel, progress)
                                                 : export_json_array_job(text, target, task.cancel, progress));
                       });
        });
}

}  // namespace

void start_export_jsonl(App& app) { start_export(app, true); }
void start_export_json_array(App& app) { start_export(app, false); }

// The last branch takes every command that is not one of the two named, so a new row using this
// function needs its own test before it, or it would export a JSON array.
void run_json_conversion(CommandContext& context, Command command) {
    if (command.is(cmd::kJsonlTable)) {
        start_jsonl_to_table(context.app);
    } else if (command.is(cmd::kArrayToLines)) {
        start_export_jsonl(context.app);
    } else {
        start_export_json_array(context.app);
    }
}

}  // namespace quorvel
