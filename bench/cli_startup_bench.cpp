// The start-up of command mode: jobs so small that starting the program is the whole run.
// `quorvel-cli head -n 10`, `tail -n 10` and `count` of a literal on a file of 1,000 short
// lines against GNU head, tail and `grep -c` on the same file. Each run is timed as a user's
// shell runs a command: the clock starts before fork, the child points its standard output at
// a file (`> out`, which GNU grep, unlike /dev/null, does not take as a hint to stop at the
// first match) and execs the program, and the clock stops when wait returns after its exit,
// so the time holds the exec, the program's own start and end, and the tear-down of its
// process. Before timing, every side's output is compared byte for byte.
//
// The sides take turns 400 times (2,000 with QUORVEL_BENCH_FULL=1), each turn starting from
// another; each figure is the ratio of their median times, and an info line gives each side's
// median time, processor time and page faults and the ratio of their total and processor times:
// the faults and the processor time move less with the machine's load than the wall time does.
//
// Most of such a run is the start and end of a process, which no program avoids, so head and
// tail are set against a floor timed in the same turns: a static program that only writes the
// ten lines and exits (bench_floor_program, linked as quorvel-cli is). cli-startup-head-floor and
// -tail-floor are the floor's time over ours, within 1.1x of it as their target;
// cli-startup-head and -tail beside them the ratio to GNU head and tail, and the info line what
// the floor reaches against GNU there: the most any program could. count keeps its target
// against `grep -c -F`.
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

// The runs of several commands taking turns: each turn runs every one once, starting from
// another one each turn, so that none always runs on the caches another left.
struct Turns {
    std::vector<Side> sides;  // by command
    std::string failure;

    // Command b's median time over command a's; 0 when a run failed.
    double ratio(std::size_t a, std::size_t b) const {
        return failure.empty() ? median(sides[b].seconds) / median(sides[a].seconds) : 0;
    }
};

Turns take_turns(int turns, const std::vector<std::vector<std::string>>& commands, const fs::path& dir) {
    Turns t;
    t.sides.resize(commands.size());
    std::vector<fs::path> outs;
    for (std::size_t k = 0; k < commands.size(); ++k) outs.push_back(dir / fmt::format("cli-startup-{}.out", k));
    // All must say the same before their times mean anything.
    for (std::size_t k = 0; k < commands.size(); ++k) {
        if (run_once(commands[k], outs[k]).seconds < 0) {
            t.failure = "a program failed";
            return t;
        }
        if (file_text(outs[k]) != file_text(outs[0])) {
            t.failure = "the outputs differ";
            return t;
        }
    }
    for (int i = 0; i < turns; ++i) {
        for (std::size_t k = 0; k < commands.size(); ++k) {
            const std::size_t c = (static_cast<std::size_t>(i) + k) % commands.size();
            const Run r = run_once(commands[c], outs[c]);
            if (r.seconds < 0) {
                t.failure = "a program failed";
                return t;
            }
            t.sides[c].add(r);
        }
    }
    return t;
}

std::string side_text(const Side& s) {
    return fmt::format("{:.3f} ms ({:.3f} ms processor, {} page faults)", median(s.seconds) * 1e3, median(s.cpu) * 1e3,
                       median(s.faults));
}

// Ours (command 0) against the outside program (command 1), the target against it.
void report(const std::string& name, const Turns& t, const std::string& baseline, const std::string& size) {
    if (!t.failure.empty()) fmt::print("info {}: {}\n", name, t.failure);
    bench::report_ratio(name, t.ratio(0, 1), baseline, 1.3, size);
    if (!t.failure.empty()) return;
    const Side& ours = t.sides[0];
    const Side& theirs = t.sides[1];
    fmt::print("info {}: ours {}, {} {}; total times {:.2f}x, processor times {:.2f}x; load {}\n", name,
               side_text(ours), baseline, side_text(theirs), theirs.total() / ours.total(),
               median(theirs.cpu) / median(ours.cpu), bench::load_text());
    std::fflush(stdout);
}

