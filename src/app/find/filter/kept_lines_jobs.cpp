/*
 * Tests the lines of a document's filter again over a snapshot and turns the result into a saved
 * file, clipboard text, an edit batch or a rewrite on disk. The functions that take the App gather
 * a KeptLinesScan, or receive a message or answer, and start the work. The work itself runs on a
 * worker that uses copied or moved values and never the App, and comes back as a message followed
 * by a repaint notice. Saving and copying share write_kept_lines, while both ways of deleting
 * share the LineTest from scan_line_test, so they agree on each line. A deletion with too many
 * runs passes through a question before the file is rewritten.
 */
#include "app/find/filter/kept_lines_jobs.h"

#include <system_error>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/search/search_bar.h"
#include "app/input/keyboard_handoff.h"
#include "app/tabs/output_paths.h"
#include "app/tabs/saving.h"
#include "app/ui/error.h"
#include "compress_out.h"
#include "file/atomic_replace.h"
#include "file/file_writer.h"
#include "file/paths.h"
#include "filter/kept_lines.h"
#include "filter/output.h"
#include "i18n.h"
#include "jobs/thread_names.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The error code overload keeps a failed cleanup from throwing, so the caller still reports the
// error or cancellation that led here.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

// The result holds OutputWritten only when the target has its new content; a failure or a
// cancellation comes back as a ready TaskOutcome the caller can return unchanged.
std::variant<OutputWritten, TaskOutcome> write_output_file(const fs::path& target, const OutputBody& body) {
    // A device or pipe chosen as the target (/dev/null, a FIFO) takes the bytes as they come: a
    // temporary file moved over it would replace the device itself.
    const bool stream = is_stream_target(target);
    // The temporary file lies in the target's own directory because a rename is atomic only within
    // one file system.
    const fs::path temp = stream ? target : fresh_temp_beside(target);
    auto file = stream ? FileWriter::open_stream(target, kOutputBuffer) : FileWriter::create_new(temp, kOutputBuffer);
    if (!file) return TaskOutcome{TaskOutcome::Failed{describe_save_error(file.error(), target)}};
    // The file is flushed to disk before it replaces the target: writing back as it grows leaves
    // that flush little to wait for.
    if (!stream) file->start_writeback_every(kOutputBuffer);
    const Compression compression = compression_from_path(target);
    // Messages name the target, since the temporary name would mean nothing to the user. A stream
    // target is left alone here: temp is then the device or pipe itself, and removing it would
    // delete that.
    auto fail = [&](const IoError& error) {
        if (!stream) remove_quietly(temp);
        return TaskOutcome{TaskOutcome::Failed{describe_save_error(error, target)}};
    };
    auto writer = CompressedWriter::create(compression, std::move(*file));
    if (!writer) return fail(writer.error());
    const IoResult<KeptOutput> written = body(writer->byte_writer());
    if (!written) return fail(written.error());
    // A cancelled body is a successful result with a flag, not an error, so it needs its own check
    // before the partial output is finished and moved over the target.
    if (written->cancelled) {
        if (!stream) remove_quietly(temp);
        return TaskOutcome{TaskOutcome::Cancelled{}};
    }
    // Finishing writes whatever the compressor still holds and hands the file back. It has to come
    // before the sync, or the end of a compressed output would be missing from what reaches the
    // disk.
    auto finished = std::move(*writer).finish();
    if (!finished) return fail(finished.error());
    // A pipe or device has no stored content to force to disk, and syncing one can fail, so a
    // stream is just flushed. For a file, the sync before the replacement means a crash cannot
    // leave the target's name on data that was never written.
    if (auto synced = stream ? finished->flush() : finished->sync(); !synced) return fail(synced.error());
    // Closed before the replacement because some platforms refuse to rename a file that is still
    // open.
    finished->close();
    OutputWritten out{written->lines, written->bytes, std::nullopt};
    if (stream) return out;
    if (auto replaced = replace_file_atomically(temp, target, false); !replaced)
        return TaskOutcome{TaskOutcome::Failed{replaced.error()}};
    std::error_code ec;
    if (compression != Compression::None) {
        // The output is already in place, so a failed size query is no failure of the save:
        // compressed stays empty and the message leaves that part out.
        if (const auto on_disk = fs::file_size(target, ec); !ec) out.compressed = on_disk;
    }
    return out;
}

