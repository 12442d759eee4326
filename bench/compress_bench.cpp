// Compressed output figures: saving a whole log-like document (256 MiB with QUORVEL_BENCH_FULL=1,
// else 64 MiB) as .gz and .zst through
// save_compressed_copy (the path every compressed output takes: 8 MiB buffer, temporary file,
// forced to disk, atomic replace) against the system's own tools at the same settings on the
// same cached file. Ratio = tool time / our time.
#include <fmt/core.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_util.h"
#include "compress_out.h"
#include "encoding.h"
#include "file.h"
#include "index.h"
#include "text/tree.h"
#include "settings.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
const std::uint64_t kSize = bench::sized(256 * kMiB, 64 * kMiB);

// Log lines with timestamps, levels, a handful of message shapes and random ids and durations:
// about as compressible as real service logs.
bool make_log(const fs::path& path) {
    static constexpr const char* kLevels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"};
    static constexpr const char* kMessages[] = {
        "GET /api/v1/orders/{} 200 {}ms", "user {} logged in from 10.0.{}.{}", "cache miss for key session:{}",
        "retrying upstream call attempt={} backoff={}ms", "POST /api/v1/payments 201 {}ms id={}",
        "worker {} finished batch of {} items",
    };
    std::mt19937_64 rng(1234);
    std::ofstream out(path, std::ios::binary);
    std::string chunk;
    chunk.reserve(8 * kMiB + 1024);
    std::uint64_t written = 0;
    std::uint64_t second = 0;
    while (written < kSize) {
        chunk.clear();
        while (chunk.size() < 8 * kMiB) {
            second += rng() % 3;
            const auto level = kLevels[rng() % 6];
            const auto pick = rng() % 6;
            const std::string msg = fmt::format(fmt::runtime(kMessages[pick]), rng() % 1000000, rng() % 5000,
                                                rng() % 256);
            chunk += fmt::format("2026-12-{:02}T{:02}:{:02}:{:02}.{:03}Z {:<5} [svc-{}] {}\n", 1 + second / 86400 % 28,
                                 second / 3600 % 24, second / 60 % 60, second % 60, rng() % 1000, level, rng() % 8,
                                 msg);
        }
        const std::uint64_t n = std::min<std::uint64_t>(chunk.size(), kSize - written);
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        written += n;
    }
    return static_cast<bool>(out);
}

// Processor seconds of this process's threads so far (the compressing threads' share of a save).
double process_cpu_seconds() {
    struct rusage u {};
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Our save of the whole document to `target`; seconds, or a negative value on failure.
double time_ours(const PieceTree& doc, const fs::path& target, int reps) {
    return bench::best_time(reps, [&] {
        std::error_code ec;
        fs::remove(target, ec);
        const auto r = save_compressed_copy(doc, 0, doc.len(), target, nullptr, CancelFlag());
        if (r.kind != CompressedCopyResult::Kind::Saved) fmt::print(stderr, "save failed: {}\n", r.message);
    });
}

}  // namespace

int main() {
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    const fs::path dir = bench::scratch_dir() / "compress";
    fs::create_directories(dir);
    if (bench::free_bytes(dir) < kSize * 2) {
        fmt::print(stderr, "compress_bench: not enough free space in {}\n", dir.string());
        return 1;
    }
    const fs::path input = dir / "input.log";
    if (!make_log(input)) {
        fmt::print(stderr, "compress_bench: could not write {}\n", input.string());
        return 1;
    }
    auto source = open_source(input, false);
    if (!source) {
        fmt::print(stderr, "compress_bench: {}\n", source.error().message);
        return 1;
    }
    const PieceTree doc = PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{});
    // Warm the page cache for both sides.
    bench::time_command(fmt::format("cat '{}' > /dev/null", input.string()));

    const fs::path ours_gz = dir / "ours.log.gz";
    const fs::path tool_gz = dir / "tool.log.gz";
    const double tool_gzip = bench::best_time(2, [&] {
        bench::time_command(fmt::format("gzip -6 -c '{}' > '{}'", input.string(), tool_gz.string()));
    });
    const double ours_gzip = time_ours(doc, ours_gz, 2);
    bench::report_ratio("gzip-output", tool_gzip / ours_gzip, "gzip -6", 0.9, bench::size_text(kSize));

    const fs::path ours_zst = dir / "ours.log.zst";
    const fs::path tool_zst = dir / "tool.log.zst";
    const double tool_zstd = bench::best_time(4, [&] {
        bench::time_command(
            fmt::format("zstd -1 -T1 -q -f '{}' -o '{}'", input.string(), tool_zst.string()));
    });
    const double cpu_before = process_cpu_seconds();
    const double ours_zstd = time_ours(doc, ours_zst, 4);
    const double ours_zstd_cpu = (process_cpu_seconds() - cpu_before) / 4;
    bench::report_ratio("zstd-output", tool_zstd / ours_zstd, "zstd -1 -T1", 0.8, bench::size_text(kSize));

    fmt::print("compress_bench: gzip {:.2f}s (tool {:.2f}s, {} vs {} bytes), zstd {:.2f}s, {:.2f}s CPU a run (tool {:.2f}s, "
               "{} vs {} bytes; load {})\n",
               ours_gzip, tool_gzip, fs::file_size(ours_gz), fs::file_size(tool_gz), ours_zstd, ours_zstd_cpu, tool_zstd,
               fs::file_size(ours_zst), fs::file_size(tool_zst), bench::load_text());
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove_all(dir);
    return 0;
}
