// The filter panel's "Save lines…" (the kept-line writer through a temporary file that replaces
// the target) over a generated log in the page cache (2 GiB with QUORVEL_BENCH_FULL=1, keeping
// about 5,000,000 lines; else 128 MiB), against `grep PAT FILE > OUT` as a whole process.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/find/filter/kept_lines_jobs.h"
#include "bench_util.h"
#include "file.h"
#include "index.h"
#include "search/query.h"
#include "settings.h"
#include "text/tree.h"

namespace {

using namespace quorvel;

const std::uint64_t kLogSize = bench::sized(2ull << 30, 128ull << 20);
constexpr const char* kPattern = "E7QX";

// One line in about 6 holds the pattern, so 2 GiB keep about 5,000,000 lines.
bool write_log(const std::filesystem::path& path) {
    unsigned r = 11;
    std::uint64_t line = 0;
    return bench::write_generated_file(path, kLogSize, "", [&](std::string& chunk) {
        r = r * 1103515245 + 12345;
        chunk += "2026-12-19 04:10:00.123 INFO request served in 12ms user=alice path=/api/v1/items";
        if ((r >> 8) % 6 == 0) chunk += " E7QX failure";
        chunk += " id=" + std::to_string(line++) + "\n";
    });
}

}  // namespace

int main() {
    install_engine_settings(EngineSettings::from_environment());
    const std::filesystem::path dir = bench::scratch_dir();
    const std::filesystem::path log = dir / "filter-save.log";
    if (bench::free_bytes(dir) < kLogSize * 2) {
        std::fprintf(stderr, "filter save bench: not enough free space in %s\n", dir.c_str());
        return 0;
    }
    if (!write_log(log)) {
        std::fprintf(stderr, "filter save bench: could not write %s\n", log.c_str());
        return 1;
    }
    const std::filesystem::path ours_out = dir / "filter-save.ours";
    const std::filesystem::path grep_out = dir / "filter-save.grep";
    bench::time_command("cat '" + log.string() + "' > /dev/null");
    const double grep_time = bench::best_time(3, [&] {
        bench::time_command(std::string("grep ") + kPattern + " '" + log.string() + "' > '" + grep_out.string() + "'");
    });
    auto source = open_source(log, false);
    if (!source) return 1;
    const PieceTree text =
        PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{}).snapshot();
    auto matcher = Matcher::compile({kPattern, false, true, false, false}, Encoding{});
    if (!matcher) return 1;
    const KeptLinesScan scan{text, std::make_shared<const Matcher>(std::move(*matcher)), {}, {}};
    const double ours = bench::best_time(3, [&] { (void)save_kept_lines_to(scan, ours_out, CancelFlag{}, nullptr); });
    std::error_code ec;
    if (ours > 0) bench::report_ratio("filter-save-lines", grep_time / ours, "grep PAT > OUT", 1.0, bench::size_text(kLogSize));
    // The save forces its file to disk before it replaces the target, and grep's output only
    // reaches the page cache: the same job done durably by grep, and the disk's time for the
    // kept bytes alone, show how much of the gap the disk sets.
    const std::string grep_sync = std::string("grep ") + kPattern + " '" + log.string() + "' > '" + grep_out.string() +
                                  "' && sync '" + grep_out.string() + "'";
    const double grep_sync_time = bench::best_time(3, [&] { bench::time_command(grep_sync); });
    const std::filesystem::path dd_out = dir / "filter-save.dd";
    const double disk_time = bench::best_time(3, [&] {
        bench::time_command("dd if='" + grep_out.string() + "' of='" + dd_out.string() + "' bs=8M conv=fsync status=none");
    });
    std::filesystem::remove(dd_out, ec);
    if (ours > 0) {
        fmt::print("info filter-save-lines: ours {:.2f} s, grep > OUT {:.2f} s, grep > OUT && sync OUT {:.2f} s ({:.2f}x), "
                   "the kept bytes alone written and flushed by dd {:.2f} s\n",
                   ours, grep_time, grep_sync_time, grep_sync_time / ours, disk_time);
    }
    if (!std::getenv("QUORVEL_BENCH_KEEP")) {
        std::filesystem::remove(ours_out, ec);
        std::filesystem::remove(grep_out, ec);
        std::filesystem::remove(log, ec);
    }
    return 0;
}
