// The recovery journal in the App: setting up the folder and the process lock at start, the
// per-frame journaling of tabs whose edits rested, the workers' reports, the offer of journals
// left by ended processes (restore, save the text, discard), and the clean-up at a normal exit.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/shell/file_dialog.h"
#include "app/document/document.h"
#include "app/recovery/recovery_window.h"
#include "app/recovery/upkeep_lists.h"
#include "app/ui/error.h"
#include "i18n.h"
#include "file/paths.h"
#include "jobs/thread_names.h"
#include "file/leftovers.h"
#include "platform/drive_type.h"
#include "recovery/journal.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

enum class FolderCheck { Usable, CannotMake, Link, NotOwn };

// Creates the missing folders of `path` with mode 0700, then checks what is there: a journal
// names the file a restore rebuilds over and holds what the user typed, so journals are only
// ever kept in a real folder of this user that no one else may write into.
FolderCheck make_private_folder(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return FolderCheck::CannotMake;
    fs::path built;
    for (const fs::path& part : absolute) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return FolderCheck::CannotMake;
    }
    struct stat st {};
    if (::lstat(absolute.c_str(), &st) != 0) return FolderCheck::CannotMake;
    if (S_ISLNK(st.st_mode)) return FolderCheck::Link;
    if (!S_ISDIR(st.st_mode)) return FolderCheck::CannotMake;
    if (st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return FolderCheck::NotOwn;
    return FolderCheck::Usable;
}

std::uint64_t now_nanoseconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

std::set<std::string> restored_keys(const RecoveryState& r) {
    std::set<std::string> keys;
    for (const auto& [id, key] : r.restored_journals) {
        if (key) keys.insert(*key);
    }
    return keys;
}

// Deletes the lock files of ended processes that have no journal left in the folder: once the
// last journal of a killed process is restored, saved or discarded, nothing of it is left to
// offer. A lock still held belongs to a running process and stays.
void remove_ended_locks(const RecoveryState& r) {
    if (!r.recovery_dir) return;
    const fs::path& folder = *r.recovery_dir;
    std::error_code ec;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    if (ec) return;
    const std::string& own = r.owner;
    for (const std::string& name : names) {
        if (!name.ends_with(".lock")) continue;
        const std::string owner = name.substr(0, name.size() - 5);
        if (owner == own || !is_journal_owner(owner)) continue;
        const std::string prefix = owner + "-";
        const bool has_journal = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(prefix); });
        if (!has_journal && process_lock_is_free(folder, owner)) (void)::unlink((folder / name).c_str());
    }
}

// Stops and forgets the journal of one document (closed, saved, cleaned or no longer wanted).
void close_document_journal(RecoveryState& r, std::uint64_t document_id) {
    const auto it = r.journals.find(document_id);
    if (it == r.journals.end()) return;
    JournalEntry& entry = it->second;
    entry.stop.set();
    if (entry.in_progress) {
        entry.closed = true;  // the worker's report removes the files and the entry
        return;
    }
    if (entry.written && r.recovery_dir) (void)remove_journal_files(*r.recovery_dir, journal_key(r.owner, document_id));
    r.journals.erase(it);
}

void forget_restored(RecoveryState& r, std::uint64_t document_id) {
    const auto it = r.restored_journals.find(document_id);
    if (it == r.restored_journals.end()) return;
    if (it->second && r.recovery_dir) (void)remove_journal_files(*r.recovery_dir, *it->second);
    r.restored_journals.erase(it);
    remove_ended_locks(r);
}

// The header of a document without its pieces, which the worker takes from its snapshot.
JournalHeader journal_header_of(const Document& doc, const RecoveryState& r, std::uint64_t add_length) {
    JournalHeader h;
    h.journal_key = journal_key(r.owner, doc.id());
    h.owner_stamp = r.owner_stamp;
    h.title = doc.tab_name();
    h.path = doc.path();
    if (const SharedSource& source = doc.tree.source()) {
        h.len = source->size();
        if (source->modified()) h.mtime = journal_time_of(*source->modified());
    }
    h.encoding = doc.tree.encoding();
    h.add = add_length;
    return h;
}

// Chooses whose journals this process writes and takes that owner's lock, once per process. The
// lock of its pid comes first: journals of that pid are set aside only while it is held, and a
// process of the same pid in another pid namespace that holds it (or whose journals say it may
// still run) keeps its journals, this process then journaling as `<pid>.<nanoseconds>`.
void take_owner(RecoveryState& r, const fs::path& folder) {
    const std::string pid = std::to_string(r.pid);
    // The stamp's time: a journal of `<pid>.<nanoseconds>` is known as this process's by its stamp.
    const std::uint64_t nanoseconds = r.started;
    bool made = false;
    std::optional<platform::OwnedFd> lock = take_process_lock(folder, pid, &made);
    if (lock && clean_recovery_folder(folder, r.pid, nanoseconds, made, r.owner_stamp)) {
        r.owner = pid;
        r.recovery_lock = std::move(lock);
        return;
    }
    // Left as it was found: a lock file this process made for nothing goes again.
    if (lock && made) remove_process_lock(folder, pid, *lock);
    lock.reset();
    r.owner = fmt::format("{}.{}", r.pid, nanoseconds);
    r.recovery_lock = take_process_lock(folder, r.owner);
}

}  // namespace

