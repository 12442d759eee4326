// Opening and closing tabs, the "open" job and applying its result.
#include <algorithm>
#include <system_error>


#include <fmt/format.h>

#include "app/app.h"
#include "app/document/open_file.h"
#include "app/reload.h"
#include "decompress/decompress.h"
#include "decompress/kinds.h"
#include "decompress/unpacked.h"
#include "file/path_compare.h"
#include "file/paths.h"
#include "file/save.h"
#include "i18n.h"
#include "input_document.h"
#include "jobs/thread_names.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Absolute and lexically normal; on this system paths differing in case are different files.
fs::path comparable_path(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    // If the absolute path cannot be formed, the given one is used and only normalized.
    // Normalizing is purely textual ("a/../b" becomes "b") and does not resolve symbolic links.
    if (ec) absolute = path;
    return absolute.lexically_normal();
}

// The body of the "open" thread: the opened file, or the free-space question to ask first.
std::variant<OpenResult, UnpackSpaceRequest> run_open_job(const fs::path& path, std::uint8_t encoding_choice,
                                                          const OpenJobOptions& options, std::uint64_t document_id,
                                                          const CancelFlag& cancel, const ProgressPair& progress) {
    // For a member, path names the archive itself, so its kind is not asked for here; a plain file
    // is opened in place, without a temporary copy.
    const Compression compression = options.member ? Compression::None : compression_kind(path);
    if (!options.member && compression == Compression::None) return open_file_document(path, encoding_choice, false);

    const std::optional<std::uint64_t> estimate =
        options.member ? options.member_size : std::optional(estimate_unpacked_size(path, compression));
    // The question is returned before anything is unpacked. With an estimate of 5 GiB and 3 GiB
    // free it is asked; when the estimate or the free space is unknown, unpacking goes ahead.
    if (options.check_space && estimate) {
        const fs::path folder = unpacked_folder();
        if (const auto free = free_disk_space(folder); free && *free < *estimate) {
            return UnpackSpaceRequest{folder, *estimate, *free, path, options.member, options.member_size, document_id,
                                      encoding_choice};
        }
    }
    auto copy = options.member ? decompress_to_path(path, archive_kind(path), *options.member, cancel, progress)
                               : open_decompressed_for_command(path, compression, cancel, progress);
    if (!copy) return OpenResult{fmt::format("{}: {}", display_path(path), copy.error().message)};
    OpenResult result = open_file_document(*copy, encoding_choice, false);
    if (OpenedFile* file = std::get_if<OpenedFile>(&result.value)) {
        // source_path marks file->path as a temporary copy. The later steps test it before they
        // delete that path, so it must stay unset for a file opened in place.
        file->source_path = path;
        file->member = options.member;
        file->read_only = true;
    } else {
        // The failed result carries no path, so this is the last place that can remove the copy.
        remove_temp_copy(*copy);
    }
    return result;
}

}  // namespace

void App::new_untitled_tab() {
    ++next_document_id;
    ++untitled_count;
    tabs.push_back(Document::new_untitled(next_document_id, untitled_count));
    active_tab = tabs.size() - 1;
}

void App::open_path(const fs::path& given) {
    const fs::path path = given.empty() ? given : comparable_path(given);
    const bool archive = archive_kind(path) != ArchiveKind::None;
    // An archive skips the search for a tab already showing it, so opening it again starts another
    // tab.
    if (!archive) {
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            const auto shown = tabs[i]->path() ? tabs[i]->path() : tabs[i]->origin_path();
            if (shown && paths_equal(*shown, path)) {
                active_tab = i;
                return;
            }
        }
    }
    // A lone tab that is empty, unmodified and without a path is replaced by the opened file
    // instead of being left beside it.
    if (tabs.size() == 1 && !tabs[0]->path() && !tabs[0]->modified() && tabs[0]->text_length() == 0) {
        tabs[0]->cancel_jobs();
        tabs.clear();
    }
    ++next_document_id;
    // The tab must be in the list before the job starts: start_open_job looks it up by id and does
    // nothing when it is not found.
    tabs.push_back(std::make_unique<Document>(next_document_id, path));
    active_tab = tabs.size() - 1;
    start_open_job(next_document_id, path, note_remembered_options(*this, next_document_id, path));
}

