// Command-mode figures on a generated log in the page cache (2 GiB with QUORVEL_BENCH_FULL=1,
// else 256 MiB; QUORVEL_BENCH_CLI_MIB sets it), each against the GNU or other outside tool that
// does the same job in the same run: count of a literal against `rg -c -F`, filter keeping 1% of
// lines into a file against grep into a file, filter -n and grep (one file, its path and line
// numbers in front) keeping 44% of the lines against `grep -n` and `grep -Hn`, and head -n 10
// and tail -n 10 against GNU head and tail (each reads only the end it needs).
#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_util.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::uint64_t bench_size() {
    const char* env = std::getenv("QUORVEL_BENCH_CLI_MIB");
    return env && *env ? std::strtoull(env, nullptr, 10) * kMiB : bench::sized(2048 * kMiB, 256 * kMiB);
}

// Log lines; one in a hundred holds "disk quota exceeded".
bool make_log(const fs::path& path, std::uint64_t size) {
    std::string block;
    for (int i = 0; block.size() < 8 * kMiB; ++i) {
        block += fmt::format("2026-12-19T07:{:02}:{:02}.{:03}Z worker-{} {} request {} served in {} ms\n", i % 60,
                             (i / 60) % 60, i % 1000, i % 16, i % 100 == 7 ? "ERROR disk quota exceeded" : "INFO",
                             i, i % 997);
    }
    return bench::write_repeated_file(path, size, block);
}

std::string program_dir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

bool have(const char* tool) {
    return std::system(fmt::format("command -v {} > /dev/null 2>&1", tool).c_str()) == 0;
}

}  // namespace

int main() {
    const fs::path dir = bench::scratch_dir();
    const std::uint64_t size = bench_size();
    const fs::path log = dir / "cli-bench.log";
    if (!fs::exists(log) && bench::free_bytes(dir) < 2 * size + 512 * kMiB) {
        fmt::print("bench cli-count: skipped, not enough free disk space in {}\n", dir.string());
        return 0;
    }
    if (!make_log(log, size)) {
        fmt::print("bench cli-count: skipped, cannot write {}\n", log.string());
        return 0;
    }
    const std::string q = program_dir() + "/quorvel-cli";
    const std::string file = log.string();
    const std::string out = (dir / "cli-bench.out").string();
    // Into the page cache, and onto the disk: the write-back of the log just written would
    // otherwise fall on whichever runs it meets.
    bench::time_command("cat '" + file + "' > /dev/null && sync '" + file + "'");

    const std::string measured = bench::size_text(size);
    // Our command and the outside one take turns `runs` times, and the best of each counts: a
    // burst of load elsewhere then falls on both alike.
    const auto turns = [](int runs, const std::string& ours, const std::string& theirs) {
        double a = 1e300;
        double b = 1e300;
        for (int i = 0; i < runs; ++i) {
            a = std::min(a, bench::time_command(ours));
            b = std::min(b, bench::time_command(theirs));
        }
        return std::pair{a, b};
    };
    if (have("rg")) {
        // The count of the default size takes about 8 ms: more turns, so one burst of load
        // elsewhere does not decide the best of either.
        const int runs = size <= 512 * kMiB ? 10 : 3;
        const auto [ours, rg] = turns(runs, q + " count 'disk quota' '" + file + "' > /dev/null",
                                      "rg -c -F 'disk quota' '" + file + "' > /dev/null");
        bench::report_ratio("cli-count", rg / ours, "rg -c -F", 3.0, measured);
    } else {
        fmt::print("bench cli-count: skipped, rg is not installed\n");
    }
    {
        const auto [ours, grep] = turns(3, q + " filter 'disk quota' '" + file + "' -o '" + out + "'",
                                        "grep -F 'disk quota' '" + file + "' > '" + out + "'");
        bench::report_ratio("cli-filter", grep / ours, "grep > file", 1.0, measured);
    }
    // Line numbers on 44% of the lines (worker-1 and worker-10 to 15), into a file: GNU grep
    // stops at the first match when its output is /dev/null.
    {
        const auto [ours, grep] = turns(3, q + " filter -n worker-1 '" + file + "' > '" + out + "'",
                                        "grep -n -F worker-1 '" + file + "' > '" + out + "'");
        bench::report_ratio("cli-filter-n", grep / ours, "grep -n", 1.0, measured);
    }
    {
        const auto [ours, grep] = turns(3, q + " grep worker-1 '" + file + "' > '" + out + "'",
                                        "grep -Hn -F worker-1 '" + file + "' > '" + out + "'");
        bench::report_ratio("cli-grep", grep / ours, "grep -Hn", 1.0, measured);
    }
    // A run takes a few milliseconds, so the two programs take turns many times.
    {
        const auto [ours, gnu] = turns(25, q + " head -n 10 '" + file + "' > /dev/null", "head -n 10 '" + file + "' > /dev/null");
        bench::report_ratio("cli-head", gnu / ours, "head -n 10", 0.5, measured);
    }
    {
        const auto [ours, gnu] = turns(25, q + " tail -n 10 '" + file + "' > /dev/null", "tail -n 10 '" + file + "' > /dev/null");
        bench::report_ratio("cli-tail", gnu / ours, "tail -n 10", 0.5, measured);
    }

    std::error_code ec;
    fs::remove(out, ec);
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove(log, ec);
    return 0;
}
