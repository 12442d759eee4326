// The start-up of command mode: jobs so small that starting the program is the whole run.
// `quorvel-cli head -n 10`, `tail -n 10` and `count` of a literal on a file of 1,000 short
// lines against GNU head, tail and `grep -c` on the same file. Each run is timed as a user's
// shell runs a command: the clock starts before fork, the child points its standard output at
// a file (`> out`, which GNU grep, unlike /dev/null, does not take as a hint to stop at the
// first match) and execs the program, and the clock stops when wait returns after its exit,
// so the time holds the exec, the program's own start and end, and the tear-down of its
// process. Before timing, both sides' outputs are compared byte for byte.
//
// The two sides take turns 400 times (2,000 with QUORVEL_BENCH_FULL=1), in alternating order;
// each figure is the ratio of their median times, beside the ratio of their total times. An
// info line gives each side's median time, processor time and page faults: the faults and the
// processor time move less with the machine's load than the wall time does. A last info line
// pairs GNU head with a program that only writes head's ten lines and exits (bench_floor_program, linked as
// quorvel-cli is): the most any program could reach against head on this machine.
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "bench_util.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

struct Run {
    double seconds = -1;     // negative when the program did not start or failed
    double cpu_seconds = 0;  // user and system time of the child
    long page_faults = 0;
};

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// One run of `args` (looked up on PATH like a shell does) with its standard output into `out`,
// from fork to the return of wait.
Run run_once(const std::vector<std::string>& args, const fs::path& out) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    const double seconds = bench::seconds_since(t0);
    // head and tail answer 0, a count with matches 0 as well; anything else is no figure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {seconds, seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime), usage.ru_minflt + usage.ru_majflt};
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class T>
T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Side {
    std::vector<double> seconds, cpu;
    std::vector<long> faults;
    void add(const Run& r) {
        seconds.push_back(r.seconds);
        cpu.push_back(r.cpu_seconds);
        faults.push_back(r.page_faults);
    }
    double total() const { return std::accumulate(seconds.begin(), seconds.end(), 0.0); }
};

struct Paired {
    double ratio = 0;        // their median time over ours; 0 when a run failed
    double total_ratio = 0;  // their total time over ours
    Side ours, theirs;
    std::string failure;
};

Paired paired_runs(int turns, const std::vector<std::string>& ours, const std::vector<std::string>& theirs,
                   const fs::path& dir) {
    Paired p;
    const fs::path ours_out = dir / "cli-startup-ours.out", theirs_out = dir / "cli-startup-theirs.out";
    // Both must say the same before their times mean anything.
    if (run_once(ours, ours_out).seconds < 0 || run_once(theirs, theirs_out).seconds < 0) {
        p.failure = "a program failed";
        return p;
    }
    if (file_text(ours_out) != file_text(theirs_out)) {
        p.failure = "the outputs differ";
        return p;
    }
    for (int i = 0; i < turns; ++i) {
        // Alternating who goes first, so that neither always runs on the caches the other left.
        const bool ours_first = i % 2 == 0;
        const Run a = run_once(ours_first ? ours : theirs, ours_first ? ours_out : theirs_out);
        const Run b = run_once(ours_first ? theirs : ours, ours_first ? theirs_out : ours_out);
        if (a.seconds < 0 || b.seconds < 0) {
            p.failure = "a program failed";
            return p;
        }
        p.ours.add(ours_first ? a : b);
        p.theirs.add(ours_first ? b : a);
    }
    p.ratio = median(p.theirs.seconds) / median(p.ours.seconds);
    p.total_ratio = p.theirs.total() / p.ours.total();
    return p;
}

void report(const std::string& name, const Paired& p, const std::string& baseline, const std::string& size) {
    if (!p.failure.empty()) fmt::print("info {}: {}\n", name, p.failure);
    bench::report_ratio(name, p.ratio, baseline, 1.3, size);
    if (p.ratio <= 0) return;
    fmt::print(
        "info {}: ours {:.3f} ms ({:.3f} ms processor, {} page faults), {} {:.3f} ms ({:.3f} ms processor, {} page "
        "faults); total times {:.2f}x, processor times {:.2f}x; load {}\n",
        name, median(p.ours.seconds) * 1e3, median(p.ours.cpu) * 1e3, median(p.ours.faults), baseline,
        median(p.theirs.seconds) * 1e3, median(p.theirs.cpu) * 1e3, median(p.theirs.faults), p.total_ratio,
        median(p.theirs.cpu) / median(p.ours.cpu), bench::load_text());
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
    report("cli-startup-head", paired_runs(turns, {q, "head", "-n", "10", file}, {"head", "-n", "10", file}, dir),
           "head -n 10", size);
    report("cli-startup-tail", paired_runs(turns, {q, "tail", "-n", "10", file}, {"tail", "-n", "10", file}, dir),
           "tail -n 10", size);
    report("cli-startup-count",
           paired_runs(turns, {q, "count", "worker-3", file}, {"grep", "-c", "-F", "worker-3", file}, dir),
           "grep -c -F", size);
    const std::string floor = bench::program_dir() + "/bench_floor_program";
    if (fs::exists(floor)) {
        // It writes the ten lines head writes, given as its arguments, so both outputs match.
        std::vector<std::string> args{floor};
        std::ifstream in(small);
        for (std::string line; args.size() <= 10 && std::getline(in, line);) args.push_back(line);
        const Paired p = paired_runs(turns, args, {"head", "-n", "10", file}, dir);
        // And against our head, in turns of their own: what our own work adds to a bare start.
        const Paired q = paired_runs(turns, args, {bench::program_dir() + "/quorvel-cli", "head", "-n", "10", file}, dir);
        if (p.failure.empty() && q.failure.empty()) {
            fmt::print(
                "info cli-startup-floor: a static program that only writes the ten lines {:.3f} ms ({:.3f} ms "
                "processor, {} page faults), head -n 10 {:.3f} ms: no program reaches more than {:.2f}x here; in "
                "turns with it, quorvel-cli head takes {:.3f} ms against its {:.3f} ms ({:.2f}x); load {}\n",
                median(p.ours.seconds) * 1e3, median(p.ours.cpu) * 1e3, median(p.ours.faults),
                median(p.theirs.seconds) * 1e3, p.ratio, median(q.theirs.seconds) * 1e3, median(q.ours.seconds) * 1e3,
                q.ratio, bench::load_text());
        }
    }
    std::error_code ec;
    for (const char* name : {"cli-startup.txt", "cli-startup-ours.out", "cli-startup-theirs.out"}) fs::remove(dir / name, ec);
    return 0;
}
