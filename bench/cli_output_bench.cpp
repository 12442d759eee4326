// Command mode writing many lines, and its first one, timed as a user's shell waits for them:
// each side is a whole pipeline run by the shell, from its start until every process of it has
// exited. On a generated log in the page cache (2 GiB with QUORVEL_BENCH_FULL=1, else 256 MiB)
// of realistic lines (about 170 bytes: time, host, process, level, request, status, size,
// duration, user, request and trace ids), 83% of them holding INFO: `grep INFO` against
// `grep -Hn INFO` through `| cat > /dev/null` and into a file, `filter -n INFO` against
// `grep -n INFO` through `| cat > /dev/null`, and `grep INFO | head -1` against
// `grep -Hn INFO | head -1` (until head has printed its line and both programs have exited).
// The sides take turns and each figure is the median of their times' ratios, so that load from
// elsewhere falls on all alike. Every figure is checked first: the outputs must be the same
// bytes.
//
// Through a pipe, the pipe and the program at its other end take much of the time whatever
// writes into it, so those figures are set against a floor timed in the same turns: through
// `| cat`, `cat KEPT` with KEPT a file holding the output's bytes; through `| head -1`, a program
// that only writes that line and exits (bench_floor_program). NAME-floor is the floor's time
// over ours, within 1.1x of it as its target; NAME beside it the ratio to GNU grep, and an info
// line what the floor reaches against GNU grep there: the most any program could.
#include <fmt/core.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Log lines of about 170 bytes: 1 in 100 an ERROR, 1 in 6 DEBUG, the others INFO (82.5%).
bool make_log(const fs::path& path, std::uint64_t size) {
    static const char* const kPaths[] = {"/api/v1/items", "/api/v1/users/profile", "/static/app.js", "/login",
                                         "/api/v2/orders/search", "/health", "/metrics"};
    static const char* const kMethods[] = {"GET", "GET", "GET", "POST", "PUT", "DELETE"};
    static const int kStatus[] = {200, 200, 200, 201, 304, 404, 500};
    std::mt19937_64 rng(7);
    std::string block;
    for (int i = 0; block.size() < 8 * kMiB; ++i) {
        const char* level = i % 100 == 7 ? "ERROR" : (i % 6 == 5 ? "DEBUG" : "INFO ");
        const std::string message =
            i % 100 == 7 ? fmt::format("disk quota exceeded on volume /data/{:02} while writing segment {}", i % 17, i)
                         : fmt::format("{} {}?page={} status={} bytes={} dur={:.1f}ms", kMethods[rng() % 6],
                                       kPaths[rng() % 7], i % 50, kStatus[rng() % 7], 100 + rng() % 99'900,
                                       static_cast<double>(rng() % 3000) / 10);
        block += fmt::format("2026-12-19T07:{:02}:{:02}.{:03}Z web-{:02} app[{}]: {} [worker-{}] {} user=u{:05} "
                             "req={:08x}-{:04x}-{:04x} trace={:016x}\n",
                             (i / 3600) % 60, (i / 60) % 60, i % 1000, i % 12, 20000 + i % 500, level, i % 16, message,
                             rng() % 100'000, rng() & 0xFFFFFFFF, rng() & 0xFFFF, rng() & 0xFFFF, rng());
    }
    return bench::write_repeated_file(path, size, block);
}

// Whether two shell commands write the same bytes, read side by side (neither output is held).
bool same_output(const std::string& ours, const std::string& theirs) {
    std::FILE* a = ::popen(ours.c_str(), "r");
    std::FILE* b = ::popen(theirs.c_str(), "r");
    bool same = a && b;
    std::uint64_t total = 0;
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    while (same) {
        const std::size_t n = std::fread(x.data(), 1, x.size(), a);
        const std::size_t m = std::fread(y.data(), 1, y.size(), b);
        same = n == m && std::equal(x.begin(), x.begin() + static_cast<long>(n), y.begin());
        if (n == 0) break;
        total += n;
    }
    // Read to the end, so that neither program is left waiting to write.
    for (std::FILE* f : {a, b}) {
        while (f && std::fread(x.data(), 1, x.size(), f) > 0) {
        }
    }
    const auto ended_well = [](std::FILE* f) {
        const int status = f ? ::pclose(f) : -1;
        return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    };
    const bool a_well = ended_well(a);
    const bool b_well = ended_well(b);
    return same && total > 0 && a_well && b_well;
}

// The times of `commands` over `turns` turns: each turn runs every command once, starting from
// another one each turn, so that none always runs on the caches another left. times[turn][k].
using TurnTimes = std::vector<std::vector<double>>;

TurnTimes take_turns(int turns, const std::vector<std::string>& commands) {
    TurnTimes times(static_cast<std::size_t>(turns), std::vector<double>(commands.size()));
    for (std::size_t i = 0; i < times.size(); ++i) {
        for (std::size_t k = 0; k < commands.size(); ++k) {
            const std::size_t c = (i + k) % commands.size();
            times[i][c] = bench::time_command(commands[c]);
        }
    }
    return times;
}

// The median over the turns of command a's time over command b's: the ratios of the same turn,
// so that load from elsewhere falls on both alike.
double median_ratio(const TurnTimes& times, std::size_t a, std::size_t b) {
    std::vector<double> ratios;
    for (const auto& turn : times) ratios.push_back(turn[a] / turn[b]);
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// One figure: `ours` and `gnu` are the commands; `tail` is what the shell does with their
// output (the same for both), `check_tail` what it is compared through. With a `floor` (a
// command that writes the same bytes doing no work of its own: the least any program takes in
// that pipeline), the target is set against the floor, timed in the same turns: NAME-floor
// carries it, NAME gives the ratio to GNU grep beside it, and an info line what the floor
// itself reaches against GNU grep. Without one, NAME carries the target against GNU grep.
struct Figure {
    std::string name;
    int turns = 0;
    std::string ours;
    std::string gnu;
    std::string tail;
    std::string check_tail;
    std::string gnu_baseline;
    std::string floor;
    std::string floor_baseline;
};

void report_figure(const Figure& f, const std::string& size) {
    // What either writes to its standard error (ours says so when head closed the pipe) is not
    // part of the output.
    const std::string quiet = " 2> /dev/null";
    if (!same_output(f.ours + quiet + f.check_tail, f.gnu + quiet + f.check_tail)) {
        fmt::print("bench {}: failed, the output differs from {}\n", f.name, f.gnu_baseline);
        return;
    }
    if (f.floor.empty()) {
        const TurnTimes times = take_turns(f.turns, {f.ours + quiet + f.tail, f.gnu + quiet + f.tail});
        bench::report_ratio(f.name, median_ratio(times, 1, 0), f.gnu_baseline, 1.5, size);
        return;
    }
    if (!same_output(f.ours + quiet + f.check_tail, f.floor + quiet + f.check_tail)) {
        fmt::print("bench {}-floor: failed, the output differs from {}\n", f.name, f.floor_baseline);
        return;
    }
    const TurnTimes times =
        take_turns(f.turns, {f.ours + quiet + f.tail, f.gnu + quiet + f.tail, f.floor + quiet + f.tail});
    bench::report_ratio(f.name + "-floor", median_ratio(times, 2, 0), f.floor_baseline, bench::kFloorTarget, size);
    bench::report_untargeted(f.name, median_ratio(times, 1, 0), f.gnu_baseline, size);
    fmt::print("info {}: the floor reaches {:.2f}x against {} here, the most any program can; load {}\n", f.name,
               median_ratio(times, 1, 2), f.gnu_baseline, bench::load_text());
    std::fflush(stdout);
}

// The first line GNU grep writes through `| head -1`, without its break; empty when there is
// none or it holds a single quote (the floor program takes it through the shell as it is).
std::string first_line(const std::string& gnu_grep) {
    std::FILE* first = ::popen((gnu_grep + " | head -1").c_str(), "r");
    std::string line;
    char buffer[4096];
    while (first && std::fgets(buffer, sizeof buffer, first)) line += buffer;
    if (first) ::pclose(first);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line.find('\'') == std::string::npos ? line : std::string();
}

}  // namespace

int main() {
    const fs::path dir = bench::scratch_dir();
    const std::uint64_t size = bench::sized(2048 * kMiB, 256 * kMiB);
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
    const std::string q = "'" + bench::program_dir() + "/quorvel-cli'";
    // Relative to the folder, as a user types it: the name is in front of every line.
    if (::chdir(dir.c_str()) != 0) return 1;
    const std::string file = log.filename().string();
    const std::string out = (dir / "cli-output.out").string();
    const int turns = bench::full_sizes() ? 7 : 5;
    const std::string measured = bench::size_text(size);
    const std::string ours_grep = q + " grep INFO " + file;
    const std::string gnu_grep = "grep -Hn INFO " + file;
    const std::string ours_filter = q + " filter -n INFO " + file;
    const std::string gnu_filter = "grep -n INFO " + file;
    const std::string to_cat = " | cat > /dev/null";
    // The floor of a pipe figure: the same bytes, kept in a file in the page cache, through the
    // same pipe into the same cat. The pipe and cat cost what they cost whoever writes.
    const std::string kept = (dir / "cli-output.kept").string();
    const auto pipe_floor = [&](const std::string& writes) {
        bench::time_command(writes + " > '" + kept + "' 2> /dev/null");
        return "cat '" + kept + "'";
    };
    const std::string cat_floor = "the floor cat KEPT | cat";

    report_figure({"cli-grep-pipe", turns, ours_grep, gnu_grep, to_cat, "", "grep -Hn | cat", pipe_floor(gnu_grep),
                   cat_floor},
                  measured);
    report_figure({"cli-grep-file", turns, ours_grep, gnu_grep, " > '" + out + "'", "", "grep -Hn > file", "", ""},
                  measured);
    report_figure({"cli-filter-n-pipe", turns, ours_filter, gnu_filter, to_cat, "", "grep -n | cat",
                   pipe_floor(gnu_filter), cat_floor},
                  measured);
    std::error_code ec;
    fs::remove(kept, ec);

    // The first line takes a few milliseconds: many turns. Its floor is a program that only
    // writes that one line and exits (bench_floor_program): the shell, head and the start and
    // end of a process are in the pipeline whatever the program does.
    const int first_turns = bench::full_sizes() ? 200 : 60;
    const std::string floor_program = bench::program_dir() + "/bench_floor_program";
    const std::string line = fs::exists(floor_program) ? first_line(gnu_grep) : std::string();
    if (line.empty()) {
        fmt::print("info cli-grep-first-line: no floor program, or no first line it can write; the target is "
                   "against grep\n");
    }
    report_figure({"cli-grep-first-line", first_turns, ours_grep, gnu_grep, " | head -1 > /dev/null", " | head -1",
                   "grep -Hn | head -1", line.empty() ? "" : "'" + floor_program + "' '" + line + "'",
                   "the floor program | head -1"},
                  measured);

    fs::remove(out, ec);
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove(log, ec);
    return 0;
}