// The matcher and the field query are shared with the request, not copied, so the test stays valid
// after the request is gone. Invert travels inside the test; a caller must not invert the result
// again.
LineTest scan_line_test(const KeptLinesScan& request) {
    return LineTest{request.matcher, request.field_query, request.options.invert, term_conditions(request.terms)};
}

IoResult<KeptOutput> write_kept_lines(const KeptLinesScan& request, const CancelFlag& cancel,
                                      const ProgressPair* progress, const ByteWriter& out) {
    if (!request.field_query) {
        return filter_lines_raw(request.text, *request.matcher, request.options, term_conditions(request.terms),
                                cancel, progress, out);
    }
    // The save path's line pass inverts its predicate as a whole; here the invert option turns
    // the main condition only (the terms still have to hold), so the test carries it and the
    // pass gets no invert, and an inverted run has no context lines, as in the list.
    const LineTest test = scan_line_test(request);
    FilterSpec spec = request.options;
    if (spec.invert) {
        spec.before = spec.after = 0;
        spec.whole_entries = false;
    }
    spec.invert = false;
    // The predicate can answer only yes or no, so a pattern failure is noted out here and the
    // first one is kept for the report. The line itself counts as not passing and the pass goes
    // on.
    std::optional<std::string> pattern_error;
    const LinePredicate passes = [&](std::string_view line) {
        std::string error;
        const LineTestResult r = line_passes_filter(test, line, 0, &error);
        if (r == LineTestResult::PatternFailed && !pattern_error) pattern_error = std::move(error);
        return r == LineTestResult::Passes;
    };
    IoResult<KeptOutput> written = write_filtered_lines(request.text, spec, passes, out, cancel, progress);
    // This outranks the result of the pass, even a successful one: lines whose test failed were
    // left out, so the output may be incomplete. Returning an error makes write_output_file drop
    // the temporary file.
    if (pattern_error) return io_fail(IoError::other(*pattern_error));
    return written;
}

TaskOutcome save_kept_lines_to(const KeptLinesScan& request, const fs::path& target, const CancelFlag& cancel,
                               const ProgressPair* progress) {
    // The total is the size of the whole text, not of the kept lines, because the pass reads
    // everything to decide what to keep.
    if (progress) progress->total.store(request.text.len());
    auto done = write_output_file(target, [&](const ByteWriter& out) { return write_kept_lines(request, cancel, progress, out); });
    if (auto* outcome = std::get_if<TaskOutcome>(&done)) return std::move(*outcome);
    const OutputWritten& written = std::get<OutputWritten>(done);
    // The size given here counts the bytes before compression; the size on disk follows as a
    // second sentence when it is known.
    std::string message = translate_format("Saved {lines} lines ({size}) to {file}.",
                                           {{"lines", group_thousands(written.lines)},
                                            {"size", format_size(written.bytes)},
                                            {"file", display_path(target)}});
    if (written.compressed)
        message += " " + translate_format("Compressed to {size}.", {{"size", format_size(*written.compressed)}});
    return {TaskOutcome::Done{std::move(message), target}};
}

// Gathers the raw bytes in memory and decodes them at the end in one piece, so a character split
// between two writes is still decoded whole. The limit applies to the raw bytes, not to the
// decoded text.
CopiedLines copy_kept_lines(const KeptLinesScan& request, std::uint64_t limit) {
    std::string buffer;
    const ByteWriter into_buffer = [&](std::string_view bytes) -> IoStatus {
        // Checked before appending, so the buffer never grows past the limit. With a limit of 10
        // and 8 bytes held, 2 more fit exactly, while 3 more stop the pass.
        if (buffer.size() + bytes.size() > limit) return std::unexpected(collect_limit_error());
        buffer.append(bytes);
        return {};
    };
    const CancelFlag never;
    const IoResult<KeptOutput> written = write_kept_lines(request, never, nullptr, into_buffer);
    if (!written) {
        // The limit comes back through the same error channel as a read or pattern failure, and is
        // told apart here to suggest saving instead.
        if (is_collect_limit_error(written.error())) {
            return {true, translate_format("The lines are larger than {size}. Use “Save lines…” instead.",
                                           {{"size", format_size(limit)}})};
        }
        return {true, written.error().message};
    }
    // Leaves the byte-order mark out of the clipboard text. The minimum covers an output shorter
    // than the mark: with a 3-byte mark and an empty buffer the skip is 0, where substr(3) would
    // throw.
    const std::uint64_t skip = std::min<std::uint64_t>(request.text.encoding().content_start, buffer.size());
    return {false, request.text.encoding().decode_to_string(std::string_view(buffer).substr(skip))};
}

