// Unpacking figure: a generated .gz of log-like text (1 GiB with QUORVEL_BENCH_FULL=1, else
// 128 MiB) unpacked into a copy with
// open_decompressed_for_command (the path every compressed input takes: 1 MiB read buffer,
// decoding straight into the 8 MiB write buffer) against the system's `gzip -dc file > out` on
// the same cached input and the same file system. Ratio = tool time / our time.
#include <fmt/core.h>
#include <sys/statvfs.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_util.h"
#include "decompress/decompress.h"
#include "decompress/unpacked.h"
#include "settings.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
const std::uint64_t kSize = bench::sized(1024 * kMiB, 128 * kMiB);

// kSize bytes of log lines, gzip-compressed at level 6 in-process as it is generated.
bool make_gz(const fs::path& path) {
    static constexpr const char* kLevels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"};
    static constexpr const char* kPaths[] = {"/api/v1/orders", "/api/v1/users", "/health", "/static/app.js"};
    std::ofstream out(path, std::ios::binary);
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    std::mt19937_64 rng(42);
    std::string chunk;
    std::string packed(16 * kMiB, '\0');
    std::uint64_t written = 0;
    std::uint64_t second = 0;
    while (written < kSize) {
        chunk.clear();
        while (chunk.size() < 8 * kMiB) {
            second += rng() % 3;
            chunk += fmt::format("2026-12-{:02}T{:02}:{:02}:{:02}Z {:<5} GET {}/{} {} {}ms id={:016x}\n",
                                 1 + second / 86400 % 28, second / 3600 % 24, second / 60 % 60, second % 60,
                                 kLevels[rng() % 6], kPaths[rng() % 4], rng() % 100000, 200 + rng() % 4 * 100,
                                 rng() % 5000, rng());
        }
        if (chunk.size() > kSize - written) chunk.resize(kSize - written);
        written += chunk.size();
        zs.next_in = reinterpret_cast<Bytef*>(chunk.data());
        zs.avail_in = static_cast<uInt>(chunk.size());
        const int flush = written == kSize ? Z_FINISH : Z_NO_FLUSH;
        int rc = Z_OK;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(packed.data());
            zs.avail_out = static_cast<uInt>(packed.size());
            rc = deflate(&zs, flush);
            out.write(packed.data(), static_cast<std::streamsize>(packed.size() - zs.avail_out));
        } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    deflateEnd(&zs);
    return static_cast<bool>(out);
}

}  // namespace

int main() {
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    const fs::path dir = bench::scratch_dir() / "decompress";
    fs::create_directories(dir);
    // Our copies go to the unpacked-copies folder: put it on the same file system as the
    // tool's output.
    ::setenv("TMPDIR", dir.c_str(), 1);
    if (bench::free_bytes(dir) < kSize * 3) {
        fmt::print(stderr, "decompress_bench: not enough free space in {}\n", dir.string());
        return 1;
    }
    const fs::path gz = dir / fmt::format("input-{}.log.gz", kSize >> 20);
    if (!fs::exists(gz) || std::getenv("QUORVEL_BENCH_REGENERATE")) {
        if (!make_gz(gz)) {
            fmt::print(stderr, "decompress_bench: could not write {}\n", gz.string());
            return 1;
        }
    }
    bench::time_command(fmt::format("cat '{}' > /dev/null", gz.string()));

    const fs::path tool_out = dir / "tool.log";
    const double tool = bench::best_time(3, [&] {
        std::error_code ec;
        fs::remove(tool_out, ec);
        bench::time_command(fmt::format("gzip -dc '{}' > '{}'", gz.string(), tool_out.string()));
    });
    fs::remove(tool_out);

    std::uint64_t unpacked = 0;
    const double ours = bench::best_time(3, [&] {
        auto copy = open_decompressed_for_command(gz, Compression::Gzip, CancelFlag(), ProgressPair::new_pair(0));
        if (!copy) {
            fmt::print(stderr, "decompress_bench: {}\n", copy.error().message);
            return;
        }
        unpacked = fs::file_size(*copy);
        remove_temp_copy(*copy);
    });
    bench::report_ratio("gunzip", tool / ours, "gzip -dc", 0.9, bench::size_text(kSize));
    fmt::print("decompress_bench: ours {:.2f}s, gzip -dc {:.2f}s, {} bytes from {} compressed\n", ours, tool, unpacked,
               fs::file_size(gz));
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove_all(dir);
    return 0;
}
