/*
 * Writes a tab's text to disk in two background steps and applies their results to the tab. A save
 * request settles the target and the kind of write, marks the tab as busy and hands a snapshot to
 * the save thread, which writes a temporary file. Its message starts the finalize thread, which
 * puts that file in the target's place and reopens it; a last message installs the reopened
 * source. Cancels, errors, low space and changes found on disk leave this path early, before the
 * target is touched. A saved selection runs as a separate task instead.
 */
#include "app/tabs/saving.h"
#include "app/tables/table_rewrite.h"

#include <sys/stat.h>

#include <chrono>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/commands/command.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/find/textops/text_op_commands.h"
#include "app/format.h"
#include "app/tabs/low_space.h"
#include "app/tabs/open_file.h"
#include "app/tabs/output_paths.h"
#include "app/tabs/tab_questions.h"
#include "app/tabs/watch.h"
#include "app/task_outcome.h"
#include "app/ui/confirm.h"
#include "app/ui/error.h"
#include "compress_out.h"
#include "decompress/decompress.h"
#include "decompress/unpacked.h"
#include "file/atomic_replace.h"
#include "file/path_compare.h"
#include "file/paths.h"
#include "i18n.h"
#include "jobs/thread_names.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

using Kind = DiskOpKind::Kind;

constexpr std::string_view kCancelledUnchanged = "Cancelled. The file on disk was not modified.";

// What the "save" thread receives.
struct SaveJob {
    MessageSender<AppMessage> sender;
    RepaintNotifier repaint;
    fs::path target;
    DiskOp op;
    // The text as it was when the job started; edits made since are not in it.
    PieceTree snapshot;
    CancelFlag cancel;
    ProgressPair progress;
    std::uint64_t document_id = 0;
    // Set for a plain save over the tab's own path, where the unchanged front of the file keeps
    // its line-break counts.
    bool reuse_index = false;
    bool check_space = true;
    bool keep_backup = false;
    DiskCheck check = DiskCheck::None;
    // Size and time of the file as the tab knows them, compared with the disk when check asks for
    // it.
    OpenedFileFacts opened;
    std::optional<fs::path> opened_file;  // the tab's own file when the target is another one
};

// What the "finalize" thread receives.
struct FinalizeJob {
    MessageSender<AppMessage> sender;
    RepaintNotifier repaint;
    std::unique_ptr<WrittenOutput> written;
    std::uint8_t encoding_hint = 255;  // 255: detect
};

void send(const MessageSender<AppMessage>& sender, const RepaintNotifier& repaint, AppMessage message) {
    sender.send(std::move(message));
    notify(repaint);
}

// Line-break counts of the leading part of the opened file that a plain save leaves as it is.
std::vector<IndexBlockCount> reusable_block_counts(const PieceTree& tree) {
    const SharedLineIndex& index = tree.line_index();
    const auto first = tree.piece_at_byte(0);
    // The counts hold for the new file only if it starts with the same bytes as the old one. Text
    // typed at the very top makes the first piece an added one, and a deletion at the top gives it
    // an offset above 0; both yield no counts.
    if (!index || !first || first->piece.from_add || first->piece.offset != 0) return {};
    std::vector<IndexBlockCount> counts;
    for (std::uint64_t total : index->block_counts(first->piece.len)) counts.push_back({total});
    return counts;
}

