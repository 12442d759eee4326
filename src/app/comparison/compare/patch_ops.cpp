/*
 * Carries the comparison out to a unified diff file and brings a patch file in as edits for the
 * active document. Both paths share one shape: cheap checks run at once and report to the status
 * line or an error, then a job is filled and handed to start_task. The task's lambda owns the job
 * and copies of the message sender and repaint notifier, so it touches neither App nor Document.
 * Its result is folded into a TaskOutcome and goes back through send_outcome with the task's id;
 * no edit is made here.
 */
#include "app/comparison/compare/patch_ops.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/document/document.h"
#include "app/tabs/output_paths.h"
#include "app/task_outcome.h"
#include "app/ui/error.h"
#include "compare/patch_apply.h"
#include "compare/patch_parse.h"
#include "compare/save_diff.h"
#include "encoding.h"
#include "file/io_message.h"
#include "file/paths.h"
#include "i18n.h"
#include "textutil.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// In bytes, 512 × 1024 × 1024. A patch of exactly this size is still accepted; the whole file is
// read into one string, so the limit also bounds that memory.
constexpr std::uint64_t kPatchLimit = 536'870'912;

// The result of the send is dropped on purpose: a task that has ended has nobody else to report
// to.
void send_outcome(const MessageSender<AppMessage>& sender, const RepaintNotifier& repaint, TaskOutcome outcome,
                  std::uint64_t task) {
    (void)sender.send(AppMessage{msg::TaskFinished{std::make_shared<TaskOutcome>(std::move(outcome)), task}});
    // The repaint request follows the send, so that the frame it wakes can find the message
    // already queued.
    notify(repaint);
}

std::string stem_of(const std::optional<fs::path>& path) { return path ? path_to_string_lossy(path->stem()) : std::string(); }

// Null when there is no side-by-side comparison or its tab is no longer open, so callers must
// check.
Document* compared_document(App& app) {
    const std::optional<SideBySideCompare>& shared = compare_state(app).side_by_side;
    if (!shared) return nullptr;
    return app.find_tab(shared->compared_document_id);
}

}  // namespace

// 2,147,483,648 bytes become 2,097,152, then 2,048, then 2 with unit 2, giving "2.00 GB". 512
// bytes give "0.50 KB", and the bound on unit keeps very large sizes in TB.
std::string patch_size_text(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double size = double(bytes) / 1024;
    int unit = 0;
    while (size >= 1024 && unit < 3) {
        size /= 1024;
        ++unit;
    }
    return fmt::format("{:.2f} {}", size, kUnits[unit]);
}

std::string default_diff_name(const App& app) {
    const auto& session = compare_session(app);
    const std::optional<SideBySideCompare>& shared = compare_state(app).side_by_side;
    const Document* doc = shared ? app.active_document() : nullptr;
    if (shared) {
        // The compared tab wins over the active one, which only stands in when the compared tab
        // cannot be found.
        if (const auto index = app.tab_index_of(shared->compared_document_id)) doc = app.tabs[*index].get();
    }
    // Only stems are joined: report.txt compared with draft.txt proposes "report-vs-draft.diff".
    std::string name = doc && doc->path() ? stem_of(doc->path()) : std::string("a");
    if (session && session->target.kind == CompareTarget::Kind::File) name += "-vs-" + stem_of(session->other_path);
    return name + ".diff";
}

void ask_save_compare_diff(App& app) {
    // The callback captures nothing and looks the comparison up again, so what is saved is the
    // comparison present when the path arrives, not the one present when the dialog opened.
    ask_output_path_then(app, translate("Save as .diff\xE2\x80\xA6"), default_diff_name(app),
                         {FileDialogFilter{"diff", {"*.diff", "*.patch"}}},
                         [](App& app, const fs::path& target) { save_compare_diff(app, target); });
}

// Returns silently if the session or the compared document has gone in the meantime. A mask that
// does not compile ends in the status line, before any task starts.
void save_compare_diff(App& app, const fs::path& output) {
    const auto& session = compare_session(app);
    Document* doc = compared_document(app);
    if (!session || !doc) return;
    // The settings come from the session, not from the panel's options for the next run, so that
    // the diff follows the comparison it belongs to.
    auto options = build_mask_regex(session->settings);
    if (!options) {
        app.set_status(options.error());
        return;
    }
    SaveDiffJob job;
    job.document = doc->tree.snapshot();
    job.document_name = doc->path() ? display_path(*doc->path()) : doc->tab_name();
    job.options = std::move(*options);
    job.output = output;
    // Sets which side counts as old. Against another file the document is the old side; against
    // its backup or saved file it is the new side, so the diff reads as what changed since then.
    switch (session->target.kind) {
    case CompareTarget::Kind::File:
        job.other_path = session->target.path;
        job.document_is_old = true;
        break;
    case CompareTarget::Kind::Backup:
        job.other_path = session->target.path;
        job.document_is_old = false;
        break;
    case CompareTarget::Kind::Saved:
        // A document without a path has no saved file to read, so no task is started.
        if (!doc->path()) return;
        job.other_path = *doc->path();
        job.other_source = doc->tree.source();
        job.document_is_old = false;
        break;
    }
    start_task(app.tasks, std::string(translate("Saving the diff")),
               [job = std::move(job), sender = app.message_sender, repaint = app.repaint](TaskEntry entry) mutable {
                   // Progress and cancellation belong to the task entry, which exists only once
                   // the task runs; this is why they are set here and the lambda is mutable.
                   job.progress = ProgressPair{entry.done, entry.total};
                   job.cancel = entry.cancel;
                   SaveDiffOutcome saved = save_diff(job);
                   TaskOutcome outcome;
                   switch (saved.kind) {
                   case SaveDiffOutcome::Kind::Done: outcome.value = TaskOutcome::Done{std::move(saved.message), saved.output}; break;
                   case SaveDiffOutcome::Kind::Cancelled: outcome.value = TaskOutcome::Cancelled{}; break;
                   case SaveDiffOutcome::Kind::Failed: outcome.value = TaskOutcome::Failed{std::move(saved.message)}; break;
                   }
                   send_outcome(sender, repaint, std::move(outcome), entry.id);
               });
}

