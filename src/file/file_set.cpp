#include "file/file_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "decompress/unpacked.h"
#include "file/atomic_replace.h"
#include "file/leftovers.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingSuffix = ".quorvel.tmp";
constexpr std::string_view kDoneSuffix = ".quorvel.done";
// Inside a staging or done folder, per file of the set: "{dev} {ino} {size} {mtime s} {mtime ns}
// b{birth s}.{birth ns} {name}\0" ("b-" for the birth where the file system keeps none; earlier
// versions wrote no birth at all). A file moved keeps all of them; a new file that got a freed
// inode number and the same times from `cp -p` still has a later birth.
constexpr std::string_view kManifest = ".quorvel-set";
constexpr std::size_t kRecordLimit = 16'384;
// Longer than any manifest entry (five numbers and a file name).
constexpr std::size_t kEntryLimit = 4096;

std::atomic<PublishStepHook> step_hook{nullptr};

void step_done(int moved) {
    if (const PublishStepHook hook = step_hook.load()) hook(moved);
}

// Held for each step that changes what a set has in place (staging made, set marked, one file
// moved, set dropped), and for good by the clean-up of an ending signal, so that the clean-up
// sees no step half done and no step follows it.
std::mutex& set_mutex() {
    static std::mutex m;
    return m;
}

// This process's sets in progress (their staging paths), for the clean-up of a signal.
std::vector<fs::path>& own_sets() {
    static std::vector<fs::path> sets;
    return sets;
}

// The owner stamp of ".{base}.{stamp}{suffix}", when `name` is such a name.
std::optional<std::string_view> set_stamp(std::string_view name, std::string_view suffix) {
    if (!name.starts_with('.') || !name.ends_with(suffix)) return std::nullopt;
    name.remove_suffix(suffix.size());
    name.remove_prefix(1);
    return owner_stamp_text_at_end(name);
}

std::optional<LeftoverOwner> set_folder_owner(std::string_view name, std::string_view suffix) {
    const auto stamp = set_stamp(name, suffix);
    return stamp ? parse_owner_stamp(*stamp) : std::nullopt;
}

fs::path done_name(const fs::path& staging) {
    std::string name = staging.filename().string();
    if (name.ends_with(kStagingSuffix)) name.resize(name.size() - kStagingSuffix.size());
    return staging.parent_path() / (name + std::string(kDoneSuffix));
}

fs::path records_folder() { return private_temp_base() / "sets"; }

std::optional<fs::path> record_of(const fs::path& staging) {
    const std::string name = staging.filename().string();
    const auto stamp = set_stamp(name, kStagingSuffix);
    if (!stamp) return std::nullopt;
    return records_folder() / std::string(*stamp);
}

int move_no_replace(const fs::path& from, const fs::path& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A new file holding `bytes`, forced to the disk: 0, or the error that kept it from being
// written whole (the file is then removed).
int write_new_file(const fs::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    int err = write_all(fd, bytes) && ::fsync(fd) == 0 ? 0 : (errno ? errno : EIO);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) ::unlink(path.c_str());
    return err;
}

// The whole of a small regular file of this user, read without following a link.
std::optional<std::string> read_own_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> out;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        static_cast<std::uint64_t>(info.st_size) <= kRecordLimit * 64) {
        std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got == bytes.size()) out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

bool own_real_folder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// Lists the set before its staging folder exists. A record that cannot be written (an unsafe
// or full temporary base) leaves the set to the clean-up of its own folder.
void write_record(const fs::path& staging) {
    const std::optional<fs::path> record = record_of(staging);
    if (!record) return;
    if (!create_temp_output_folder(*record)) return;
    std::error_code ec;
    const fs::path whole = fs::absolute(staging, ec);
    if (ec) return;
    (void)write_new_file(*record, whole.string() + "\n");
}

// Only the record of this very staging folder goes (its name alone could in theory repeat).
void remove_record(const fs::path& staging) {
    const std::optional<fs::path> record = record_of(staging);
    if (!record) return;
    std::error_code ec;
    const fs::path whole = fs::absolute(staging, ec);
    if (ec || read_own_file(*record) != whole.string() + "\n") return;
    ::unlink(record->c_str());
}

void forget_own_set(const fs::path& staging) {
    std::vector<fs::path>& sets = own_sets();
    sets.erase(std::remove(sets.begin(), sets.end(), staging), sets.end());
}