void run_save_job(SaveJob job) {
    const auto started = std::chrono::steady_clock::now();
    // The file is looked at here, on the worker, so that a slow disk does not hold up the caller.
    const TargetCheck checked = job.check == DiskCheck::None ? TargetCheck::GoOn
                                                              : check_target(job.target, job.opened, job.check);
    // Tested before the result of the check is used, so a cancel during the check ends as a cancel
    // and not with a question.
    if (job.cancel.is_set()) {
        return send(job.sender, job.repaint, msg::DiskOpCancelled{std::nullopt, job.document_id});
    }
    if (checked != TargetCheck::GoOn) {
        return send(job.sender, job.repaint,
                    msg::SaveCheckResult{job.document_id, checked == TargetCheck::NothingToWrite});
    }
    std::vector<IndexBlockCount> counts;
    if (job.reuse_index) counts = reusable_block_counts(job.snapshot);
    if (job.check_space) {
        // The full size is required even when an existing file will be replaced, because the old
        // and the new file exist side by side until the replacement.
        const std::uint64_t need = space_needed(job.snapshot.len(), job.op);
        const fs::path folder = job.target.has_parent_path() ? job.target.parent_path() : fs::path(".");
        // When the free space cannot be read, the save goes on. A need equal to the free space
        // passes: 500 bytes needed with 500 free is written, 501 is not.
        if (const auto free = free_disk_space(folder); free && need > *free) {
            SaveSpaceRequest request{job.target, need, *free, job.document_id, {}};
            // The retry keeps the document's id and not a pointer, since the tab may be gone by
            // then. It goes through start_save_job again and so takes a new snapshot. The disk
            // check has already passed in this run and is not repeated.
            request.run_again = [id = job.document_id, target = job.target, op = job.op,
                                 keep_backup = job.keep_backup](App& app, bool check_space) {
                start_save_job(app, id, target, op, keep_backup, check_space, DiskCheck::None);
            };
            return send(job.sender, job.repaint,
                        msg::LowDiskSpace{std::make_shared<LowSpaceRequest>(LowSpaceRequest{std::move(request)})});
        }
    }
    // The result is a temporary file; the target keeps its old content until the finalize thread
    // replaces it.
    auto saved = save_document(job.snapshot, job.target, job.op.write, job.cancel, &job.progress);
    if (!saved) {
        std::optional<std::string> error;
        // A cancel is sent without an error text, which is how apply_cancelled tells it from a
        // failure.
        if (!saved.error().cancelled) error = saved.error().message;
        return send(job.sender, job.repaint, msg::DiskOpCancelled{std::move(error), job.document_id});
    }
    auto elapsed = std::chrono::steady_clock::now() - started;
    if (elapsed.count() < 0) elapsed = {};
    auto written = std::make_unique<WrittenOutput>();
    written->temp_path = saved->temp_path;
    written->target = job.target;
    written->keep_backup = job.keep_backup;
    written->opened_file = job.opened_file;
    written->op = job.op.summary;
    written->document_id = job.document_id;
    written->count = saved->count;
    written->bytes_written = saved->written;
    written->elapsed_seconds = std::chrono::duration<double>(elapsed).count();
    written->block_counts = std::move(counts);
    send(job.sender, job.repaint, msg::DiskOpWritten{std::move(written)});
}

void run_finalize_job(FinalizeJob job) {
    WrittenOutput& w = *job.written;
    auto done = std::make_unique<FinalizedOutput>();
    done->op = w.op;
    done->document_id = w.document_id;
    done->count = w.count;
    done->bytes_written = w.bytes_written;
    // Splits the seconds into whole and fraction: 2.25 becomes 2 and 250000000 nanoseconds. A
    // negative value counts as 0.
    const double whole = w.elapsed_seconds < 0 ? 0 : w.elapsed_seconds;
    done->elapsed_seconds = std::int64_t(whole);
    done->elapsed_nanoseconds = std::uint32_t((whole - double(done->elapsed_seconds)) * 1e9);
    done->block_counts = std::move(w.block_counts);
    // The tab still reads its former file (renaming over a mapped or open file is safe), so
    // nothing waits for readers; a failed replacement leaves it reading that file unchanged.
    std::expected<void, std::string> replaced;
    if (w.keep_backup && is_rewrite_on_disk(w.op)) {
        // A rewrite cannot be undone, so its backup may be the only copy of what the file held
        // before: an older backup (the original, before an earlier rewrite) is never replaced.
        auto kept = replace_file_keeping_backups(w.temp_path, w.target);
        // On success the value is the path of the backup that was made, which the undo refusal and
        // the completion text name later.
        if (!kept) replaced = std::unexpected(std::move(kept.error()));
        else done->rewrite_backup = std::move(*kept);
    } else {
        replaced = replace_file_atomically(w.temp_path, w.target, w.keep_backup);
    }
    if (!replaced) {
        done->outcome = FinalizedOutput::Failed{replaced.error(), OpenResult{std::string()}};
    } else {
        // The tab needs a source that reads the new file, so the target is opened again under the
        // hint: the chosen encoding after a save with encoding, detection otherwise.
        OpenResult reopened = open_file_document(w.target, job.encoding_hint, false);
        if (OpenedFile* file = std::get_if<OpenedFile>(&reopened.value)) {
            done->outcome = FinalizedOutput::Saved{std::move(*file)};
        } else {
            const std::string e = reopened.error() ? *reopened.error() : std::string();
            // The word "saved" in the former result is a marker for apply_done: the target was
            // replaced and only reopening failed. Changing it here means changing the comparison
            // there.
            done->outcome = FinalizedOutput::Failed{translate_format("Saved, but reopening failed: {e}", {{"e", e}}),
                                                    OpenResult{std::string("saved")}};
        }
    }
    send(job.sender, job.repaint, msg::DiskOpDone{std::move(done)});
}

