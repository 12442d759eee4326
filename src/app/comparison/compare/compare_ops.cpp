/*
 * Runs the file comparison of the active tab and holds what starts, steps through or ends it.
 * start_file_compare cancels the run before it, takes a snapshot of the document and hands it to a
 * worker, which fills a shared result while the caller goes on. The session holds the cancel flag,
 * the progress and the settings used; the side-by-side state holds the result and the compared
 * tab's id, and the two are set and cleared together. The save and close hooks read that state to
 * decide whether a comparison must go. The command functions at the end are thin entries to the
 * rest.
 */
#include "app/comparison/compare/compare_ops.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/commands/dispatcher.h"
#include "app/comparison/compare/diff_panel.h"
#include "app/comparison/compare/side_by_side.h"
#include "app/document/document.h"
#include "app/ui/error.h"
#include "compare/diff_input.h"
#include "compare/panel_diff.h"
#include "file/io_message.h"
#include "file/path_compare.h"
#include "file/paths.h"
#include "i18n.h"
#include "jobs/thread_names.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Appends to the whole file name and leaves its extension in place: notes.txt gives notes.txt.bak.
// replace_extension would give notes.bak, which is another file.
fs::path backup_of(const fs::path& path) {
    fs::path backup = path;
    backup += ".bak";
    return backup;
}

// stat follows symbolic links, so a link to a regular file counts. Directories, devices and paths
// that cannot be examined give false.
bool is_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The `diff` job: opens the other side, runs the line diff into the shared result, and records
// how it ended.
void file_compare_job(PieceTree snapshot, std::optional<SharedSource> saved, std::optional<fs::path> other_path,
                      CompareOptions options, JobSlot<FileCompareResult> result, JobSlot<SharedSource> other_slot,
                      CancelFlag cancel, ProgressPair progress, RepaintNotifier repaint) {
    const auto started = std::chrono::steady_clock::now();
    SharedSource other;
    // A saved source is the one the document already holds, so the file is not opened again by its
    // path. With neither a source nor a path, other stays empty and the job ends in ReadFailed
    // below.
    if (saved) {
        other = *saved;
    } else if (other_path) {
        auto opened = open_source(*other_path, is_remote_drive(*other_path));
        if (!opened) {
            // Message and outcome go in within one update, so a reader does not find the outcome
            // without its message. An early return has to set an outcome, since a missing one
            // means that the job still runs.
            result.update([&](FileCompareResult& r) {
                r.error = io_error_message(opened.error(), *other_path);
                r.outcome = DiffOutcome::ReadFailed;
            });
            notify(repaint);
            return;
        }
        other = std::move(*opened);
    }
    if (!other) {
        result.update([](FileCompareResult& r) {
            r.error = std::string(translate("Reading one of the files failed."));
            r.outcome = DiffOutcome::ReadFailed;
        });
        notify(repaint);
        return;
    }
    // Set before the diff starts: the panel reads this slot to preview the other side's text while
    // differences are still arriving.
    other_slot.set(other);
    const TreeInput a(std::move(snapshot));
    const SourceInput b(other);
    // Both sides count towards the progress: lengths of 300 and 500 make a total of 800.
    progress.total.store(a.len() + b.len());
    PanelDiffSink sink;
    sink.shared = result;
    sink.repaint = repaint;
    const DiffOutcome outcome = diff_for_panel(a, b, options, cancel, &progress, sink);
    // Passes on what the sink still holds before the outcome is written, so a result with an
    // outcome has its full list of differences.
    sink.publish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Differences found before a cancel or a failed read are not cleared here; the outcome tells
    // the cases apart.
    result.update([&](FileCompareResult& r) {
        r.outcome = outcome;
        r.capped = sink.capped;
        r.elapsed_seconds = seconds;
        if (outcome == DiffOutcome::ReadFailed) r.error = std::string(translate("Reading one of the files failed."));
    });
    notify(repaint);
}

}  // namespace

std::optional<CompareSession>& compare_session(App& app) { return app.windows.find<DiffPanel>().session(); }
const std::optional<CompareSession>& compare_session(const App& app) { return app.windows.find<DiffPanel>().session(); }
CompareSettings& compare_settings(App& app) { return app.windows.find<DiffPanel>().settings(); }
CompareState& compare_state(App& app) { return app.windows.find<DiffPanel>().state(); }
const CompareState& compare_state(const App& app) { return app.windows.find<DiffPanel>().state(); }

