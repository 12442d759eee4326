// Moving a file or folder to the desktop's trash (the freedesktop trash layout), so that it can
// be restored from there: the item is renamed into the trash's "files" folder and an info file
// beside it in "info" records where it came from and when. Items on the home file system go to
// the home trash; items on another file system go to that volume's own trash
// (`$topdir/.Trash/$uid` when an administrator made a shared one, else `$topdir/.Trash-$uid`).
// A link is trashed itself, never what it points to, and nothing is ever copied.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::platform {

struct TrashOptions {
    std::optional<std::filesystem::path> home_trash;  // none: there is no home trash
    uid_t uid = 0;
    std::chrono::system_clock::time_point now;
    // From XDG_DATA_HOME (else HOME/.local/share), the real user id and the clock.
    static TrashOptions from_environment();
};

// Where the item went: its place in "files" and its info file.
struct Trashed {
    std::filesystem::path file;
    std::filesystem::path info;
};

// Moves the item to its trash. The error is the system's sentence for what failed.
std::expected<Trashed, std::string> move_to_trash(const std::filesystem::path& path, const TrashOptions& options);

// A path escaped as the info file's Path= line holds it: every byte but unreserved characters
// and "/" as %XX.
std::string trash_info_path(const std::string& path);

}  // namespace quorvel::platform
