// A line filter with two context lines over a generated log in the page cache (2 GiB with
// QUORVEL_BENCH_FULL=1, else 256 MiB), keeping
// about 1% of the lines and writing them to a file, against the same filter done by grep -C2
// into a file. The data is deleted afterwards unless QUORVEL_BENCH_KEEP is set.
#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "file.h"
#include "file/file_writer.h"
#include "filter/output.h"
#include "index.h"
#include "search/query.h"
#include "text/tree.h"
#include "settings.h"

namespace {

using namespace quorvel;

const std::uint64_t kLogSize = bench::sized(2ull << 30, 256ull << 20);
// write_log spells this text out in its own literal, so the two must change together. It also goes
// unquoted into the grep command line, so it must hold nothing the shell would interpret.
constexpr const char* kPattern = "E7QX";

bool write_log(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    static const char* const kMessages[] = {"request served in 12ms user=alice path=/api/v1/items",
                                            "cache refreshed entries=4096 took=3ms",
                                            "connection from 10.0.0.7 accepted",
                                            "job finished status=ok retries=0 queue=default"};
    std::string chunk;
    std::uint64_t written = 0;
    unsigned r = 7;
    std::uint64_t line = 0;
    // Chunks end on the first whole line at or past 8 MiB, so a 256 MiB log takes 32 of them and
    // overshoots by less than 32 lines, well inside the 8 MiB of slack main allows when it reuses
    // a log.
    while (written < kLogSize) {
        chunk.clear();
        while (chunk.size() < (8u << 20)) {
            // A fixed seed and wrapping unsigned arithmetic give the same log on every run. The
            // picks below use shifted bits, because the lowest bits of such a generator repeat
            // after a few steps.
            r = r * 1103515245 + 12345;
            chunk += "2026-12-19 04:";
            // Stays between 10 and 59, so the minute always has two digits without padding.
            chunk += std::to_string(10 + line % 50);
            chunk += ":00.123 INFO ";
            chunk += kMessages[(r >> 16) % 4];
            if ((r >> 8) % 100 == 0) chunk += " E7QX failure";
            chunk += " id=";
            chunk += std::to_string(line++);
            chunk += '\n';
        }
        if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
            std::fclose(f);
            return false;
        }
        written += chunk.size();
    }
    // Closing flushes what stdio still buffers, so a full disk may show up only here.
    return std::fclose(f) == 0;
}

// Best time of three passes in seconds, or -1 when the log cannot be opened, which main takes as
// no figure to report.
double run_ours(const std::filesystem::path& log, const std::filesystem::path& out_path) {
    auto source = open_source(log, false);
    if (!source) return -1;
    const PieceTree text =
        PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{}).snapshot();
    const auto matcher = Matcher::compile({kPattern, false, true, false, false}, Encoding{});
    FilterSpec spec;
    spec.before = 2;
    spec.after = 2;
    return bench::best_time(3, [&] {
        // Each pass starts without the previous output. The removal is timed, as is the shell's
        // truncation of grep's output.
        std::filesystem::remove(out_path);
        auto file = FileWriter::create_new(out_path, 1u << 20);
        if (!file) return;
        // The sink writes through a reference to file, so it must be declared after it and
        // destroyed first.
        OutputLineSink sink(text, spec, [&](std::string_view bytes) { return file->write(bytes); });
        (void)filter_lines_to_output(text, *matcher, {}, CancelFlag(), nullptr, sink);
        (void)file->flush();
    });
}

}  // namespace

int main() {
    quorvel::install_engine_settings(quorvel::EngineSettings::from_environment());
    const std::filesystem::path dir = bench::scratch_dir();
    const std::filesystem::path log = dir / "filter-context.log";
    // Only presence counts: a value of 0 or an empty one also keeps the files.
    const bool keep = std::getenv("QUORVEL_BENCH_KEEP") != nullptr;
    if (!std::filesystem::exists(log) || std::filesystem::file_size(log) < kLogSize ||
        std::filesystem::file_size(log) >= kLogSize + (8u << 20)) {
        // Half as much again leaves room for both outputs: 384 MiB for a 256 MiB log. Too little
        // space skips the benchmark with a success code.
        if (bench::free_bytes(dir) < kLogSize + (kLogSize / 2)) {
            std::fprintf(stderr, "filter bench: not enough free space in %s\n", dir.c_str());
            return 0;
        }
        if (!write_log(log)) {
            std::fprintf(stderr, "filter bench: could not write %s\n", log.c_str());
            std::filesystem::remove(log);
            return 1;
        }
    }
    const std::filesystem::path ours_out = dir / "filter-context.ours";
    const std::filesystem::path grep_out = dir / "filter-context.grep";
    // Warm the page cache, then time both with the file in memory.
    bench::time_command("cat '" + log.string() + "' > /dev/null");
    const double grep_time = bench::best_time(3, [&] {
        bench::time_command(std::string("grep -C2 ") + kPattern + " '" + log.string() + "' > '" + grep_out.string() + "'");
    });
    const double ours = run_ours(log, ours_out);
    // Above 1 means the filter beat grep: 2.0 s against 1.6 s gives 1.25.
    if (ours > 0) bench::report_ratio("filter-context", grep_time / ours, "grep -C2", 1.0, bench::size_text(kLogSize));
    std::error_code ec;
    if (!keep) {
        std::filesystem::remove(ours_out, ec);
        std::filesystem::remove(grep_out, ec);
        std::filesystem::remove(log, ec);
    }
    return 0;
}