const DifferenceMarks* difference_marks(const App& app, std::uint64_t document_id) {
    return compare_state(app).marks.find(document_id);
}

// The target must not refer into the current session, because that session is reset before the
// target is copied into the new one.
void start_file_compare(App& app, const CompareTarget& target) {
    Document* doc = app.active_document();
    if (!doc) return;
    std::optional<CompareSession>& session = compare_session(app);
    std::optional<SideBySideCompare>& shared = compare_state(app).side_by_side;
    // For Saved the path comes from the document and is empty when it has no file; for File and
    // Backup it is the target's own.
    std::optional<fs::path> other_path = target.kind == CompareTarget::Kind::Saved ? doc->path() : std::optional(target.path);
    // The pane of the other file is kept only for the same file that shows no notice.
    const bool keep_pane = app.side_by_side_document && other_path && app.side_by_side_document->path() == other_path &&
                           !app.side_by_side_document->notice;
    // The old worker is only told to stop, not waited for. It keeps its own handles to the old
    // slots, so what it still writes does not reach the new comparison.
    if (session) session->cancel.set();
    session.reset();
    shared.reset();
    if (!keep_pane) app.drop_side_by_side_document();
    const CompareSettings settings = compare_settings(app);
    auto options = build_mask_regex(settings);
    if (!options) {
        app.set_status(options.error());
        return;
    }
    CompareSession s;
    s.target = target;
    s.other_path = other_path;
    s.settings = settings;
    // compare_stale holds this version against the tab's current one to notice edits made since
    // the snapshot.
    s.document_version = doc->version();
    std::optional<SharedSource> saved;
    if (target.kind == CompareTarget::Kind::Saved) saved = doc->tree.source();
    SideBySideCompare c;
    // An empty other file marks a comparison with the tab's own saved file;
    // close_compare_before_replace and the right-hand pane rely on it.
    c.other_file = target.kind == CompareTarget::Kind::Saved ? std::nullopt : other_path;
    c.compared_document_id = doc->id();
    // The snapshot is taken here, before the worker runs, so later edits do not change what is
    // compared. The result, source, cancel and progress handles are copied into the job and also
    // kept in the session and the shared state, so what one side sets the other sees.
    spawn_worker(thread_names::diff, [snapshot = doc->tree.snapshot(), saved, other_path, options = std::move(*options),
                                      result = c.result, other = s.other_source, cancel = s.cancel,
                                      progress = s.progress, repaint = app.repaint]() mutable {
        file_compare_job(std::move(snapshot), std::move(saved), std::move(other_path), std::move(options), result, other,
                         cancel, progress, repaint);
    });
    session = std::move(s);
    shared = std::move(c);
    app.windows.find<DiffPanel>().sync() = {};
    notify(app.repaint);
}

// The cancel flag is set before the session goes, as the session holds this side's handle to it.
// Without a comparison the call just clears what is left.
void close_compare(App& app) {
    std::optional<CompareSession>& session = compare_session(app);
    if (session) session->cancel.set();
    session.reset();
    CompareState& state = compare_state(app);
    state.side_by_side.reset();
    app.drop_side_by_side_document();
    state.marks.drop_closed([](std::uint64_t) { return false; });  // every tab's marks go with it
}

// Leaves a pending request behind instead of starting at once, because the opened tab may still be
// loading; settle_pending_compare starts it when the tab is ready. The sides change places because
// the opened tab becomes the active document and the first file becomes the other one.
void swap_compare(App& app) {
    const std::optional<CompareSession>& session = compare_session(app);
    const auto& shared = compare_state(app).side_by_side;
    if (!session || !shared || session->target.kind != CompareTarget::Kind::File) return;
    const auto index = app.tab_index_of(shared->compared_document_id);
    if (!index) return;
    const std::optional<fs::path> first = app.tabs[*index]->path();
    if (!first) return;
    const CompareSettings& settings = compare_settings(app);
    // The three switches are packed the way start_pending_file_compare unpacks them: white space
    // and time stamps ignored give 1 + 4 = 5. The mask has no bit and is read from the panel's
    // settings when the comparison starts.
    const std::uint8_t options = std::uint8_t((settings.ignore_white_space ? 1 : 0) | (settings.ignore_case ? 2 : 0) |
                                              (settings.ignore_timestamps ? 4 : 0));
    // A copy, so that the path does not depend on the session while open_path changes the app.
    const fs::path other = session->target.path;
    app.open_path(other);
    // An other file that could not be opened leaves the compared tab active: nothing to compare.
    const Document* opened = app.active_document();
    if (!opened || opened->id() == shared->compared_document_id) return;
    compare_state(app).pending = PendingCompare{opened->id(), *first, options};
}

