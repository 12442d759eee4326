// Opening and closing tabs, the "open" job and applying its result.
#include <algorithm>
#include <functional>
#include <system_error>


#include <fmt/format.h>

#include "app/side/folder/folder_ops.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/app.h"
#include "app/tabs/low_space.h"
#include "app/ui/confirm.h"
#include "app/tabs/tab_questions.h"
#include "app/tabs/tab_bar.h"
#include "app/menus/recent_files.h"
#include "app/session_state.h"
#include "app/split/split_link.h"
#include "app/tabs/archive_window.h"
#include "app/tabs/banner.h"
#include "app/tabs/tab_switcher.h"
#include "app/tabs/unpack_errors.h"
#include "app/tabs/watch.h"
#include "app/tabs/open_file.h"
#include "app/tabs/reload.h"
#include "app/format.h"
#include "decompress/decompress.h"
#include "decompress/kinds.h"
#include "decompress/unpacked.h"
#include "file/atomic_replace.h"
#include "file/path_compare.h"
#include "file/paths.h"
#include "file/save.h"
#include "i18n.h"
#include "input_document.h"
#include "jobs/thread_names.h"
#include "remote/address.h"
#include "settings.h"
#include "view/highlight/language.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Absolute and lexically normal; on this system paths differing in case are different files.
fs::path comparable_path(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    return absolute.lexically_normal();
}

// What the "open" thread found: the opened file (or the error), the free-space question to ask
// before unpacking, an archive's members, or the end of an unpacking whose start was shown.
struct OpenJobOutcome {
    std::variant<OpenResult, UnpackSpaceRequest, std::vector<ArchiveMember>, msg::UnpackEnded> value;
};

// Shows the start of a copy that is still being unpacked.
using ShowStart = std::function<void(OpenResult)>;

constexpr std::string_view kUnpackCancelled = "Unpacking was cancelled.";

bool unpack_cancelled(const IoError& error, const CancelFlag& cancel) {
    return cancel.is_set() || error.kind == IoErrorKind::Cancelled;
}

std::string archive_error(const fs::path& archive, const IoError& error, const CancelFlag& cancel) {
    if (unpack_cancelled(error, cancel)) return std::string(translate(kUnpackCancelled));
    return archive_error_message(archive, error);
}

std::string unpack_error(const fs::path& path, const IoError& error, const CancelFlag& cancel) {
    if (unpack_cancelled(error, cancel)) return std::string(translate(kUnpackCancelled));
    return unpack_error_message(path, error);
}

// Unpacks the member into the unpacked-copies folder and opens the copy, read-only.
OpenResult open_archive_member(const fs::path& archive, ArchiveKind kind, const std::string& member,
                               std::uint8_t encoding_choice, const CancelFlag& cancel, const ProgressPair& progress) {
    auto copy = decompress_to_path(archive, kind, member, cancel, progress);
    if (!copy) return OpenResult{archive_error(archive, copy.error(), cancel)};
    // A compressed member (a rotated .gz log in a zip) is shown as its text: unpacked once more,
    // and only the second copy stays.
    if (const Compression inner = compression_kind(*copy); inner != Compression::None) {
        auto unpacked = open_decompressed_for_command(*copy, inner, cancel, progress);
        remove_temp_copy(*copy);
        if (!unpacked) return OpenResult{unpack_error(archive, unpacked.error(), cancel)};
        copy = std::move(unpacked);
    }
    OpenResult result = open_file_document(*copy, encoding_choice, false);
    if (OpenedFile* file = std::get_if<OpenedFile>(&result.value)) {
        file->source_path = archive;
        file->member = member;
        file->read_only = true;
    } else {
        remove_temp_copy(*copy);
    }
    return result;
}

// The free-space question when unpacking `estimate` bytes would not fit the unpacked-copies
// folder's drive (and the check is asked for).
std::optional<UnpackSpaceRequest> space_question(const fs::path& path, std::uint8_t encoding_choice,
                                                 const OpenJobOptions& options, std::uint64_t document_id,
                                                 std::optional<std::uint64_t> estimate) {
    if (!options.check_space || !estimate) return std::nullopt;
    const fs::path folder = unpacked_folder();
    const auto free = free_disk_space(folder);
    if (!free || *free >= *estimate) return std::nullopt;
    return UnpackSpaceRequest{folder, *estimate, *free, path, options.member, options.member_size, document_id,
                              encoding_choice};
}