void App::init_recovery(const RecoveryOptions& options) {
    RecoveryState& r = recovery_state(*this);
    r.pid = static_cast<std::uint64_t>(::getpid());
    if (r.owner_stamp.empty()) {
        r.started = now_nanoseconds();
        r.owner_stamp = owner_stamp(r.started);
    }
    r.timing = options.timing;
    r.add_limit = options.add_limit;
    if (!options.folder) return;
    switch (make_private_folder(*options.folder)) {
    case FolderCheck::Usable:
        break;
    case FolderCheck::CannotMake:
        return;
    case FolderCheck::Link:
        set_status(translate_format("Unsaved edits are not journaled in this session: the recovery folder {folder} is a link.",
                                    {{"folder", display_path(*options.folder)}}));
        return;
    case FolderCheck::NotOwn:
        set_status(translate_format(
            "Unsaved edits are not journaled in this session: the recovery folder {folder} belongs to another user or "
            "others may write to it.",
            {{"folder", display_path(*options.folder)}}));
        return;
    }
    const fs::path folder = fs::absolute(*options.folder);
    if (r.recovery_dir) {
        // Set up again (the self-test): the lock this process holds is taken anew in the folder.
        r.recovery_lock.reset();
        r.recovery_lock = take_process_lock(folder, r.owner);
    } else {
        take_owner(r, folder);
    }
    r.recovery_dir = folder;
    scan_orphan_journals();
}

void App::scan_orphan_journals() {
    RecoveryState& r = recovery_state(*this);
    if (!r.recovery_dir) return;
    r.recovered_journals = quorvel::scan_orphan_journals(*r.recovery_dir, r.owner, restored_keys(r), r.owner_stamp);
    r.fits_checked.reset();
}

std::optional<App::Clock::duration> App::journal_upkeep(Clock::time_point now) {
    RecoveryState& r = recovery_state(*this);
    if (!r.recovery_dir) return std::nullopt;

    const std::vector<std::uint64_t> open_ids = open_document_ids(tabs);
    for (const std::uint64_t id : journals_of_closed_tabs(r.journals, open_ids)) close_document_journal(r, id);
    for (const std::uint64_t id : restored_journals_to_drop(r.restored_journals, tabs)) forget_restored(r, id);

    std::optional<Clock::duration> next;
    auto wake_in = [&](Clock::duration d) { next = next ? std::min(*next, d) : d; };
    for (const auto& tab : tabs) {
        Document& doc = *tab;
        const std::uint64_t id = doc.id();
        if (!settings.recovery_on || !doc.modified() || doc.is_unpacked_copy || doc.add_buffer_length() > r.add_limit) {
            close_document_journal(r, id);
            continue;
        }
        if (!doc.ready() || doc.disk_op_running()) continue;
        JournalEntry& entry = r.journals[id];
        if (entry.closed) continue;
        if (doc.version() != entry.version_seen) {
            entry.version_seen = doc.version();
            entry.last_change = now;
            if (!entry.first_change) entry.first_change = now;
        }
        if (entry.in_progress || entry.journaled_version == doc.version() || !entry.last_change) continue;
        const bool rested = entry.last_change && now - *entry.last_change >= r.timing.rest;
        const bool long_enough = entry.first_change && now - *entry.first_change >= r.timing.longest;
        if (!rested && !long_enough) {
            Clock::duration wait = r.timing.rest - (now - *entry.last_change);
            if (entry.first_change) wait = std::min(wait, Clock::duration(r.timing.longest - (now - *entry.first_change)));
            wake_in(std::max(wait, Clock::duration(std::chrono::milliseconds(1))));
            continue;
        }

        entry.in_progress = true;
        const std::uint64_t n = doc.add_buffer_length();
        const bool whole = entry.rewrite || !entry.written || n < entry.journaled_add;
        const std::uint64_t from = whole ? 0 : entry.journaled_add;
        JournalHeader header = journal_header_of(doc, r, n);
        // The copy of the added bytes and the walk over the pieces (up to 256 MiB and every piece
        // of a long-edited file) run on the worker, over a snapshot that later edits never change.
        spawn_worker(thread_names::journal, [sender = message_sender, folder = *r.recovery_dir,
                                             header = std::move(header), text = doc.tree.snapshot(), from,
                                             stop = entry.stop, notify = repaint, id, version = doc.version(), n,
                                             append = !whole]() mutable {
            header.pieces = journal_pieces(text);
            const std::string bytes = text.add().copy_from(from);
            const IoStatus written = write_journal(folder, header, append, bytes, stop);
            if (stop.is_set()) (void)remove_journal_files(folder, header.journal_key);
            sender.send(msg::JournalStatus{id, version, n, written.has_value(), written ? "" : written.error().message});
            quorvel::notify(notify);
        });
    }
    // The notice is about edits at risk: it goes with the last journal that waits for a write.
    if (std::none_of(r.journals.begin(), r.journals.end(), [](const auto& e) { return e.second.rewrite; }))
        r.journal_failure.reset();
    return next;
}