// Other kinds of write hold no ReencodeSave and answer false.
bool is_utf16_output(const DiskOp& op) {
    const auto* re = std::get_if<ReencodeSave>(&op.write);
    return re && is_utf16(re->target);
}

// The translated title of a text operation ("Sort lines A → Z", …).
std::string translated_op_title(TextOp op) { return std::string(translate(text_op_title(op))); }

// ---- Applying the job's messages -------------------------------------------------------------

void apply_written(App& app, Document& doc, msg::DiskOpWritten& m) {
    // What still works on the old file is stopped before the finalize thread starts: a comparison
    // that involves the target, the tab's loading job and its running navigation.
    close_compare_before_replace(app, doc.id(), m.output->target);
    if (doc.open_job) doc.open_job->cancel.set();
    if (doc.nav_cancel) {
        doc.nav_cancel->set();
        doc.nav_cancel.reset();
    }
    // The tab stays in this state until apply_done, which sets it to ready after a failure or
    // installs the new source after a success.
    doc.load_state = LoadState{LoadPhase::Finalizing, finalizing_text(m.output->op)};
    std::uint8_t hint = 255;
    if (m.output->op.kind == Kind::SaveAsEncoding) hint = std::uint8_t(m.output->op.encoding.kind);
    spawn_worker(thread_names::finalize,
                 [job = std::make_shared<FinalizeJob>(
                      FinalizeJob{app.message_sender, app.repaint, std::move(m.output), hint})]() mutable {
                     run_finalize_job(std::move(*job));
                 });
}

void apply_check_result(App& app, Document& doc, const msg::SaveCheckResult& m) {
    // The operation ends first, because a tab with one running refuses a new save, and the answer
    // to the question below may start one.
    doc.end_disk_op();
    // The file already holds the text, so nothing was written and nothing is announced. A tab that
    // was waiting to close after the save closes now.
    if (m.unchanged) {
        if (doc.close_after_save) app.close_tab(doc.id(), true);
        return;
    }
    PendingConfirm question;
    question.title = std::string(translate("File changed on disk"));
    question.message = translate_format(
        "{file} changed on disk after it was opened (another program wrote to it). Saving replaces it with the text "
        "shown here, and what the other program wrote is lost.",
        {{"file", doc.tab_name()}});
    question.action = confirm::SaveOverChange{doc.id()};
    ask_confirm(app, std::move(question));
}

void apply_cancelled(App& app, Document* doc, msg::DiskOpCancelled& m) {
    if (doc) {
        // Ending the operation lets the tab save again. The wish to close is withdrawn too, or a
        // later save would close the tab unexpectedly.
        doc->end_disk_op();
        doc->close_after_save = false;
    }
    // An error is shown even when its tab has been closed; the notice of a plain cancel needs the
    // tab.
    if (m.error) {
        show_error(app, std::move(*m.error));
        return;
    }
    if (!doc) return;
    const std::string text(translate(kCancelledUnchanged));
    doc->set_info_banner(text);
    app.set_status(text);
}