// The body of the "open" thread.
OpenJobOutcome run_open_job(const fs::path& path, std::uint8_t encoding_choice, const OpenJobOptions& options,
                            std::uint64_t document_id, const CancelFlag& cancel, const ProgressPair& progress,
                            const ShowStart& show_start) {
    const std::optional<std::string>& member = options.member;
    const ArchiveKind archive = archive_kind(path);
    if (member && archive == ArchiveKind::None) {
        // The archive was replaced since its members were listed.
        return {OpenResult{translate_format("{file} is not an archive any more.", {{"file", display_path(path)}})}};
    }
    if (archive != ArchiveKind::None) {
        if (member) {
            if (auto question = space_question(path, encoding_choice, options, document_id, options.member_size))
                return {std::move(*question)};
            return {open_archive_member(path, archive, *member, encoding_choice, cancel, progress)};
        }
        auto members = decompress_file(path, archive, cancel, progress);
        if (!members) return {OpenResult{archive_error(path, members.error(), cancel)}};
        if (cancel.is_set()) return {OpenResult{std::string(translate(kUnpackCancelled))}};
        if (members->empty()) return {OpenResult{std::string(translate("The archive has no files."))}};
        // A single member opens at once, as if it had been asked for.
        if (members->size() == 1) return {open_archive_member(path, archive, members->front().name, encoding_choice, cancel, progress)};
        return {std::move(*members)};
    }
    const Compression compression = compression_kind(path);
    if (compression == Compression::None) return {open_file_document(path, encoding_choice, false)};
    if (auto question = space_question(path, encoding_choice, options, document_id, estimate_unpacked_size(path, compression)))
        return {std::move(*question)};
    // The start of the copy is shown once its first MiB is written; the rest follows.
    std::optional<fs::path> shown;
    auto copy = decompress_growing_copy(path, compression, cancel, progress, [&](const fs::path& partial, std::uint64_t bytes) {
        if (shown || bytes < kSniffBytes || !show_start || cancel.is_set()) return;
        OpenResult start = open_file_document(partial, encoding_choice, false);
        OpenedFile* file = std::get_if<OpenedFile>(&start.value);
        if (!file) return;
        file->source_path = path;
        file->read_only = true;
        file->unpacking = true;
        file->unpack_cancel = cancel;
        file->unpack_done = progress.done;
        file->unpack_total = progress.total;
        shown = partial;
        show_start(std::move(start));
    });
    if (!copy && shown) {
        msg::UnpackEnded ended;
        ended.copy_path = *shown;
        if (unpack_cancelled(copy.error(), cancel)) {
            ended.outcome = msg::UnpackEnded::Cancelled{};
        } else {
            ended.outcome = unpack_error_message(path, copy.error());
        }
        return {std::move(ended)};
    }
    if (!copy) return {OpenResult{unpack_error(path, copy.error(), cancel)}};
    OpenResult result = open_file_document(*copy, encoding_choice, false);
    if (OpenedFile* file = std::get_if<OpenedFile>(&result.value)) {
        file->source_path = path;
        file->read_only = true;
    } else {
        remove_temp_copy(*copy);
    }
    return {std::move(result)};
}

}  // namespace

void App::new_untitled_tab() {
    ++tab_counters.next_document_id;
    ++tab_counters.untitled_count;
    tabs.push_back(Document::new_untitled(tab_counters.next_document_id, tab_counters.untitled_count));
    active_tab = tabs.size() - 1;
}

void App::open_path(const fs::path& given) {
    const fs::path path = given.empty() ? given : comparable_path(given);
    const bool archive = archive_kind(path) != ArchiveKind::None;
    if (!archive) {
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            const auto shown = tabs[i]->path() ? tabs[i]->path() : tabs[i]->origin_path();
            if (shown && paths_equal(*shown, path)) {
                active_tab = i;
                return;
            }
        }
    }
    if (tabs.size() == 1 && !tabs[0]->path() && !tabs[0]->modified() && tabs[0]->text_length() == 0) {
        tabs[0]->cancel_jobs();
        forget_document(tabs[0]->id());
        tabs.clear();
    }
    ++tab_counters.next_document_id;
    tabs.push_back(std::make_unique<Document>(tab_counters.next_document_id, path));
    active_tab = tabs.size() - 1;
    start_open_job(tab_counters.next_document_id, path, note_remembered_options(*this, tab_counters.next_document_id, path));
}

