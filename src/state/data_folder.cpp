/*
 * Turns the process's environment into the path of the per-user state file and judges whether its
 * folder may be used. Data runs from from_process through located_state_file, which picks one
 * candidate, to data_folder_is_own, which accepts or refuses it; state_file_path and
 * refused_data_folder report the two outcomes of that check. A refused folder ends the search: no
 * later candidate is tried. Only create_private_folder changes the disk.
 */
#include "state/data_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// getenv gives null for an unset name, and a std::string must not be built from null. Unset and
// empty variables both give empty text, so located_state_file passes over either.
std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

StateEnvironment StateEnvironment::from_process() {
    StateEnvironment env;
    env.no_state = std::getenv("QUORVEL_NO_STATE") != nullptr;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) env.executable = exe;
    env.appdata = env_text("APPDATA");
    env.xdg_config_home = env_text("XDG_CONFIG_HOME");
    env.home = env_text("HOME");
    return env;
}

std::optional<fs::path> portable_data_dir(const StateEnvironment& env) {
    if (!env.executable || !env.executable->has_parent_path()) return std::nullopt;
    const fs::path dir = env.executable->parent_path() / "Pendrasolve-data";
    std::error_code ec;
    if (!fs::is_directory(dir, ec) || ec) return std::nullopt;
    return dir;
}

std::optional<fs::path> located_state_file(const StateEnvironment& env) {
    if (env.no_state) return std::nullopt;
    if (auto portable = portable_data_dir(env)) return *portable / "state.txt";
    if (!env.appdata.empty()) return fs::path(env.appdata) / "Pendrasolve" / "state.txt";
    if (!env.xdg_config_home.empty()) return fs::path(env.xdg_config_home) / "Pendrasolve" / "state.txt";
    if (!env.home.empty()) return fs::path(env.home) / ".config" / "Pendrasolve" / "state.txt";
    return std::nullopt;
}

bool data_folder_is_own(const fs::path& state_file) {
    const fs::path folder = state_file.has_parent_path() ? state_file.parent_path() : fs::path(".");
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return errno == ENOENT;  // a first start makes it, 0700
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    // lstat looks at the entry itself, so a link counts by its own owner and not by its target's.
    // When the entry cannot be examined, as before the first write, the folder's checks decide
    // alone.
    if (::lstat(state_file.c_str(), &info) != 0) return true;
    return info.st_uid == ::geteuid();
}

std::optional<fs::path> state_file_path(const StateEnvironment& env) {
    auto located = located_state_file(env);
    if (!located || !data_folder_is_own(*located)) return std::nullopt;
    return located;
}

std::optional<fs::path> refused_data_folder(const StateEnvironment& env) {
    auto located = located_state_file(env);
    if (!located || data_folder_is_own(*located)) return std::nullopt;
    return located->has_parent_path() ? located->parent_path() : fs::path(".");
}

std::optional<fs::path> sessions_dir(const std::optional<fs::path>& state_file) {
    if (!state_file || !state_file->has_parent_path()) return std::nullopt;
    return state_file->parent_path() / "sessions";
}

IoStatus create_private_folder(const fs::path& folder) {
    std::vector<fs::path> missing;
    // Climbs to the nearest ancestor that exists. For /a/b/c with only /a present, missing becomes
    // /a/b/c, /a/b; the loop below goes through it backwards because mkdir needs the parent first.
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        struct stat info {};
        if (::stat(p.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return io_fail(IoError::from_errno(ENOTDIR));
            break;
        }
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may create the same folder after the stat
        // above.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return io_fail(IoError::from_errno(errno));
    }
    return {};
}

}  // namespace quorvel
