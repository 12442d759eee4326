// Command-mode figures on a generated 2 GiB log in the page cache, each against the GNU or other
// outside tool that does the same job in the same run: count of a literal against `rg -c -F`,
// filter keeping 1% of lines into a file against grep into a file, and tail -n 10 against GNU
// tail (both read only the end).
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
    return (env && *env ? std::strtoull(env, nullptr, 10) : 2048) * kMiB;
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
    bench::time_command("cat '" + file + "' > /dev/null");  // into the page cache

    if (have("rg")) {
        const double ours = bench::best_time(3, [&] { bench::time_command(q + " count 'disk quota' '" + file + "' > /dev/null"); });
        const double rg = bench::best_time(3, [&] { bench::time_command("rg -c -F 'disk quota' '" + file + "' > /dev/null"); });
        bench::report_ratio("cli-count", rg / ours, "rg -c -F", 1.0);
    } else {
        fmt::print("bench cli-count: skipped, rg is not installed\n");
    }
    const double filter = bench::best_time(3, [&] { bench::time_command(q + " filter 'disk quota' '" + file + "' -o '" + out + "'"); });
    const double grep = bench::best_time(3, [&] { bench::time_command("grep -F 'disk quota' '" + file + "' > '" + out + "'"); });
    bench::report_ratio("cli-filter", grep / filter, "grep > file", 1.0);
    // A run takes a few milliseconds, so the two programs take turns, many times, and the best of
    // each counts: a burst of load elsewhere then falls on both alike.
    double tail = 1e300;
    double gnu = 1e300;
    for (int i = 0; i < 25; ++i) {
        tail = std::min(tail, bench::time_command(q + " tail -n 10 '" + file + "' > /dev/null"));
        gnu = std::min(gnu, bench::time_command("tail -n 10 '" + file + "' > /dev/null"));
    }
    bench::report_ratio("cli-tail", gnu / tail, "tail -n 10", 0.5);

    std::error_code ec;
    fs::remove(out, ec);
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove(log, ec);
    return 0;
}
