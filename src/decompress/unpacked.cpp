#include "decompress/unpacked.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "file/leftovers.h"
#include "file/paths.h"
#include "jobs.h"
#include "jobs/thread_names.h"
#include "platform/system_paths.h"
#include "recovery/journal.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

constexpr int kRemoveAttempts = 100;
constexpr auto kRemoveRetryDelay = std::chrono::milliseconds(100);
constexpr auto kCopyFolderMaxAge = std::chrono::seconds(172'800);  // 2 days

struct FolderSetting {
    std::mutex mutex;
    std::optional<fs::path> chosen;
    // Every chosen folder's "Quorvel unpacked" seen in this run: a tab may still hold a copy
    // made before the choice changed, and its removal must still be allowed.
    std::vector<fs::path> used;
};

FolderSetting& setting() {
    static FolderSetting s;
    return s;
}

fs::path chosen_copies_folder(const fs::path& chosen) { return chosen / "Quorvel unpacked"; }

// Absolute and lexically normal, without a trailing separator.
fs::path normal_form(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    abs = abs.lexically_normal();
    if (abs.has_relative_path() && abs.filename().empty()) abs = abs.parent_path();
    return abs;
}

// Whether `inner` lies strictly below `outer`; both in normal form.
bool strictly_inside(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) return false;
    }
    return i != inner.end();
}

std::uint64_t nanoseconds_since_1970() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// The clock value for a new copy folder, strictly above every value handed out before in this
// process, so that two jobs starting in the same clock tick still get folders of their own.
std::uint64_t next_copy_stamp() {
    static std::atomic<std::uint64_t> last{0};
    std::uint64_t prev = last.load(std::memory_order_relaxed);
    for (;;) {
        const std::uint64_t now = nanoseconds_since_1970();
        const std::uint64_t next = now > prev ? now : prev + 1;
        if (last.compare_exchange_weak(prev, next, std::memory_order_relaxed)) return next;
    }
}

IoError unsafe_base_error(const fs::path& base, std::string_view why) {
    return {IoErrorKind::PermissionDenied, fmt::format("temporary folder “{}” {}", display_path(base), why), 0};
}

// The checks that make the base safe to write and delete under; lstat never follows a link.
IoStatus check_private_folder(const fs::path& base) {
    struct stat st {};
    if (::lstat(base.c_str(), &st) != 0) return io_fail(IoError::from_errno(errno));
    if (S_ISLNK(st.st_mode)) return io_fail(unsafe_base_error(base, "is a symbolic link"));
    if (!S_ISDIR(st.st_mode)) return io_fail(unsafe_base_error(base, "is not a folder"));
    if (st.st_uid != ::geteuid()) return io_fail(unsafe_base_error(base, "belongs to another user"));
    if ((st.st_mode & 077) != 0) return io_fail(unsafe_base_error(base, "is open to other users"));
    return {};
}

// Creates every missing folder of `folder`, new ones 0700; an existing non-folder fails.
IoStatus make_folders(const fs::path& folder) {
    fs::path built;
    for (const fs::path& part : folder) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return io_fail(IoError::from_errno(errno));
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return io_fail(IoError::from_errno(errno));
    if (!S_ISDIR(st.st_mode)) return io_fail(IoError::from_errno(ENOTDIR));
    return {};
}

IoStatus ensure_private_base(const fs::path& base) {
    if (auto made = make_folders(base.parent_path()); !made) return made;
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return io_fail(IoError::from_errno(errno));
    return check_private_folder(base);
}

std::vector<fs::path> allowed_copy_folders() {
    std::vector<fs::path> folders{normal_form(default_unpacked_folder())};
    FolderSetting& s = setting();
    std::lock_guard lock(s.mutex);
    for (const fs::path& f : s.used) folders.push_back(f);
    return folders;
}

// Whether there is still something to remove: a path the system cannot even look up (too
// long, through a file, a loop of links) never will be, and is not worth waiting for.
bool path_exists_no_follow(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 || errno == EACCES || errno == EBUSY || errno == EINTR;
}

void clean_folder(const fs::path& folder, const std::set<long>& kept, bool old_ones_too) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    remove_dead_copy_folders(folder, kept);
    if (!old_ones_too) return;
    const auto cutoff = fs::file_time_type::clock::now() - kCopyFolderMaxAge;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (const fs::directory_entry& entry : it) {
        std::error_code entry_ec;
        // Only real folders: a link is never followed, and plain files stay.
        if (!fs::is_directory(entry.symlink_status(entry_ec))) continue;
        if (copy_folder_maker_may_run(entry.path().filename().native())) continue;
        const auto written = fs::last_write_time(entry.path(), entry_ec);
        if (entry_ec || written >= cutoff) continue;
        fs::remove_all(entry.path(), entry_ec);
    }
}

}  // namespace

fs::path private_temp_base() {
    return platform::system_temp_folder() / fmt::format("Quorvel-{}", static_cast<unsigned long>(::geteuid()));
}

