// What a killed process leaves behind: the copy and spill folders it made in an unpacked-copies
// folder, and the hidden temporaries of its saves beside their targets (file/atomic_replace.h).
// Both names carry an owner stamp, "<pid>-<nanoseconds>.<machine>": the pid of their maker and
// a tag of the machine's boot and pid namespace, so that a later run can tell them from the work
// of a process that still runs. A pid means something only where it was given out: a process
// in another pid namespace (a container, `unshare -p`) or on another machine sharing the folder
// (an NFS home) cannot be asked whether it runs, so what such a process made is never removed.
// Names of earlier versions have no machine tag; their pid is taken as one of this namespace.
// Only this user's leftovers are ever removed: a folder or file owned by someone else, one of a
// process that runs (whatever its user), a link or anything that is not a real folder or
// regular file stays where it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quorvel {

// Whether a process of that id exists (one of another user counts: kill answers EPERM).
bool process_runs(long pid);

// 16 hexadecimal digits that differ between machines (their boot id) and between the pid
// namespaces of one machine; computed once per process.
const std::string& this_machine_tag();

// "<pid>-<nanoseconds>.<machine tag>" of this process.
std::string owner_stamp(std::uint64_t nanoseconds);

struct LeftoverOwner {
    long pid = 0;
    std::optional<std::string> machine;  // none in the names of earlier versions
};

// The owner in a whole stamp, "<pid>-<digits>" or "<pid>-<digits>.<16 hex digits>"; none for
// any other text.
std::optional<LeftoverOwner> parse_owner_stamp(std::string_view stamp);
// The stamp that ends a dotted name such as ".{base}.<stamp>", and its owner.
std::optional<std::string_view> owner_stamp_text_at_end(std::string_view name);
std::optional<LeftoverOwner> owner_stamp_at_end(std::string_view name);

// Whether what that owner made may be removed: its process is not this one and no longer runs,
// and the stamp was made in this machine's pid namespace.
bool owner_ended(const LeftoverOwner& owner);

// Whether the process that made the copy folder `name` may still use it, however old the folder
// is: this one, one that runs, or one of another pid namespace or machine, which cannot be
// asked. Also for the folders "<pid>-remote-<n>" of remote copies and "<pid>-stdin" of standard
// input.
bool copy_folder_maker_may_run(std::string_view name);

// Removes, with everything in them, the copy folders in `folder` whose owner ended, except
// those of the pids in `kept` (a process whose recovery journals wait to be restored over a copy
// of its own). A link in the place of `folder` is not followed. Errors are skipped.
void remove_dead_copy_folders(const std::filesystem::path& folder, const std::set<long>& kept);

// The same with what it costs put off until there is something to remove: the folder is read
// once (nothing more when it does not exist or holds no stamped name), and only for a name of an
// ended owner are `may_remove` (whether the folder's place is safe to remove under) and `kept`
// asked, once each, before anything is removed.
struct DeadCopyChecks {
    std::function<bool()> may_remove;
    std::function<std::set<long>()> kept;
};
void remove_dead_copy_folders(const std::filesystem::path& folder, const DeadCopyChecks& checks);

// Calls `each` with the name of every entry of the folder `folder` (not "." or ".."), read with
// one descriptor and no stream; false when the folder cannot be opened (missing, a link, not a
// folder).
bool for_each_folder_name(const std::filesystem::path& folder, const std::function<void(std::string_view)>& each);

}  // namespace quorvel
