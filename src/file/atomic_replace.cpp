#include "file/atomic_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <vector>
#include <thread>

#include "file/file_writer.h"
#include "file/leftovers.h"
#include "file/paths.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

constexpr int kReplaceAttempts = 40;
constexpr auto kReplaceRetryDelay = std::chrono::milliseconds(50);
constexpr int kMaxLinkChain = 40;
constexpr std::string_view kTempSuffix = ".quorvel.tmp";
// The hidden backup name earlier versions used while replacing; a killed save could leave one.
constexpr std::string_view kOldBackupSuffix = ".quorvel.bak.tmp";

std::atomic<ReplaceStepHook> step_hook{nullptr};

void step_done(int step) {
    if (const ReplaceStepHook hook = step_hook.load()) hook(step);
}

// Errors that a program holding the file briefly may cause; worth another attempt.
bool is_transient_replace_error(int code) { return code == EBUSY || code == ETXTBSY || code == EAGAIN; }

template <class Op>
IoStatus with_retries(Op op) {
    int code = 0;
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        if (op() == 0) return {};
        code = errno;
        if (!is_transient_replace_error(code)) break;
        std::this_thread::sleep_for(kReplaceRetryDelay);
    }
    return io_fail(IoError::from_errno(code));
}

IoStatus rename_with_retries(const fs::path& from, const fs::path& to) {
    return with_retries([&] { return ::rename(from.c_str(), to.c_str()); });
}

int exchange(const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

// The file system cannot swap two names in one step.
bool exchange_unsupported(int code) { return code == EINVAL || code == ENOSYS || code == ENOTSUP; }

fs::path folder_of(const fs::path& p) {
    fs::path folder = p.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

void sync_folder_of(const fs::path& target) {
    const int fd = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void remove_quietly(const fs::path& p) {
    if (!p.empty()) ::unlink(p.c_str());
}

// Copies the target's bytes into a new file at `to` (where the file system refuses links).
IoStatus copy_file_contents(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return io_fail(IoError::from_errno(errno));
    auto out = FileWriter::create_new(to, 1 << 20);
    if (!out) {
        ::close(in);
        return io_fail(out.error());
    }
    std::string buf(1 << 20, '\0');
    IoStatus status;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            status = io_fail(IoError::from_errno(errno));
            break;
        }
        if (n == 0) break;
        status = out->write({buf.data(), static_cast<std::size_t>(n)});
        if (!status) break;
    }
    ::close(in);
    if (status) status = out->sync();
    out->close();
    if (!status) remove_quietly(to);
    return status;
}

// The backup as a second name of the old content (a copy where links are refused).
IoStatus make_backup(const fs::path& target, const fs::path& backup) {
    if (::link(target.c_str(), backup.c_str()) == 0) return {};
    const int code = errno;
    if (code == EEXIST || code == ENOENT || code == ENOTDIR) return io_fail(IoError::from_errno(code));
    return copy_file_contents(target, backup);
}

// Replacing with a backup kept. Every step leaves the old content under a visible name and at
// most the one hidden temporary name in use:
//   with an older backup: swap temp and backup (the temp's name now holds the older backup),
//   swap target and backup (target new, backup old), then delete the older backup;
//   without one: link the target as its backup, then rename temp over the target.
IoStatus replace_keeping_backup(const fs::path& temp, const fs::path& target) {
    const fs::path backup = backup_path(target);
    struct stat info {};
    const bool backup_exists = ::lstat(backup.c_str(), &info) == 0;
    if (backup_exists && S_ISDIR(info.st_mode)) {
        return io_fail(IoError{IoErrorKind::IsDirectory,
                               fmt::format("the backup “{}” is a folder, so the old content could not be kept",
                                           display_path(backup)),
                               0});
    }
    if (backup_exists) {
        if (exchange(temp, backup) == 0) {
            step_done(1);
            if (auto r = with_retries([&] { return exchange(target, backup); }); !r) {
                exchange(temp, backup);  // the older backup back under its name
                return r;
            }
            step_done(2);
            remove_quietly(temp);
            step_done(3);
            return {};
        }
        if (!exchange_unsupported(errno)) return io_fail(IoError::from_errno(errno));
        // Without an exchange the older backup has to go before the new one can take its name.
        if (::unlink(backup.c_str()) != 0) return io_fail(IoError::from_errno(errno));
    }
    if (auto r = make_backup(target, backup); !r) return r;
    step_done(1);
    if (auto r = rename_with_retries(temp, target); !r) {
        remove_quietly(backup);
        return r;
    }
    step_done(2);
    return {};
}

// The owner stamp inside a temporary name of `prefix` (".{name}."), when `entry` is one.
std::optional<LeftoverOwner> temp_writer(std::string_view entry, std::string_view prefix) {
    if (!entry.starts_with(prefix)) return std::nullopt;
    entry.remove_prefix(prefix.size());
    if (entry.ends_with(kOldBackupSuffix)) {
        entry.remove_suffix(kOldBackupSuffix.size());
    } else if (entry.ends_with(kTempSuffix)) {
        entry.remove_suffix(kTempSuffix.size());
    } else {
        return std::nullopt;
    }
    return parse_owner_stamp(entry);
}

std::string temp_name_prefix(const fs::path& target) {
    std::string name = target.has_filename() ? display_path(target.filename()) : std::string();
    if (name.empty()) name = "file";
    return "." + name + ".";
}

}  // namespace