void apply_done(App& app, Document& doc, msg::DiskOpDone& m) {
    FinalizedOutput& out = *m.output;
    // Done for failures as well, so that the tab is free again whatever the outcome.
    doc.end_disk_op();
    if (auto* failed = std::get_if<FinalizedOutput::Failed>(&out.outcome)) {
        // The text was never given up: the tab shows it as before, with its unsaved state.
        doc.load_state = LoadState{LoadPhase::Ready, {}};
        doc.close_after_save = false;
        show_error(app, failed->message);
        if (failed->former.error() && *failed->former.error() == "saved") {
            // The file was replaced; only reopening it failed. The text shown is what it holds.
            doc.saved_modification_id = doc.modification_id;
        }
        return;
    }
    OpenedFile& file = std::get<FinalizedOutput::Saved>(out.outcome).reopened;
    // Must be computed before set_path below, after which both paths would be equal.
    const bool same_path = doc.path() && paths_equal(*doc.path(), file.path);
    // Saving a temporary copy under another path turns the tab into an ordinary one: the copy is
    // removed, its link to the packed file is dropped, and the read-only state is taken from the
    // new file.
    if (!same_path && doc.is_unpacked_copy) {
        if (doc.path()) start_remove_unpacked_job(*doc.path());
        doc.is_unpacked_copy = false;
        doc.packed_path.reset();
        doc.archive_member.reset();
        doc.read_only_forced = false;
        doc.set_read_only(file.read_only);
    }
    doc.name = tab_name_of(file.path);
    doc.set_path(file.path);
    EncodingGuess guess = file.encoding_guess;
    // Detection on the reopened file could come to another result than the encoding the user is
    // working in, so the tab's encoding is kept unless this save changed it.
    if (out.op.kind != Kind::SaveAsEncoding) guess.encoding = doc.tree.encoding();
    std::optional<std::vector<std::uint64_t>> known_blocks;
    // The counts taken before the save spare the index from counting the unchanged front again.
    // They are left out when the path changed or when there was no reusable front.
    if (same_path && !out.block_counts.empty()) {
        known_blocks.emplace();
        for (const IndexBlockCount& c : out.block_counts) known_blocks->push_back(c.breaks);
    }
    doc.file_time = file_time_from_unix(file.modified.seconds, file.modified.nanoseconds);
    doc.install_source(file.source, guess, app.repaint, std::move(known_blocks));
    // The requested line breaks are now in the file. Left set, the conversion would make save_tab
    // write an unchanged document again.
    doc.line_break_conversion.reset();
    adjust_table_after_disk_op(app, doc, out.op);
    // A refusal that belonged to the former file goes first; the next line may then set the one
    // for this rewrite. In the other order a rewrite to a new path would lose its refusal.
    if (!same_path) doc.undo_refusal.reset();
    if (is_rewrite_on_disk(out.op)) doc.undo_refusal = rewrite_undo_refusal(out.rewrite_backup);
    const double secs = double(out.elapsed_seconds) + double(out.elapsed_nanoseconds) / 1e9;
    std::string text = completion_text(out.op, out.count, doc.text_length(), secs);
    // Mentioned only when the backup got another name than the usual one, which means that an
    // older backup was kept beside it.
    if (out.rewrite_backup && !paths_equal(*out.rewrite_backup, backup_path(file.path)))
        text += " " + kept_backup_text(file.path, *out.rewrite_backup);
    doc.set_info_banner(text);
    if (doc.notice) doc.notice->until_edit = doc.version();
    app.status.announcement = text;
    app.set_status(text);
    // Started after the new source is installed, so that later reports are compared with the file
    // now shown.
    start_watch_job(doc, app.message_sender, app.repaint);
    drop_saved_compare(app, doc.id());
    // Comes last, since closing the tab may destroy doc.
    if (doc.close_after_save) app.close_tab(doc.id(), true);
}

}  // namespace

// ---- Operations and texts -----------------------------------------------------------------------

bool is_rewrite_on_disk(const DiskOpKind& op) { return op.kind != Kind::Save && op.kind != Kind::SaveAsEncoding; }

std::string kept_backup_text(const fs::path& file, const fs::path& backup) {
    return translate_format("The backup \xE2\x80\x9C{old}\xE2\x80\x9D was kept; the content before this change is in "
                            "\xE2\x80\x9C{backup}\xE2\x80\x9D.",
                            {{"old", display_path(backup_path(file).filename())},
                             {"backup", display_path(backup.filename())}});
}

// Without a backup the text says only that undo is impossible and names no file.
std::string rewrite_undo_refusal(const std::optional<fs::path>& backup) {
    std::string text(translate("This rewrite cannot be undone."));
    if (backup) {
        text += " ";
        text += translate_format("The content before it is in \xE2\x80\x9C{backup}\xE2\x80\x9D.",
                                 {{"backup", display_path(backup->filename())}});
    }
    return text;
}

