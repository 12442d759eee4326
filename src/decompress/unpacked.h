// The unpacked-copies folder: where unpacked copies of compressed files and archive members,
// job outputs that are opened or moved later, spill files and copies of remote files live.
// Each copy gets a folder of its own named "<pid>-<nanoseconds since 1970>.<machine>" (the owner
// stamp of file/leftovers.h); later runs remove the copy folders of this user's processes that no
// longer run (a killed window or command), and a window's start also those of ended processes
// last written more than 2 days ago. A folder of a process that runs, or of another pid namespace
// or machine, is never removed, however old.
//
// The default folder lies under a private per-user base in the system temporary folder,
// ${TMPDIR:-/tmp}/Quorvel-<uid>, which is created 0700 and checked (a real folder, owned by
// this user, closed to others) before anything is written or deleted under it: the system
// temporary folder is shared with every other user of the machine.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "error.h"

namespace quorvel {

// ${TMPDIR:-/tmp}/Quorvel-<uid>.
std::filesystem::path private_temp_base();

// The private base's "unpacked" folder.
std::filesystem::path default_unpacked_folder();

// The folder for temporary copies now: the default one, or "Quorvel unpacked" inside the folder
// the user chose. May be called from any thread.
std::filesystem::path unpacked_folder();

// Replaces the user's choice (none: back to the default). Existing copies stay where they are.
void set_unpacked_folder(std::optional<std::filesystem::path> folder);

// The path of a new temporary copy or output named `name`: unpacked_folder() /
// "<pid>-<ns>.<machine>" / name. Nothing is created. Only the last component of `name` is used, so a name can never
// reach outside its copy folder ("", "." and ".." become "_"). Two calls in one process never
// share a copy folder.
std::filesystem::path temp_output_path(const std::filesystem::path& name);

// Creates the folder that holds `output` (a path from temp_output_path, or another path inside
// the unpacked-copies folder) with every missing parent, new folders 0700. Under the private
// base the base is made and checked first; an unsafe base is refused with an error and nothing
// is created in it.
IoStatus create_temp_output_folder(const std::filesystem::path& output);

// Work that must come before this process's first copy folder: `hook` runs once, on the thread
// of the first create_temp_output_folder, before that call creates anything (concurrent first
// calls wait for it). Set it before any folder is made; the window sets none. Command mode arms
// its interrupt cleanup and removes ended processes' copy folders there, so a command that makes
// no copy does neither.
void before_first_temp_folder(std::function<void()> hook);

// Deletes one temporary copy, retrying for about 10 s while the file exists and cannot be
// deleted, then its copy folder when that is left empty. Failures are ignored. A path outside
// every unpacked-copies folder this process has used is left alone.
void remove_temp_copy(const std::filesystem::path& path);

// Deletes, from the default folder and, when it differs, the chosen one: the copy folders of
// this user's processes that no longer run (file/leftovers.h), except those of a process whose
// journals wait in `recovery_folder` to be restored, and then every copy folder last written
// more than 2 days ago whose process no longer runs (such a journal's too). A folder of a process
// that runs or of another pid namespace or machine stays, whatever its age. Plain files and
// links there are left alone; errors are skipped.
void cleanup_unpacked_copies(const std::optional<std::filesystem::path>& recovery_folder = std::nullopt);
// Only the first part of that: what command mode does once per command. The second form asks
// for the recovery folder only when there is an ended process's folder to remove, since finding
// it means looking for the data folder.
void remove_copies_of_ended_processes(const std::optional<std::filesystem::path>& recovery_folder);
void remove_copies_of_ended_processes(const std::function<std::optional<std::filesystem::path>()>& recovery_folder);

// The jobs that run the two above on their own named threads ("cleanup-unpacked" once at
// start, "remove-unpacked" for a closed tab's copy); nothing is reported back.
void start_cleanup_unpacked_job(std::optional<std::filesystem::path> recovery_folder);
void start_remove_unpacked_job(std::filesystem::path copy);

}  // namespace quorvel