void App::open_path_at_line(const fs::path& path, std::optional<std::uint64_t> line) {
    open_path(path);
    Document* doc = active_document();
    if (!line || !doc) return;
    // The document is ready when open_path merely switched to a tab already loaded. Otherwise the
    // line waits in after_load_line until apply_loaded has installed the text.
    if (doc->ready()) {
        doc->go_to_line(*line);
    } else {
        doc->after_load_line = *line;
    }
}

void App::handle_open_request(const OpenRequest& request) {
    for (const FileTarget& target : request.files) {
        open_path_at_line(fs::path(target.path), target.line);
        if (Document* doc = active_document(); doc && request.follow) {
            // The watch reads what is appended and follows a rotation; the tab opens at the end.
            doc->follow = true;
            // A line given with the target wins over the end, here and again in apply_loaded.
            if (!target.line) doc->after_load_end = true;
        }
    }
    if (request.stdin_file) {
        open_path(fs::path(*request.stdin_file));
        if (Document* doc = active_document()) {
            doc->name = "stdin";
            doc->set_read_only(true);
            // Treated as an unpacked copy, the captured file keeps the tab read-only after
            // loading, and close_tab removes it together with the tab.
            doc->is_unpacked_copy = true;
            doc->after_load_end = true;
            doc->follow = true;  // the capture grows as long as the input runs
        }
    }
    if (request.find) record_unapplied("find");
}

void App::start_open_job(std::uint64_t document_id, const fs::path& path, std::uint8_t encoding_choice) {
    start_open_job(document_id, path, encoding_choice, OpenJobOptions{});
}

void App::start_open_job(std::uint64_t document_id, const fs::path& path, std::uint8_t encoding_choice,
                         const OpenJobOptions& options) {
    Document* doc = find_tab_or_side(document_id);
    if (!doc) return;
    // An older open job of the tab would install an outdated text if it answered last.
    if (doc->open_job) doc->open_job->cancel.set();
    OpenJobHandles handles;
    // The cancel flag alone is not enough, since the older job may already have sent its result.
    // If job 4 is replaced by job 5, apply_loaded sees 4 against open_generation 5 and drops the
    // text.
    handles.generation = ++doc->open_generation;
    doc->open_job = handles;
    doc->reload_pending = false;  // a reload still running is superseded
    doc->encoding_choice = encoding_choice;
    // The worker captures values and the document id, never the Document pointer, because the tab
    // can be closed while the job runs.
    spawn_worker(thread_names::open, [sender = message_sender, notify = repaint, handles, path, encoding_choice,
                                      options, document_id] {
        const ProgressPair progress{handles.done, handles.total};
        auto outcome = run_open_job(path, encoding_choice, options, document_id, handles.cancel, progress);
        if (auto* question = std::get_if<UnpackSpaceRequest>(&outcome)) {
            if (handles.cancel.is_set()) return;
            sender.send(msg::LowDiskSpace{std::make_shared<LowSpaceRequest>(LowSpaceRequest{std::move(*question)})});
            if (notify) notify();
            return;
        }
        OpenResult result = std::move(std::get<OpenResult>(outcome));
        if (handles.cancel.is_set()) {
            // A cancelled job sends nothing, so it removes its own copy. Without the source_path
            // test this would delete the user's own file when it was opened in place.
            if (const OpenedFile* file = result.file(); file && file->source_path) remove_temp_copy(file->path);
            return;
        }
        sender.send(msg::Loaded{std::move(result), document_id, handles.generation});
        if (notify) notify();
    });
}