// Touching lines are merged into runs while scanning, so max_runs bounds the edits and not the
// lines: a million consecutive lines make one run. An empty deletion without too_many_runs means
// the scan did not finish; a scan that finds nothing gives a deletion of 0 lines.
CollectResult collect_lines_to_delete(const KeptLinesScan& request, CollectMode mode, std::size_t max_runs) {
    const PieceTree& text = request.text;
    const bool keep = mode == CollectMode::KeepOnly;
    std::vector<FilterRange> runs;
    std::uint64_t lines = 0;
    bool too_many = false;
    // A line goes when its test result differs from `keep`: the kept lines for "Delete these",
    // every other line for "Keep only these".
    const auto visit = [&](std::uint64_t s, std::uint64_t e, bool passes) {
        if (passes == keep) return true;
        ++lines;
        // A line that starts where the last run ends extends it: [0,5) followed by [5,9) becomes
        // [0,9). This relies on lines being visited in text order.
        if (!runs.empty() && runs.back().end == s) {
            runs.back().end = e;
            return true;
        }
        if (runs.size() >= max_runs) {
            too_many = true;
            return false;
        }
        runs.push_back({s, e});
        return true;
    };
    const SearchStatus status = for_each_tested_line(text, scan_line_test(request), visit);
    CollectResult result;
    if (too_many) {
        result.too_many_runs = true;
        return result;
    }
    // A partial scan gives no deletion at all, as its runs would cover just the part of the text
    // that was read.
    if (status != SearchStatus::Done) return result;
    LinesDeletion deletion;
    for (const FilterRange& r : runs) deletion.edits.push_back({r.start, r.end, {}});
    deletion.lines = lines;
    result.deletion = std::move(deletion);
    return result;
}

namespace {

// Takes the text as it is now, not as it was when the filter ran, so callers that need the two to
// match compare versions first. The snapshot lets a worker read on while the user edits. A run
// without a matcher gives nothing, even if it has a field query.
std::optional<KeptLinesScan> request_of_active(const App& app) {
    const Document* doc = app.active_document();
    const std::shared_ptr<const FilterRun> run = doc ? filter_run(app, doc->id()) : nullptr;
    if (!run || !run->request.matcher) return std::nullopt;
    const FilterRequest& r = run->request;
    return KeptLinesScan{doc->tree.snapshot(), r.matcher, r.options, r.terms, r.field_query};
}

constexpr std::string_view kStaleText = "The document changed since the filter ran. Run the filter again first.";

}  // namespace

// An empty result also covers a missing filter, so callers still have to check that
// request_of_active returns something.
std::optional<std::string> collect_lines_refusal(const App& app) {
    const Document* doc = app.active_document();
    const std::shared_ptr<const FilterRun> run = doc ? filter_run(app, doc->id()) : nullptr;
    if (!run) return std::nullopt;
    if (!doc->editable()) return std::string(translate("The document is read-only"));
    if (run->version != doc->version()) return std::string(translate(kStaleText));
    const FilterSpec& o = run->request.options;
    // The deletion tests each line alone, so options that add or drop lines around a match would
    // make it differ from the list. An inverted run has no context lines, so those settings do not
    // block it: before = 2 refuses a plain filter but not an inverted one.
    const bool blocked = o.invert ? (o.column || o.range)
                                  : (o.before > 0 || o.after > 0 || o.column || o.whole_entries || o.range);
    if (blocked) return std::string(translate("Turn off the lines around matches, the column and the time range first."));
    return std::nullopt;
}