void App::apply_journal_status(const msg::JournalStatus& status) {
    RecoveryState& r = recovery_state(*this);
    if (!r.recovery_dir) return;
    const auto it = r.journals.find(status.document_id);
    if (it == r.journals.end()) return;
    JournalEntry& entry = it->second;
    entry.in_progress = false;
    if (entry.closed) {
        (void)remove_journal_files(*r.recovery_dir, journal_key(r.owner, status.document_id));
        r.journals.erase(it);
        return;
    }
    if (status.ok) {
        entry.journaled_version = status.version;
        entry.journaled_add = status.add_length;
        entry.written = true;
        entry.rewrite = false;
        entry.first_change.reset();
        forget_restored(r, status.document_id);  // the document's own journal holds its edits now
        r.journal_failure.reset();
        return;
    }
    // Without it a crash loses everything typed since, while the user counts on the journal.
    r.journal_failure = translate_format(
        "Unsaved changes are not being backed up: {error} in {folder}, on the disk mounted at {disk}. Writing is "
        "tried again.",
        {{"error", status.error},
         {"folder", display_path(*r.recovery_dir)},
         {"disk", display_path(platform::mount_point_of(*r.recovery_dir))}});
    entry.written = true;
    entry.rewrite = true;
    entry.last_change = entry.first_change = Clock::now();
}

void App::restore_journal(std::size_t index) {
    RecoveryState& r = recovery_state(*this);
    if (!r.recovery_dir || index >= r.recovered_journals.size()) return;
    RecoveredJournal journal = r.recovered_journals[index];
    r.recovered_journals.erase(r.recovered_journals.begin() + std::ptrdiff_t(index));
    r.fits_checked.reset();
    if (!journal.path) {
        ++tab_counters.next_document_id;
        ++tab_counters.untitled_count;
        tabs.push_back(Document::new_untitled(tab_counters.next_document_id, tab_counters.untitled_count));
        active_tab = tabs.size() - 1;
        Document& doc = *tabs.back();
        auto text = journal_rebuild_text(*r.recovery_dir, journal, ByteSource::empty());
        if (!text) {
            show_error(*this, std::string(translate(kJournalDamaged)));
            return;
        }
        doc.install_restored_text(std::move(*text));
        doc.name = journal.title;
        r.restored_journals[doc.id()] = journal.journal_key;
        return;
    }
    if (!journal_matches_file(journal)) {
        show_error(*this, translate_format(
            "{file} changed on disk after these edits were made; putting them back would scramble it. Save text as… "
            "keeps the text you typed.",
            {{"file", display_path(*journal.path)}}));
        r.recovered_journals.insert(r.recovered_journals.begin() + std::ptrdiff_t(index), std::move(journal));
        return;
    }
    open_path(*journal.path);
    if (const Document* doc = active_document()) r.pending_restores[doc->id()] = std::move(journal);
    apply_journal();
}

void App::apply_journal() {
    RecoveryState& r = recovery_state(*this);
    if (!r.recovery_dir || r.pending_restores.empty()) return;
    // A tab closed before it loaded drops its journal for this session (the files stay).
    std::erase_if(r.pending_restores, [&](const auto& pending) { return !tab_index_of(pending.first); });
    std::vector<std::uint64_t> ready;
    for (const auto& tab : tabs) {
        if (tab->ready() && r.pending_restores.contains(tab->id())) ready.push_back(tab->id());
    }
    for (const std::uint64_t id : ready) {
        RecoveredJournal journal = std::move(r.pending_restores.at(id));
        r.pending_restores.erase(id);
        Document* doc = find_tab(id);
        if (!doc) continue;
        const SharedSource& source = doc->tree.source();
        const std::uint64_t len = source ? source->size() : 0;
        // The file's time too: a rewrite of the same length since the offer would scramble it.
        const auto mtime = source && source->modified() ? journal_time_of(*source->modified()) : std::nullopt;
        if (doc->modified() || len != journal.len || (journal.mtime && mtime != journal.mtime)) {
            show_error(*this, std::string(translate("The document changed before the edits could be put back; nothing was restored.")));
            continue;
        }
        // Over the tab's own line index, which its indexer is filling.
        auto text = journal_rebuild_text(*r.recovery_dir, journal, source, doc->tree.line_index());
        if (!text) {
            show_error(*this, std::string(translate(kJournalDamaged)));
            continue;
        }
        doc->install_restored_text(std::move(*text));
        doc->notice = DocNotice{DocNotice::Kind::Note,
                                std::string(translate("Unsaved edits from the last session were put back. Save to keep them."))};
        r.restored_journals[id] = journal.journal_key;
    }
}