void App::apply_loaded(Document& doc, msg::Loaded& loaded) {
    // Generation 0 passes as a result that belongs to no numbered job; other values must match the
    // tab's latest job.
    if (loaded.generation != 0 && loaded.generation != doc.open_generation) {
        // An older job answered after a newer one was started: its text is not shown.
        if (const OpenedFile* file = loaded.result.file(); file && file->source_path) remove_temp_copy(file->path);
        return;
    }
    doc.open_job.reset();
    // Read and cleared at once, so no return below leaves the flag set for the next load.
    const bool reloading = std::exchange(doc.reload_pending, false);
    if (const std::string* error = loaded.result.error()) {
        if (loaded.result.is_folder()) {
            // The id and path are copied first because close_tab destroys doc, which must not be
            // touched afterwards. Forcing the close skips the question about unsaved changes.
            const std::uint64_t id = doc.id();
            const auto shown = doc.path();
            close_tab(id, true);
            record_unapplied("open_folder_in_side_bar");
            if (shown) set_status(fmt::format("{} is a folder", display_path(*shown)));
            return;
        }
        // Both were meant for the text that failed to arrive; kept, they would be applied to a
        // later, unrelated load.
        doc.reuse_index_blocks.reset();
        doc.pending_notice.reset();
        if (reloading && doc.modified()) {
            // The text shown holds edits that exist nowhere else: it stays, and the failure is told.
            doc.notice = DocNotice{DocNotice::Kind::Caution, *error};
            return;
        }
        doc.load_state = LoadState{LoadPhase::Failed, *error};
        return;
    }
    OpenedFile& file = *std::get_if<OpenedFile>(&loaded.result.value);
    // A byte order mark overrides an encoding picked by hand, and the file is opened once more.
    // Storing 255 first makes this test fail for the second result, so the reopening cannot
    // repeat.
    if (file.bom_encoding != BomEncoding::None && doc.encoding_choice != 255) {
        doc.encoding_choice = 255;
        // The copy is made again from the archive or compressed file; this one goes.
        if (file.source_path) start_remove_unpacked_job(file.path);
        start_open_job(doc.id(), file.source_path ? *file.source_path : file.path, 255,
                       OpenJobOptions{file.member, std::nullopt, true});
        return;
    }
    // When this returns true the new text is not installed, so the test comes before path, file
    // time and read-only state are changed.
    if (keep_edits_over_reload(doc, reloading, file)) return;
    doc.file_time = file_time_from_unix(file.modified.seconds, file.modified.nanoseconds);
    if (file.read_only) doc.set_read_only(true);
    doc.set_path(file.path);
    if (file.source_path) {
        // From here path() is the temporary copy, and packed_path remembers the file it was made
        // from.
        doc.packed_path = file.source_path;
        doc.is_unpacked_copy = true;
        doc.set_read_only(true);
    }
    if (file.member && file.source_path) {
        doc.name = tab_name_of(*file.source_path) + " \xE2\x80\xBA " + safe_member_name(*file.member);
        doc.archive_member = file.member;
    }
    // is_unpacked_copy is tested too because it can be set before the load, as handle_open_request
    // does for standard input.
    doc.read_only_forced = file.read_only || doc.is_unpacked_copy;
    // Taken out of the document, so the blocks serve this one installation and not a later one.
    std::optional<std::vector<std::uint64_t>> reuse = std::exchange(doc.reuse_index_blocks, std::nullopt);
    const bool end_after_reload = std::exchange(doc.end_after_reload, false);
    // Only a followed tab jumps to its end after a reload; a first load is handled by
    // after_load_end below.
    const bool to_end = doc.follow && (reuse.has_value() || end_after_reload);
    if (doc.pending_notice) doc.notice = std::exchange(doc.pending_notice, std::nullopt);
    // The source goes in before any caret move below, since text_length and go_to_line must refer
    // to the new text.
    doc.install_source(file.source, file.encoding_guess, repaint, std::move(reuse));
    if (to_end) {
        doc.set_caret(doc.text_length());
        doc.scroll_to_caret = true;
    }
    // Runs after the jump for a followed tab, so a requested line has the last word on the caret.
    if (doc.after_load_line) {
        doc.go_to_line(*doc.after_load_line);
        doc.after_load_line.reset();
    } else if (doc.after_load_end) {
        doc.set_caret(doc.text_length());
        doc.scroll_to_caret = true;
    }
    // Cleared even when a line was used instead, or a later reload would jump to the end.
    doc.after_load_end = false;
    doc.start_watch_job(message_sender, repaint);
}

