/*
 * Spawns programs with a changed environment and redirected streams, and owns each one until it is
 * reaped. `pid_` and `exit_code_` together hold the state: a child may be signalled or waited for
 * only while the pid is positive and no exit code is recorded. run_child builds on this to run a
 * program to its end and read back its output.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/scratch_dir.h"
#include "support/wait.h"

extern char** environ;

namespace quorvel::test {

namespace {

// The "=" in the prefix keeps a change to PATH from touching PATH_X. Old entries go before the new
// one is added, so a name never appears twice and the last change to it wins.
std::vector<std::string> changed_environment(const EnvironmentChanges& changes) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) entries.emplace_back(*e);
    for (const auto& [name, value] : changes) {
        const std::string prefix = name + "=";
        std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
        if (value) entries.push_back(prefix + *value);
    }
    return entries;
}

void redirect(posix_spawn_file_actions_t& actions, int fd, const std::filesystem::path& file) {
    if (file.empty()) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
}

}  // namespace

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (argv.empty()) return std::nullopt;
    // posix_spawnp takes pointers to mutable, null-terminated strings, so the copies must stay
    // alive and unresized until it returns.
    std::vector<std::string> args_copy = argv;
    std::vector<char*> args;
    for (std::string& a : args_copy) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_copy = changed_environment(options.environment);
    std::vector<char*> env;
    for (std::string& e : env_copy) env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    redirect(actions, 1, options.stdout_file);
    redirect(actions, 2, options.stderr_file);
    // Actions run in the order added, so a descriptor handed on as 0, 1 or 2 replaces the
    // redirection above.
    for (const auto& [from, to] : options.descriptors) posix_spawn_file_actions_adddup2(&actions, from, to);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    return ChildProcess(pid);
}

// The source's pid becomes -1, so its destructor leaves the child alone.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exit_code_(other.exit_code_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held so far must end first, or nothing would be left to reap it.
        kill_and_reap();
        pid_ = std::exchange(other.pid_, -1);
        exit_code_ = other.exit_code_;
    }
    return *this;
}

ChildProcess::~ChildProcess() { kill_and_reap(); }

void ChildProcess::kill_and_reap() {
    // A pid of -1 must not reach kill, where it means every process the caller may signal; a
    // reaped pid may already belong to another process.
    if (pid_ <= 0 || exit_code_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exit_code_ = -1;
}

// Polls every 10 ms, checking the child before the deadline, so a timeout of zero still polls
// once, as running() needs. The recorded exit code answers later calls, since a child can be
// reaped only once.
std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
    if (exit_code_ || pid_ <= 0) return exit_code_;
    const auto deadline = std::chrono::steady_clock::now() + patient(timeout);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return exit_code_;
        }
        // With no child left to wait for, it counts as ended with -1; an interrupted call is just
        // tried again.
        if (done < 0 && errno != EINTR) {
            exit_code_ = -1;
            return exit_code_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void ChildProcess::signal(int signal_number) {
    if (pid_ > 0 && !exit_code_) ::kill(pid_, signal_number);
}

ChildRun run_child(const std::vector<std::string>& argv, const EnvironmentChanges& environment,
                   std::chrono::milliseconds timeout) {
    const ScratchDir dir("child-run");
    ChildOptions options{environment, dir / "out", dir / "err"};
    ChildRun run;
    {
        std::optional<ChildProcess> child = ChildProcess::start(argv, options);
        // A program that cannot start leaves the exit code empty too, with no output.
        if (!child) return run;
        run.exit_code = child->wait_for(patient(timeout));
    }  // killed here when it did not end
    run.out = read_file(options.stdout_file);
    run.err = read_file(options.stderr_file);
    return run;
}

}  // namespace quorvel::test
