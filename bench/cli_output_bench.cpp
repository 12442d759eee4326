// Command mode writing many lines, and its first one, timed as a user's shell waits for them:
// each side is a whole pipeline run by the shell, from its start until every process of it has
// exited. On a generated log in the page cache (2 GiB with QUORVEL_BENCH_FULL=1, else 256 MiB)
// of realistic lines (about 170 bytes: time, host, process, level, request, status, size,
// duration, user, request and trace ids), 83% of them holding INFO: `grep INFO` against
// `grep -Hn INFO` through `| cat > /dev/null` and into a file, `filter -n INFO` against
// `grep -n INFO` through `| cat > /dev/null`, and `grep INFO | head -1` against
// `grep -Hn INFO | head -1` (until head has printed its line and both programs have exited). The
// two sides take turns and each figure is the median of their times' ratios, so that load from
// elsewhere falls on both alike. Every figure is checked first: both outputs must be the same
// bytes. An info line gives what a program that only writes the first line reaches against
// grep in the same pipeline (bench_floor_program): the most any program could.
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

// The median of theirs/ours over `turns` paired runs of the two pipelines.
double paired_ratio(int turns, const std::string& ours, const std::string& theirs) {
    std::vector<double> ratios;
    for (int i = 0; i < turns; ++i) {
        const bool ours_first = i % 2 == 0;
        const double a = ours_first ? bench::time_command(ours) : 0;
        const double b = bench::time_command(theirs);
        const double c = ours_first ? a : bench::time_command(ours);
        ratios.push_back(b / c);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// One figure: `ours` and `theirs` are the commands; `tail` is what the shell does with their
// output (the same for both), `check_tail` what it is compared through.
void figure(const std::string& name, int turns, const std::string& ours, const std::string& theirs,
            const std::string& tail, const std::string& check_tail, const std::string& baseline,
            const std::string& size) {
    // What either writes to its standard error (ours says so when head closed the pipe) is not
    // part of the output.
    const std::string quiet = " 2> /dev/null";
    if (!same_output(ours + quiet + check_tail, theirs + quiet + check_tail)) {
        fmt::print("bench {}: failed, the output differs from {}\n", name, baseline);
        return;
    }
    bench::report_ratio(name, paired_ratio(turns, ours + quiet + tail, theirs + quiet + tail), baseline, 1.5, size);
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
    const std::string to_cat = " | cat > /dev/null";

    figure("cli-grep-pipe", turns, ours_grep, gnu_grep, to_cat, "", "grep -Hn | cat", measured);
    figure("cli-grep-file", turns, ours_grep, gnu_grep, " > '" + out + "'", "", "grep -Hn > file", measured);
    figure("cli-filter-n-pipe", turns, q + " filter -n INFO " + file, "grep -n INFO " + file, to_cat, "",
           "grep -n | cat", measured);
    // The first line takes a few milliseconds: many turns.
    figure("cli-grep-first-line", bench::full_sizes() ? 200 : 60, ours_grep, gnu_grep, " | head -1 > /dev/null",
           " | head -1", "grep -Hn | head -1", measured);

    // What a program that only writes that one line and exits reaches against grep, in the same
    // turns: the shell, head and the start and end of a process are in both pipelines whatever
    // the program does.
    const std::string floor = bench::program_dir() + "/bench_floor_program";
    if (fs::exists(floor)) {
        std::FILE* first = ::popen((gnu_grep + " | head -1").c_str(), "r");
        std::string line;
        char buffer[4096];
        while (first && std::fgets(buffer, sizeof buffer, first)) line += buffer;
        if (first) ::pclose(first);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        // The line holds no single quote, so it passes to the shell as it is.
        if (!line.empty() && line.find('\'') == std::string::npos) {
            const std::string floor_line = "'" + floor + "' '" + line + "'";
            const int floor_turns = bench::full_sizes() ? 200 : 60;
            const double ceiling =
                paired_ratio(floor_turns, floor_line + " | head -1 > /dev/null", gnu_grep + " 2> /dev/null | head -1 > /dev/null");
            fmt::print("info cli-grep-first-line: a program that only writes the first line and exits reaches {:.2f}x "
                       "against grep -Hn | head -1 here, the most any program can; load {}\n",
                       ceiling, bench::load_text());
        }
    }

    std::error_code ec;
    fs::remove(out, ec);
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove(log, ec);
    return 0;
}