DiskOp plain_save_op() { return DiskOp{PlainSave{}, DiskOpKind{}}; }

DiskOp line_break_save_op(LineBreakKind target, bool convert_lone_cr) {
    // The summary stays the default one, so labels, messages and is_rewrite_on_disk treat a
    // line-break conversion as an ordinary save.
    return DiskOp{LineBreakSave{target, convert_lone_cr}, DiskOpKind{}};
}

DiskOp reencode_save_op(EncodingKind kind, bool byte_order_mark, std::optional<LineBreakKind> breaks) {
    DiskOpKind summary;
    summary.kind = Kind::SaveAsEncoding;
    summary.encoding.kind = kind;
    // A byte order mark exists only for Unicode encodings, so the request for one is dropped when
    // the target is a code page.
    return DiskOp{ReencodeSave{kind, breaks, byte_order_mark && !is_code_page(kind)}, summary};
}

std::string disk_op_label(const DiskOpKind& op) {
    // The preset value also covers a kind outside the enumeration.
    std::string_view english = "Saving";
    switch (op.kind) {
    case Kind::Save:
    case Kind::SaveAsEncoding: english = "Saving"; break;
    case Kind::Replace: english = "Replacing"; break;
    case Kind::DeleteColumns: english = "Deleting columns"; break;
    case Kind::Rewrite: english = "Rewriting"; break;
    case Kind::DeleteLines: english = "Deleting lines"; break;
    case Kind::TextOp: return translated_op_title(op.text_op);
    case Kind::FillColumn: english = "Column editor"; break;
    case Kind::Sort: english = "Sorting"; break;
    }
    return std::string(translate(english));
}

std::string finalizing_text(const DiskOpKind& op) {
    switch (op.kind) {
    case Kind::Save:
    case Kind::SaveAsEncoding: return std::string(translate("Saving\xE2\x80\xA6"));
    case Kind::Replace: return std::string(translate("Replacing on disk\xE2\x80\xA6"));
    case Kind::DeleteColumns: return std::string(translate("Deleting columns on disk\xE2\x80\xA6"));
    case Kind::Rewrite: return std::string(translate("Rewriting on disk\xE2\x80\xA6"));
    case Kind::DeleteLines: return std::string(translate("Deleting lines on disk\xE2\x80\xA6"));
    case Kind::TextOp: return translate_format("{op} on disk\xE2\x80\xA6", {{"op", translated_op_title(op.text_op)}});
    case Kind::FillColumn: return std::string(translate("Filling the column on disk\xE2\x80\xA6"));
    case Kind::Sort: return std::string(translate("Sorting on disk\xE2\x80\xA6"));
    }
    return std::string(translate("Saving\xE2\x80\xA6"));
}

// The meaning of count depends on the kind: matches replaced, lines written or kept, or, for a
// save with encoding, characters the target encoding lacks. Seconds are shown with two decimals,
// 1.234 as 1.23, and a negative time as 0.00.
std::string completion_text(const DiskOpKind& op, std::uint64_t count, std::uint64_t size, double seconds) {
    const std::string s = format_size(size);
    const std::string secs = fmt::format("{:.2f}", seconds < 0 ? 0.0 : seconds);
    const std::string n = std::to_string(count);
    switch (op.kind) {
    case Kind::Save: return translate_format("Saved {size} in {secs}s.", {{"size", s}, {"secs", secs}});
    case Kind::Replace:
        return translate_format("Replaced {n} matches; wrote {size} in {secs}s.", {{"n", n}, {"size", s}, {"secs", secs}});
    case Kind::DeleteColumns:
        return translate_format("Deleted {cols} from all {n} lines; wrote {size} in {secs}s.",
                                {{"cols", column_count_text(op.columns.size())},
                                 {"n", n},
                                 {"size", s},
                                 {"secs", secs}});
    case Kind::SaveAsEncoding: {
        const std::string enc(encoding_name(op.encoding.kind));
        // Lost characters matter more than the time taken, so this sentence leaves the seconds
        // out.
        if (count > 0) {
            return translate_format(
                "Saved as {enc} ({size}). {n} characters do not exist in {enc} and were written as \xE2\x80\x9C?\xE2\x80\x9D.",
                {{"enc", enc}, {"size", s}, {"n", n}});
        }
        return translate_format("Saved as {enc} ({size}) in {secs}s.", {{"enc", enc}, {"size", s}, {"secs", secs}});
    }
    case Kind::Rewrite:
        return translate_format("Rewrote all {n} lines; wrote {size} in {secs}s.", {{"n", n}, {"size", s}, {"secs", secs}});
    case Kind::DeleteLines:
        return translate_format("Kept {n} lines; wrote {size} in {secs}s.", {{"n", n}, {"size", s}, {"secs", secs}});
    case Kind::TextOp:
        return translate_format("{op}: wrote {size} in {secs}s.",
                                {{"op", translated_op_title(op.text_op)}, {"size", s}, {"secs", secs}});
    case Kind::FillColumn: return translate_format("Filled the column on {n} lines in {secs}s.", {{"n", n}, {"secs", secs}});
    case Kind::Sort:
        return translate_format("Sorted into {n} lines; wrote {size} in {secs}s.", {{"n", n}, {"size", s}, {"secs", secs}});
    }
    return {};
}