// What tells the file a set moved from another put under its name later: the five numbers a
// move keeps, and the birth time where the file system keeps one. A file made later may get the
// freed inode number of one removed (ext4 hands it out again) and the same size and times
// (`cp -p`), but never the same birth time.
struct FileIdentity {
    std::array<unsigned long long, 5> basic{};  // device, inode, size, mtime seconds, mtime nanoseconds
    std::optional<std::pair<long long, unsigned>> birth;

    bool same_file_as(const FileIdentity& other) const {
        return basic == other.basic && (!birth || !other.birth || *birth == *other.birth);
    }
};

struct ManifestEntry {
    std::string name;
    FileIdentity identity;
};

// The identity of what `path` names, not following a link, and its mode.
std::optional<std::pair<FileIdentity, mode_t>> identity_at(const fs::path& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        FileIdentity id;
        id.basic = {static_cast<unsigned long long>(makedev(sx.stx_dev_major, sx.stx_dev_minor)),
                    static_cast<unsigned long long>(sx.stx_ino), static_cast<unsigned long long>(sx.stx_size),
                    static_cast<unsigned long long>(sx.stx_mtime.tv_sec),
                    static_cast<unsigned long long>(sx.stx_mtime.tv_nsec)};
        if (sx.stx_mask & STATX_BTIME) id.birth = std::pair<long long, unsigned>{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
        return std::pair{id, static_cast<mode_t>(sx.stx_mode)};
    }
    if (errno != ENOSYS) return std::nullopt;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    FileIdentity id;
    id.basic = {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
                static_cast<unsigned long long>(info.st_size), static_cast<unsigned long long>(info.st_mtim.tv_sec),
                static_cast<unsigned long long>(info.st_mtim.tv_nsec)};
    return std::pair{id, info.st_mode};
}

IoStatus write_manifest(const fs::path& staging, const std::vector<fs::path>& names) {
    std::string bytes;
    for (const fs::path& name : names) {
        const auto found = identity_at(staging / name.filename());
        if (!found) return io_fail(IoError::from_errno(errno ? errno : EIO));
        const FileIdentity& id = found->first;
        for (const unsigned long long n : id.basic) bytes += fmt::format("{} ", n);
        bytes += id.birth ? fmt::format("b{}.{} ", id.birth->first, id.birth->second) : std::string("b- ");
        bytes += name.filename().string();
        bytes += '\0';
    }
    if (const int err = write_new_file(staging / std::string(kManifest), bytes); err != 0)
        return io_fail(IoError::from_errno(err));
    return {};
}

// The birth time that follows the five numbers of an entry: "b{seconds}.{nanoseconds} ", or
// "b- " where the file system keeps none. Entries of earlier versions have neither: their name
// follows the numbers, and `entry` is left as it is.
void read_birth(std::string_view& entry, std::optional<std::pair<long long, unsigned>>& birth) {
    if (entry.starts_with("b- ")) {
        entry.remove_prefix(3);
        return;
    }
    if (!entry.starts_with('b')) return;
    const std::size_t dot = entry.find('.');
    const std::size_t space = entry.find(' ');
    if (dot == std::string_view::npos || space == std::string_view::npos || dot > space) return;
    long long seconds = 0;
    unsigned nanoseconds = 0;
    const char* const start = entry.data() + 1;
    if (auto [end, ec] = std::from_chars(start, entry.data() + dot, seconds); ec != std::errc() || end != entry.data() + dot)
        return;
    if (auto [end, ec] = std::from_chars(entry.data() + dot + 1, entry.data() + space, nanoseconds);
        ec != std::errc() || end != entry.data() + space)
        return;
    birth = std::pair{seconds, nanoseconds};
    entry.remove_prefix(space + 1);
    return;
}

// One manifest entry, "{dev} {ino} {size} {mtime s} {mtime ns} [birth] {name}"; none when it is not one.
std::optional<ManifestEntry> parse_manifest_entry(std::string_view entry) {
    ManifestEntry e;
    for (unsigned long long& n : e.identity.basic) {
        const std::size_t space = entry.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        if (std::from_chars(entry.data(), entry.data() + space, n).ec != std::errc()) return std::nullopt;
        entry.remove_prefix(space + 1);
    }
    read_birth(entry, e.identity.birth);
    e.name = std::string(entry);
    if (e.name.empty() || e.name == "." || e.name == ".." || e.name.find('/') != std::string::npos) return std::nullopt;
    return e;
}

enum class ManifestRead { Whole, Missing, Unreadable };

