// Publishing a set of new files into a folder all or nothing, also when the process is ended
// half-way. The files are written into one hidden staging folder inside the target folder,
// ".{base}.{stamp}.quorvel.tmp" (the owner stamp of file/leftovers.h), which this user's list of
// sets in progress names before it exists: one small record per set, named by the stamp, in the
// "sets" folder of the private temporary base. Once every file is complete, a manifest of the
// files (name and identity) is written into the staging folder and one rename turns it into
// ".{base}.{stamp}.quorvel.done"; its files are then moved to their names one by one (never over
// an existing file), and the folder and the record go. A set that does not get that far is undone: its staging or done folder is
// removed and so are the files already moved to their names (only those the manifest names,
// with the same identity), so the folder holds what it held before. That happens when the run
// fails, when a signal ends command mode (undo_own_sets_for_good), and for a killed run at the
// next start of either program (undo_interrupted_sets, from the records) or at the next publish
// into the same folder (undo_interrupted_sets_in, which also finds sets whose record is gone).
// Only this user's folders of processes of this machine and pid namespace that no longer run are
// touched, never a link.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "error.h"

namespace quorvel {

// The staging folder for a set named `base` in `folder`, created 0700 (the files written into
// it keep their own modes once moved) and recorded as in progress.
IoResult<std::filesystem::path> create_staging_folder(const std::filesystem::path& folder, std::string_view base);

// Marks the set in `staging` complete and moves each of `names` (files inside it) into the
// folder that holds `staging`, in order. A name that is taken fails with EEXIST (kind
// AlreadyExists); the files moved so far are removed again and the staging folder with them, so
// a failure leaves nothing of the set; `failed` (when given) gets the target the failure
// concerns.
IoStatus publish_staged_set(const std::filesystem::path& staging, const std::vector<std::filesystem::path>& names,
                            std::filesystem::path* failed = nullptr);

// A set that will not be published (a failure, a cancel): its staging folder and its record go.
void discard_staged_set(const std::filesystem::path& staging);

// Returns at once, except while this process's sets are being undone because a signal ends it:
// then it never returns, so a writer calling it between two files stops writing at once.
void pause_if_sets_undone();

// For the clean-up of a signal that ends the process: undoes this process's sets in progress and
// keeps every later publish, discard or pause of this process waiting for good.
void undo_own_sets_for_good();

// For fault-injection tests only: called after the rename that marks a set complete (with 0) and
// after each move (with the number of files moved), so a test can kill the process there.
using PublishStepHook = void (*)(int moved);
void set_publish_step_hook(PublishStepHook hook);

// What became of a set that a process which no longer runs left behind.
enum class SetUndo {
    Undone,     // nothing of it is left: the folder holds what it held before
    Completed,  // a set of an earlier version, without a manifest: its files were moved into place
    PartsLeft,  // its manifest could not be read: what it had not moved yet was removed, the
                // files it had moved stay under their names (they cannot be told from others)
};
struct InterruptedSet {
    std::filesystem::path folder;  // the folder the set was being published into
    SetUndo how = SetUndo::Undone;
    friend bool operator==(const InterruptedSet&, const InterruptedSet&) = default;
};

// The sets in progress that processes which no longer run left behind, from this user's records:
// each is undone and its record removed. Returns the folders whose set was found, with what was
// done (a record whose set had gone already counts for nothing). Reads one small folder; cheap
// enough for every start.
std::vector<InterruptedSet> undo_interrupted_sets();

// What killed runs left in `folder`, whether or not their record is still there: their staging
// folders are removed and their done folders undone. A done folder without a manifest (of an
// earlier version, which promised to complete it) has its files moved into place instead; one
// whose manifest is there is never completed, and the manifest itself is never moved.
void undo_interrupted_sets_in(const std::filesystem::path& folder);

}  // namespace quorvel