void App::discard_journal(std::size_t index) {
    RecoveryState& r = recovery_state(*this);
    if (!r.recovery_dir || index >= r.recovered_journals.size()) return;
    const std::string key = r.recovered_journals[index].journal_key;
    r.recovered_journals.erase(r.recovered_journals.begin() + std::ptrdiff_t(index));
    r.fits_checked.reset();
    (void)remove_journal_files(*r.recovery_dir, key);
    remove_ended_locks(r);
}

void App::save_recovered_journal(std::size_t index) {
    RecoveryState& r = recovery_state(*this);
    if (!r.recovery_dir || index >= r.recovered_journals.size()) return;
    const std::string name = proposed_recovered_name(r.recovered_journals[index]);
    // The save dialog of every other save, and its test double. The journal is found again by
    // its key once the dialog answers: the list may have changed meanwhile.
    FileDialogRequest request{FileDialogRequest::Kind::Save, std::string(translate("Save text as")), name, std::nullopt};
    ask_file_dialog(*this, std::move(request), [key = r.recovered_journals[index].journal_key](App& app, FileDialogAnswer answer) {
        RecoveryState& r = recovery_state(app);
        if (answer.error) show_error(app, std::move(*answer.error));
        const auto found = std::find_if(r.recovered_journals.begin(), r.recovered_journals.end(),
                                        [&](const RecoveredJournal& j) { return j.journal_key == key; });
        if (answer.paths.empty() || found == r.recovered_journals.end() || !r.recovery_dir) return;
        RecoveredTextSave job;
        job.folder = *r.recovery_dir;
        job.journal = *found;
        job.target = answer.paths.front();
        r.recovered_journals.erase(found);
        r.fits_checked.reset();
        auto slot = std::make_shared<RecoveredSaveSlot>();
        const std::uint64_t task = start_task(
            app.tasks, std::string(translate("Saving the recovered text")),
            [job = std::move(job), slot, sender = app.message_sender, notify = app.repaint](TaskEntry entry) mutable {
                job.progress = ProgressPair{entry.done, entry.total};
                job.cancel = entry.cancel;
                RecoveredTextOutcome outcome = save_recovered_text(job);
                {
                    std::lock_guard lock(slot->mutex);
                    slot->outcome = std::move(outcome);
                }
                sender.send(msg::TaskFinished{nullptr, entry.id});
                quorvel::notify(notify);
            });
        r.saves[task] = std::move(slot);
    });
}

bool App::apply_recovery_task(const msg::TaskFinished& finished) {
    const auto it = recovery_state(*this).saves.find(finished.task_id);
    if (it == recovery_state(*this).saves.end()) return false;
    std::optional<RecoveredTextOutcome> outcome;
    {
        std::lock_guard lock(it->second->mutex);
        outcome = std::move(it->second->outcome);
    }
    recovery_state(*this).saves.erase(it);
    if (!outcome) return true;
    switch (outcome->kind) {
    case RecoveredTextOutcome::Kind::Done:
        set_status(outcome->message, outcome->target);
        remove_ended_locks(recovery_state(*this));
        break;
    case RecoveredTextOutcome::Kind::Cancelled:
        set_status(translate_format("{task}: cancelled.", {{"task", std::string(translate("Saving the recovered text"))}}));
        break;
    case RecoveredTextOutcome::Kind::Failed:
        show_error(*this, outcome->message);
        break;
    }
    return true;
}

void App::remove_own_journals() {
    RecoveryState& r = recovery_state(*this);
    if (!r.recovery_dir) return;
    for (auto& [id, entry] : r.journals) {
        entry.stop.set();
        if (entry.written || entry.in_progress) (void)remove_journal_files(*r.recovery_dir, journal_key(r.owner, id));
    }
    r.journals.clear();
    for (const auto& [id, key] : r.restored_journals) {
        if (key) (void)remove_journal_files(*r.recovery_dir, *key);
    }
    r.restored_journals.clear();
    remove_ended_locks(r);
    // Only the lock this process holds: a lock of its name that it could not take is another's.
    if (r.recovery_lock) remove_process_lock(*r.recovery_dir, r.owner, *r.recovery_lock);
    r.recovery_lock.reset();
}

}  // namespace quorvel