void App::close_tab(std::uint64_t document_id, bool force) {
    const auto index = tab_index_of(document_id);
    if (!index) return;
    Document& doc = *tabs[*index];
    if (!force && doc.modified()) {
        PendingConfirm question;
        question.title = std::string(translate("Unsaved changes"));
        question.message = translate_format("\xE2\x80\x9C{name}\xE2\x80\x9D has unsaved changes. Close it anyway?",
                                            {{"name", doc.tab_name()}});
        // The question holds the id rather than a reference, as the tab may be gone when it is
        // answered.
        question.action = confirm::CloseTab{document_id};
        ask_confirm(*this, std::move(question));
        return;
    }
    // Ownership is moved out before the erase, so the document outlives its place in the list
    // until closed.reset() below.
    std::unique_ptr<Document> closed = std::move(tabs[*index]);
    tabs.erase(tabs.begin() + std::ptrdiff_t(*index));
    if (closed->ready()) {
        std::optional<fs::path> kept = closed->origin_path();
        // An unpacked copy without an origin is not remembered for reopening, since its file is
        // removed below.
        if (!kept && closed->path() && !closed->is_unpacked_copy) kept = closed->path();
        if (kept) {
            const ClosedTab entry{*kept, closed->archive_member};
            // An earlier entry for the same path and member is dropped, then added at the back:
            // closing a, b and a again leaves b, a. The oldest entries leave at the front.
            std::erase_if(closed_tabs, [&](const ClosedTab& t) { return t.member == entry.member && paths_equal(t.path, entry.path); });
            closed_tabs.push_back(entry);
            while (closed_tabs.size() > kClosedTabsKept) closed_tabs.pop_front();
        }
    }
    closed->cancel_jobs();
    closed->watch_cancel.set();
    std::optional<fs::path> copy;
    // The path is copied now because it is needed after the document is destroyed; the removal
    // starts only then.
    if (closed->is_unpacked_copy && closed->path()) copy = closed->path();
    closed.reset();
    if (copy) start_remove_unpacked_job(*copy);
    // The list is never left empty; otherwise tabs.size() - 1 on the next line would wrap around.
    // With three tabs, closing the last while active_tab is 2 gives min(2, 1) = 1.
    if (tabs.empty()) new_untitled_tab();
    active_tab = std::min(active_tab, tabs.size() - 1);
    session_changed();
}

void App::tab_upkeep() {
    for (auto& doc : tabs) {
        doc->poll_index();
        doc->settle_pending_goto();
    }
}

void App::close_tabs(const std::vector<std::uint64_t>& ids) {
    std::uint64_t kept = 0;
    for (const std::uint64_t id : ids) {
        // Positions shift with each closing, so the index is looked up anew for each id, and an id
        // already gone is skipped.
        const auto index = tab_index_of(id);
        if (!index) continue;
        // Modified tabs are counted and skipped before close_tab, so a bulk close reports them in
        // one message instead of asking about each.
        if (tabs[*index]->modified()) {
            ++kept;
            continue;
        }
        close_tab(id, false);
    }
    if (kept > 0)
        set_status(translate_format("{n} tabs with unsaved changes were kept open.", {{"n", std::to_string(kept)}}));
}

