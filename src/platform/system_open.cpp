/*
 * Turns a desktop action on a path into commands, runs one as a detached-stream child and reports
 * how it ended. system_commands only builds the list and starts nothing; the caller passes each
 * entry to start_program and the pid it gets to wait_program, and moves to the next entry on
 * failure. No state is shared between calls, but each started child needs a wait_program call to
 * be reaped.
 */
#include "platform/system_open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include "platform/session_bus.h"

namespace quorvel::platform {

namespace fs = std::filesystem;

namespace {

fs::path folder_of(const fs::path& path) {
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

SystemCommand xdg_open(const fs::path& target) { return SystemCommand{"xdg-open", {target.string()}, std::nullopt}; }

}  // namespace

SystemPrograms SystemPrograms::from_environment() {
    SystemPrograms programs;
    // An empty TERMINAL counts as unset, so the x-terminal-emulator fallback still applies.
    if (const char* terminal = std::getenv("TERMINAL"); terminal && *terminal) programs.terminal = terminal;
    return programs;
}

std::string file_uri(const fs::path& absolute) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // The byte must be unsigned: as a negative char, 0xC3 would index outside kHex. Here it gives
    // kHex[12] and kHex[3], so "%C3".
    for (const unsigned char c : absolute.string()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += char(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::vector<SystemCommand> system_commands(SystemAction action, const fs::path& given, const SystemPrograms& programs) {
    std::error_code ec;
    fs::path path = fs::absolute(given, ec);
    if (ec) path = given;
    path = path.lexically_normal();
    struct stat info {};
    // lstat does not follow a final link, so a dangling link still exists here and can be shown in
    // its folder.
    const bool exists = ::lstat(path.c_str(), &info) == 0;
    switch (action) {
    case SystemAction::ShowInFolder: {
        if (!exists) return {xdg_open(folder_of(path))};
        // The URI is escaped, so no comma can split dbus-send's array.
        SystemCommand show{"dbus-send",
                           {"--session", "--print-reply", "--dest=org.freedesktop.FileManager1", "--type=method_call",
                            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                            "array:string:" + file_uri(path), "string:"},
                           std::nullopt};
        return {show, xdg_open(folder_of(path))};
    }
    case SystemAction::OpenTerminal: {
        const bool folder = exists && S_ISDIR(info.st_mode);
        SystemCommand terminal{programs.terminal.value_or("x-terminal-emulator"), {}, folder ? path : folder_of(path)};
        return {terminal};
    }
    case SystemAction::OpenWithDefault:
        return {xdg_open(path)};
    }
    return {};
}

std::expected<pid_t, int> start_program(const SystemCommand& command) {
    std::vector<std::string> args{command.program};
    args.insert(args.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    // These pointers refer into args, so args must be complete before this loop and stay unchanged
    // until the spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Actions run in the child in the order added: the standard streams are set first, then every
    // descriptor from 3 up is closed, so the program inherits no open files or locks.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (command.working_dir) posix_spawn_file_actions_addchdir_np(&actions, command.working_dir->c_str());
    const std::vector<char*> env = environment_for_children();
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, command.program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (rc != 0) return std::unexpected(rc);
    return pid;
}

int wait_program(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        // A signal handler may interrupt the wait while the child still runs, so only EINTR
        // retries.
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGTERM (15) gives 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace quorvel::platform
