// The table engine over a generated CSV with quoted fields in the page cache (1 GiB with
// QUORVEL_BENCH_FULL=1, else 256 MiB; set QUORVEL_TABLE_BENCH_MIB for another size): building the row index against `wc -l`, statistics
// of a numeric column against Miller's stats1, and group counts against Miller's count-distinct.
// The data is deleted afterwards unless QUORVEL_BENCH_KEEP is set.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "file.h"
#include "index.h"
#include "jobs.h"
#include "table/checks.h"
#include "table/grouping.h"
#include "table/row_index.h"
#include "table/statistics.h"
#include "text/tree.h"

namespace {

using namespace quorvel;

// The callback appends one row per call, and write_generated_file calls it to fill the file. Rows
// are numbered from 0, and since the seed is fixed and unsigned arithmetic wraps, the rows come
// out the same on every run.
bool write_table(const std::filesystem::path& path, std::uint64_t size) {
    // Three of the eight names are quoted and contain a comma, so a reader that splits at every
    // comma would shift the columns after them.
    static const char* const kCities[] = {"Lisbon", "Porto", "\"Rio de Janeiro, RJ\"", "Oslo", "\"Cluj, RO\"",
                                          "Kyoto", "Quito", "\"Austin, TX\""};
    std::uint64_t row = 0;
    unsigned r = 11;
    return bench::write_generated_file(path, size, "id,name,amount,category,comment\n", [&](std::string& chunk) {
        r = r * 1103515245 + 12345;
        chunk += std::to_string(row++);
        chunk += ',';
        chunk += kCities[(r >> 16) % 8];
        chunk += ',';
        chunk += std::to_string((r >> 8) % 100000);
        chunk += '.';
        chunk += std::to_string(r % 100);
        chunk += ",cat";
        // There are at most 53 different categories, so the group counts stay small however large
        // the table gets.
        chunk += std::to_string((r >> 4) % 53);
        // The doubled quotes stand for one quote each, so the field reads: said "fine", then left.
        // It also holds a comma that does not separate fields.
        chunk += ",\"said \"\"fine\"\", then left";
        // One row in 64 has a line break inside its quoted comment and so covers two lines. The
        // row index must not take that break for the end of a row, while wc -l counts it like any
        // other.
        if ((r >> 12) % 64 == 0) chunk += "\nsecond line";
        chunk += "\"\n";
    });
}

// The process's anonymous resident memory in KiB (RssAnon: heap and stacks, not the mapped
// pages of the table file, which are the page cache's).
std::uint64_t anon_kib() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    std::uint64_t kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        // If the file cannot be opened or has no such line, the result stays 0, which main takes
        // to mean that there is no figure.
        if (std::sscanf(line, "RssAnon: %lu kB", &kib) == 1) break;
    }
    std::fclose(f);
    return kib;
}

