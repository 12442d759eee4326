// The App's side of the recovery journal: which documents are being journaled and how far
// (the journal registry), the journals left by ended processes that the recovery window offers,
// the restores waiting for their tab to load, and the restored journals whose files are kept
// until the tab has a journal of its own. Only the UI thread touches it; a `journal` worker
// shares nothing with it but its entry's stop flag.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jobs.h"
#include "platform/owned_fd.h"
#include "recovery/journal.h"
#include "recovery/recovered_text.h"

namespace quorvel {

// When a document's edits are journaled: after `rest` without a change, or at the latest after
// `longest` of edits without such a pause.
struct JournalTiming {
    std::chrono::milliseconds rest{2000};
    std::chrono::milliseconds longest{30000};
};

// One document being journaled.
struct JournalEntry {
    std::optional<std::chrono::steady_clock::time_point> last_change;
    std::optional<std::chrono::steady_clock::time_point> first_change;  // first change not journaled yet
    CancelFlag stop;  // shared with the running `journal` worker
    std::uint64_t version_seen = 0;
    std::uint64_t journaled_version = 0;
    std::uint64_t journaled_add = 0;  // add-buffer bytes the `.add` file holds after the last write
    bool in_progress = false;
    bool written = false;  // a write was attempted, so files may exist
    bool rewrite = false;  // the last write failed: the next writes the `.add` file whole
    bool closed = false;   // closed while a write ran: the worker's report removes the journal
};

// What start-up hands to the App for recovery.
struct RecoveryOptions {
    std::optional<std::filesystem::path> folder;  // none: recovery is off for the session
    JournalTiming timing;
    // Documents whose add buffer holds more are not journaled (tests show the edge on a few bytes).
    std::uint64_t add_limit = kJournalAddLimit;
};

// The result of a "Saving the recovered text" task, filled by its worker before it reports.
struct RecoveredSaveSlot {
    std::mutex mutex;
    std::optional<RecoveredTextOutcome> outcome;
};

// Where the recovery window drew a row's buttons last frame (centres, window coordinates).
struct RecoveryRowPlace {
    std::string name;
    bool restore_enabled = false;
    float restore_x = 0, restore_y = 0, save_x = 0, save_y = 0, discard_x = 0, discard_y = 0;
};

struct RecoveryState {
    std::optional<platform::OwnedFd> recovery_lock;
    std::vector<RecoveredJournal> recovered_journals;
    std::optional<std::filesystem::path> recovery_dir;
    std::map<std::uint64_t, JournalEntry> journals;  // by document id
    std::map<std::uint64_t, RecoveredJournal> pending_restores;
    std::map<std::uint64_t, std::optional<std::string>> restored_journals;
    std::uint64_t pid = 0;
    // Whose journals this process writes, `<owner>-<document id>`, with the lock `<owner>.lock`:
    // its pid, or `<pid>.<nanoseconds>` when a process of the same pid in another pid namespace
    // journals into the same folder.
    std::string owner;
    std::string owner_stamp;  // this process's owner stamp, written into its journals
    std::uint64_t started = 0;  // the nanoseconds of the stamp
    JournalTiming timing;
    std::uint64_t add_limit = kJournalAddLimit;
    std::map<std::uint64_t, std::shared_ptr<RecoveredSaveSlot>> saves;  // by task id
    // Whether each listed journal fits its file, checked at most once a second.
    std::vector<bool> fits;
    std::optional<std::chrono::steady_clock::time_point> fits_checked;
    // The lasting notice while journals cannot be written (a full or failing disk): set by a
    // failed write, gone with the next write that succeeds or once no journal waits for one.
    std::optional<std::string> journal_failure;
};

}  // namespace quorvel