void App::open_path_at_line(const fs::path& path, std::optional<std::uint64_t> line) {
    open_path(path);
    Document* doc = active_document();
    if (!line || !doc) return;
    if (doc->ready()) {
        doc->go_to_line(*line);
    } else {
        doc->after_load_line = *line;
    }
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
    handles.generation = ++doc->open_generation;
    doc->open_job = handles;
    doc->reload_pending = false;  // a reload still running is superseded
    doc->encoding_choice = encoding_choice;
    spawn_worker(thread_names::open, [sender = message_sender, notify = repaint, handles, path, encoding_choice,
                                      options, document_id] {
        const ProgressPair progress{handles.done, handles.total};
        const ShowStart show_start = [&](OpenResult start) {
            sender.send(msg::Loaded{std::move(start), document_id, handles.generation});
            if (notify) notify();
        };
        OpenJobOutcome outcome =
            run_open_job(path, encoding_choice, options, document_id, handles.cancel, progress, show_start);
        if (auto* question = std::get_if<UnpackSpaceRequest>(&outcome.value)) {
            if (handles.cancel.is_set()) return;
            sender.send(msg::LowDiskSpace{std::make_shared<LowSpaceRequest>(LowSpaceRequest{std::move(*question)})});
        } else if (auto* ended = std::get_if<msg::UnpackEnded>(&outcome.value)) {
            ended->document_id = document_id;
            sender.send(std::move(*ended));
        } else if (auto* members = std::get_if<std::vector<ArchiveMember>>(&outcome.value)) {
            auto source = std::make_shared<const ArchiveSource>(ArchiveSource{path, archive_kind(path)});
            sender.send(msg::ArchiveListing{std::move(source), document_id, std::move(*members)});
        } else {
            OpenResult& result = std::get<OpenResult>(outcome.value);
            if (handles.cancel.is_set()) {
                // Whoever stopped the job hears that it stopped; a superseded job's answer is
                // dropped by its number when it arrives.
                if (const OpenedFile* file = result.file(); file && file->source_path) remove_temp_copy(file->path);
                result = OpenResult{std::string(translate(kUnpackCancelled))};
            }
            sender.send(msg::Loaded{std::move(result), document_id, handles.generation});
        }
        if (notify) notify();
        // A save of this file that was killed left its temporary beside it.
        remove_stale_temporaries(path);
    });
}

namespace {

// Whether a tab (or the side-by-side document) reads `copy`: then it is not an unused copy of
// a stale answer, whatever the answer's number.
bool copy_shown(App& app, const fs::path& copy) {
    const auto reads = [&](const Document* doc) { return doc && doc->path() && paths_equal(*doc->path(), copy); };
    if (reads(app.side_by_side_document.get())) return true;
    return std::any_of(app.tabs.begin(), app.tabs.end(), [&](const auto& doc) { return reads(doc.get()); });
}

// The complete copy of a file whose start the tab shows while it is unpacked, arriving after a
// reload (or Follow) of that start gave the tab a newer open number. It is the tab's text all
// the same: it is taken when the tab has no edits (a reload still reading the start is
// superseded), and either way the unpacking is over.
bool unpack_behind_reload(Document& doc, const msg::Loaded& loaded) {
    const OpenedFile* file = loaded.result.file();
    if (!file || file->unpacking || !doc.unpack_job || doc.unpack_job->generation != loaded.generation) return false;
    if (!doc.path() || !paths_equal(*doc.path(), file->path)) return false;
    if (doc.modified()) {
        doc.unpack_job.reset();
        return false;
    }
    if (doc.open_job) doc.open_job->cancel.set();
    doc.open_job.reset();
    ++doc.open_generation;  // the superseded reload's answer is dropped when it comes
    doc.reload_pending = false;
    return true;
}

}  // namespace

