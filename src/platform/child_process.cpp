/*
 * Starts a child with posix_spawnp and holds its pid and our pipe ends until it is reaped. spawn
 * builds the three streams, the signal state, the argument vector and the environment, then hands
 * our pipe ends to the ChildProcess. try_wait and wait record the exit code once, and reaped_ then
 * keeps later calls away from a pid the kernel may have given to another process. The destructor
 * and move assignment go through end, which kills and reaps a child still running. read_all and
 * write_all work on plain descriptors and know nothing of the class.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <csignal>
#include <ctime>
#include <pthread.h>

#include "platform/session_bus.h"

namespace quorvel::platform {
namespace {

// An exit with 3 gives 3, and death by SIGKILL (9) gives 137, which a child calling exit(137)
// gives too.
int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Releases both objects on whichever path spawn returns. It must not be copied, or two destructors
// would destroy the same objects.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// The child's end of one stream, and the end we keep (for pipes).
struct StreamEnds {
    OwnedFd child;
    OwnedFd ours;
};

// Inherit leaves both ends invalid, so spawn adds no dup2 for that stream. For a pipe, fds[0] is
// the reading end: the child's for stdin, ours for stdout and stderr.
std::expected<StreamEnds, int> make_stream(StreamMode mode, bool child_reads) {
    StreamEnds ends;
    if (mode == StreamMode::Null) {
        const int fd = ::open("/dev/null", (child_reads ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (fd < 0) return std::unexpected(errno);
        ends.child = OwnedFd(fd);
    } else if (mode == StreamMode::Pipe) {
        int fds[2];
        // The flag is set as the pipe is made, so a spawn on another thread cannot slip in between
        // and pass the ends on.
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
        ends.child = OwnedFd(child_reads ? fds[0] : fds[1]);
        ends.ours = OwnedFd(child_reads ? fds[1] : fds[0]);
    }
    return ends;
}

}  // namespace

std::expected<ChildProcess, int> ChildProcess::spawn(const ProcessCommand& command) {
    auto in = make_stream(command.stdin_mode, true);
    if (!in) return std::unexpected(in.error());
    auto out = make_stream(command.stdout_mode, false);
    if (!out) return std::unexpected(out.error());
    auto err = make_stream(command.stderr_mode, false);
    if (!err) return std::unexpected(err.error());

    SpawnActions spawn;
    // dup2 onto 0..2 clears close-on-exec for the child's copy only.
    if (in->child.valid()) posix_spawn_file_actions_adddup2(&spawn.actions, in->child.fd, 0);
    if (out->child.valid()) posix_spawn_file_actions_adddup2(&spawn.actions, out->child.fd, 1);
    if (err->child.valid()) posix_spawn_file_actions_adddup2(&spawn.actions, err->child.fd, 2);
    // Descriptors opened elsewhere without close-on-exec stay out of the child as well.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
    // Ignored signals and the blocked mask survive exec. The child therefore gets SIGPIPE's
    // default action and an empty mask, whatever this process or thread has set.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&spawn.attr, &defaults);
    posix_spawnattr_setsigmask(&spawn.attr, &empty);
    posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_text;
    argv_text.reserve(command.args.size() + 1);
    argv_text.push_back(command.program);
    argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    // Pointers are taken once the vector is complete, since growing it moves the strings and short
    // ones hold their text inside themselves.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    std::vector<char*> inherited = environment_for_children();
    std::vector<char*> envp;
    char** env = inherited.data();
    if (!command.environment.empty()) {
        // Whole names are compared: "PATH=/bin" replaces "PATH=/usr/bin" but leaves "PATHEXT=x"
        // alone. An entry without "=" is all name.
        const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
        for (char** e = inherited.data(); *e; ++e) {
            const std::string_view entry(*e);
            const bool replaced = std::any_of(command.environment.begin(), command.environment.end(),
                                              [&](const std::string& mine) { return name_of(mine) == name_of(entry); });
            if (!replaced) env_text.emplace_back(entry);
        }
        env_text.insert(env_text.end(), command.environment.begin(), command.environment.end());
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    pid_t pid = -1;
    // The error comes back as the return value, not through errno.
    const int rc = ::posix_spawnp(&pid, argv_text[0].c_str(), &spawn.actions, &spawn.attr, argv.data(), env);
    if (rc != 0) return std::unexpected(rc);
    // The child's ends stay in the locals: if the ChildProcess kept the writing end of stdout,
    // reading our end would never reach its end.
    ChildProcess child;
    child.pid_ = pid;
    child.stdin_ = std::move(in->ours);
    child.stdout_ = std::move(out->ours);
    child.stderr_ = std::move(err->ours);
    return child;
}

// The source is left with pid -1, so its end kills nothing and its wait gives ECHILD.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      exit_code_(other.exit_code_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child held until now goes first, as its pid is about to be overwritten and nothing
        // could reap it afterwards.
        end();
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = other.reaped_;
        exit_code_ = other.exit_code_;
        stdin_ = std::move(other.stdin_);
        stdout_ = std::move(other.stdout_);
        stderr_ = std::move(other.stderr_);
    }
    return *this;
}

ChildProcess::~ChildProcess() { end(); }

// The test for a positive pid matters: kill with -1 would signal every process we may signal.
void ChildProcess::end() {
    stdin_.reset();
    stdout_.reset();
    stderr_.reset();
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        (void)wait();
    }
}

// A child that has ended but is not yet reaped still gives true. The caller still has to wait for
// it.
bool ChildProcess::kill() {
    if (pid_ <= 0 || reaped_) return false;
    return ::kill(pid_, SIGKILL) == 0;
}

std::expected<std::optional<int>, int> ChildProcess::try_wait() {
    if (pid_ <= 0) return std::unexpected(ECHILD);
    if (reaped_) return exit_code_;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r < 0) return std::unexpected(errno);
    if (r == 0) return std::optional<int>{};
    reaped_ = true;
    exit_code_ = exit_code_of(status);
    return exit_code_;
}

// Our pipe ends are neither read nor closed here, so a child blocked on a full stdout pipe, or
// reading stdin until its end, keeps this waiting forever.
std::expected<int, int> ChildProcess::wait() {
    if (pid_ <= 0) return std::unexpected(ECHILD);
    if (reaped_) return exit_code_;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &status, 0);
        if (r == pid_) break;
        if (r < 0 && errno == EINTR) continue;
        return std::unexpected(errno);
    }
    reaped_ = true;
    exit_code_ = exit_code_of(status);
    return exit_code_;
}

// For a pipe the end comes when the last writing end is closed, not when the child exits.
std::string read_all(int fd) {
    std::string text;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return text;
}

// On false a part of the data may already have been written. A size of 0 gives true without a
// write.
bool write_all(int fd, const void* data, std::size_t size) {
    // A reader that went away must give EPIPE here, not end the process, whatever the
    // process-wide setting: SIGPIPE is blocked for the write, and one raised by it is taken off
    // this thread before the old mask comes back.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t old_mask;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending is not ours, so it is left for whoever expects it.
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

    const auto* p = static_cast<const char*>(data);
    bool ok = true;
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // A write may take less than asked: of 10 bytes with 4 taken, the next round offers the
        // remaining 6.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    if (!ok && errno == EPIPE && !was_pending) {
        // With a zero timeout the call takes a pending signal or returns at once.
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_signal, nullptr, &zero) == -1 && errno == EINTR) {
        }
        // sigtimedwait may have changed errno, and the caller should find the reason of the failed
        // write there.
        errno = EPIPE;
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return ok;
}

}  // namespace quorvel::platform