// The highest anonymous memory seen while statistics, grouping and checks run over one table,
// sampled every 5 ms.
std::uint64_t scan_peak(const std::filesystem::path& csv) {
    auto source = open_source(csv, false);
    if (!source) return 0;
    const PieceTree tree =
        PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{}).snapshot();
    std::atomic<bool> done{false};
    // Starts from the memory in use before the scans, so the peak is a figure for the whole
    // process and not the growth alone. It also stands as the result if the sampling thread cannot
    // be started.
    std::atomic<std::uint64_t> peak{anon_kib()};
    auto sampler = try_spawn_scoped_worker("bench-memory", [&] {
        while (!done) {
            // While the scans run, only this thread writes the peak, so reading it and storing the
            // larger value needs no compare-and-swap.
            peak = std::max<std::uint64_t>(peak, anon_kib());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    (void)csv_column_stats(tree, Dialect{}, 2, true, CancelFlag());
    (void)csv_group_by(tree, Dialect{}, {3, 2}, true, CancelFlag());
    (void)validate_table(tree, {Dialect{}, true, {2}}, CancelFlag());
    // Must be set before the join, since the sampler leaves its loop only when it sees the flag.
    // After the join the peak no longer changes.
    done = true;
    if (sampler) sampler->join();
    return peak;
}

// The shell's own lookup is used, and exit status 0 means the tool was found on the path.
bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

int main() {
    const char* mib = std::getenv("QUORVEL_TABLE_BENCH_MIB");
    const std::uint64_t size = mib && *mib ? std::stoull(mib) << 20 : bench::sized(1024ull << 20, 256ull << 20);
    const std::filesystem::path dir = bench::scratch_dir();
    const std::filesystem::path csv = dir / "table-bench.csv";
    const std::filesystem::path out = dir / "table-bench.out";
    const bool keep = std::getenv("QUORVEL_BENCH_KEEP") != nullptr;
    // Rows do not end exactly at the requested size, so a kept table is accepted from that size up
    // to 8 MiB above it: for 256 MiB, from 268,435,456 to just under 276,824,064 bytes. Anything
    // else is generated again.
    if (!std::filesystem::exists(csv) || std::filesystem::file_size(csv) < size ||
        std::filesystem::file_size(csv) >= size + (8u << 20)) {
        if (bench::free_bytes(dir) < size + size / 2) {
            std::fprintf(stderr, "table bench: not enough free space in %s\n", dir.c_str());
            return 0;
        }
        if (!write_table(csv, size)) {
            std::fprintf(stderr, "table bench: could not write %s\n", csv.c_str());
            std::filesystem::remove(csv);
            return 1;
        }
    }
    auto source = open_source(csv, false);
    if (!source) return 1;
    const PieceTree tree =
        PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{}).snapshot();
    bench::time_command("cat '" + csv.string() + "' > /dev/null");
    const std::string file = "'" + csv.string() + "'";
    const std::string to_out = " > '" + out.string() + "'";

    const double wc = bench::best_time(3, [&] { bench::time_command("wc -l " + file + to_out); });
    // The slot is created anew in each round, so no round can profit from an index built by the
    // one before.
    const double index = bench::best_time(3, [&] {
        RowIndexSlot slot;
        (void)build_row_index(tree, Dialect{}, CancelFlag(), nullptr, slot, {});
    });
    // The index has to follow the quoting to tell row ends from other line breaks, while wc only
    // counts breaks. A ratio below 1 means the index took longer.
    bench::report_ratio("table-row-index", wc / index, "wc -l", 0.5, bench::size_text(size));

    // Miller is optional: without it only the two comparisons in the other branch are left out,
    // and the memory figure below is still taken.
    if (!have("mlr")) {
        std::fprintf(stderr, "table bench: mlr not found, statistics and grouping skipped\n");
    } else {
        // Miller runs once, while our side takes the best of three rounds. Field "amount" is
        // column 2 in our calls, counted from 0.
        const double mlr_stats = bench::best_time(1, [&] {
            bench::time_command("mlr --icsv --ojson stats1 -a count,sum,mean,min,max -f amount " + file + to_out);
        });
        const double stats = bench::best_time(3, [&] {
            (void)csv_column_stats(tree, Dialect{}, 2, true, CancelFlag());
        });
        bench::report_ratio("table-column-stats", mlr_stats / stats, "mlr stats1", 5.0, bench::size_text(size));
        const double mlr_group = bench::best_time(1, [&] {
            bench::time_command("mlr --icsv --ojson count-distinct -f category " + file + to_out);
        });
        // Column 3 is "category", counted from 0, and no second column is given, to match
        // count-distinct on that one field.
        const double group = bench::best_time(3, [&] {
            (void)csv_group_by(tree, Dialect{}, {3, std::nullopt}, true, CancelFlag());
        });
        bench::report_ratio("table-group-counts", mlr_group / group, "mlr count-distinct", 5.0, bench::size_text(size));
    }
    // Memory must not grow with the table: the same scans over a 64 MiB table of the same shape.
    const std::filesystem::path small = dir / "table-bench-64.csv";
    // The small table is written anew on every run and removed at the end, even when the large one
    // is kept. If it cannot be written, the memory figure is left out.
    if (write_table(small, 64u << 20)) {
        const std::uint64_t small_peak = scan_peak(small);
        const std::uint64_t large_peak = scan_peak(csv);
        // A peak of 0 means that nothing could be measured, and it would also be the divisor here.
        if (small_peak > 0)
            std::printf("bench table-peak-memory: %.2fx the 64 MiB table's peak heap (%lu KiB vs %lu KiB; target at most 1.5x) at %s\n",
                        static_cast<double>(large_peak) / static_cast<double>(small_peak),
                        static_cast<unsigned long>(large_peak), static_cast<unsigned long>(small_peak),
                        bench::size_text(size).c_str());
    }
    std::error_code ec;
    std::filesystem::remove(small, ec);
    std::filesystem::remove(out, ec);
    if (!keep) std::filesystem::remove(csv, ec);
    return 0;
}
