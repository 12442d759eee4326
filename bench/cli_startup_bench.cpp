// The start-up of command mode: jobs so small that starting the program is the whole run.
// `quorvel-cli head -n 10`, `tail -n 10` and `count` of a literal on a file of 1,000 short
// lines against GNU head, tail and `grep -c` on the same file, each program started directly
// (no shell) with its output to /dev/null. The two sides take turns 400 times (2,000 with
// QUORVEL_BENCH_FULL=1) and each figure is the median of their times' ratios, so that load
// from elsewhere falls on both alike. An info line gives each side's median time and page
// faults: the faults do not move with the machine's load, and most of a start-up is the kernel
// mapping the program on first touch.
#include <fcntl.h>
#include <fmt/core.h>
#include <spawn.h>
#include <sys/resource.h>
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

struct Run {
    double seconds = -1;  // negative when the program did not start
    long page_faults = 0;
};

// One run of `argv` with its output to /dev/null.
Run run_once(const std::vector<std::string>& args) {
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
    if (started != 0) return {};
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    return {bench::seconds_since(t0), usage.ru_minflt + usage.ru_majflt};
}

template <class T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Paired {
    double ratio = 0;  // the median of theirs/ours; 0 when a program did not start
    double ours_seconds = 0, theirs_seconds = 0;
    long ours_faults = 0, theirs_faults = 0;
};

Paired paired_runs(int turns, const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
    std::vector<double> ratios, ours_s, theirs_s;
    std::vector<long> ours_f, theirs_f;
    for (int i = 0; i < turns; ++i) {
        const bool ours_first = i % 2 == 0;
        const Run a = ours_first ? run_once(ours) : Run{};
        const Run b = run_once(theirs);
        const Run c = ours_first ? a : run_once(ours);
        if (b.seconds <= 0 || c.seconds <= 0) return {};
        ratios.push_back(b.seconds / c.seconds);
        ours_s.push_back(c.seconds);
        theirs_s.push_back(b.seconds);
        ours_f.push_back(c.page_faults);
        theirs_f.push_back(b.page_faults);
    }
    return {median(ratios), median(ours_s), median(theirs_s), median(ours_f), median(theirs_f)};
}

void report(const std::string& name, const Paired& p, const std::string& baseline, const std::string& size) {
    bench::report_ratio(name, p.ratio, baseline, 1.0, size);
    if (p.ratio <= 0) return;
    fmt::print("info {}: ours {:.3f} ms ({} page faults), {} {:.3f} ms ({} page faults)\n", name,
               p.ours_seconds * 1e3, p.ours_faults, baseline, p.theirs_seconds * 1e3, p.theirs_faults);
    std::fflush(stdout);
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
    report("cli-startup-head", paired_runs(turns, {q, "head", "-n", "10", file}, {"head", "-n", "10", file}),
           "head -n 10", size);
    report("cli-startup-tail", paired_runs(turns, {q, "tail", "-n", "10", file}, {"tail", "-n", "10", file}),
           "tail -n 10", size);
    report("cli-startup-count", paired_runs(turns, {q, "count", "worker-3", file}, {"grep", "-c", "-F", "worker-3", file}),
           "grep -c -F", size);
    std::error_code ec;
    fs::remove(small, ec);
    return 0;
}
