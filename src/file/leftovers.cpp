#include "file/leftovers.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>
#include <vector>

namespace quorvel {

namespace fs = std::filesystem;

bool process_runs(long pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<long> copy_folder_pid(std::string_view name) {
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return std::nullopt;
    for (const char c : name.substr(dash + 1))
        if (c < '0' || c > '9') return std::nullopt;
    long pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
    if (ec != std::errc() || end != name.data() + dash || pid <= 0) return std::nullopt;
    return pid;
}

void remove_dead_copy_folders(const fs::path& folder, const std::set<long>& kept) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const long self = static_cast<long>(::getpid());
    std::vector<fs::path> dead;
    while (const dirent* e = ::readdir(dir)) {
        const auto pid = copy_folder_pid(e->d_name);
        if (!pid || *pid == self || kept.contains(*pid) || process_runs(*pid)) continue;
        const fs::path path = folder / e->d_name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        dead.push_back(path);
    }
    ::closedir(dir);
    for (const fs::path& path : dead) {
        std::error_code ec;
        fs::remove_all(path, ec);  // never follows a link inside
    }
}

}  // namespace quorvel
