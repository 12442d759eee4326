// Saving a document (2 GiB with QUORVEL_BENCH_FULL=1, else 256 MiB) after a one-line edit, the
// way the window saves it (temporary file beside the target, forced to the disk, renamed over the
// document's own file), against copying the same file with `cp` and forcing the copy to the disk
// with `sync`, as the save forces its own, and against `dd conv=fsync` (the same, in one program).
// A bare `cp` leaves its copy in the page cache to be written later; its time is printed beside.
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "file.h"
#include "file/save.h"
#include "index.h"
#include "settings.h"
#include "text/tree.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
const std::uint64_t kDocSize = bench::sized(2048 * kMiB, 256 * kMiB);

// Log-like lines of varied length, written once (real blocks, no holes).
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
    block.back() = '\n';
    bool ok = true;
    for (std::uint64_t written = 0; ok && written < kDocSize; written += block.size())
        ok = ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    ::close(fd);
    return ok;
}

// Opens the document, edits one line near its end and saves it over its own file; returns the
// seconds until the new file is in place. The old file is let go only afterwards, as the window
// does when it installs the saved file.
double save_after_one_line_edit(const fs::path& doc_path) {
    auto source = open_source(doc_path, false);
    if (!source) {
        fmt::print(stderr, "open failed: {}\n", source.error().message);
        std::exit(1);
    }
    PieceTree doc = PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{}).snapshot();
    const std::uint64_t at = doc.len() - 4096;
    doc.replace(at, at + 5, "EDITED");
    const auto t0 = std::chrono::steady_clock::now();
    auto saved = save_document(doc, doc_path, SaveOp{}, CancelFlag(), nullptr);
    if (!saved) {
        fmt::print(stderr, "save failed: {}\n", saved.error().message);
        std::exit(1);
    }
    if (auto r = replace_file_atomically(saved->temp_path, doc_path, false); !r) {
        fmt::print(stderr, "replace failed: {}\n", r.error());
        std::exit(1);
    }
    return bench::seconds_since(t0);
}

}  // namespace

int main() {
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    const fs::path dir = bench::scratch_dir() / "save";
    fs::create_directories(dir);
    // The document, and at most one copy or new version of it beside it at a time.
    if (bench::free_bytes(dir) < 2 * kDocSize + 512 * kMiB) {
        fmt::print("bench save: skipped (needs {} MiB free in {})\n", (2 * kDocSize + 512 * kMiB) / kMiB, dir.string());
        return 0;
    }
    const fs::path doc_path = dir / "doc.log";
    const fs::path copy = dir / "copy.log";
    if (!write_document(doc_path)) {
        fmt::print(stderr, "could not write {}\n", doc_path.string());
        fs::remove_all(dir);
        return 1;
    }
    // Best of three; removing the copy is not part of the time.
    const auto copy_time = [&](const std::string& command) {
        double best = 1e300;
        for (int i = 0; i < 3; ++i) {
            best = std::min(best, bench::time_command(command));
            fs::remove(copy);
        }
        return best;
    };
    const double cp_time = copy_time(fmt::format("cp '{}' '{}'", doc_path.string(), copy.string()));
    const double cp_sync_time =
        copy_time(fmt::format("cp '{0}' '{1}' && sync '{1}'", doc_path.string(), copy.string()));
    const double dd_time =
        copy_time(fmt::format("dd if='{}' of='{}' bs=8M conv=fsync status=none", doc_path.string(), copy.string()));
    double save_time = 1e300;
    for (int i = 0; i < 3; ++i) save_time = std::min(save_time, save_after_one_line_edit(doc_path));
    fmt::print("save: {}, one-line edit: save {:.2f}s, cp && sync {:.2f}s, dd conv=fsync {:.2f}s, cp alone (not on the "
               "disk yet) {:.2f}s\n",
               bench::size_text(kDocSize), save_time, cp_sync_time, dd_time, cp_time);
    bench::report_ratio("save-one-line-edit", cp_sync_time / save_time, "cp && sync", 0.5, bench::size_text(kDocSize));
    bench::report_ratio("save-one-line-edit-fsync", dd_time / save_time, "dd conv=fsync", 0.5, bench::size_text(kDocSize));
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove_all(dir);
    return 0;
}
