#include "file/file_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include "file/atomic_replace.h"
#include "file/leftovers.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingSuffix = ".quorvel.tmp";
constexpr std::string_view kDoneSuffix = ".quorvel.done";

std::atomic<PublishStepHook> step_hook{nullptr};

void step_done(int moved) {
    if (const PublishStepHook hook = step_hook.load()) hook(moved);
}

// The owner in ".{base}.{stamp}{suffix}", when `name` is such a name.
std::optional<LeftoverOwner> set_folder_owner(std::string_view name, std::string_view suffix) {
    if (!name.starts_with('.') || !name.ends_with(suffix)) return std::nullopt;
    name.remove_suffix(suffix.size());
    name.remove_prefix(1);
    return owner_stamp_at_end(name);
}

fs::path done_name(const fs::path& staging) {
    std::string name = staging.filename().string();
    if (name.ends_with(kStagingSuffix)) name.resize(name.size() - kStagingSuffix.size());
    return staging.parent_path() / (name + std::string(kDoneSuffix));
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

// Moves what is left in a done folder to its names, then removes the folder when it is empty.
void finish_moves(const fs::path& done) {
    const fs::path folder = done.parent_path();
    std::error_code ec;
    std::vector<fs::path> left;
    for (const fs::directory_entry& e : fs::directory_iterator(done, ec)) left.push_back(e.path().filename());
    if (ec) return;
    for (const fs::path& name : left) {
        struct stat info {};
        const fs::path from = done / name;
        if (::lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        (void)move_no_replace(from, folder / name);
    }
    sync_folder(folder);
    ::rmdir(done.c_str());
}

}  // namespace

IoResult<fs::path> create_staging_folder(const fs::path& folder, std::string_view base) {
    fs::path staging = temp_path_beside(folder / std::string(base));
    if (::mkdir(staging.c_str(), 0700) != 0) return io_fail(IoError::from_errno(errno));
    return staging;
}

void set_publish_step_hook(PublishStepHook hook) { step_hook.store(hook); }

IoStatus publish_staged_set(const fs::path& staging, const std::vector<fs::path>& names, fs::path* failed) {
    const fs::path folder = staging.parent_path();
    const fs::path done = done_name(staging);
    sync_folder(staging);
    if (::rename(staging.c_str(), done.c_str()) != 0) {
        if (failed) *failed = folder;
        return io_fail(IoError::from_errno(errno));
    }
    sync_folder(folder);
    step_done(0);
    std::vector<fs::path> moved;
    for (const fs::path& name : names) {
        const fs::path target = folder / name.filename();
        if (move_no_replace(done / name.filename(), target) != 0) {
            const int err = errno;
            if (failed) *failed = target;
            for (const fs::path& m : moved) ::unlink(m.c_str());
            std::error_code ignored;
            fs::remove_all(done, ignored);
            return io_fail(IoError::from_errno(err));
        }
        moved.push_back(target);
        step_done(static_cast<int>(moved.size()));
    }
    sync_folder(folder);
    ::rmdir(done.c_str());
    return {};
}

void finish_interrupted_sets(const fs::path& folder) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    std::vector<fs::path> staged, done;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        const auto staging_owner = set_folder_owner(name, kStagingSuffix);
        const auto owner = staging_owner ? staging_owner : set_folder_owner(name, kDoneSuffix);
        if (!owner || !owner_ended(*owner)) continue;
        const fs::path path = folder / name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        (staging_owner ? staged : done).push_back(path);
    }
    ::closedir(dir);
    for (const fs::path& path : staged) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    for (const fs::path& path : done) finish_moves(path);
}

}  // namespace quorvel