void App::apply_loaded(Document& doc, msg::Loaded& loaded) {
    if (loaded.generation != 0 && loaded.generation != doc.open_generation && !unpack_behind_reload(doc, loaded)) {
        // An older job answered after a newer one was started: its text is not shown, and its
        // copy goes unless a tab reads that very file.
        if (const OpenedFile* file = loaded.result.file(); file && file->source_path && !copy_shown(*this, file->path))
            remove_temp_copy(file->path);
        return;
    }
    doc.open_job.reset();
    const bool reloading = std::exchange(doc.reload_pending, false);
    if (const std::string* error = loaded.result.error()) {
        if (loaded.result.is_folder()) {
            const std::uint64_t id = doc.id();
            const auto shown = doc.path();
            close_tab(id, true);
            if (shown) open_folder(*this, *shown);
            return;
        }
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
    if (file.bom_encoding != BomEncoding::None && doc.encoding_choice != 255 &&
        doc.encoding_choice != std::uint8_t(file.encoding_guess.encoding.kind)) {
        // A byte-order mark wins over a remembered encoding that differs from it; one that
        // names the mark's own encoding stays remembered.
        doc.encoding_choice = 255;
        // The copy is made again from the archive or compressed file; this one goes.
        if (file.source_path) start_remove_unpacked_job(file.path);
        start_open_job(doc.id(), file.source_path ? *file.source_path : file.path, 255,
                       OpenJobOptions{file.member, std::nullopt, true});
        return;
    }
    if (keep_edits_over_reload(doc, reloading, file)) return;
    doc.file_time = file_time_from_unix(file.modified.seconds, file.modified.nanoseconds);
    if (file.read_only) doc.set_read_only(true);
    doc.set_path(file.path);
    if (file.source_path) {
        doc.packed_path = file.source_path;
        doc.is_unpacked_copy = true;
        doc.set_read_only(true);
        std::string shown = tab_name_of(*file.source_path);
        if (file.member) {
            doc.archive_member = file.member;
            shown = tab_name_of(*file.source_path) + " \xE2\x80\xBA " + safe_member_name(*file.member);
            doc.name = shown;
        }
        const std::uint64_t size = file.source ? file.source->size() : 0;
        if (file.unpacking) {
            // The job goes on unpacking; its handles stay with the tab so that closing stops it.
            if (file.unpack_cancel)
                doc.unpack_job = OpenJobHandles{file.unpack_done, file.unpack_total, *file.unpack_cancel, loaded.generation};
            doc.notice = DocNotice{DocNotice::Kind::Note,
                                   translate_format("Unpacking {name}: the start is shown and the rest appears as it is "
                                                    "unpacked (read-only).",
                                                    {{"name", shown}})};
        } else {
            doc.unpack_job.reset();
            doc.notice = DocNotice{DocNotice::Kind::Note,
                                   translate_format("Unpacked copy of {name} ({size}), read-only. To keep changes, turn "
                                                    "off Edit \xE2\x86\x92 Read-only and use Save As.",
                                                    {{"name", shown}, {"size", format_size(size)}})};
        }
    }
    if (file.member && file.source_path) {
        doc.name = tab_name_of(*file.source_path) + " \xE2\x80\xBA " + safe_member_name(*file.member);
        doc.archive_member = file.member;
    }
    doc.read_only_forced = file.read_only || doc.is_unpacked_copy;
    std::optional<std::vector<std::uint64_t>> reuse = std::exchange(doc.reuse_index_blocks, std::nullopt);
    const bool end_after_reload = std::exchange(doc.end_after_reload, false);
    const bool to_end = doc.follow && (reuse.has_value() || end_after_reload);
    if (doc.pending_notice) doc.notice = std::exchange(doc.pending_notice, std::nullopt);
    doc.install_source(file.source, file.encoding_guess, repaint, std::move(reuse));
    // The first open's duration, for the performance overlay; a reload keeps it.
    if (!doc.open_took) {
        doc.open_took = std::chrono::steady_clock::now() - doc.created;
        note_recent_file(*this, doc);
        // A screen reader hears which file came up; a reload of the same file says nothing.
        status.announcement = translate_format("Opened {name}", {{"name", doc.tab_name()}});
        // A file named as a table shows as one from the start; the table view's switch turns it off.
        if (!doc.hex_view() && language_from_file_name(doc.path()).tag == LanguageTag::Csv) doc.table_view = true;
    }
    if (to_end) {
        doc.set_caret(doc.text_length());
        doc.scroll_to_caret = true;
    }
    if (doc.after_load_line) {
        doc.go_to_line(*doc.after_load_line);
        doc.after_load_line.reset();
    } else if (doc.after_load_end) {
        doc.set_caret(doc.text_length());
        doc.scroll_to_caret = true;
    }
    doc.after_load_end = false;
    start_watch_job(doc, message_sender, repaint);
}

void App::apply_unpack_ended(Document& doc, msg::UnpackEnded& ended) {
    doc.unpack_job.reset();
    const std::string name = doc.origin_path() ? tab_name_of(*doc.origin_path()) : std::string();
    if (const std::string* error = std::get_if<std::string>(&ended.outcome)) {
        doc.notice = DocNotice{DocNotice::Kind::Caution, *error};
    } else if (std::holds_alternative<msg::UnpackEnded::Cancelled>(ended.outcome)) {
        doc.notice = DocNotice{DocNotice::Kind::Note,
                               translate_format("Unpacking was cancelled; the first {size} of {name} are shown.",
                                                {{"size", format_size(doc.text_length())}, {"name", name}})};
    } else if (const auto* done = std::get_if<msg::UnpackEnded::Completed>(&ended.outcome)) {
        doc.notice = DocNotice{DocNotice::Kind::Note,
                               translate_format("Unpacked copy of {name} ({size}), read-only. To keep changes, turn off "
                                                "Edit \xE2\x86\x92 Read-only and use Save As.",
                                                {{"name", name}, {"size", format_size(done->size)}})};
    }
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
        question.action = confirm::CloseTab{document_id};
        ask_confirm(*this, std::move(question));
        return;
    }
    // What the user set for this file (encoding, switches, table layout) is there when it opens again.
    if (auto options = file_options_of(*this, doc)) remember_file_options(memory.file_options, *options);
    std::unique_ptr<Document> closed = std::move(tabs[*index]);
    tabs.erase(tabs.begin() + std::ptrdiff_t(*index));
    if (closed->ready()) {
        std::optional<fs::path> kept = closed->origin_path();
        if (!kept && closed->path() && !closed->is_unpacked_copy) kept = closed->path();
        if (kept) windows.find<TabBar>().note_closed(ClosedTab{*kept, closed->archive_member});
    }
    close_compare_of_tab(*this, closed->id());
    closed->cancel_jobs();
    forget_document(closed->id());
    drop_links_to(*this, closed->id());
    closed->watch_cancel.set();
    std::optional<fs::path> copy;
    if (closed->is_unpacked_copy && closed->path()) copy = closed->path();
    closed.reset();
    if (copy) start_remove_unpacked_job(*copy);
    if (tabs.empty()) new_untitled_tab();
    active_tab = std::min(active_tab, tabs.size() - 1);
    session_changed();
}

