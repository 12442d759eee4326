// Writing the welcome page's sample log (1 GiB with QUORVEL_BENCH_FULL=1, else 256 MiB) against
// writing as many zero bytes to the disk with `dd conv=fsync`: the generator should be limited by
// the disk, not by making its lines.
#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "bench_util.h"
#include "sample_log.h"

namespace fs = std::filesystem;
using namespace quorvel;

int main() {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    const std::uint64_t size = bench::sized(1024 * kMiB, 256 * kMiB);
    const fs::path dir = bench::scratch_dir() / "sample-log";
    fs::create_directories(dir);
    if (bench::free_bytes(dir) < 2 * size + 256 * kMiB) {
        fmt::print("sample-log: skipped, not enough free space in {}\n", dir.string());
        return 0;
    }
    const fs::path sample = dir / "sample.log";
    const fs::path zeros = dir / "zeros.bin";
    double written = 1e300, dd = 1e300;
    for (int round = 0; round < 2; ++round) {
        written = std::min(written, bench::best_time(1, [&] {
            if (!write_sample_log(sample, size, ProgressCounter())) std::exit(1);
        }));
        dd = std::min(dd, bench::time_command(fmt::format("dd if=/dev/zero of='{}' bs=1M count={} conv=fsync status=none",
                                                          zeros.string(), size / kMiB)));
    }
    fmt::print("sample-log: {}: written {:.2f}s, dd conv=fsync {:.2f}s\n", bench::size_text(size), written, dd);
    bench::report_ratio("sample-log-write", dd / written, "dd conv=fsync", 0.5, bench::size_text(size));
    fs::remove_all(dir);
    return 0;
}
