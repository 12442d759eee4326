// The highlighting checkpoint job (`hl-index`) over a source file against `wc -l` on the same
// cached file: one pass that follows the highlighting state over every line (without spans) and
// records it every 64 KiB, so that rows anywhere in the file start from a checkpoint.
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "app/document/tab_views.h"
#include "bench_util.h"
#include "file.h"
#include "index.h"
#include "text/tree.h"
#include "view/highlight/hl_index.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = 1 << 20, kGiB = 1 << 30;

// Closes the quotes, adds an escaped quote and reopens them for each single quote, so a'b becomes
// 'a'\''b' and the shell still reads one word.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}

// C source of about `size` bytes: code lines, line comments and block comments over lines.
bool make_source(const fs::path& path, std::uint64_t size) {
    // A file left by an earlier run is reused if it is long enough; a shorter one, such as after a
    // write that broke off, is written again from the start.
    if (fs::exists(path) && fs::file_size(path) >= size) return true;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string chunk;
    for (int i = 0; chunk.size() < 4 * kMiB; ++i) {
        // The comment crosses a line break, so the highlighting state has to carry over from one
        // line to the next.
        if (i % 50 == 0) chunk += "/* a block comment\n   over two lines */\n";
        chunk += fmt::format("static int value_{} = compute(\"text {}\", 0x{:x}); // note\n", i, i, i);
    }
    // Only whole chunks are written, each ending at a line end, so the text repeats cleanly and
    // the file may exceed `size` by less than one chunk.
    for (std::uint64_t written = 0; written < size; written += chunk.size()) {
        if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
            std::fclose(f);
            return false;
        }
    }
    // Closing flushes what is still buffered, so a full disk may show up only here.
    return std::fclose(f) == 0;
}

void warm(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    std::vector<char> buf(4 * kMiB);
    // The reads alone bring the file into the page cache; the first short read, at the end or on
    // an error, stops the loop.
    while (std::fread(buf.data(), 1, buf.size(), f) == buf.size()) {
    }
    std::fclose(f);
}

int run() {
    const std::uint64_t size = bench::sized(8 * kGiB, 256 * kMiB);
    const fs::path dir = bench::scratch_dir();
    const fs::path path = dir / fmt::format("code-{}m.c", size / kMiB);
    // Space matters only when the file has yet to be made; 1 GiB is kept spare on top of it.
    if (!fs::exists(path) && bench::free_bytes(dir) < size + kGiB) {
        fmt::print("bench code-checkpoints: skipped, not enough free disk space in {}\n", dir.string());
        return 0;
    }
    if (!make_source(path, size)) {
        fmt::print("bench code-checkpoints: skipped, could not write {}\n", path.string());
        return 1;
    }
    warm(path);
    auto source = open_source(path, false);
    if (!source) {
        fmt::print("bench code-checkpoints: cannot open {}\n", path.string());
        return 1;
    }
    const PieceTree tree = PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{});
    const fs::path out = dir / "code-wc-out.txt";
    const std::string command = "wc -l " + shell_quote(path.string()) + " > " + shell_quote(out.string());
    const double wc = bench::best_time(3, [&] { bench::time_command(command); });
    bool complete = true;
    const double ours = bench::best_time(2, [&] {
        // A fresh slot for each run, so the second cannot start from the first one's checkpoints.
        HighlightCheckpoints slot;
        build_highlight_checkpoints(tree, Language::of(LanguageTag::C), slot, CancelFlag{}, ProgressCounter{},
                                    RepaintNotifier{});
        // One unfinished run is enough to withhold the ratio, since its time would cover only part
        // of the work.
        complete = complete && slot.complete;
    });
    std::error_code ec;
    fs::remove(out, ec);
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove(path, ec);
    if (!complete) {
        fmt::print("bench code-checkpoints: the job did not finish\n");
        return 1;
    }
    // The ratio is wc's time over ours, so the 0.5 target lets the job take twice as long: 0.1 s
    // against 0.2 s just meets it.
    bench::report_ratio("code-checkpoints", wc / ours, "wc -l", 0.5, bench::size_text(size));
    fmt::print("info code-checkpoints: wc -l {:.3f} s, checkpoint job {:.3f} s ({:.0f} MB/s)\n", wc, ours,
               double(size) / ours / 1e6);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
