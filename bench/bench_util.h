// Shared helpers of the benchmark programs: timing, scratch files, and the one output line
// format every figure uses.
#pragma once

#include <fmt/core.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::bench {

// A small fast generator (xorshift) for benchmark inputs: the same seed gives the same file.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    std::uint64_t next() {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 7;
        s_ ^= s_ << 17;
        return s_;
    }

private:
    std::uint64_t s_;
};

// Whether the benchmarks run at the sizes their targets were set at (QUORVEL_BENCH_FULL=1, over
// an hour in all). By default each runs at a smaller size that still takes the parallel and
// spill paths, so that a whole `make bench` stays within a quarter of an hour.
inline bool full_sizes() {
    const char* env = std::getenv("QUORVEL_BENCH_FULL");
    return env && *env && std::string_view(env) != "0";
}

// `full` bytes with QUORVEL_BENCH_FULL=1, else `quick`.
inline std::uint64_t sized(std::uint64_t full, std::uint64_t quick) { return full_sizes() ? full : quick; }

// A size as people write it: "2 GiB", "256 MiB", "1.5 GiB", "64 KiB", "300 B".
inline std::string size_text(std::uint64_t bytes) {
    const auto shown = [](double v, const char* unit) {
        const bool whole = v == static_cast<double>(static_cast<std::uint64_t>(v));
        return whole ? fmt::format("{} {}", static_cast<std::uint64_t>(v), unit) : fmt::format("{:.1f} {}", v, unit);
    };
    if (bytes >= (1ull << 30)) return shown(static_cast<double>(bytes) / (1ull << 30), "GiB");
    if (bytes >= (1ull << 20)) return shown(static_cast<double>(bytes) / (1ull << 20), "MiB");
    if (bytes >= (1ull << 10)) return shown(static_cast<double>(bytes) / (1ull << 10), "KiB");
    return fmt::format("{} B", bytes);
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs `f` `reps` times and returns the best wall time in seconds.
template <class F>
double best_time(int reps, F&& f) {
    double best = 1e300;
    for (int i = 0; i < reps; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        double s = seconds_since(t0);
        if (s < best) best = s;
    }
    return best;
}

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
inline std::string load_text() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f) return "unknown";
    char buf[64] = {};
    const bool read = std::fscanf(f, "%15s %15s %15s", buf, buf + 16, buf + 32) == 3;
    std::fclose(f);
    return read ? fmt::format("{} {} {}", buf, buf + 16, buf + 32) : "unknown";
}

// Wall time of a shell command (benchmarks only run fixed command lines of their own).
inline double time_command(const std::string& command) {
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    (void)rc;
    return seconds_since(t0);
}

// A folder for generated benchmark inputs; QUORVEL_BENCH_DIR overrides it.
inline std::filesystem::path scratch_dir() {
    const char* env = std::getenv("QUORVEL_BENCH_DIR");
    std::filesystem::path dir = env && *env ? env : std::filesystem::temp_directory_path() / "quorvel-bench";
    std::filesystem::create_directories(dir);
    return dir;
}

// Bytes free for this user in `dir` (0 when unknown), so a benchmark can skip instead of
// filling the disk.
inline std::uint64_t free_bytes(const std::filesystem::path& dir) {
    struct statvfs st {};
    if (statvfs(dir.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// Writes (or, when a file of that size is already there, reuses) `size` bytes made of `block`
// repeated; false when the file cannot be written.
inline bool write_repeated_file(const std::filesystem::path& path, std::uint64_t size, const std::string& block) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) == size) return true;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    for (std::uint64_t written = 0; written < size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - written));
        if (std::fwrite(block.data(), 1, n, f) != n) {
            std::fclose(f);
            return false;
        }
        written += n;
    }
    return std::fclose(f) == 0;
}

// Writes `first`, then whatever `fill(chunk)` appends (a few rows a call), in chunks of 8 MiB
// until at least `size` bytes are written. False when the file cannot be written.
template <class Fill>
bool write_generated_file(const std::filesystem::path& path, std::uint64_t size, std::string first, Fill&& fill) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string chunk = std::move(first);
    for (std::uint64_t written = 0; written < size;) {
        while (chunk.size() < (8u << 20)) fill(chunk);
        if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
            std::fclose(f);
            return false;
        }
        written += chunk.size();
        chunk.clear();
    }
    return std::fclose(f) == 0;
}

// The view benchmarks' three files in `dir`: an 8 MiB log, the same log going on as a hole to
// 8 GiB (so a screen of it costs what a screen of the small one costs, if the view is right),
// and a single line of 100 MiB.
struct ViewInputs {
    std::filesystem::path small, large, line;
};

