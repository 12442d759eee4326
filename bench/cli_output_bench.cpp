// Command mode writing many lines, and its first one. On a generated log in the page cache where
// 83% of the lines hold INFO (12.7 million of them, about 1 GiB, with QUORVEL_BENCH_FULL=1; else
// 128 MiB): `grep INFO` against `grep -Hn INFO` through a pipe and into a file, `filter -n INFO`
// against `grep -n INFO` through a pipe, and the time until the first line has come through the
// pipe against that of `grep INFO` (the `| head -1` case). Each program is started directly (no
// shell); this program reads the pipe itself. The two sides take turns and each figure is the
// median of their times' ratios, so that load from elsewhere falls on both alike. Every figure
// is checked first: both outputs must be the same bytes.
#include <fcntl.h>
#include <fmt/core.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Log lines: 1 in 100 an ERROR, 1 in 6 DEBUG, the others INFO (82.5%).
bool make_log(const fs::path& path, std::uint64_t size) {
    std::string block;
    for (int i = 0; block.size() < 8 * kMiB; ++i) {
        const char* level = i % 100 == 7 ? "ERROR disk quota exceeded" : (i % 6 == 5 ? "DEBUG" : "INFO");
        block += fmt::format("2026-12-19T07:{:02}:{:02}.{:03}Z worker-{} {} request {} served in {} ms\n", i % 60,
                             (i / 60) % 60, i % 1000, i % 16, level, i, i % 997);
    }
    return bench::write_repeated_file(path, size, block);
}

enum class Until { End, FirstLine };

struct Run {
    double seconds = -1;  // negative: the program did not start or failed
    std::string output;   // kept when asked for
};

// Runs `args` with standard output into `file` (when given) or into a pipe read here: until
// the end, or until the first line break has come through (then the pipe is closed and the
// program is waited for, as `| head -1` does).
Run run_once(const std::vector<std::string>& args, Until until, const std::string& file, bool keep) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int ends[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (file.empty()) {
        if (::pipe2(ends, O_CLOEXEC) != 0) return {};
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (ends[1] >= 0) ::close(ends[1]);
    if (started != 0) {
        if (ends[0] >= 0) ::close(ends[0]);
        return {};
    }
    double seconds = 0;
    if (ends[0] >= 0) {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(ends[0], buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (keep) run.output.append(buffer.data(), static_cast<std::size_t>(n));
            if (until == Until::FirstLine && std::find(buffer.data(), buffer.data() + n, '\n') != buffer.data() + n) {
                seconds = bench::seconds_since(t0);
                break;
            }
        }
        ::close(ends[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (until == Until::End) seconds = bench::seconds_since(t0);
    const bool ended_well = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    if (until == Until::End && !ended_well) return {};
    run.seconds = seconds;
    return run;
}

// The median of theirs/ours over `turns` paired runs; 0 when a program failed.
double paired_ratio(int turns, const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                    Until until, const std::string& file) {
    std::vector<double> ratios;
    for (int i = 0; i < turns; ++i) {
        const bool ours_first = i % 2 == 0;
        const double a = ours_first ? run_once(ours, until, file, false).seconds : 0;
        const double b = run_once(theirs, until, file, false).seconds;
        const double c = ours_first ? a : run_once(ours, until, file, false).seconds;
        if (b <= 0 || c <= 0) return 0;
        ratios.push_back(b / c);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// Whether both programs write the same bytes (through a pipe).
bool same_output(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
    const Run a = run_once(ours, Until::End, "", true);
    const Run b = run_once(theirs, Until::End, "", true);
    return a.seconds > 0 && b.seconds > 0 && a.output == b.output;
}

void figure(const std::string& name, int turns, const std::vector<std::string>& ours,
            const std::vector<std::string>& theirs, const std::string& baseline, Until until, const std::string& file,
            const std::string& size) {
    if (until == Until::End && !same_output(ours, theirs)) {
        fmt::print("bench {}: failed, the output differs from {}\n", name, baseline);
        return;
    }
    bench::report_ratio(name, paired_ratio(turns, ours, theirs, until, file), baseline, 1.0, size);
}

}  // namespace

int main() {
    const fs::path dir = bench::scratch_dir();
    const std::uint64_t size = bench::sized(1040 * kMiB, 128 * kMiB);
    const fs::path log = dir / "cli-output.log";
    if (!fs::exists(log) && bench::free_bytes(dir) < 3 * size + 512 * kMiB) {
        fmt::print("bench cli-output: skipped, not enough free disk space in {}\n", dir.string());
        return 0;
    }
    if (!make_log(log, size)) {
        fmt::print("bench cli-output: skipped, cannot write {}\n", log.string());
        return 0;
    }
    bench::time_command("cat '" + log.string() + "' > /dev/null");  // into the page cache
    const std::string q = bench::program_dir() + "/quorvel-cli";
    // Relative to the folder, as a user types it: the name is in front of every line.
    if (::chdir(dir.c_str()) != 0) return 1;
    const std::string file = log.filename().string();
    const std::string out = (dir / "cli-output.out").string();
    const int turns = bench::full_sizes() ? 7 : 5;
    const std::string measured = bench::size_text(size);

    figure("cli-grep-pipe", turns, {q, "grep", "INFO", file}, {"grep", "-Hn", "INFO", file}, "grep -Hn | pipe",
           Until::End, "", measured);
    figure("cli-grep-file", turns, {q, "grep", "INFO", file}, {"grep", "-Hn", "INFO", file}, "grep -Hn > file",
           Until::End, out, measured);
    figure("cli-filter-n-pipe", turns, {q, "filter", "-n", "INFO", file}, {"grep", "-n", "INFO", file},
           "grep -n | pipe", Until::End, "", measured);
    // The first line takes a few milliseconds: many turns.
    figure("cli-grep-first-line", bench::full_sizes() ? 200 : 60, {q, "grep", "INFO", file},
           {"grep", "INFO", file}, "grep | head -1", Until::FirstLine, "", measured);

    std::error_code ec;
    fs::remove(out, ec);
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove(log, ec);
    return 0;
}
