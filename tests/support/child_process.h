// A program that a test starts and talks to while it runs: an argument vector (never a shell),
// the test's environment with a few variables set or removed, standard input from /dev/null,
// standard output and error into files, and deadlines, so that a program that does not end
// fails the test instead of hanging it. For tests that run our own executables.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::test {

// One variable to set (a value) or to remove (none).
using EnvironmentChange = std::pair<std::string, std::optional<std::string>>;
using EnvironmentChanges = std::vector<EnvironmentChange>;

struct ChildOptions {
    EnvironmentChanges environment;  // applied in order over the test's own environment
    std::filesystem::path stdout_file;  // empty: discarded
    std::filesystem::path stderr_file;  // empty: discarded
    // Descriptors handed on: (descriptor of the test, number it gets in the child).
    std::vector<std::pair<int, int>> descriptors;
};

class ChildProcess {
public:
    // Starts argv[0] (looked up on PATH unless it holds a '/'); none when it cannot start.
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv, const ChildOptions& options);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // a child still running is killed and reaped

    pid_t pid() const { return pid_; }
    // Its exit code once it has ended (-1 when a signal ended it); none while it still runs
    // at the deadline, `timeout` from now on a quiet machine (stretched by test::patient).
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    bool running() { return !wait_for(std::chrono::milliseconds(0)).has_value(); }
    // Sends `signal_number` (when it still runs).
    void signal(int signal_number);

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    void kill_and_reap();
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
};

struct ChildRun {
    std::optional<int> exit_code;  // none: it did not end before the deadline and was killed
    std::string out;
    std::string err;
};

// Runs a program to its end, at most `timeout` long, and collects its standard output and error.
// The bound only matters for a program that does not end; it is generous because a sanitizer
// build on a busy machine runs many times slower than a quiet one.
ChildRun run_child(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
                   std::chrono::milliseconds timeout = std::chrono::seconds(120));

}  // namespace quorvel::test