inline ViewInputs write_view_inputs(const std::filesystem::path& dir) {
    ViewInputs in{dir / "small.log", dir / "large.log", dir / "line.txt"};
    {
        std::FILE* out = std::fopen(in.small.c_str(), "wb");
        std::uint64_t written = 0;
        for (std::uint64_t i = 0; out && written < (8ULL << 20); ++i) {
            const std::string l = fmt::format("2026-12-19 08:00:{:02} INFO request {} served in {} ms\n", i % 60, i, i % 997);
            std::fwrite(l.data(), 1, l.size(), out);
            written += l.size();
        }
        if (out) std::fclose(out);
    }
    std::filesystem::copy_file(in.small, in.large, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(in.large, 8ULL << 30);
    {
        std::FILE* out = std::fopen(in.line.c_str(), "wb");
        const std::string block(1 << 20, 'x');
        for (int i = 0; out && i < 100; ++i) std::fwrite(block.data(), 1, block.size(), out);
        if (out) {
            std::fputc('\n', out);
            std::fclose(out);
        }
    }
    return in;
}

// The folder this benchmark program lies in (the programs it runs are built beside it).
inline std::string program_dir() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

// Whether an outside tool is on the PATH.
inline bool have_tool(const char* tool) {
    return std::system(fmt::format("command -v {} > /dev/null 2>&1", tool).c_str()) == 0;
}

// One run of a child program: its wall time and its peak anonymous memory.
struct ChildRun {
    double seconds = 0;
    std::uint64_t peak_mib = 0;
    int exit_code = 0;  // 128 + the signal when one ended it
};

// The resident anonymous memory of a process in KiB (its heap and stacks; the mapped input's
// page-cache pages are not the command's memory), 0 when it has gone.
inline std::uint64_t anon_kib(pid_t pid) {
    std::FILE* f = std::fopen(fmt::format("/proc/{}/status", pid).c_str(), "r");
    if (!f) return 0;
    char line[256];
    std::uint64_t kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::string_view(line).starts_with("RssAnon:")) kib = std::strtoull(line + 8, nullptr, 10);
    }
    std::fclose(f);
    return kib;
}

// Runs a fixed command line of a benchmark (the shell execs the program, so the child is the
// program itself); its time and peak anonymous memory, sampled every 5 ms.
inline ChildRun run_measured(const std::string& command) {
    ChildRun run;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string line = "exec " + command;
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::uint64_t peak = 0;
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
        peak = std::max(peak, anon_kib(pid));
        usleep(5000);
    }
    run.peak_mib = peak / 1024;
    run.seconds = seconds_since(t0);
    run.exit_code = pid < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The best time of `reps` runs and the highest peak memory of them.
inline ChildRun best_of(int reps, const std::string& command) {
    ChildRun best;
    for (int i = 0; i < reps; ++i) {
        const ChildRun run = run_measured(command);
        if (i == 0 || run.seconds < best.seconds) best.seconds = run.seconds;
        if (run.peak_mib > best.peak_mib) best.peak_mib = run.peak_mib;
        if (run.exit_code != 0) best.exit_code = run.exit_code;
    }
    return best;
}

// "bench NAME: RATIOx vs BASELINE (target Tx) at SIZE"; higher is better. SIZE says what the
// figure was measured on ("256 MiB", "64 MiB chunk").
inline void report_ratio(const std::string& name, double ratio, const std::string& baseline, double target,
                         const std::string& size) {
    fmt::print("bench {}: {:.2f}x vs {} (target {}x) at {}\n", name, ratio, baseline, target, size);
    std::fflush(stdout);
}

// A figure whose target is set against the floor of the same job (the least any program can
// take there, timed in the same turns): our time within 1.1x of the floor's, printed as the
// floor's time over ours.
inline constexpr double kFloorTarget = 0.91;

// The same line for a ratio printed beside such a figure, with no target of its own:
// "bench NAME: RATIOx vs BASELINE (no target) at SIZE".
inline void report_untargeted(const std::string& name, double ratio, const std::string& baseline,
                              const std::string& size) {
    fmt::print("bench {}: {:.2f}x vs {} (no target) at {}\n", name, ratio, baseline, size);
    std::fflush(stdout);
}

// A child run whose standard output was read through a pipe: its exit code (128 + the signal
// when it was killed), how many bytes it wrote and the first 4 KiB of them, besides its time
// and peak anonymous memory (sampled every 5 ms while the output is read).
struct CapturedRun {
    ChildRun run;
    int exit_code = -1;
    std::uint64_t out_bytes = 0;
    std::string out_head;
};