void drop_saved_compare(App& app, std::uint64_t document_id) {
    const std::optional<CompareSession>& session = compare_session(app);
    const auto& shared = compare_state(app).side_by_side;
    if (!session || !shared || session->target.kind != CompareTarget::Kind::Saved) return;
    if (shared->compared_document_id == document_id) close_compare(app);
}

void close_compare_before_replace(App& app, std::uint64_t document_id, const fs::path& target) {
    const std::optional<SideBySideCompare>& shared = compare_state(app).side_by_side;
    if (!shared) return;
    // The job sets an outcome however it ends, so a missing one means it is still running.
    const bool running = !shared->result.update([](const FileCompareResult& r) { return r.outcome.has_value(); });
    // A finished comparison of this tab with another file survives the save, unless that other
    // file is the one being replaced.
    const bool of_this_tab = shared->compared_document_id == document_id && (!shared->other_file || running);
    const bool reads_target = shared->other_file && paths_equal(*shared->other_file, target);
    if (of_this_tab || reads_target) close_compare(app);
}

void close_compare_of_tab(App& app, std::uint64_t document_id) {
    const auto& shared = compare_state(app).side_by_side;
    if (shared && shared->compared_document_id == document_id) close_compare(app);
}

// False when the tab is gone, as there is no version left to hold against the recorded one.
bool compare_stale(const App& app) {
    const auto& session = compare_session(app);
    const auto& shared = compare_state(app).side_by_side;
    if (!session || !shared) return false;
    const auto index = app.tab_index_of(shared->compared_document_id);
    return index && app.tabs[*index]->version() != session->document_version;
}

// Needs the marks in ascending order and skips a mark equal to from, so repeated steps move on.
// With marks 10, 50, 90, forward from 50 gives index 2 and forward from 90 wraps to 0; backward
// from 50 gives 0 and backward from 10 wraps to 2.
std::optional<std::size_t> next_mark(const std::vector<std::uint64_t>& marks, std::uint64_t from, bool forward) {
    if (marks.empty()) return std::nullopt;
    if (forward) {
        const auto it = std::upper_bound(marks.begin(), marks.end(), from);
        return it == marks.end() ? 0 : std::size_t(it - marks.begin());
    }
    const auto it = std::lower_bound(marks.begin(), marks.end(), from);
    return it == marks.begin() ? marks.size() - 1 : std::size_t(it - marks.begin()) - 1;
}

namespace {

// Stepping and the side-by-side view need a comparison: the status line says how to make one.
void ask_for_a_comparison_first(App& app) {
    app.set_status(std::string(translate("Compare the file with another first (File \xE2\x86\x92 Compare with\xE2\x80\xA6).")));
}

}  // namespace

// Steps start from the caret and not from a remembered index, so moving the caret by hand changes
// which difference comes next. The marks come from copy_compare_marks; until it has copied some,
// the call only brings the compared tab to the front.
void go_to_difference(App& app, bool forward) {
    const auto& shared = compare_state(app).side_by_side;
    if (!shared) {
        ask_for_a_comparison_first(app);
        return;
    }
    const bool capped = shared->result.update([](const FileCompareResult& r) { return r.capped; });
    const auto index = app.tab_index_of(shared->compared_document_id);
    if (!index) return;
    app.active_tab = *index;
    Document& doc = *app.tabs[*index];
    const DifferenceMarks* marks_of = difference_marks(app, doc.id());
    if (!marks_of || marks_of->empty()) return;
    const DifferenceMarks& marks = *marks_of;
    const std::uint64_t caret = doc.caret();
    // Marks are line starts, so the search starts from the caret's line start. With a mark at 100
    // and the caret at 105, stepping back from 105 would land on 100 again instead of the
    // difference before it. Without a line start to be had, the caret itself serves.
    const std::uint64_t from = doc.line_start_around(caret, 64 * 1024).value_or(caret);
    const std::optional<std::size_t> i = next_mark(marks, from, forward);
    // The index has a value because empty marks returned above. The offset is limited to the text
    // length, since edits after the comparison may have shortened the document.
    const std::uint64_t target = std::min(marks[*i], doc.text_length());
    doc.jump_to_offset(target);
    std::string text = translate_format("Difference {i} of {n}", {{"i", std::to_string(*i + 1)}, {"n", std::to_string(marks.size())}});
    if (capped) text += translate(" (capped, more exist)");
    app.set_status(std::move(text));
}