namespace {

// A followed file must be read by the chunk loader, whose length follows a file that is still
// being written; a mapped or positionally read source keeps the length it had when it was opened.
// One reload (which always reads chunked for a followed tab) moves it over. Temporary copies
// (standard input, followed remote files, container logs) grow by their own reloads.
void follow_in_chunks(Document& doc, const MessageSender<AppMessage>& sender, const RepaintNotifier& repaint) {
    if (!doc.follow || !doc.ready() || doc.reload_pending || doc.is_unpacked_copy || doc.modified() ||
        doc.disk_op_running() || !doc.path())
        return;
    const SharedSource& source = doc.tree.source();
    if (!source || !(source->is_mapped() || source->is_positional())) return;
    start_reload_job(doc, sender, repaint, true, ReloadKind::Automatic);
}

}  // namespace

void App::tab_upkeep() {
    for (auto& doc : tabs) {
        doc->poll_index();
        doc->settle_pending_goto();
        follow_in_chunks(*doc, message_sender, repaint);
        if (doc->notice && doc->notice->until_edit && doc->version() != *doc->notice->until_edit) doc->notice.reset();
        retire_stale_notice(*this, *doc);
    }
}

void App::close_tabs(const std::vector<std::uint64_t>& ids) {
    std::uint64_t kept = 0;
    for (const std::uint64_t id : ids) {
        const auto index = tab_index_of(id);
        if (!index) continue;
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
    if (tabs.size() >= 2)
        std::stable_sort(tabs.begin(), tabs.end(), [](const auto& a, const auto& b) { return a->pinned && !b->pinned; });
    if (active_id) active_tab = *tab_index_of(*active_id);
    session_changed();
}

void App::move_tab(std::size_t from, std::size_t to) {
    if (from >= tabs.size() || to >= tabs.size() || from == to) return;
    const std::size_t pinned = std::size_t(std::count_if(tabs.begin(), tabs.end(), [](const auto& d) { return d->pinned; }));
    const std::size_t target = tabs[from]->pinned ? std::min(to, pinned - 1) : std::clamp(to, pinned, tabs.size() - 1);
    const std::optional<std::uint64_t> active_id = active_document() ? std::optional(active_document()->id()) : std::nullopt;
    std::unique_ptr<Document> moved = std::move(tabs[from]);
    tabs.erase(tabs.begin() + std::ptrdiff_t(from));
    tabs.insert(tabs.begin() + std::ptrdiff_t(std::min(target, tabs.size())), std::move(moved));
    if (active_id) active_tab = *tab_index_of(*active_id);
}

void App::prune_tab_order() { windows.find<TabSwitcher>().note_order(*this); }

void App::open_tab_switcher(bool forward) {
    if (tabs.size() < 2) return;
    TabSwitcher& switcher = windows.find<TabSwitcher>();
    switcher.note_order(*this);
    switcher.open_or_step(switcher.order(), forward);
}

}  // namespace quorvel