fs::path default_unpacked_folder() { return private_temp_base() / "unpacked"; }

fs::path unpacked_folder() {
    FolderSetting& s = setting();
    std::lock_guard lock(s.mutex);
    if (!s.chosen) return default_unpacked_folder();
    return chosen_copies_folder(*s.chosen);
}

void set_unpacked_folder(std::optional<fs::path> folder) {
    FolderSetting& s = setting();
    std::lock_guard lock(s.mutex);
    if (folder) {
        const fs::path copies = normal_form(chosen_copies_folder(*folder));
        bool known = false;
        for (const fs::path& f : s.used) known = known || f == copies;
        if (!known) s.used.push_back(copies);
    }
    s.chosen = std::move(folder);
}

fs::path temp_output_path(const fs::path& name) {
    fs::path leaf = name.filename();
    if (leaf.empty() || leaf == "." || leaf == "..") leaf = "_";
    return unpacked_folder() / owner_stamp(next_copy_stamp()) / leaf;
}

namespace {

std::function<void()>& first_folder_hook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void before_first_temp_folder(std::function<void()> hook) { first_folder_hook() = std::move(hook); }

IoStatus create_temp_output_folder(const fs::path& output) {
    static std::once_flag once;
    std::call_once(once, [] {
        if (const auto& hook = first_folder_hook()) hook();
    });
    const fs::path folder = output.parent_path();
    if (folder.empty()) return io_fail(IoError{IoErrorKind::InvalidInput, "no folder in the output path", 0});
    const fs::path base = private_temp_base();
    if (strictly_inside(normal_form(folder), normal_form(base))) {
        if (auto safe = ensure_private_base(base); !safe) return safe;
    }
    return make_folders(folder);
}

void remove_temp_copy(const fs::path& path) {
    const fs::path copy = normal_form(path);
    bool allowed = false;
    for (const fs::path& folder : allowed_copy_folders()) allowed = allowed || strictly_inside(copy, folder);
    if (!allowed) return;

    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
        if (::unlink(copy.c_str()) == 0) break;
        if (!path_exists_no_follow(copy)) break;
        if (attempt + 1 < kRemoveAttempts) std::this_thread::sleep_for(kRemoveRetryDelay);
    }
    // The copy's own folder goes when empty; an unpacked-copies folder itself always stays.
    const fs::path folder = copy.parent_path();
    for (const fs::path& f : allowed_copy_folders()) {
        if (folder == f) return;
    }
    ::rmdir(folder.c_str());
}

namespace {

void clean_copy_folders(const std::optional<fs::path>& recovery_folder, bool old_ones_too) {
    const std::set<long> kept = recovery_folder ? journal_owner_pids(*recovery_folder) : std::set<long>{};
    const fs::path base = private_temp_base();
    const fs::path default_folder = default_unpacked_folder();
    if (check_private_folder(base)) clean_folder(default_folder, kept, old_ones_too);
    const fs::path current = unpacked_folder();
    if (normal_form(current) != normal_form(default_folder)) clean_folder(current, kept, old_ones_too);
}

}  // namespace

void cleanup_unpacked_copies(const std::optional<fs::path>& recovery_folder) {
    clean_copy_folders(recovery_folder, true);
}

void remove_copies_of_ended_processes(const std::optional<fs::path>& recovery_folder) {
    remove_copies_of_ended_processes([&recovery_folder] { return recovery_folder; });
}

void remove_copies_of_ended_processes(const std::function<std::optional<fs::path>()>& recovery_folder) {
    // Every command does this, head and count included, so it reads each folder once and asks
    // for the journals' owners and the base's safety only when a folder of an ended process is
    // there to be removed.
    std::optional<std::set<long>> kept;
    const auto kept_pids = [&] {
        if (!kept) {
            const std::optional<fs::path> folder = recovery_folder ? recovery_folder() : std::nullopt;
            kept = folder ? journal_owner_pids(*folder) : std::set<long>{};
        }
        return *kept;
    };
    const fs::path default_folder = default_unpacked_folder();
    remove_dead_copy_folders(default_folder,
                             DeadCopyChecks{[] { return check_private_folder(private_temp_base()).has_value(); }, kept_pids});
    const fs::path current = unpacked_folder();
    if (current != default_folder && normal_form(current) != normal_form(default_folder)) {
        remove_dead_copy_folders(current, DeadCopyChecks{{}, kept_pids});
    }
}

void start_cleanup_unpacked_job(std::optional<fs::path> recovery_folder) {
    spawn_worker(thread_names::cleanup_unpacked,
                 [recovery_folder = std::move(recovery_folder)] { cleanup_unpacked_copies(recovery_folder); });
}

void start_remove_unpacked_job(fs::path copy) {
    spawn_worker(thread_names::remove_unpacked, [copy = std::move(copy)] { remove_temp_copy(copy); });
}

}  // namespace quorvel
