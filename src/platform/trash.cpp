#include "platform/trash.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

namespace quorvel::platform {

namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> fail(int err) { return std::unexpected(std::string(std::strerror(err))); }

int rename_no_replace(const fs::path& from, const fs::path& to) {
    return int(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}

// A folder of ours: made 0700 when missing; an existing one must be a real folder (not a
// link) owned by the user and closed to others, or someone else could read or swap what we put in.
int private_folder(const fs::path& path, uid_t uid) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 0077) != 0) return EPERM;
    return 0;
}

int private_folders(const fs::path& path, uid_t uid) {
    // The parents of a home trash are ordinary folders of the user (~/.local/share).
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    return private_folder(path, uid);
}

// The folder at the top of the file system that holds `path` (the device stays the same up to it).
fs::path mount_top(const fs::path& path, dev_t device) {
    fs::path top = path;
    while (top.has_relative_path()) {
        const fs::path up = top.parent_path();
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

struct TrashPlace {
    fs::path root;
    std::optional<fs::path> topdir;  // for a volume's trash: paths are written relative to it
};

std::expected<TrashPlace, std::string> volume_trash(const fs::path& item, dev_t device, uid_t uid) {
    const fs::path top = mount_top(item.parent_path(), device);
    const fs::path shared = top / ".Trash";
    struct stat st {};
    // A shared trash counts only as a real folder with the sticky bit, as the layout requires.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const fs::path own = shared / std::to_string(uid);
        if (private_folder(own, uid) == 0) return TrashPlace{own, top};
    }
    const fs::path own = top / (".Trash-" + std::to_string(uid));
    if (const int err = private_folder(own, uid); err != 0) return fail(err);
    return TrashPlace{own, top};
}

std::string deletion_date(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

// "name", then "name.2", "name.3"… before the extension ("report.2.log").
std::string candidate_name(const fs::path& name, int n) {
    if (n == 1) return name.string();
    const std::string stem = name.stem().string(), ext = name.extension().string();
    return fmt::format("{}.{}{}", stem, n, ext);
}

}  // namespace

TrashOptions TrashOptions::from_environment() {
    TrashOptions o;
    o.uid = ::getuid();
    o.now = std::chrono::system_clock::now();
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        o.home_trash = fs::path(data) / "Trash";
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        o.home_trash = fs::path(home) / ".local" / "share" / "Trash";
    }
    return o;
}

std::string trash_info_path(const std::string& path) {
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.' || c == '~' || c == '/';
        if (keep) out += ch;
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::expected<Trashed, std::string> move_to_trash(const fs::path& path, const TrashOptions& options) {
    if (path.empty()) return fail(ENOENT);
    // The folder is resolved, the last component is not: a link is trashed itself.
    fs::path item;
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return fail(errno);
        item = real;
        std::free(real);
    } else {
        const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
        char* real = ::realpath(parent.c_str(), nullptr);
        if (!real) return fail(errno);
        item = fs::path(real) / name;
        std::free(real);
    }
    if (!item.has_relative_path()) return fail(EBUSY);  // the root itself
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) return fail(errno);

    TrashPlace place;
    bool home = false;
    if (options.home_trash) {
        fs::path probe = *options.home_trash;
        struct stat hs {};
        while (::stat(probe.c_str(), &hs) != 0 && probe.has_relative_path()) probe = probe.parent_path();
        home = hs.st_dev == st.st_dev;
    }
    // The trash folder must never end up inside what is moved into it.
    if (home) {
        const fs::path rel = options.home_trash->lexically_normal().lexically_relative(item);
        if (!rel.empty() && *rel.begin() != "..") return fail(EINVAL);
    }
    if (home) {
        if (const int err = private_folders(*options.home_trash, options.uid); err != 0) return fail(err);
        place.root = *options.home_trash;
    } else {
        auto volume = volume_trash(item, st.st_dev, options.uid);
        if (!volume) return std::unexpected(volume.error());
        place = *volume;
    }
    const fs::path files = place.root / "files", info = place.root / "info";
    if (const int err = private_folder(files, options.uid); err != 0) return fail(err);
    if (const int err = private_folder(info, options.uid); err != 0) return fail(err);

    const std::string recorded =
        place.topdir ? item.lexically_relative(*place.topdir).string() : item.string();
    const std::string text = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", trash_info_path(recorded),
                                         deletion_date(options.now));
    for (int n = 1; n < 10000; ++n) {
        const std::string file_name = candidate_name(item.filename(), n);
        const fs::path info_file = info / (file_name + ".trashinfo");
        // The info file is taken first and exclusively: it is what reserves the name.
        const int fd = ::open(info_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(errno);
        }
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
        const int write_err = errno;
        ::close(fd);
        if (!written) {
            ::unlink(info_file.c_str());
            return fail(write_err);
        }
        const fs::path target = files / file_name;
        if (rename_no_replace(item, target) != 0) {
            const int err = errno;
            ::unlink(info_file.c_str());
            if (err == EEXIST) continue;  // a stray file without its info file holds the name
            return fail(err);
        }
        return Trashed{target, info_file};
    }
    return fail(EEXIST);
}

}  // namespace quorvel::platform
