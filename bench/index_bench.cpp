// Line index figures: indexing throughput against `wc -l` on the same cached file, and the
// memory that indexing a large file adds beyond the mapped file pages.
#include <fmt/core.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "encoding.h"
#include "file.h"
#include "index.h"
#include "settings.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

bool keep_files() { return std::getenv("QUORVEL_BENCH_KEEP") != nullptr; }

// 64 MiB of lines from 0 to 400 bytes (mostly short, some long), repeated to the wanted size with
// a rotating start so that the file is not one short period.
std::string line_pattern() {
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<int> shortlen(0, 120);
    std::uniform_int_distribution<int> longlen(120, 400);
    std::uniform_int_distribution<int> pick(0, 9);
    std::string text;
    text.reserve(64 * kMiB + 512);
    std::uint64_t n = 0;
    while (text.size() < 64 * kMiB) {
        const int len = pick(rng) == 0 ? longlen(rng) : shortlen(rng);
        for (int i = 0; i < len; ++i) text.push_back(static_cast<char>('a' + (n++ % 26)));
        text.push_back('\n');
    }
    text.resize(64 * kMiB);
    return text;
}

// Writes (or, when kept from an earlier run, reuses) a text file of exactly `size` bytes.
bool make_file(const fs::path& path, std::uint64_t size, const std::string& pattern) {
    std::error_code ec;
    if (fs::exists(path, ec) && fs::file_size(path, ec) == size) return true;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::uint64_t written = 0;
    std::size_t rot = 0;
    while (written < size) {
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(pattern.size() - rot, size - written));
        if (std::fwrite(pattern.data() + rot, 1, len, f) != len) {
            std::fclose(f);
            return false;
        }
        written += len;
        rot = (rot + 4099) % (pattern.size() / 2);
    }
    return std::fclose(f) == 0;
}

// Reads the file once so that its pages are in the page cache for both contenders.
void warm(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    std::vector<char> buf(4 * kMiB);
    while (std::fread(buf.data(), 1, buf.size(), f) == buf.size()) {
    }
    std::fclose(f);
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}

// Opens the file as the document open does and runs the "indexer" body on it to the end.
bool index_file(const fs::path& path, SharedLineIndex* out = nullptr) {
    auto source = open_source(path, false);
    if (!source) {
        fmt::print(stderr, "cannot open {}: {}\n", path.string(), source.error().message);
        return false;
    }
    auto index = LineIndex::from_blocks((*source)->size(), {});
    indexer_main(nullptr, index, *source, CancelFlag(), Encoding{});
    if (!index->complete()) return false;
    if (out) *out = index;
    return true;
}

// RssAnon of this process in KiB: the private anonymous memory (heap, stacks, buffers), which
// excludes the file pages a mapping shares with the page cache.
std::uint64_t rss_anon_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0) return std::strtoull(line.c_str() + 8, nullptr, 10);
    }
    return 0;
}

int throughput(const fs::path& dir, const std::string& pattern) {
    const std::uint64_t size = bench::sized(2 * kGiB, 512 * kMiB);
    const fs::path path = dir / fmt::format("index-{}m.txt", size / kMiB);
    if (!fs::exists(path) && bench::free_bytes(dir) < size + kGiB) {
        fmt::print("bench index-throughput: skipped, not enough free disk space in {}\n", dir.string());
        return 0;
    }
    if (!make_file(path, size, pattern)) {
        fmt::print("bench index-throughput: skipped, could not write {}\n", path.string());
        return 1;
    }
    warm(path);
    const fs::path out = dir / "index-wc-out.txt";
    const std::string command = "wc -l " + shell_quote(path.string()) + " > " + shell_quote(out.string());
    const double wc = bench::best_time(3, [&] { bench::time_command(command); });
    bool ok = true;
    const double ours = bench::best_time(5, [&] { ok = index_file(path) && ok; });
    std::error_code ec;
    fs::remove(out, ec);
    if (!keep_files()) fs::remove(path, ec);
    if (!ok) {
        fmt::print("bench index-throughput: indexing failed\n");
        return 1;
    }
    bench::report_ratio("index-throughput", wc / ours, "wc -l", 3, bench::size_text(size));
    fmt::print(stderr, "  wc -l {:.3f}s, index {:.3f}s ({:.1f} GB/s, {} threads)\n", wc, ours,
               size / ours / 1e9, index_thread_count());
    return 0;
}

int memory(const fs::path& dir, const std::string& pattern) {
    const std::uint64_t size = bench::sized(8 * kGiB, 1 * kGiB);
    const fs::path path = dir / fmt::format("index-{}m.txt", size / kMiB);
    if (!fs::exists(path) && bench::free_bytes(dir) < size + 2 * kGiB) {
        fmt::print("bench index-memory: skipped, not enough free disk space in {}\n", dir.string());
        return 0;
    }
    if (!make_file(path, size, pattern)) {
        fmt::print("bench index-memory: skipped, could not write {}\n", path.string());
        return 1;
    }
    const std::uint64_t before = rss_anon_kib();
    // The workers' buffers exist only while indexing runs, so the peak is sampled meanwhile.
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> peak{before};
    std::thread sampler([&] {
        while (!done.load()) {
            const std::uint64_t now = rss_anon_kib();
            if (now > peak.load()) peak.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    SharedLineIndex index;
    const bool ok = index_file(path, &index);
    done.store(true);
    sampler.join();
    const std::uint64_t after = std::max(rss_anon_kib(), peak.load());
    std::error_code ec;
    if (!keep_files()) fs::remove(path, ec);
    if (!ok) {
        fmt::print("bench index-memory: indexing failed\n");
        return 1;
    }
    const double grown_mib = after > before ? (after - before) / 1024.0 : 0.0;
    fmt::print("bench index-memory: {:.1f} MiB (limit 32 MiB) at {}\n", grown_mib, bench::size_text(size));
    std::fflush(stdout);
    fmt::print(stderr, "  table {} entries, {} bytes reserved\n", index->entry_count(), index->memory_bytes());
    return grown_mib <= 32.0 ? 0 : 1;
}

}  // namespace

int main() {
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    const fs::path dir = bench::scratch_dir();
    const std::string pattern = line_pattern();
    int status = throughput(dir, pattern);
    status |= memory(dir, pattern);
    return status;
}