TargetCheck check_target(const fs::path& target, const OpenedFileFacts& opened, DiskCheck check) {
    if (check == DiskCheck::None) return TargetCheck::GoOn;
    struct stat info {};
    // A target that cannot be examined, such as a deleted file, does not stop the save.
    if (::stat(target.c_str(), &info) != 0) return TargetCheck::GoOn;
    bool same = std::uint64_t(info.st_size) == opened.size;
    // The time is compared only when the sizes agree and a time is known. A file opened at 100
    // bytes and now at 120 has changed whatever its time says; one still at 100 bytes with a newer
    // time has changed too.
    if (same && opened.modified) same = file_time_from_unix(info.st_mtim.tv_sec, std::uint32_t(info.st_mtim.tv_nsec)) == *opened.modified;
    if (!same) return TargetCheck::ChangedOnDisk;
    // An untouched file gives two answers: unsaved edits must still be written, while an unchanged
    // document has nothing to write.
    return check == DiskCheck::UnsavedOwnPath ? TargetCheck::GoOn : TargetCheck::NothingToWrite;
}

std::uint64_t space_needed(std::uint64_t length, const DiskOp& op) {
    if (!is_utf16_output(op)) return length;
    // One byte of text can become two in UTF-16, so 1000 bytes ask for 2000. A length above half
    // the range would wrap around to a small number and pass the space check, so it is capped at
    // the maximum.
    return length > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max()
                                                                   : length * 2;
}

// ---- App operations ----------------------------------------------------------------------------

void start_save_job(App& app, std::uint64_t document_id, fs::path target, DiskOp op, bool keep_backup,
                    bool check_space, DiskCheck check) {
    // Looks at the targets of all tabs, because two tabs can write to one path and the later
    // replacement would silently win.
    for (const auto& tab : app.tabs) {
        if (tab->on_disk_op && paths_equal(tab->on_disk_op->target, target)) {
            show_error(app, std::string(translate("This file is already being saved.")));
            return;
        }
    }
    Document* doc = app.find_tab(document_id);
    // A tab that has closed or is busy with another operation ends the request without a message.
    if (!doc || doc->on_disk_op) return;
    const bool own_path = doc->path() && paths_equal(*doc->path(), target);
    // Only writing over the copy itself is refused; saving it under another path is allowed.
    if (doc->is_unpacked_copy && own_path) {
        show_error(app, std::string(
            translate("This is a temporary copy (unpacked, standard input or remote). Save it as a file first (File "
                      "\xE2\x86\x92 Save As), then do this in that file.")));
        return;
    }
    RunningDiskOp running;
    running.label = disk_op_label(op.summary);
    // Copied, because target is moved into the job further down.
    running.target = target;
    running.progress = ProgressPair::new_pair(doc->text_length());
    doc->begin_disk_op(running);

    SaveJob job;
    job.sender = app.message_sender;
    job.repaint = app.repaint;
    job.target = std::move(target);
    // Must be read before op is moved away on the next line. Conversions change the bytes of the
    // front, so the old counts would not fit them.
    job.reuse_index = std::holds_alternative<PlainSave>(op.write) && own_path;
    job.op = std::move(op);
    job.snapshot = doc->tree.snapshot();
    // The tab and the job get the same cancel flag and progress pair from running, which connects
    // the tab's display and cancel to the thread.
    job.cancel = running.cancel;
    job.progress = running.progress;
    job.document_id = document_id;
    job.check_space = check_space;
    job.keep_backup = keep_backup;
    job.check = check;
    job.opened = OpenedFileFacts{doc->opened_size, doc->file_time};
    if (!own_path) job.opened_file = doc->path();
    spawn_worker(thread_names::save, [job = std::make_shared<SaveJob>(std::move(job))]() mutable {
        run_save_job(std::move(*job));
    });
}