// Finds the last change that starts at or before the line, which needs the changes in line order.
// Lines before the first change have the same number on both sides.
std::uint64_t map_line(const std::vector<Change>& changes, std::uint64_t line, bool a_to_b) {
    const auto first_of = [&](const Change& c) { return a_to_b ? c.line_a : c.line_b; };
    const auto it = std::upper_bound(changes.begin(), changes.end(), line,
                                     [&](std::uint64_t l, const Change& c) { return l < first_of(c); });
    if (it == changes.begin()) return line;
    const Change& c = *(it - 1);
    const std::uint64_t src_first = a_to_b ? c.line_a : c.line_b, src_count = a_to_b ? c.deleted : c.inserted;
    const std::uint64_t dst_first = a_to_b ? c.line_b : c.line_a, dst_count = a_to_b ? c.inserted : c.deleted;
    if (line < src_first + src_count) return dst_first;
    return line - (src_first + src_count) + (dst_first + dst_count);
}

// The document's tab is made active first because start_file_compare compares whichever document
// is active. The switches are written into the panel's settings and stay there for later runs.
void start_pending_file_compare(App& app, Document& doc, const fs::path& other, std::uint8_t options) {
    const auto index = app.tab_index_of(doc.id());
    if (!index) return;
    app.active_tab = *index;
    CompareSettings& settings = compare_settings(app);
    settings.ignore_white_space = options & 1;
    settings.ignore_case = options & 2;
    settings.ignore_timestamps = options & 4;
    start_file_compare(app, CompareTarget{CompareTarget::Kind::File, other});
}

void pick_file_and_start(App& app, std::string_view title, std::vector<FileDialogFilter> filters,
                         const std::function<void(App&, const fs::path&)>& start) {
    const Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    FileDialogRequest request{FileDialogRequest::Kind::OpenFiles, std::string(title)};
    request.filters = std::move(filters);
    if (doc->path() && doc->path()->has_parent_path()) request.folder = doc->path()->parent_path();
    // Captures the id and not the document pointer, because the tab can close while the dialog is
    // open. start is copied too, as the caller's function object may be gone when the answer
    // comes.
    ask_file_dialog(app, std::move(request), [id = doc->id(), start](App& app, FileDialogAnswer answer) {
        if (answer.error) show_error(app, std::move(*answer.error));
        // The comparison is the active tab's: a tab that is no longer in front compares nothing.
        const Document* now = app.active_document();
        if (!now || now->id() != id || answer.paths.empty()) return;
        start(app, answer.paths.front());
    });
}

void run_compare(CommandContext& context, Command) {
    pick_file_and_start(context.app, translate("Compare with\xE2\x80\xA6"), {}, [](App& app, const fs::path& other) {
        start_file_compare(app, CompareTarget{CompareTarget::Kind::File, other});
    });
}

void run_compare_saved(CommandContext& context, Command) {
    // No path is given: start_file_compare takes it from the document.
    start_file_compare(context.app, CompareTarget{CompareTarget::Kind::Saved, {}});
}

void run_compare_backup(CommandContext& context, Command) {
    const Document* doc = context.app.active_document();
    if (!doc || !doc->path()) return;
    // Whether the backup exists is not checked here; a missing one ends in the job's read error.
    start_file_compare(context.app, CompareTarget{CompareTarget::Kind::Backup, backup_of(*doc->path())});
}

void run_next_diff(CommandContext& context, Command) { go_to_difference(context.app, true); }
void run_prev_diff(CommandContext& context, Command) { go_to_difference(context.app, false); }
void run_side_by_side(CommandContext& context, Command) {
    CompareState& state = compare_state(context.app);
    state.side_by_side_shown = !state.side_by_side_shown;
    // The switch stays on: the view shows once a comparison is made.
    if (state.side_by_side_shown && !state.side_by_side) ask_for_a_comparison_first(context.app);
}

// Asks the file system on each call, so a backup made or removed in the meantime is noticed.
bool when_backup_exists(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->path() && is_file(backup_of(*doc->path()));
}
bool when_comparing(const App& app, Command) { return compare_state(app).side_by_side.has_value(); }
bool when_saved_differs(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && doc->path() && doc->ready() && doc->modified();
}
bool side_by_side_on(const App& app, Command) { return compare_state(app).side_by_side_shown; }

}  // namespace quorvel