// Calls `each` with every entry of the manifest of a done folder, read in blocks however long it
// is (a set of many thousand files has a manifest of many mebibytes). Missing: there is no file
// of that name (a set of an earlier version); Unreadable: it is not this user's regular file, a
// read failed or an entry is damaged, and `each` may have been called for the entries before.
ManifestRead for_each_manifest_entry(const fs::path& done, const std::function<void(const ManifestEntry&)>& each) {
    const int fd = ::open((done / std::string(kManifest)).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ManifestRead::Missing : ManifestRead::Unreadable;
    struct stat info {};
    ManifestRead result = ManifestRead::Unreadable;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        std::string pending;
        std::array<char, 65536> block;
        for (;;) {
            const ssize_t n = ::read(fd, block.data(), block.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            if (n == 0) {
                // A manifest ends with the end of its last entry.
                if (pending.empty()) result = ManifestRead::Whole;
                break;
            }
            pending.append(block.data(), static_cast<std::size_t>(n));
            std::size_t from = 0;
            bool damaged = false;
            for (std::size_t end; (end = pending.find('\0', from)) != std::string::npos; from = end + 1) {
                const auto e = parse_manifest_entry(std::string_view(pending).substr(from, end - from));
                if (!e) {
                    damaged = true;
                    break;
                }
                each(*e);
            }
            if (damaged || pending.size() - from > kEntryLimit) break;
            pending.erase(0, from);
        }
    }
    ::close(fd);
    return result;
}

// Moves what is left in a done folder without a manifest to its names, then removes the folder
// when it is empty.
void finish_moves(const fs::path& done) {
    const fs::path folder = done.parent_path();
    std::error_code ec;
    std::vector<fs::path> left;
    for (const fs::directory_entry& e : fs::directory_iterator(done, ec)) left.push_back(e.path().filename());
    if (ec) return;
    for (const fs::path& name : left) {
        // Never the manifest: it is the set's own and no part of what the user asked for.
        if (name == fs::path(std::string(kManifest))) continue;
        struct stat info {};
        const fs::path from = done / name;
        if (::lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        (void)move_no_replace(from, folder / name);
    }
    sync_folder(folder);
    ::rmdir(done.c_str());
}

// Takes back the files of a done folder that were moved to their names (those still the very
// files moved), then removes the folder with what it holds. The manifest is read through once
// before anything is taken back, so that a damaged one takes nothing back.
SetUndo take_back(const fs::path& done) {
    const ManifestRead checked = for_each_manifest_entry(done, [](const ManifestEntry&) {});
    if (checked == ManifestRead::Missing) {
        // Only an earlier version leaves a done folder without a manifest; it completed such sets.
        finish_moves(done);
        return SetUndo::Completed;
    }
    const fs::path folder = done.parent_path();
    SetUndo how = SetUndo::PartsLeft;
    if (checked == ManifestRead::Whole) {
        const ManifestRead taken = for_each_manifest_entry(done, [&folder](const ManifestEntry& e) {
            const fs::path target = folder / e.name;
            const auto now = identity_at(target);
            if (now && S_ISREG(now->second) && now->first.same_file_as(e.identity)) ::unlink(target.c_str());
        });
        if (taken == ManifestRead::Whole) how = SetUndo::Undone;
    }
    // What it had not moved yet is the set's own whatever its manifest says.
    std::error_code ignored;
    fs::remove_all(done, ignored);
    return how;
}

// Undoes the set of `staging` in whatever step it stopped; what was done, none when nothing of
// it was there.
std::optional<SetUndo> undo_set(const fs::path& staging) {
    std::optional<SetUndo> found;
    if (own_real_folder(staging)) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        found = SetUndo::Undone;
    }
    const fs::path done = done_name(staging);
    if (own_real_folder(done)) found = take_back(done);
    if (found) sync_folder(staging.parent_path());
    return found;
}

// The staging path a record names, when it is one of the set that the record's name stamps.
std::optional<fs::path> staging_of_record(const fs::path& record) {
    const std::optional<std::string> bytes = read_own_file(record);
    if (!bytes || bytes->size() < 2 || bytes->back() != '\n') return std::nullopt;
    const fs::path staging(bytes->substr(0, bytes->size() - 1));
    if (!staging.is_absolute()) return std::nullopt;
    const std::string name = staging.filename().string();
    const auto stamp = set_stamp(name, kStagingSuffix);
    if (!stamp || *stamp != record.filename().string()) return std::nullopt;
    return staging;
}

}  // namespace

IoResult<fs::path> create_staging_folder(const fs::path& folder, std::string_view base) {
    fs::path staging = temp_path_beside(folder / std::string(base));
    std::lock_guard lock(set_mutex());
    // Recorded first, so that there is no moment when it exists unlisted.
    write_record(staging);
    own_sets().push_back(staging);
    if (::mkdir(staging.c_str(), 0700) != 0) {
        const int err = errno;
        forget_own_set(staging);
        remove_record(staging);
        return io_fail(IoError::from_errno(err));
    }
    return staging;
}