// Ours (command 0), the outside program (1) and the floor (2): NAME-floor carries the target,
// against the floor; NAME the ratio to the outside program beside it.
void report_with_floor(const std::string& name, const Turns& t, const std::string& baseline, const std::string& size) {
    if (!t.failure.empty()) fmt::print("info {}: {}\n", name, t.failure);
    bench::report_ratio(name + "-floor", t.ratio(0, 2), "the floor program", bench::kFloorTarget, size);
    bench::report_untargeted(name, t.ratio(0, 1), baseline, size);
    if (!t.failure.empty()) return;
    const Side& ours = t.sides[0];
    const Side& theirs = t.sides[1];
    fmt::print("info {}: ours {}, {} {}, the floor {}: the floor reaches {:.2f}x against {} here, the most any "
               "program can; total times {:.2f}x, processor times {:.2f}x against {}; load {}\n",
               name, side_text(ours), baseline, side_text(theirs), side_text(t.sides[2]), t.ratio(2, 1), baseline,
               theirs.total() / ours.total(), median(theirs.cpu) / median(ours.cpu), baseline, bench::load_text());
    std::fflush(stdout);
}

// The lines of `file` from `first` (counting from 0) up to `first + count`.
std::vector<std::string> lines_of(const fs::path& file, std::size_t first, std::size_t count) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; lines.size() < count && std::getline(in, line); ++n) {
        if (n >= first) lines.push_back(line);
    }
    return lines;
}

}  // namespace

int main() {
    const fs::path dir = bench::scratch_dir();
    const fs::path small = dir / "cli-startup.txt";
    constexpr std::size_t kLines = 1000;
    {
        std::ofstream out(small, std::ios::binary);
        for (std::size_t i = 0; i < kLines; ++i) {
            out << "2026-12-19T07:00:00Z worker-" << i % 16 << " request " << i << " served\n";
        }
    }
    const std::string q = bench::program_dir() + "/quorvel-cli";
    const std::string file = small.string();
    const int turns = bench::full_sizes() ? 2000 : 400;
    const std::string size = "a file of 1,000 lines";
    // The floor writes the ten lines head or tail writes, given as its arguments.
    const std::string floor = bench::program_dir() + "/bench_floor_program";
    const bool have_floor = fs::exists(floor);
    const auto with_floor = [&](std::vector<std::vector<std::string>> commands, std::size_t first) {
        std::vector<std::string> args{floor};
        for (std::string& line : lines_of(small, first, 10)) args.push_back(std::move(line));
        commands.push_back(std::move(args));
        return commands;
    };
    const std::vector<std::vector<std::string>> head{{q, "head", "-n", "10", file}, {"head", "-n", "10", file}};
    const std::vector<std::vector<std::string>> tail{{q, "tail", "-n", "10", file}, {"tail", "-n", "10", file}};
    if (have_floor) {
        report_with_floor("cli-startup-head", take_turns(turns, with_floor(head, 0), dir), "head -n 10", size);
        report_with_floor("cli-startup-tail", take_turns(turns, with_floor(tail, kLines - 10), dir), "tail -n 10", size);
    } else {
        fmt::print("info cli-startup: no floor program; the targets of head and tail are against GNU head and tail\n");
        report("cli-startup-head", take_turns(turns, head, dir), "head -n 10", size);
        report("cli-startup-tail", take_turns(turns, tail, dir), "tail -n 10", size);
    }
    report("cli-startup-count",
           take_turns(turns, {{q, "count", "worker-3", file}, {"grep", "-c", "-F", "worker-3", file}}, dir),
           "grep -c -F", size);
    std::error_code ec;
    for (const char* name : {"cli-startup.txt", "cli-startup-0.out", "cli-startup-1.out", "cli-startup-2.out"}) {
        fs::remove(dir / name, ec);
    }
    return 0;
}