namespace {

// Writes the tab to `target` as save_tab chose it (`own`: the tab's own path, `flag`: the check
// a save to that path makes).
void save_tab_to(App& app, Document& doc, fs::path target, const std::optional<fs::path>& own, DiskCheck flag,
                 std::uint8_t encoding, std::uint8_t bom) {
    // Tested again, as the tab may have started another operation while the dialog was up.
    if (!doc.ready() || doc.on_disk_op) return;
    // The facts of the opened file describe the tab's own path, so they cannot judge another
    // target.
    const DiskCheck check = own && paths_equal(target, *own) ? flag : DiskCheck::None;
    DiskOp op = plain_save_op();
    // A bom of 2 means that no encoding was chosen. Otherwise 1 asks for a byte order mark and
    // other values leave it out, and an encoding number beyond the last kind is lowered to the
    // last one. A pending line-break conversion is carried along in both cases.
    if (bom != 2) {
        op = reencode_save_op(EncodingKind(std::min<std::uint8_t>(encoding, kEncodingKindCount - 1)), bom == 1,
                              doc.line_break_conversion);
    } else if (doc.line_break_conversion) {
        op = line_break_save_op(*doc.line_break_conversion, doc.lone_cr_breaks);
    }
    start_save_job(app, doc.id(), std::move(target), std::move(op), app.settings.backup_on_save, true, check);
}

}  // namespace

// Settles whether the tab's own path can be written directly or the dialog must ask. Asking for
// another encoding goes through the dialog even without save_as. An index past the end or a busy
// tab does nothing.
void save_tab(App& app, std::size_t index, bool save_as, std::uint8_t encoding, std::uint8_t bom) {
    if (index >= app.tabs.size()) return;
    Document& doc = *app.tabs[index];
    if (!doc.ready() || doc.on_disk_op) return;
    const auto own = doc.path();
    const bool writable_own = own && !doc.is_unpacked_copy;
    DiskCheck flag = DiskCheck::UnsavedOwnPath;
    std::optional<fs::path> target;
    bool dialog = save_as || bom != 2;
    if (!dialog) {
        // A pending line-break conversion counts as a change even though the text itself is
        // unmodified.
        if (doc.modified() || doc.line_break_conversion) {
            if (writable_own) target = *own;
            else dialog = true;
        } else {
            flag = DiskCheck::UnchangedOwnPath;
            if (!writable_own) {
                // An unchanged document goes on only to have its file checked: when the tab is to
                // close, or when the notice says that the file changed. check_target then finds
                // nothing to write or leads to the question about replacing the other program's
                // text.
                dialog = true;
            } else if (doc.close_after_save || (doc.notice && doc.notice->kind == DocNotice::Kind::ChangedOnDisk)) {
                target = *own;
            } else {
                return;  // an unchanged document is not written again
            }
        }
    }
    if (dialog) {
        // The dialog may return the tab's own path. With the flag for an unchanged document, such
        // an explicit save would end as nothing to write.
        flag = DiskCheck::UnsavedOwnPath;
        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::Save;
        request.title = std::string(translate("Save As"));
        request.proposed_name = doc.packed_path ? unpacked_name(*doc.packed_path) : doc.tab_name();
        // For an unpacked copy the dialog opens beside the packed file, not in the folder of the
        // temporary copy.
        const std::optional<fs::path> beside = doc.packed_path ? doc.packed_path : own;
        if (beside && beside->has_parent_path()) request.folder = display_path(beside->parent_path());
        ask_file_dialog(
            app, std::move(request),
            [id = doc.id(), own, flag, encoding, bom](App& app, FileDialogAnswer answer) {
                Document* doc = app.find_tab(id);
                if (!doc) return;  // closed while the dialog was up
                if (answer.error) show_error(app, std::move(*answer.error));
                if (answer.paths.empty()) {
                    // A cancelled dialog also cancels closing, so the tab stays open with its
                    // text.
                    doc->close_after_save = false;
                    return;
                }
                save_tab_to(app, *doc, std::move(answer.paths.front()), own, flag, encoding, bom);
            });
        return;
    }
    save_tab_to(app, doc, std::move(*target), own, flag, encoding, bom);
}

