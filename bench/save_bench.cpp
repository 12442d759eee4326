// Saving an edited 1 GiB document (temporary file beside the target, forced to the disk,
// renamed over the target) against copying the same file with `dd conv=fsync`.
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "file.h"
#include "file/save.h"
#include "index.h"
#include "text/tree.h"
#include "settings.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kDocSize = 1024 * kMiB;

// Log-like lines of varied length, written once.
bool write_document(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::string block;
    std::uint64_t n = 0;
    while (block.size() < 8 * kMiB) {
        block += fmt::format("2026-12-19T10:{:02}:{:02}.{:03}Z INFO worker-{} request {} served in {} ms\n", n % 60,
                             (n * 7) % 60, n % 1000, n % 16, n, (n * 13) % 997);
        ++n;
    }
    block.resize(8 * kMiB);
    bool ok = true;
    for (std::uint64_t written = 0; ok && written < kDocSize; written += block.size())
        ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    ::close(fd);
    return ok;
}

}  // namespace

int main() {
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    const fs::path dir = bench::scratch_dir() / "save";
    fs::create_directories(dir);
    if (bench::free_bytes(dir) < 4 * kDocSize) {
        fmt::print("bench plain-save: skipped (needs {} MiB free in {})\n", 4 * kDocSize / kMiB, dir.string());
        return 0;
    }
    const fs::path doc_path = dir / "doc.log";
    const fs::path target = dir / "saved.log";
    const fs::path copy = dir / "dd-copy.log";
    if (!write_document(doc_path)) {
        fmt::print(stderr, "could not write {}\n", doc_path.string());
        return 1;
    }
    auto source = open_source(doc_path, false);
    if (!source) {
        fmt::print(stderr, "open failed: {}\n", source.error().message);
        return 1;
    }
    PieceTree doc = PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{});
    // A few edits spread over the document, as a user would make them.
    for (std::uint64_t k = 1; k <= 8; ++k) doc.replace(k * 100 * kMiB, k * 100 * kMiB + 5, "EDITED");

    const std::string dd = fmt::format("dd if='{}' of='{}' bs=8M conv=fsync status=none", doc_path.string(),
                                       copy.string());
    const double dd_time = bench::best_time(3, [&] { bench::time_command(dd); });
    const double save_time = bench::best_time(3, [&] {
        auto saved = save_document(doc, target, SaveOp{}, CancelFlag(), nullptr);
        if (!saved) {
            fmt::print(stderr, "save failed: {}\n", saved.error().message);
            std::exit(1);
        }
        if (auto r = replace_file_atomically(saved->temp_path, target, false); !r) {
            fmt::print(stderr, "replace failed: {}\n", r.error());
            std::exit(1);
        }
    });
    bench::report_ratio("plain-save", dd_time / save_time, "dd conv=fsync", 0.5);
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove_all(dir);
    return 0;
}
