// What a killed process leaves behind: the copy and spill folders "<pid>-<nanoseconds>" it made
// in an unpacked-copies folder, and the hidden temporaries of its saves beside their targets
// (file/atomic_replace.h). Both names carry the pid of their maker, so a later run can tell them
// from the work of a process that still runs. Only this user's leftovers are ever removed: a
// folder or file owned by someone else, one of a process that runs (whatever its user), a link
// or anything that is not a real folder or regular file stays where it is.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string_view>

namespace quorvel {

// Whether a process of that id exists (one of another user counts: kill answers EPERM).
bool process_runs(long pid);

// The pid in the name of a copy folder, "<pid>-<digits>"; none for any other name.
std::optional<long> copy_folder_pid(std::string_view name);

// Removes, with everything in them, the copy folders in `folder` of this user's processes that
// no longer run, except this process's and those of the pids in `kept` (a process whose
// recovery journals wait to be restored over a copy of its own). Errors are skipped.
void remove_dead_copy_folders(const std::filesystem::path& folder, const std::set<long>& kept);

}  // namespace quorvel
