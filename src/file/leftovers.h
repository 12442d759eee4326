// What a killed process leaves behind: the copy and spill folders it made in an unpacked-copies
// folder, and the hidden temporaries of its saves beside their targets (file/atomic_replace.h).
// Both names carry an owner stamp, "<pid>-<nanoseconds>.<machine>_<boot>_<pid namespace>": the
// pid of their maker and a tag of its machine (the machine id, which survives reboots), its boot
// (the boot id) and its pid namespace (the namespace's inode number), so that a later run can tell
// them from the work of a process that still runs. A pid means something only where it was given
// out: a process in another pid namespace of this boot (a container, `unshare -p`) or on another
// machine sharing the folder (an NFS home) cannot be asked whether it runs, so what such a
// process made is never removed. What a process of an earlier boot of this machine made is
// removed: a reboot ended it, whatever its namespace. Tags of earlier versions are one hash of
// the boot and the namespace, "<16 hex digits>": understood as this namespace of this boot when
// they equal this process's such hash, else never removed; names without a tag are older still,
// and their pid is taken as one of this namespace.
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

// Where a process runs: its machine's id (/etc/machine-id; the host name without one), its boot
// id (empty without /proc) and its pid namespace's inode number (0 without /proc).
struct MachineIdentity {
    std::string machine;
    std::string boot;
    std::uint64_t pid_namespace = 0;
};
const MachineIdentity& this_machine_identity();  // read once per process

// "<12 hex digits>_<8 hex digits>_<hex digits>": hashes of the machine id and of the boot id
// (00000000 for none) and the namespace's number.
std::string machine_tag_of(const MachineIdentity& identity);
// The tag of this process; computed once.
const std::string& this_machine_tag();
// The tag earlier versions gave this process's stamps: 16 hexadecimal digits of one hash of the
// boot id and the pid namespace.
const std::string& this_legacy_machine_tag();

// "<pid>-<nanoseconds>.<machine tag>" of this process.
std::string owner_stamp(std::uint64_t nanoseconds);

struct LeftoverOwner {
    long pid = 0;
    std::optional<std::string> machine;  // none in the names of earlier versions
};

// The owner in a whole stamp, "<pid>-<digits>" or "<pid>-<digits>.<tag>" with a tag of either
// form; none for any other text.
std::optional<LeftoverOwner> parse_owner_stamp(std::string_view stamp);
// The stamp that ends a dotted name such as ".{base}.<stamp>", and its owner.
std::optional<std::string_view> owner_stamp_text_at_end(std::string_view name);
std::optional<LeftoverOwner> owner_stamp_at_end(std::string_view name);

// Whether what that owner made may be removed: the stamp was made in an earlier boot of this
// machine, or in this boot and pid namespace by a process that is not this one and no longer runs.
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
