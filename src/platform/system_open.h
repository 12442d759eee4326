// Handing a path to the desktop: show it in its folder (the file manager's ShowItems over
// D-Bus, else the folder opened), open a terminal there, or open it with its default
// application. Programs are started with an argument vector and an absolute path (so a name
// beginning with "-" is never an option), never through a shell; the working folder is set in
// the child.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::platform {

enum class SystemAction : std::uint8_t { ShowInFolder = 0, OpenTerminal = 1, OpenWithDefault = 2 };

// The user's own programs: TERMINAL (a program name or path, no arguments), read once at start-up.
struct SystemPrograms {
    std::optional<std::string> terminal;
    static SystemPrograms from_environment();
};

struct SystemCommand {
    std::string program;  // looked up on PATH when it has no "/"
    std::vector<std::string> args;
    std::optional<std::filesystem::path> working_dir;
};

// The commands for an action, in the order they are tried: the second runs only when the first
// could not start or ended with a failure (the file manager is not there).
std::vector<SystemCommand> system_commands(SystemAction action, const std::filesystem::path& path,
                                           const SystemPrograms& programs);

// "file://" and the absolute path with every byte but unreserved characters and "/" escaped.
std::string file_uri(const std::filesystem::path& absolute);

// Starts a command with its standard streams on the null device; the error is the errno.
std::expected<pid_t, int> start_program(const SystemCommand& command);
// Waits for the child; its exit code (128 + N after signal N), or -1.
int wait_program(pid_t pid);

}  // namespace quorvel::platform