void apply_patch_file(App& app, const fs::path& patch) {
    Document* doc = app.active_document();
    // Checked again although the command has its own enabled test, because the file is picked in
    // between and the active document may have changed.
    if (!doc || !doc->editable()) {
        app.set_status(std::string(translate("The document is read-only")));
        return;
    }
    const std::string file = path_to_string_lossy(patch.filename());
    struct stat st {};
    if (::stat(patch.c_str(), &st) != 0) {
        show_error(app, io_error_message(IoError::from_errno(errno), patch));
        return;
    }
    // The size is tested before reading, so an oversized file is refused without being loaded.
    if (std::uint64_t(st.st_size) > kPatchLimit) {
        show_error(app, translate_format("{file} is too large for a patch ({size}).",
                                          {{"file", file}, {"size", patch_size_text(std::uint64_t(st.st_size))}}));
        return;
    }
    std::ifstream in(patch, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A stream that failed to open has its fail bit set without the end-of-file bit. Without this
    // check its empty text would go on to the parser as if it were the patch.
    if (!in.good() && !in.eof()) {
        show_error(app, io_error_message(IoError::from_errno(EIO), patch));
        return;
    }
    auto parsed = parse_patch(bytes);
    if (!parsed) {
        show_error(app, translate_format("{file} is not a patch: {error}", {{"file", file}, {"error", parsed.error()}}));
        return;
    }
    const std::string name = doc->path() ? path_to_string_lossy(doc->path()->filename()) : doc->tab_name();
    // A patch may cover several files; picked is the index of the one chosen for this document's
    // name, and only that one's hunks are moved into the job.
    const auto picked = pick_file_patch(*parsed, name, file);
    if (!picked) {
        show_error(app, picked.error());
        return;
    }
    PatchJob job;
    job.document = doc->tree.snapshot();
    job.hunks = std::move((*parsed)[*picked].hunks);
    // The break as text: the placing converts hunk texts and breaks to a UTF-16 document's
    // encoding itself, so a break already encoded would be converted twice.
    job.line_break = std::string(doc->tree.encoding().cr_only ? std::string_view("\r") : line_break_text(doc->line_breaks));
    job.patch_file = file;
    job.document_id = doc->id();
    // Id and version are taken together with the snapshot and travel back with the edits, so the
    // receiver can tell whether those offsets still fit the document.
    job.document_version = doc->version();
    start_task(app.tasks, translate_format("Applying {file}", {{"file", file}}),
               [job = std::move(job), sender = app.message_sender, repaint = app.repaint](TaskEntry entry) mutable {
                   job.progress = ProgressPair{entry.done, entry.total};
                   job.cancel = entry.cancel;
                   PatchJobOutcome placed = apply_patch_job(job);
                   TaskOutcome outcome;
                   if (placed.kind == PatchJobOutcome::Kind::Cancelled) {
                       outcome.value = TaskOutcome::Cancelled{};
                   } else if (placed.kind == PatchJobOutcome::Kind::Failed || !placed.outcome) {
                       // A missing result counts as a failure too, which is what makes the
                       // dereference in the next branch valid.
                       outcome.value = TaskOutcome::Failed{std::move(placed.message)};
                   } else {
                       PatchOutcome& o = *placed.outcome;
                       TaskOutcome::PatchApplied applied;
                       applied.file = o.patch_file;
                       applied.edits = std::move(o.result.edits);
                       // At most ten failures are described: with 12 failed hunks, 10 get a line,
                       // while the applied and total counts below stay complete. The index is
                       // zero-based, so index 0 is shown as "#1".
                       for (std::size_t i = 0; i < o.result.failures.size() && i < 10; ++i) {
                           const HunkFailure& f = o.result.failures[i];
                           applied.not_applied.push_back(translate_format(
                               "#{k} (line {line}): {why}",
                               {{"k", std::to_string(f.index + 1)},
                                {"line", std::to_string(f.line)},
                                {"why", std::string(translate(f.ambiguous ? "matches more than one place" : "not found"))}}));
                       }
                       applied.applied = o.result.applied;
                       applied.shifted = o.result.moved;
                       applied.document_id = o.document_id;
                       applied.version = o.document_version;
                       applied.total = o.hunk_count;
                       outcome.value = std::move(applied);
                   }
                   send_outcome(sender, repaint, std::move(outcome), entry.id);
               });
}

void run_apply_patch(CommandContext& context, Command) {
    pick_file_and_start(context.app, translate("Apply patch\xE2\x80\xA6"),
                        {FileDialogFilter{"diff, patch", {"*.diff", "*.patch"}}, FileDialogFilter{"*", {"*"}}},
                        apply_patch_file);
}

// The same condition that apply_patch_file tests first, so the command is disabled where it would
// be refused.
bool when_patchable(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->editable();
}

}  // namespace quorvel
