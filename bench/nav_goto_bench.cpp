// Going to a time in a large log against going to a line of it, both in a file just opened (its
// line index not counted yet, the file in the page cache): the line's exact start needs the
// line index counted that far, the time's line is found by a search over the dated lines. The
// log is 2 GiB with QUORVEL_BENCH_FULL=1, else 256 MiB; the target is 99% of the way in.
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "bench_util.h"
#include "file.h"
#include "index.h"
#include "log/times.h"
#include "log/timestamp.h"
#include "text/tree.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = 1ULL << 20, kGiB = 1ULL << 30;
// Every line is 200 bytes; line i (from 0) is stamped 2024-05-01 00:00:00.000 plus i x 10 ms.
constexpr std::uint64_t kLineBytes = 200;

void put_digits(char* at, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
    }
}

std::string stamp_of(std::uint64_t line) {
    const std::uint64_t ms = line * 10;
    const std::uint64_t day = 1 + ms / 86'400'000, in_day = ms % 86'400'000;
    return fmt::format("2024-05-{:02} {:02}:{:02}:{:02}.{:03}", day, in_day / 3'600'000, in_day / 60'000 % 60,
                       in_day / 1000 % 60, in_day % 1000);
}

bool write_log(const fs::path& path, std::uint64_t size) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    std::string line = "2024-05-01 00:00:00.000 INFO request 0000000000 served";
    line.resize(kLineBytes - 1, ' ');
    line += '\n';
    std::string block;
    bool ok = true;
    for (std::uint64_t i = 0; ok && i * kLineBytes < size; ++i) {
        const std::string stamp = stamp_of(i);
        std::copy(stamp.begin(), stamp.end(), line.begin());
        put_digits(line.data() + 37, i, 10);
        block += line;
        if (block.size() >= 4 * kMiB) {
            ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
            block.clear();
        }
    }
    if (ok && !block.empty()) ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
    return std::fclose(out) == 0 && ok;
}

void warm(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    std::vector<char> buf(4 * kMiB);
    while (std::fread(buf.data(), 1, buf.size(), f) == buf.size()) {
    }
    std::fclose(f);
}

int run() {
    const std::uint64_t size = bench::sized(2 * kGiB, 256 * kMiB);
    const fs::path dir = bench::scratch_dir();
    const fs::path path = dir / fmt::format("goto-{}m.log", size / kMiB);
    if (bench::free_bytes(dir) < size + kGiB) {
        fmt::print("bench goto-time: skipped, not enough free disk space in {}\n", dir.string());
        return 0;
    }
    if (!write_log(path, size)) {
        fmt::print("bench goto-time: skipped, could not write {}\n", path.string());
        return 1;
    }
    warm(path);
    auto source = open_source(path, false);
    if (!source) {
        fmt::print("bench goto-time: cannot open {}\n", path.string());
        return 1;
    }
    const std::uint64_t lines = (size + kLineBytes - 1) / kLineBytes;
    const std::uint64_t target = lines / 100 * 99;
    const std::uint64_t expected = target * kLineBytes;
    const std::optional<Timestamp> when = parse_user_time(stamp_of(target));
    if (!when) {
        fmt::print("bench goto-time: the target time does not read\n");
        return 1;
    }
    bool right = true;
    const double line_time = bench::best_time(3, [&] {
        SharedLineIndex index = LineIndex::from_blocks((*source)->size(), {0});
        build_line_index(**source, Encoding{}, *index, CancelFlag{}, RepaintNotifier{}, index_thread_count(),
                         kIndexChunkSize);
        right = right && index->line_start_offset(**source, Encoding{}, false, target) == expected;
    });
    const double time_time = bench::best_time(3, [&] {
        const PieceTree tree = PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{});
        const TimeSearchResult<std::uint64_t> found = offset_at_time(tree, *when, CancelFlag{});
        right = right && found && *found == expected;
    });
    std::error_code ec;
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove(path, ec);
    if (!right) {
        fmt::print("bench goto-time: a go-to landed on the wrong line\n");
        return 1;
    }
    bench::report_ratio("goto-time", line_time / time_time, "going to a line", 0.67, bench::size_text(size));
    fmt::print("info goto-time: line {} exact after {:.3f} s of counting, its time found in {:.4f} s\n", target + 1,
               line_time, time_time);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