void save_all(App& app) {
    // Ids are collected first, because a save can close a tab and shift the indexes; each index is
    // looked up again just before its use.
    std::vector<std::uint64_t> ids;
    for (const auto& doc : app.tabs) {
        if (doc->modified()) ids.push_back(doc->id());
    }
    for (std::uint64_t id : ids) {
        if (const auto index = app.tab_index_of(id)) save_tab(app, *index, false, 0, 2);
    }
}

void save_selection_as(App& app) {
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    if (!doc->has_selection()) {
        show_error(app, std::string(translate("Select some text first.")));
        return;
    }
    const std::uint64_t start = doc->selection_start(), end = doc->selection_end();
    // The snapshot is taken together with the offsets. Edits made while the dialog is up would
    // otherwise shift the text that start and end point to.
    PieceTree snapshot = doc->tree.snapshot();
    const std::string proposed = (doc->packed_path ? unpacked_name(*doc->packed_path) : doc->tab_name()) + ".selection.txt";
    ask_output_path_then(app, translate("Save selection as"), proposed,
                         [snapshot = std::move(snapshot), start, end](App& app, const fs::path& target) {
        // Runs in the task list and not as the tab's disk operation, so the tab itself can still
        // be saved meanwhile.
        start_task(app.tasks, std::string(translate("Saving selection")),
                   [snapshot, start, end, target, sender = app.message_sender,
                    repaint = app.repaint](TaskEntry entry) {
                       const ProgressPair progress{entry.done, entry.total};
                       CompressedCopyResult copied = save_compressed_copy(snapshot, start, end, target, &progress, entry.cancel);
                       auto outcome = std::make_shared<TaskOutcome>();
                       switch (copied.kind) {
                       case CompressedCopyResult::Kind::Saved:
                           outcome->value = TaskOutcome::Done{std::move(copied.message), target};
                           break;
                       case CompressedCopyResult::Kind::Cancelled: outcome->value = TaskOutcome::Cancelled{}; break;
                       case CompressedCopyResult::Kind::Failed: outcome->value = TaskOutcome::Failed{std::move(copied.message)}; break;
                       }
                       send(sender, repaint, msg::TaskFinished{std::move(outcome), entry.id});
                   });
                         });
}

// Answers true when the message is one of the four handled here, even if its tab is gone, and
// false to leave it to the caller.
bool apply_save_message(App& app, Document* doc, AppMessage& message) {
    if (auto* m = std::get_if<msg::DiskOpWritten>(&message)) {
        if (!m->output) return true;
        if (!doc) {
            std::error_code ignored;
            // With the tab closed no finalize job follows, so the temporary file is deleted here
            // and the target keeps its old content. A failed removal is ignored.
            fs::remove(m->output->temp_path, ignored);
            return true;
        }
        apply_written(app, *doc, *m);
        return true;
    }
    if (auto* m = std::get_if<msg::SaveCheckResult>(&message)) {
        if (doc) apply_check_result(app, *doc, *m);
        return true;
    }
    if (auto* m = std::get_if<msg::DiskOpCancelled>(&message)) {
        apply_cancelled(app, doc, *m);
        return true;
    }
    if (auto* m = std::get_if<msg::DiskOpDone>(&message)) {
        // The outcome has no tab to go to once that tab is closed; the replacement on disk has
        // already been tried by then.
        if (doc && m->output) apply_done(app, *doc, *m);
        return true;
    }
    return false;
}

}  // namespace quorvel