void App::close_other_tabs(std::uint64_t document_id) {
    // The ids are gathered first because close_tab erases from tabs, which would break a loop
    // running over it.
    std::vector<std::uint64_t> ids;
    for (const auto& doc : tabs) {
        if (!doc->pinned && doc->id() != document_id) ids.push_back(doc->id());
    }
    close_tabs(ids);
    if (const auto index = tab_index_of(document_id)) active_tab = *index;
}

void App::toggle_pin_tab(std::uint64_t document_id) {
    const Document* active = active_document();
    const std::optional<std::uint64_t> active_id = active ? std::optional(active->id()) : std::nullopt;
    if (Document* doc = find_tab(document_id)) doc->pinned = !doc->pinned;
    // Pinned tabs go first, and the stable sort keeps the order within both groups: pinning C in
    // A, B, C gives C, A, B.
    if (tabs.size() >= 2)
        std::stable_sort(tabs.begin(), tabs.end(), [](const auto& a, const auto& b) { return a->pinned && !b->pinned; });
    // active_tab is a position, so it is found again by id after the sort; the lookup succeeds
    // because sorting removes no tab.
    if (active_id) active_tab = *tab_index_of(*active_id);
    session_changed();
}

void App::move_tab(std::size_t from, std::size_t to) {
    if (from >= tabs.size() || to >= tabs.size() || from == to) return;
    const std::size_t pinned = std::size_t(std::count_if(tabs.begin(), tabs.end(), [](const auto& d) { return d->pinned; }));
    // A tab stays within its own group, which relies on pinned tabs standing first. With five
    // tabs, two pinned, a pinned tab dragged to 4 lands at 1, and an unpinned one dragged to 0
    // lands at 2. A pinned source makes the count at least 1, so pinned - 1 does not wrap.
    const std::size_t target = tabs[from]->pinned ? std::min(to, pinned - 1) : std::clamp(to, pinned, tabs.size() - 1);
    const std::optional<std::uint64_t> active_id = active_document() ? std::optional(active_document()->id()) : std::nullopt;
    std::unique_ptr<Document> moved = std::move(tabs[from]);
    tabs.erase(tabs.begin() + std::ptrdiff_t(from));
    // The target is the position after the removal: moving B from 1 to 3 in A, B, C, D leaves A,
    // C, D and then gives A, C, D, B.
    tabs.insert(tabs.begin() + std::ptrdiff_t(std::min(target, tabs.size())), std::move(moved));
    if (active_id) active_tab = *tab_index_of(*active_id);
}

void App::prune_tab_order() {
    // Drops closed tabs, moves the active one to the front, then appends tabs not yet listed. With
    // order 3, 9, 5, open tabs 5, 3, 7 and 5 active, the result is 5, 3, 7.
    std::erase_if(tab_order, [&](std::uint64_t id) { return !tab_index_of(id); });
    if (const Document* active = active_document(); active && (tab_order.empty() || tab_order.front() != active->id())) {
        std::erase(tab_order, active->id());
        tab_order.insert(tab_order.begin(), active->id());
    }
    for (const auto& doc : tabs) {
        if (std::find(tab_order.begin(), tab_order.end(), doc->id()) == tab_order.end()) tab_order.push_back(doc->id());
    }
}

void App::open_tab_switcher(bool forward) {
    if (tabs.size() < 2) return;
    prune_tab_order();
    if (!tab_switcher) {
        // The active tab is at 0 after pruning, so forward starts on the one used before it and
        // backward on the last. At least two tabs are open, so entry 1 exists.
        tab_switcher = TabSwitcher{tab_order, forward ? std::size_t(1) : tab_order.size() - 1};
        return;
    }
    // Stepped within what the popup shows, which tabs opened meanwhile are not part of.
    const std::size_t n = tab_switcher->snapshot.size();
    // Wraps at both ends. Going back adds n - 1 instead of subtracting 1, which would underflow
    // the unsigned index at 0: with n = 3, (0 + 2) % 3 is 2.
    tab_switcher->selected = forward ? (tab_switcher->selected + 1) % n : (tab_switcher->selected + n - 1) % n;
}

}  // namespace quorvel