void set_replace_step_hook(ReplaceStepHook hook) { step_hook.store(hook); }

IoResult<fs::path> resolve_save_target(const fs::path& target) {
    fs::path p = target;
    for (int hops = 0; hops <= kMaxLinkChain; ++hops) {
        struct stat info {};
        if (::lstat(p.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return p;
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
            if (n < 0) return io_fail(IoError::from_errno(errno));
            if (static_cast<std::size_t>(n) < link.size()) {
                link.resize(static_cast<std::size_t>(n));
                break;
            }
            link.resize(link.size() * 2);
        }
        const fs::path next(link);
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return io_fail(IoError::from_errno(ELOOP));
}

fs::path temp_path_beside(const fs::path& target) {
    const auto real = resolve_save_target(target);
    const fs::path& file = real ? *real : target;
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    const std::uint64_t time = nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0u;
    return folder_of(file) / fmt::format("{}{}{}", temp_name_prefix(file), owner_stamp(time), kTempSuffix);
}

fs::path fresh_temp_beside(const fs::path& target) {
    const auto real = resolve_save_target(target);
    remove_stale_temporaries(real ? *real : target);
    return temp_path_beside(target);
}

fs::path backup_path(const fs::path& target) {
    fs::path p = target;
    p += ".bak";
    return p;
}

bool backup_exists(const fs::path& target) {
    std::error_code ec;
    return fs::exists(backup_path(target), ec) && !ec;
}

void remove_stale_temporaries(const fs::path& target) {
    const std::string prefix = temp_name_prefix(target);
    const fs::path folder = folder_of(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const auto writer = temp_writer(e->d_name, prefix);
        if (!writer || !owner_ended(*writer)) continue;
        const fs::path stale = folder / e->d_name;
        // Another user's temporary in a shared folder is theirs to clean, whatever its pid says.
        struct stat info {};
        if (::lstat(stale.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        // An old-style hidden backup that is not the target itself may be the only copy of the
        // content before an interrupted save: it becomes the backup when there is none.
        struct stat target_info {};
        const bool is_target = ::stat(target.c_str(), &target_info) == 0 && target_info.st_ino == info.st_ino &&
                               target_info.st_dev == info.st_dev;
        const fs::path backup = backup_path(target);
        struct stat backup_info {};
        if (std::string_view(e->d_name).ends_with(kOldBackupSuffix) && !is_target &&
            ::lstat(backup.c_str(), &backup_info) != 0 && errno == ENOENT &&
            ::rename(stale.c_str(), backup.c_str()) == 0)
            continue;
        ::unlink(stale.c_str());
    }
    ::closedir(dir);
}

std::string describe_save_error(const IoError& error, const fs::path& target) {
    const std::string path = display_path(target);
    switch (error.os_code) {
    case ENOSPC:
    case EDQUOT: return fmt::format("Not enough disk space to save “{}”.", path);
    case EBUSY:
    case ETXTBSY: return fmt::format("“{}” is in use by another process. Close it there and try again.", path);
    case EACCES:
    case EPERM:
    case EROFS: return fmt::format("Access denied writing “{}”. The file may be read-only or protected.", path);
    default: break;
    }
    if (error.kind == IoErrorKind::NotFound || error.os_code == ENOTDIR)
        return fmt::format("Folder not found for “{}”.", path);
    if (error.kind == IoErrorKind::PermissionDenied) return fmt::format("Access denied writing “{}”.", path);
    return fmt::format("Could not save “{}”: {}", path, error.message);
}

std::string save_error_message(const fs::path& target, IoError error) { return describe_save_error(error, target); }

namespace {

// The bytes of `file` written into the device or pipe `stream`.
IoStatus copy_into_stream(const fs::path& file, const fs::path& stream) {
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return io_fail(IoError::from_errno(errno));
    const int out = ::open(stream.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return io_fail(IoError::from_errno(error));
    }
    IoStatus status;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            status = io_fail(IoError::from_errno(errno));
            break;
        }
        if (n == 0) break;
        if (status = write_all_fd(out, std::string_view(buffer.data(), std::size_t(n))); !status) break;
    }
    ::close(in);
    ::close(out);
    return status;
}

}  // namespace

namespace {

enum class BackupPolicy : std::uint8_t { None, ReplaceOlder, KeepOlder };

// The first of "<target>.bak", "<target>.bak.1", "<target>.bak.2", … that is free, made a
// second name of the old content; a name that another writer takes meanwhile is skipped.
IoResult<fs::path> make_numbered_backup(const fs::path& target) {
    constexpr int kMaxNumber = 100'000;
    for (int n = 0; n <= kMaxNumber; ++n) {
        fs::path backup = backup_path(target);
        if (n > 0) backup += fmt::format(".{}", n);
        struct stat info {};
        if (::lstat(backup.c_str(), &info) == 0 || errno != ENOENT) continue;
        auto made = make_backup(target, backup);
        if (made) return backup;
        if (made.error().os_code != EEXIST) return io_fail(made.error());
    }
    return io_fail(IoError::from_errno(EEXIST));
}

std::expected<std::optional<fs::path>, std::string> replace_with(const fs::path& temp, const fs::path& target,
                                                                 BackupPolicy policy) {
    const auto fail = [&](const IoError& e) -> std::expected<std::optional<fs::path>, std::string> {
        remove_quietly(temp);
        return std::unexpected(describe_save_error(e, target));
    };
    // Through a symbolic link the file it points to is replaced, and the link stays.
    const auto real = resolve_save_target(target);
    if (!real) return fail(real.error());
    remove_stale_temporaries(*real);

    struct stat target_info {};
    if (::stat(real->c_str(), &target_info) != 0) {
        if (auto r = rename_with_retries(temp, *real); !r) return fail(r.error());
        sync_folder_of(*real);
        return std::nullopt;
    }
    if (!S_ISREG(target_info.st_mode) && !S_ISDIR(target_info.st_mode)) {
        // A device or pipe (/dev/null, a FIFO) takes the bytes: a rename would replace the
        // device itself with a regular file.
        const IoStatus copied = copy_into_stream(temp, *real);
        remove_quietly(temp);
        if (!copied) return std::unexpected(describe_save_error(copied.error(), target));
        return std::nullopt;
    }
    // The new file takes the old one's permissions (and owner where we may set it).
    ::chmod(temp.c_str(), target_info.st_mode & 07777);
    if (::chown(temp.c_str(), target_info.st_uid, target_info.st_gid) != 0) {
        // Only the owner or root may give a file away; the mode is what matters here.
    }
    std::optional<fs::path> kept;
    IoStatus replaced;
    switch (policy) {
    case BackupPolicy::None: replaced = rename_with_retries(temp, *real); break;
    case BackupPolicy::ReplaceOlder:
        replaced = replace_keeping_backup(temp, *real);
        if (replaced) kept = backup_path(*real);
        break;
    case BackupPolicy::KeepOlder: {
        auto backup = make_numbered_backup(*real);
        if (!backup) return fail(backup.error());
        step_done(1);
        replaced = rename_with_retries(temp, *real);
        if (!replaced) remove_quietly(*backup);
        else kept = std::move(*backup);
        break;
    }
    }
    if (!replaced) return fail(replaced.error());
    sync_folder_of(*real);
    return kept;
}

}  // namespace

std::expected<void, std::string> replace_file_atomically(const fs::path& temp, const fs::path& target,
                                                         bool keep_backup) {
    auto done = replace_with(temp, target, keep_backup ? BackupPolicy::ReplaceOlder : BackupPolicy::None);
    if (!done) return std::unexpected(std::move(done.error()));
    return {};
}

std::expected<std::optional<fs::path>, std::string> replace_file_keeping_backups(const fs::path& temp,
                                                                                 const fs::path& target) {
    return replace_with(temp, target, BackupPolicy::KeepOlder);
}

bool is_stream_target(const std::filesystem::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return false;
    return S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

}  // namespace quorvel
