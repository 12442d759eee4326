// Piece tree figures: an edit costs about the same in a tree of 1,000 pieces as in one of
// 100,000 (edits are leaf-local), and opening a file up to its first screen costs about the same
// for 8 MiB as for 8 GiB (nothing is read or counted beyond the first bytes).
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "encoding.h"
#include "file.h"
#include "index.h"
#include "text/tree.h"
#include "settings.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

// A text of `pieces` add pieces of 15 bytes each (a line break every few pieces).
PieceTree tree_of_pieces(std::size_t pieces) {
    PieceTree t;
    std::string bytes(pieces * 16, 'a');
    for (std::size_t i = 39; i < bytes.size(); i += 40) bytes[i] = '\n';
    t.replace(0, 0, bytes);
    std::vector<BatchEdit> cuts;
    for (std::size_t i = 1; i < pieces; ++i) cuts.push_back({i * 16, i * 16 + 1, ""});
    t.apply_batch(t.build_batch(cuts));
    return t;
}

// Mean seconds of one single-byte insertion (undone right after, so the tree keeps its size).
double edit_seconds(std::size_t pieces) {
    PieceTree t = tree_of_pieces(pieces);
    if (t.piece_count() != pieces) fmt::print(stderr, "tree has {} pieces, not {}\n", t.piece_count(), pieces);
    std::mt19937_64 rng(7);
    constexpr int kEdits = 20'000;
    std::vector<std::uint64_t> at(kEdits);
    for (auto& p : at) p = rng() % t.len();
    const double best = bench::best_time(5, [&] {
        for (const std::uint64_t p : at) {
            const PieceEdit e = t.replace(p, p, "x");
            t.apply_edit(e, false);
        }
    });
    return best / kEdits;
}

// The text at the start of the benchmark files: 16 MiB of lines (or the whole file if smaller).
bool write_head(int fd, std::uint64_t size) {
    std::string block;
    for (std::uint64_t i = 0; block.size() < kMiB; ++i) block += "line " + std::to_string(i) + " of the first screen\n";
    block.resize(kMiB);
    for (std::uint64_t at = 0; at < std::min<std::uint64_t>(size, 16 * kMiB); at += kMiB) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kMiB, size - at));
        if (::pwrite(fd, block.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) return false;
    }
    return true;
}

// A file of `size` bytes: text at the start, the rest a hole (a sparse file).
bool make_sparse(const fs::path& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0 && write_head(fd, size);
    ::close(fd);
    return ok;
}

// Open, measure the encoding on the first 1 MiB, create the index and the text, read the first
// 64 KiB and the (estimated) line count: what a document does before its first frame.
bool open_first_screen(const fs::path& path) {
    auto source = open_source(path, false);
    if (!source) return false;
    const std::uint64_t size = (*source)->size();
    const std::uint64_t sample_len = std::min<std::uint64_t>(size, kMiB);
    MaybeView sample = (*source)->read_range(0, sample_len, true);
    if (!sample) return false;
    const bool whole = size <= kMiB;
    const DetectedEncoding detected = detect_encoding(sample->as_chars(), whole);
    const EncodingGuess guess = sniff_encoding(sample->as_chars(), whole, detected.kind, detected.bom_len);
    auto index = LineIndex::from_blocks(size, {});
    const PieceTree text = PieceTree::open(*source, index, guess.encoding);
    MaybeView screen = text.read_range(0, 65'536);
    const LineTotal lines = text.line_count();
    return screen && screen->size() == std::min<std::uint64_t>(size, 65'536) && lines.lines > 0;
}

double open_seconds(const fs::path& path) {
    bool ok = true;
    const double best = bench::best_time(20, [&] { ok = open_first_screen(path) && ok; });
    if (!ok) fmt::print(stderr, "opening {} failed\n", path.string());
    return best;
}

}  // namespace

int main() {
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    const double small = edit_seconds(1'000);
    const double large = edit_seconds(100'000);
    bench::report_ratio("edit-scaling", small / large, "100000-piece tree", 0.33, "1000 pieces");

    const fs::path dir = bench::scratch_dir();
    if (bench::free_bytes(dir) < 256 * kMiB) {
        fmt::print(stderr, "not enough free space in {} for the open benchmark\n", dir.string());
        return 1;
    }
    const fs::path small_file = dir / "tree-open-8m.txt";
    const fs::path large_file = dir / "tree-open-8g.txt";
    if (!make_sparse(small_file, 8 * kMiB) || !make_sparse(large_file, 8 * kGiB)) {
        fmt::print(stderr, "could not write the benchmark files in {}\n", dir.string());
        return 1;
    }
    const double open_small = open_seconds(small_file);
    const double open_large = open_seconds(large_file);
    bench::report_ratio("open-first-screen", open_small / open_large, "8 GiB file", 0.67, "8 MiB file");
    if (std::getenv("QUORVEL_BENCH_KEEP") == nullptr) {
        std::error_code ec;
        fs::remove(small_file, ec);
        fs::remove(large_file, ec);
    }
    return 0;
}
