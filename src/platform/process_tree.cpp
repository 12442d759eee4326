#include "platform/process_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/session_bus.h"

namespace quorvel::platform {
namespace {

// What the supervisor reports: that the program started (value: 0, or the errno of its exec),
// and that it exited (value: its wait status).
enum ReportTag : std::int32_t { kStarted = 1, kExited = 2 };
struct Report {
    std::int32_t tag = 0;
    std::int32_t value = 0;
};

constexpr char kKillOrder = 'K';
constexpr char kReleaseOrder = 'D';

// Where the supervisor keeps the program's three streams and its socket.
constexpr int kProgramStdin = 3;
constexpr int kProgramStdout = 4;
constexpr int kProgramStderr = 5;
constexpr int kSupervisorSocket = 6;

// ---- The supervisor: a fork of a threaded process, so only async-signal-safe calls ------------

void close_range_or_loop(unsigned low, unsigned high) {
    if (low > high) return;
    if (::close_range(low, high, 0) == 0) return;
    struct rlimit limit {};
    unsigned last = 65'535;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < (1u << 20))
        last = static_cast<unsigned>(limit.rlim_cur);
    for (unsigned fd = low; fd <= high && fd <= last; ++fd) ::close(static_cast<int>(fd));
}

// Moves `fds` to descriptors 3, 4, … (close-on-exec), closes every other descriptor from 3 on,
// and puts /dev/null at 0, 1 and 2 so that nothing of the caller's is held open.
bool arrange_descriptors(const int* fds, int count) {
    int high[4];
    for (int i = 0; i < count; ++i) {
        high[i] = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 100);
        if (high[i] < 0) return false;
    }
    for (int i = 0; i < count; ++i)
        if (::dup3(high[i], 3 + i, O_CLOEXEC) < 0) return false;
    close_range_or_loop(static_cast<unsigned>(3 + count), ~0u);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return false;
    for (int fd = 0; fd <= 2; ++fd)
        if (null != fd && ::dup2(null, fd) < 0) return false;
    if (null > 2) ::close(null);
    return true;
}

void send_report(int sock, ReportTag tag, int value) {
    const Report r{tag, value};
    while (::send(sock, &r, sizeof r, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// The program's side of the fork: its three streams at 0, 1 and 2 and nothing else, default
// signal handling, its own process group, then the program. An exec failure is written to
// `exec_error` (closed on a successful exec).
[[noreturn]] void run_program(int exec_error, const char* path, char* const* argv, char* const* env) {
    if (::dup2(kProgramStdin, 0) < 0 || ::dup2(kProgramStdout, 1) < 0 || ::dup2(kProgramStderr, 2) < 0) {
        const int e = errno;
        (void)!::write(exec_error, &e, sizeof e);
        ::_exit(127);
    }
    close_range_or_loop(3, static_cast<unsigned>(exec_error) - 1);
    close_range_or_loop(static_cast<unsigned>(exec_error) + 1, ~0u);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
    ::execve(path, argv, env);
    const int e = errno;
    (void)!::write(exec_error, &e, sizeof e);
    ::_exit(127);
}

// The parent process id of `pid` from /proc/<pid>/stat, or -1.
pid_t parent_of(long pid) {
    char path[40] = "/proc/";
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
    } while (pid > 0 && n < 23);
    int at = 6;
    while (n > 0) path[at++] = digits[--n];
    for (const char c : std::string_view("/stat")) path[at++] = c;
    path[at] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return -1;
    // "pid (name) state ppid …"; the name may hold ")" itself, so the last one counts.
    ssize_t close_paren = got - 1;
    while (close_paren >= 0 && text[close_paren] != ')') --close_paren;
    ssize_t i = close_paren + 4;  // past ") S "
    if (close_paren < 0 || i >= got) return -1;
    long ppid = 0;
    for (; i < got && text[i] >= '0' && text[i] <= '9'; ++i) ppid = ppid * 10 + (text[i] - '0');
    return static_cast<pid_t>(ppid);
}

// Sends SIGKILL to every child of this process. As a subreaper it is the parent of everything
// its program started once the processes in between have ended.
void kill_children() {
    const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    const pid_t self = ::getpid();
    alignas(8) char buf[8192];
    for (;;) {
        const ssize_t n = ::getdents64(dir, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buf + off);
            off += entry->d_reclen;
            long pid = 0;
            const char* c = entry->d_name;
            if (*c == '\0') continue;
            for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
            if (*c != '\0' || pid <= 0) continue;
            if (parent_of(pid) == self) ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
    ::close(dir);
}

// Collects every child that has ended, reporting the program's exit once. False when no child
// is left.
bool reap_children(int sock, pid_t program, bool& program_reported) {
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            if (pid == program && !program_reported) {
                send_report(sock, kExited, status);
                program_reported = true;
            }
            continue;
        }
        if (pid == 0) return true;
        if (errno == EINTR) continue;
        return false;
    }
}

[[noreturn]] void end_everything(int sock, pid_t program, bool& program_reported) {
    for (;;) {
        kill_children();
        if (!reap_children(sock, program, program_reported)) ::_exit(0);
        const struct timespec pause {0, 2'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

[[noreturn]] void supervise(const int* streams_and_socket, const char* path, char* const* argv, char* const* env) {
    ::setpgid(0, 0);  // the program's terminal signals are not ours
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    if (!arrange_descriptors(streams_and_socket, 4)) ::_exit(126);
    const int sock = kSupervisorSocket;

    sigset_t child_signal;
    ::sigemptyset(&child_signal);
    ::sigaddset(&child_signal, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &child_signal, nullptr);
    const int child_events = ::signalfd(-1, &child_signal, SFD_CLOEXEC | SFD_NONBLOCK);

    int exec_pipe[2];
    if (::pipe2(exec_pipe, O_CLOEXEC) != 0) {
        send_report(sock, kStarted, errno);
        ::_exit(0);
    }
    const pid_t program = ::fork();
    if (program < 0) {
        send_report(sock, kStarted, errno);
        ::_exit(0);
    }
    if (program == 0) run_program(exec_pipe[1], path, argv, env);
    ::close(exec_pipe[1]);
    ::close(kProgramStdin);
    ::close(kProgramStdout);
    ::close(kProgramStderr);

    int exec_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(exec_pipe[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    ::close(exec_pipe[0]);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        ::waitpid(program, nullptr, 0);
        send_report(sock, kStarted, exec_error);
        ::_exit(0);
    }
    send_report(sock, kStarted, 0);

    bool program_reported = false;
    for (;;) {
        struct pollfd watch[2] = {{sock, POLLIN, 0}, {child_events, POLLIN, 0}};
        // Without a signal descriptor the children are looked at every 50 ms instead.
        const int ready = ::poll(watch, child_events >= 0 ? 2 : 1, child_events >= 0 ? -1 : 50);
        if (ready < 0 && errno != EINTR) end_everything(sock, program, program_reported);
        if (child_events >= 0) {
            struct signalfd_siginfo info[8];
            while (::read(child_events, info, sizeof info) > 0) {
            }
        }
        reap_children(sock, program, program_reported);
        if (ready > 0 && (watch[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char order = 0;
            const ssize_t n = ::read(sock, &order, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n == 1 && order == kReleaseOrder) ::_exit(0);
            // A kill order, or the caller has gone away.
            end_everything(sock, program, program_reported);
        }
    }
}

// ---- The caller's side ------------------------------------------------------------------------

// The program's path as execve wants it: argv[0] itself when it holds a "/", else the first
// executable file of that name on PATH.
IoResult<std::string> find_program(const std::string& name) {
    if (name.empty()) return io_fail(IoError::from_errno(ENOENT));
    if (name.find('/') != std::string::npos) return name;
    const char* path_env = std::getenv("PATH");
    const std::string_view path = path_env ? path_env : "/bin:/usr/bin";
    int code = ENOENT;
    std::size_t from = 0;
    while (from <= path.size()) {
        std::size_t to = path.find(':', from);
        if (to == std::string_view::npos) to = path.size();
        std::string candidate(to == from ? std::string_view(".") : path.substr(from, to - from));
        candidate += '/';
        candidate += name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
            code = EACCES;
        }
        from = to + 1;
    }
    return io_fail(IoError::from_errno(code));
}

bool read_report(int sock, Report& r) {
    auto* bytes = reinterpret_cast<char*>(&r);
    std::size_t have = 0;
    while (have < sizeof r) {
        const ssize_t n = ::recv(sock, bytes + have, sizeof r - have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        have += static_cast<std::size_t>(n);
    }
    return true;
}

IoError supervisor_lost() { return IoError::other("the command's supervisor ended unexpectedly"); }

void reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

IoResult<SupervisedChild> SupervisedChild::start(const std::vector<std::string>& argv, int stdin_fd, int stdout_fd,
                                                 int stderr_fd) {
    if (argv.empty()) return io_fail(IoError::from_errno(ENOENT));
    auto path = find_program(argv[0]);
    if (!path) return io_fail(path.error());
    // Everything the fork needs is made before it: the child may not allocate.
    std::vector<std::string> args = argv;
    std::vector<char*> arg_ptrs;
    for (std::string& a : args) arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);
    const std::vector<char*> env = environment_for_children();

    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return io_fail(IoError::from_errno(errno));
    const int handed[4] = {stdin_fd, stdout_fd, stderr_fd, sv[1]};
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(sv[0]);
        ::close(sv[1]);
        return io_fail(IoError::from_errno(e));
    }
    if (pid == 0) supervise(handed, path->c_str(), arg_ptrs.data(), env.data());
    ::close(sv[1]);

    Report started;
    if (!read_report(sv[0], started) || started.tag != kStarted) {
        ::close(sv[0]);
        reap(pid);
        return io_fail(supervisor_lost());
    }
    if (started.value != 0) {
        ::close(sv[0]);
        reap(pid);
        return io_fail(IoError::from_errno(started.value));
    }
    return SupervisedChild(pid, sv[0]);
}

SupervisedChild::SupervisedChild(SupervisedChild&& other) noexcept
    : supervisor_(other.supervisor_), channel_(other.channel_), released_(other.released_) {
    other.channel_ = -1;
    other.released_ = true;
}

SupervisedChild::~SupervisedChild() { release(); }

IoResult<int> SupervisedChild::wait_exit_status() {
    Report r;
    while (read_report(channel_, r)) {
        if (r.tag == kExited) return r.value;
    }
    return io_fail(supervisor_lost());
}

void SupervisedChild::send_order(char order) {
    while (::send(channel_, &order, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

void SupervisedChild::kill_tree() {
    std::lock_guard guard(lock_);
    if (!released_) send_order(kKillOrder);
}

void SupervisedChild::release() {
    std::lock_guard guard(lock_);
    if (released_) return;
    released_ = true;
    send_order(kReleaseOrder);
    ::close(channel_);
    channel_ = -1;
    reap(supervisor_);
}

}  // namespace quorvel::platform