inline CapturedRun run_captured(const std::string& command) {
    CapturedRun result;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string line = "exec " + command;
    int fds[2] = {-1, -1};
    // Close-on-exec, so that commands started at once from other threads do not hold this pipe open.
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return result;
    }
    std::uint64_t peak = 0;
    auto last_sample = t0 - std::chrono::seconds(1);
    const auto sample = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_sample < std::chrono::milliseconds(5)) return;
        last_sample = now;
        peak = std::max(peak, anon_kib(pid));
    };
    thread_local char buffer[1 << 16];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 5);
        sample();
        if (ready <= 0) continue;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(n), 4096 - result.out_head.size());
        result.out_head.append(buffer, keep);
        result.out_bytes += static_cast<std::uint64_t>(n);
    }
    close(fds[0]);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0) {
        sample();
        usleep(2000);
    }
    if (done == pid) result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.run.peak_mib = peak / 1024;
    result.run.seconds = seconds_since(t0);
    return result;
}

// A load of busy processes beside a benchmark, as other work on the machine would be: `count`
// forked children, each hashing a small buffer over and over at the priority it was forked
// with (the benchmark's own, left as it is), until the object goes. Every child is killed and
// reaped when it goes, however the scope that holds it is left; a child that outlives this
// process anyway (the process killed) is killed by the kernel when the thread that forked it
// ends (PR_SET_PDEATHSIG), so construct it on a thread that outlives it (the main thread).
// The children are never waited for while the object lives, so their processor time counts in
// RUSAGE_CHILDREN only after it went.
class BusyLoad {
public:
    explicit BusyLoad(unsigned count) {
        int fds[2] = {-1, -1};
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        ready_fd_ = fds[0];
        std::fflush(stdout);
        const pid_t parent = getpid();
        pids_.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) spin(parent, fds[1], i);  // never returns
            if (pid < 0) break;
            pids_.push_back(pid);
        }
        close(fds[1]);
    }
    ~BusyLoad() { stop(); }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    // How many children were started.
    std::size_t size() const { return pids_.size(); }

    // Waits until every child has said it spins (at most `timeout`); false when some did not,
    // or fewer were started than asked.
    bool wait_running(std::chrono::milliseconds timeout, unsigned asked) {
        if (ready_fd_ < 0 || pids_.size() < asked) return false;
        const auto t0 = std::chrono::steady_clock::now();
        std::size_t ready = 0;
        while (ready < pids_.size()) {
            const auto spent = std::chrono::steady_clock::now() - t0;
            const auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(spent);
            if (left.count() <= 0) return false;
            pollfd p{ready_fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[256];
            const ssize_t n = read(ready_fd_, buf, sizeof buf);
            if (n <= 0) return false;  // every child's end closed: some died before they spun
            ready += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The processor seconds the children have used so far (from /proc/PID/stat).
    double cpu_seconds() const {
        const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
        double total = 0;
        for (const pid_t pid : pids_) {
            std::FILE* f = std::fopen(fmt::format("/proc/{}/stat", pid).c_str(), "r");
            if (!f) continue;
            char line[1024] = {};
            const std::size_t n = std::fread(line, 1, sizeof line - 1, f);
            std::fclose(f);
            // The fields after the command's name, which is in parentheses and may hold spaces:
            // state, then utime and stime as the 12th and 13th after it.
            const std::string_view text(line, n);
            const std::size_t close = text.rfind(')');
            if (close == std::string_view::npos) continue;
            unsigned long long utime = 0, stime = 0;
            const char* fields = " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu";
            if (std::sscanf(line + close + 1, fields, &utime, &stime) == 2) {
                total += static_cast<double>(utime + stime) / tick;
            }
        }
        return total;
    }

    // Kills and reaps every child (again: nothing).
    void stop() {
        for (const pid_t pid : pids_) kill(pid, SIGKILL);
        for (const pid_t pid : pids_) {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pids_.clear();
        if (ready_fd_ >= 0) close(ready_fd_);
        ready_fd_ = -1;
    }

private:
    // The child's body: only calls that are safe after a fork of a process with threads.
    [[noreturn]] static void spin(pid_t parent, int ready_fd, unsigned seed) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);  // the parent went before the line above
        unsigned char buffer[4096];
        std::uint64_t h = 14695981039346656037ull ^ seed;
        for (std::size_t i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<unsigned char>(i * 131 + seed);
        // FNV-1a over the buffer, whose bytes the hash keeps changing, each round's hash stored
        // where the compiler must write it: real work that it cannot drop.
        [[maybe_unused]] static volatile std::uint64_t sink = 0;
        for (std::uint64_t round = 0;; ++round) {
            for (const unsigned char b : buffer) h = (h ^ b) * 1099511628211ull;
            buffer[round % sizeof buffer] = static_cast<unsigned char>(h >> 56);
            sink = h;
            if (round == 0) {
                (void)!write(ready_fd, "r", 1);
                close(ready_fd);
            }
        }
    }

    std::vector<pid_t> pids_;
    int ready_fd_ = -1;
};

}  // namespace quorvel::bench
