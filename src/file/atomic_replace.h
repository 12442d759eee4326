// Putting a finished temporary file in the place of a target without ever writing over the
// target in place: the temporary file lives beside the target (in the folder of the file a
// symbolic link points to, so the link stays a link), takes the target's mode, and replaces it
// by one rename. With a backup kept, the old content ends under the target's name followed by
// ".bak". At every moment, also when the process is killed half-way, the old content is under
// a visible name (the target or its backup) and at most one hidden temporary file is left;
// the next write of the same target removes, before it writes, the temporary files of this
// machine's processes that no longer run. A failed replace leaves the target (and an older
// backup) as they were.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "error.h"

namespace quorvel {

// ".{name}.{pid}-{nanoseconds}.{machine}.quorvel.tmp" in the folder of the file a save of
// `target` writes (the end of its chain of symbolic links); {machine} tells this machine's pid
// namespace from others that share the folder (file/leftovers.h).
std::filesystem::path temp_path_beside(const std::filesystem::path& target);
// The same, after the dead temporaries of `target` are removed (remove_stale_temporaries): a
// write that begins leaves no killed write's temporary taking the disk space it needs.
std::filesystem::path fresh_temp_beside(const std::filesystem::path& target);
// The target's name followed by ".bak".
std::filesystem::path backup_path(const std::filesystem::path& target);
// Whether that backup exists; a backup that cannot be looked at counts as absent.
bool backup_exists(const std::filesystem::path& target);

// The file a save of `target` writes: `target`, or the file at the end of its chain of
// symbolic links (which need not exist yet). A chain of more than 40 links fails with ELOOP.
IoResult<std::filesystem::path> resolve_save_target(const std::filesystem::path& target);

// Whether `target` (through its symbolic links) is an existing device, pipe or socket, such as
// /dev/null, /dev/stdout or a FIFO. An output goes into such a target as it is: a file moved
// over it would put a regular file in the place of the device itself.
bool is_stream_target(const std::filesystem::path& target);

// Puts `temp` in the place of `target`, keeping the old content as target + ".bak" when asked.
// On failure the target is unchanged, the temporary file is deleted, and the message names the
// target (as the caller wrote it).
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& temp,
                                                         const std::filesystem::path& target, bool keep_backup);

// The same with a backup kept, except that an existing backup is never replaced: the old content
// goes to the first free name of "<target>.bak", "<target>.bak.1", "<target>.bak.2", …, so that
// a second rewrite of a file never loses the first backup (which may be the only copy of the
// original). Gives the backup made: none when the target did not exist or is a device or pipe.
std::expected<std::optional<std::filesystem::path>, std::string> replace_file_keeping_backups(
    const std::filesystem::path& temp, const std::filesystem::path& target);

// Deletes the temporary files beside `target` that this user's processes no longer running left
// behind (a killed save): their names carry the writer's process id and machine tag. Regular
// files only; a temporary of a process that runs, of another pid namespace or machine, or of
// another user stays. Opening a file and writing it both call this.
void remove_stale_temporaries(const std::filesystem::path& target);

// The user's message for a failed write of `target`.
std::string describe_save_error(const IoError& error, const std::filesystem::path& target);
std::string save_error_message(const std::filesystem::path& target, IoError error);

// For fault-injection tests only: called after each change `replace_file_atomically` makes to
// the folder, with the number of that change (1, 2, …), so a test can kill the process there.
using ReplaceStepHook = void (*)(int step);
void set_replace_step_hook(ReplaceStepHook hook);

}  // namespace quorvel