void save_kept_lines(App& app) {
    Document* doc = app.active_document();
    const std::shared_ptr<const FilterRun> run = doc ? filter_run(app, doc->id()) : nullptr;
    if (!run) return;
    if (run->version != doc->version()) {
        show_error(app, std::string(translate(kStaleText)));
        return;
    }
    std::optional<KeptLinesScan> request = request_of_active(app);
    if (!request) return;
    // The suffix is added to the full name, so "app.log" suggests "app.log.lines.txt" and not the
    // document's own name.
    ask_and_save_kept_lines(app, std::move(*request), doc->name + ".lines.txt");
}

void copy_lines_to_clipboard(App& app, std::uint64_t document_id, std::function<CopiedLines()> copy) {
    // Registered before the worker starts, so that input typed right after the command already
    // waits for the copy.
    ui_clipboard_jobs().started();
    spawn_worker(thread_names::copy_lines,
                 [copy = std::move(copy), document_id, sender = app.message_sender, repaint = app.repaint]() mutable {
                     CopiedLines copied = copy();
                     msg::CopyText m;
                     m.is_error = copied.is_error;
                     m.text = std::move(copied.text);
                     m.document_id = document_id;
                     (void)sender.send(std::move(m));
                     // Notified after the send, so that the window finds the message when it
                     // wakes.
                     notify(repaint);
                 });
}

void copy_kept_lines_to_clipboard(App& app) {
    std::optional<KeptLinesScan> request = request_of_active(app);
    if (!request) return;
    copy_lines_to_clipboard(app, app.active_document()->id(),
                            [request = std::move(*request)] { return copy_kept_lines(request); });
}

void collect_lines(App& app, CollectMode mode) {
    if (std::optional<std::string> refusal = collect_lines_refusal(app)) {
        app.set_status(std::move(*refusal));
        return;
    }
    std::optional<KeptLinesScan> request = request_of_active(app);
    if (!request) return;
    const Document& doc = *app.active_document();
    set_search_bar_message(app, std::string(translate("Finding the lines…")));
    // The id and version are those of the scanned snapshot. They travel with the result because
    // the tab may be edited or closed while the worker runs, and the offsets fit that version
    // alone.
    spawn_worker(thread_names::collect_lines,
                 [request = std::move(*request), mode, document_id = doc.id(), version = doc.version(),
                  sender = app.message_sender,
                  repaint = app.repaint]() mutable {
                     CollectResult found = collect_lines_to_delete(request, mode);
                     if (found.too_many_runs) {
                         // Too many for one undo step: the App offers to rewrite the file, with
                         // the same test deciding every line.
                         auto test = std::make_shared<const LineTest>(scan_line_test(request));
                         (void)sender.send(
                             msg::DeleteRunsOnDisk{std::move(test), document_id, version, mode == CollectMode::KeepOnly});
                         notify(repaint);
                         return;
                     }
                     msg::LinesToDelete m;
                     m.document_id = document_id;
                     m.version = version;
                     // With no lines to remove, or a text that could not be read, the message
                     // still goes out, with no batch, so the receiver learns that the search has
                     // ended.
                     if (found.deletion && found.deletion->lines > 0) {
                         // Built from the same snapshot the offsets were measured in, and on the
                         // worker, which keeps that work off the window's thread.
                         m.batch = std::make_unique<EditBatch>(request.text.build_batch(found.deletion->edits));
                         m.lines = found.deletion->lines;
                     }
                     (void)sender.send(std::move(m));
                     notify(repaint);
                 });
}

