// The start-up of command mode: jobs so small that starting the program is the whole run.
// `quorvel-cli head -n 10`, `tail -n 10` and `count` of a literal on a file of 1,000 short
// lines against GNU head, tail and `grep -c` on the same file, each program started directly
// (no shell) with its output to /dev/null. The two sides take turns 400 times (2,000 with
// QUORVEL_BENCH_FULL=1) and each figure is the median of their times' ratios, so that load
// from elsewhere falls on both alike.
#include <fcntl.h>
#include <fmt/core.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

// Wall time of one run of `argv` with its output to /dev/null; negative when it did not start.
double run_once(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return bench::seconds_since(t0);
}

// The median of theirs/ours over `turns` paired runs; 0 when a program did not start.
double paired_ratio(int turns, const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
    std::vector<double> ratios;
    for (int i = 0; i < turns; ++i) {
        const bool ours_first = i % 2 == 0;
        const double a = ours_first ? run_once(ours) : 0;
        const double b = run_once(theirs);
        const double c = ours_first ? a : run_once(ours);
        if (b <= 0 || c <= 0) return 0;
        ratios.push_back(b / c);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

}  // namespace

int main() {
    const fs::path dir = bench::scratch_dir();
    const fs::path small = dir / "cli-startup.txt";
    {
        std::ofstream out(small, std::ios::binary);
        for (int i = 0; i < 1000; ++i) out << "2026-12-19T07:00:00Z worker-" << i % 16 << " request " << i << " served\n";
    }
    const std::string q = bench::program_dir() + "/quorvel-cli";
    const std::string file = small.string();
    const int turns = bench::full_sizes() ? 2000 : 400;
    const std::string size = "a file of 1,000 lines";
    bench::report_ratio("cli-startup-head", paired_ratio(turns, {q, "head", "-n", "10", file}, {"head", "-n", "10", file}),
                        "head -n 10", 1.0, size);
    bench::report_ratio("cli-startup-tail", paired_ratio(turns, {q, "tail", "-n", "10", file}, {"tail", "-n", "10", file}),
                        "tail -n 10", 1.0, size);
    bench::report_ratio("cli-startup-count",
                        paired_ratio(turns, {q, "count", "worker-3", file}, {"grep", "-c", "-F", "worker-3", file}),
                        "grep -c -F", 1.0, size);
    std::error_code ec;
    fs::remove(small, ec);
    return 0;
}
