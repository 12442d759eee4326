#include "platform/drive_type.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

namespace quorvel::platform {
namespace {

// Whether `file` says "1"; none when it is not there.
std::optional<bool> file_says_one(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? std::nullopt : std::optional<bool>(false);
    char c = 0;
    const bool one = ::read(fd, &c, 1) == 1 && c == '1';
    ::close(fd);
    return one;
}

// The real path of an existing `path`. The kernel resolves it in one walk and names what it
// found; std::filesystem::canonical reads every link on the way with a call of its own, and the
// folders of /sys are links nearly all the way down.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    ::close(fd);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer && buffer[0] == '/') {
        return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n)));
    }
    std::error_code ec;  // no /proc: the walk link by link
    auto real = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    return real;
}

bool is_optical_name(const std::string& name) { return name.size() > 2 && name.compare(0, 2, "sr") == 0; }

// Whether a block device folder (its real path) is removable: when it says so, or when it is an
// optical drive; none when it has no "removable" to say it (a partition).
std::optional<bool> folder_is_removable(const std::filesystem::path& real) {
    if (is_optical_name(real.filename().string())) return true;
    return file_says_one(real / "removable");
}

}  // namespace

bool is_network_fs_type(std::uint64_t f_type) {
    switch (f_type) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (sshfs, gvfs and other user-space mounts)
    case 0x01021997:  // 9P (v9fs)
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x00C36400:  // Ceph
    case 0x564C:      // NCP
    case 0x73757245:  // Coda
    case 0x47504653:  // GPFS
    case 0x0BD00BD0:  // Lustre
        return true;
    default: return false;
    }
}

bool is_optical_fs_type(std::uint64_t f_type) { return f_type == 0x9660 || f_type == 0x15013346; }

bool is_removable_block_device(const std::filesystem::path& sys_block_dir, unsigned major, unsigned minor) {
    const auto dir = sys_block_dir / (std::to_string(major) + ":" + std::to_string(minor));
    // Every command that opens a file asks, so the answer takes as few calls as it can: the
    // link's target ends in the device's name (and its disk's, for a partition), and a path
    // through the link is followed by the kernel in one walk, where ".." is the real parent.
    char target[4096];
    const ssize_t n = ::readlink(dir.c_str(), target, sizeof target);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target) {
        const std::filesystem::path device(std::string(target, static_cast<std::size_t>(n)));
        if (is_optical_name(device.filename().string())) return true;
        if (const std::optional<bool> removable = file_says_one(dir / "removable")) return *removable;
        // A partition carries no "removable" of its own: its disk is the parent folder.
        if (is_optical_name(device.parent_path().filename().string())) return true;
        return file_says_one(dir / ".." / "removable").value_or(false);
    }
    // Not a link (another layout): the real path, and its parent for a partition.
    const auto real = real_path(dir);
    if (!real) return false;
    if (const std::optional<bool> removable = folder_is_removable(*real)) return *removable;
    return folder_is_removable(real->parent_path()).value_or(false);
}

bool is_slow_or_remote_drive(const std::filesystem::path& path) {
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return false;
    const auto type = static_cast<std::uint64_t>(static_cast<std::uint32_t>(fs.f_type));
    if (is_network_fs_type(type) || is_optical_fs_type(type)) return true;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return is_removable_block_device("/sys/dev/block", major(st.st_dev), minor(st.st_dev));
}

std::filesystem::path mount_point_of(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path top = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) return path;
    struct stat own {};
    if (::stat(top.c_str(), &own) != 0) return path;
    while (top.has_relative_path()) {
        const std::filesystem::path up = top.parent_path();
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != own.st_dev) break;
        top = up;
    }
    return top;
}

}  // namespace quorvel::platform