// The operation holds the test by shared pointer, so it can run after the question and the message
// that carried it are gone.
EngineSave delete_lines_save_op(std::shared_ptr<const LineTest> test, bool keep) {
    EngineSave op;
    op.kind = EngineSaveKind::FilteredLines;
    op.run = [test = std::move(test), keep](const PieceTree& doc, const ByteWriter& out, const CancelFlag& cancel,
                                            const ProgressPair* progress) {
        std::optional<std::string> pattern_error;
        // A line stays when its test result equals `keep`.
        const LinePredicate stays = [&](std::string_view line) {
            std::string error;
            const LineTestResult r = line_passes_filter(*test, line, 0, &error);
            if (r == LineTestResult::PatternFailed && !pattern_error) pattern_error = std::move(error);
            // The complement of the choice in collect_lines_to_delete. With keep false a passing
            // line gives true == false and is dropped; with keep true it stays and the others go.
            return (r == LineTestResult::Passes) == keep;
        };
        SaveOpOutcome outcome;
        // The default options add no invert or context of their own, since the test already
        // carries the invert.
        IoResult<KeptOutput> done = write_filtered_lines(doc, FilterSpec{}, stays, out, cancel, progress);
        if (pattern_error) {
            // Some lines were decided without their answer: the file must not be replaced.
            outcome.error = IoError::other(*pattern_error);
        } else if (!done) {
            outcome.error = done.error();
        } else {
            outcome.cancelled = done->cancelled;
            outcome.numbers = {done->lines, done->bytes, 0};
        }
        return outcome;
    };
    return op;
}

// Only asks; the rewrite starts in delete_lines_on_disk once the user agrees. A document without a
// path has no file to replace, so it gets an explanation instead of the question.
void apply_delete_runs_on_disk(App& app, Document* doc, AppMessage& message) {
    auto* m = std::get_if<msg::DeleteRunsOnDisk>(&message);
    if (!m || !doc || !m->test) return;
    clear_search_bar_message(app);  // "Finding the lines…" is over
    const std::string n = group_thousands(kMaxDeleteRuns);
    if (!doc->path()) {
        show_error(app, translate_format(
            "More than {n} separate runs of lines. Save the document to a file first; then they are deleted on disk.",
            {{"n", n}}));
        return;
    }
    PendingConfirm question;
    question.title = std::string(translate("Delete lines on disk"));
    question.message = translate_format(
        "More than {n} separate runs of lines. They will be left out of a new file that atomically replaces "
        "\xE2\x80\x9C{file}\xE2\x80\x9D; undo will not be available.",
        {{"n", n}, {"file", doc->tab_name()}});
    if (doc->modified()) question.message += translate(" Your unsaved edits are included.");
    question.checkbox = std::string(translate("Keep a backup (.bak)"));
    question.checked = true;
    // The question keeps the document's id rather than its pointer, because the tab can be closed
    // before the answer comes.
    question.action = confirm::DeleteLinesOnDisk{doc->id(), m->test, m->keep};
    ask_confirm(app, std::move(question));
}

void delete_lines_on_disk(App& app, const confirm::DeleteLinesOnDisk& request, bool keep_backup) {
    Document* doc = app.find_tab(request.document_id);
    // Looked up and checked again, as the tab may have gone since the question was asked; the
    // answer then does nothing.
    if (!doc || !doc->path() || !request.test) return;
    DiskOpKind summary;
    summary.kind = DiskOpKind::Kind::DeleteLines;
    // A file changed on disk since it was opened stops the rewrite.
    start_save_job(app, doc->id(), *doc->path(), DiskOp{delete_lines_save_op(request.test, request.keep), summary},
                   keep_backup, true, DiskCheck::UnsavedOwnPath);
}

// Both steps outlive this call: the request moves into the dialog's callback and is copied from
// there into the task. The callback gets the App as an argument, and the worker takes only its
// sender and repaint handle.
void ask_and_save_kept_lines(App& app, KeptLinesScan request, const std::string& name) {
    ask_output_path_then(app, translate("Save lines"), name, [request = std::move(request)](App& app, const fs::path& target) {
        start_task(app.tasks, std::string(translate("Saving lines")),
                   [request, target, sender = app.message_sender, repaint = app.repaint](TaskEntry task) mutable {
                       const ProgressPair progress{task.done, task.total};
                       TaskOutcome outcome = save_kept_lines_to(request, target, task.cancel, &progress);
                       (void)sender.send(msg::TaskFinished{std::make_shared<TaskOutcome>(std::move(outcome)), task.id});
                       notify(repaint);
                   });
    });
}

}  // namespace quorvel
