// Byte source figures: scanning a cached file through 16 MiB window views of a mapped source, and
// through direct reads of a positional-read source, against the same scan over a plain mapping
// and over plain pread calls.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "bench_util.h"
#include "file.h"
#include "settings.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kSize = 512 * kMiB;
constexpr std::uint64_t kWindow = 16 * kMiB;

std::uint64_t count_newlines(const std::uint8_t* p, std::size_t n) {
    std::uint64_t count = 0;
    const std::uint8_t* end = p + n;
    while ((p = static_cast<const std::uint8_t*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
        ++count;
        ++p;
    }
    return count;
}

fs::path make_input() {
    const fs::path path = bench::scratch_dir() / "file-bench-512m.txt";
    std::error_code ec;
    if (fs::file_size(path, ec) == kSize) return path;
    std::string block;
    for (std::size_t i = 0; block.size() < kMiB; ++i) {
        block.append(static_cast<std::size_t>(20 + i % 90), static_cast<char>('a' + i % 26));
        block.push_back('\n');
    }
    block.resize(kMiB);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t i = 0; i < kSize / kMiB; ++i) out.write(block.data(), static_cast<std::streamsize>(kMiB));
    return path;
}

}  // namespace

int main() {
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    const fs::path path = make_input();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    void* raw = ::mmap(nullptr, kSize, PROT_READ, MAP_SHARED, fd, 0);
    if (raw == MAP_FAILED) return 1;
    std::uint64_t expected = 0;
    const double t_raw_map = bench::best_time(5, [&] {
        expected = count_newlines(static_cast<const std::uint8_t*>(raw), kSize);
    });

    SourceTuning mapped_t;
    mapped_t.force_chunked = false;
    mapped_t.force_pread = false;
    mapped_t.remote_drive = false;
    auto mapped = open_source(path, false, mapped_t);
    if (!mapped || !(*mapped)->is_mapped()) return 1;
    std::uint64_t got = 0;
    const double t_mapped = bench::best_time(5, [&] {
        got = 0;
        for (std::uint64_t a = 0; a < kSize; a += kWindow) {
            auto v = (*mapped)->read_range(a, a + kWindow, true);
            if (v) got += count_newlines(v->as_slice().data(), v->size());
        }
    });
    if (got != expected) return 2;
    bench::report_ratio("mapped-window-scan", t_raw_map / t_mapped, "plain mmap scan", 0.9, bench::size_text(kSize));

    // Aligned, as a careful pread loop has it: a vector's block starts 16 bytes past a 32-byte
    // boundary, and the kernel copies into that at about half the speed on some processors.
    const ReadBuffer buf = make_read_buffer(kWindow);
    std::memset(buf.get(), 0, kWindow);
    const double t_raw_pread = bench::best_time(5, [&] {
        got = 0;
        for (std::uint64_t a = 0; a < kSize; a += kWindow) {
            if (::pread(fd, buf.get(), kWindow, static_cast<off_t>(a)) != static_cast<ssize_t>(kWindow)) return;
            got += count_newlines(buf.get(), kWindow);
        }
    });
    // Checked like the others, which also keeps the compiler from dropping the count it never reads.
    if (got != expected) return 2;
    SourceTuning pread_t = mapped_t;
    pread_t.force_pread = true;
    auto positional = open_source(path, false, pread_t);
    if (!positional || !(*positional)->is_positional()) return 1;
    const double t_positional = bench::best_time(5, [&] {
        got = 0;
        for (std::uint64_t a = 0; a < kSize; a += kWindow) {
            auto v = (*positional)->read_range(a, a + kWindow, true);
            if (v) got += count_newlines(v->as_slice().data(), v->size());
        }
    });
    if (got != expected) return 2;
    bench::report_ratio("pread-direct-scan", t_raw_pread / t_positional, "plain pread scan", 0.8, bench::size_text(kSize));
    ::munmap(raw, kSize);
    ::close(fd);
    return 0;
}