void discard_staged_set(const fs::path& staging) {
    std::lock_guard lock(set_mutex());
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    fs::remove_all(done_name(staging), ignored);
    forget_own_set(staging);
    remove_record(staging);
}

void pause_if_sets_undone() { std::lock_guard lock(set_mutex()); }

void undo_own_sets_for_good() {
    // Never unlocked: the process ends right after.
    set_mutex().lock();
    for (const fs::path& staging : own_sets()) {
        // A writer may have made one more file after its last pause; the next sweep takes it.
        for (int sweep = 0; sweep < 20 && own_real_folder(staging); ++sweep) (void)undo_set(staging);
        (void)undo_set(staging);
        remove_record(staging);
    }
}

void set_publish_step_hook(PublishStepHook hook) { step_hook.store(hook); }

IoStatus publish_staged_set(const fs::path& staging, const std::vector<fs::path>& names, fs::path* failed) {
    const fs::path folder = staging.parent_path();
    const fs::path done = done_name(staging);
    const auto give_up = [&](int err, const fs::path& about) {
        if (failed) *failed = about;
        discard_staged_set(staging);
        return io_fail(IoError::from_errno(err));
    };
    // Which files the set put in place, for undoing it should it stop half-way.
    if (auto listed = write_manifest(staging, names); !listed) {
        if (failed) *failed = folder;
        discard_staged_set(staging);
        return listed;
    }
    sync_folder(staging);
    int not_marked = 0;
    {
        std::lock_guard lock(set_mutex());
        if (::rename(staging.c_str(), done.c_str()) != 0) not_marked = errno;
    }
    if (not_marked != 0) return give_up(not_marked, folder);
    sync_folder(folder);
    step_done(0);
    std::vector<fs::path> moved;
    for (const fs::path& name : names) {
        const fs::path target = folder / name.filename();
        int err = 0;
        {
            std::lock_guard lock(set_mutex());
            if (move_no_replace(done / name.filename(), target) != 0) err = errno;
        }
        if (err != 0) {
            {
                std::lock_guard lock(set_mutex());
                for (const fs::path& m : moved) ::unlink(m.c_str());
            }
            return give_up(err, target);
        }
        moved.push_back(target);
        step_done(static_cast<int>(moved.size()));
    }
    sync_folder(folder);
    std::lock_guard lock(set_mutex());
    ::unlink((done / std::string(kManifest)).c_str());
    ::rmdir(done.c_str());
    forget_own_set(staging);
    remove_record(staging);
    return {};
}

std::vector<InterruptedSet> undo_interrupted_sets() {
    const fs::path records = records_folder();
    // The temporary base is this user's and closed to others; anything else is not read.
    if (!own_real_folder(records.parent_path()) || !own_real_folder(records)) return {};
    DIR* dir = ::opendir(records.c_str());
    if (!dir) return {};
    std::vector<fs::path> ended;
    while (const dirent* e = ::readdir(dir)) {
        const std::optional<LeftoverOwner> owner = parse_owner_stamp(e->d_name);
        if (!owner || !owner_ended(*owner)) continue;
        ended.push_back(records / e->d_name);
    }
    ::closedir(dir);
    std::vector<InterruptedSet> undone;
    for (const fs::path& record : ended) {
        if (const std::optional<fs::path> staging = staging_of_record(record)) {
            if (const std::optional<SetUndo> how = undo_set(*staging))
                undone.push_back(InterruptedSet{staging->parent_path(), *how});
        }
        ::unlink(record.c_str());
    }
    return undone;
}

void undo_interrupted_sets_in(const fs::path& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    std::vector<fs::path> found;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        const std::optional<LeftoverOwner> staging_owner = set_folder_owner(name, kStagingSuffix);
        const std::optional<LeftoverOwner> owner = staging_owner ? staging_owner : set_folder_owner(name, kDoneSuffix);
        if (!owner || !owner_ended(*owner)) continue;
        const fs::path path = folder / name;
        if (!own_real_folder(path)) continue;
        // Both kinds are undone through the staging name they share.
        std::string staging(name);
        if (!staging_owner) staging = staging.substr(0, staging.size() - kDoneSuffix.size()) + std::string(kStagingSuffix);
        found.push_back(folder / staging);
    }
    ::closedir(dir);
    for (const fs::path& staging : found) {
        (void)undo_set(staging);
        remove_record(staging);
    }
}

}  // namespace quorvel
