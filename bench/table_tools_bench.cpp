// The table tools over generated CSVs in the page cache: sorting by a numeric column against
// `LC_ALL=C sort -t, -k3,3n` (1 GiB), joining two tables against Miller's join (500 MiB each),
// a pivot of sums by two columns against Miller's stats1 (1 GiB), and writing 1,000,000 rows by
// 10 columns to xlsx against openpyxl in write-only mode (QUORVEL_XLSX_BENCH_ROWS sets the rows).
// Those are the sizes with QUORVEL_BENCH_FULL=1; by default they are an eighth (the sort still
// spills).
// QUORVEL_TABLE_TOOLS_BENCH_MIB sets the sort table's size in MiB (the join tables are half of
// it). Inputs and outputs are deleted afterwards.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "file.h"
#include "file/file_writer.h"
#include "index.h"
#include "jobs.h"
#include "table/join.h"
#include "table/pivot.h"
#include "table/sort.h"
#include "table/xlsx_writer.h"
#include "text/tree.h"

namespace {

using namespace quorvel;

// Rows "id,word,number" without quoted separators, so both sorters sort the same thing; with
// `keys`, the first column takes that many values (the pivot's groups).
bool write_csv(const std::filesystem::path& path, std::uint64_t size, unsigned seed, bool header, std::uint64_t keys,
               const char* names) {
    static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    unsigned r = seed;
    std::uint64_t at = 0;  // bytes made so far: the ids of a table without keys
    return bench::write_generated_file(path, size, header ? std::string(names) + "\n" : std::string(),
                                       [&](std::string& chunk) {
                                           const std::size_t before = chunk.size();
                                           r = r * 1103515245 + 12345;
                                           const unsigned s = r * 2654435761u;
                                           chunk += std::to_string(keys ? (std::uint64_t(s) * 7919 + r) % keys : at);
                                           chunk += ',';
                                           chunk += kWords[(r >> 16) % 8];
                                           chunk += ',';
                                           chunk += std::to_string((r >> 4) % 1000000);
                                           chunk += '.';
                                           chunk += std::to_string(s % 100);
                                           chunk += '\n';
                                           at += chunk.size() - before;
                                       });
}

// The two tables of the join, rows "id,word,number" with ids unique in each table: the left
// one's row i has id i * A (mod 2^32, a bijection); the right one's rows take the same ids in a
// shuffled order (row j has the id of left row j * B mod P, P a power of two below the left's
// row count), so every right row finds exactly one left row, as a join on a key column does.
bool write_join_csv(const std::filesystem::path& path, std::uint64_t size, bool shuffled, const char* names) {
    constexpr std::uint32_t kA = 2654435761u;
    constexpr std::uint64_t kB = 0x9E3779B97F4A7C15ULL;
    std::uint64_t period = 1;
    while (period * 2 <= size / 32) period *= 2;  // rows are 12 to 27 bytes long
    static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    std::uint64_t row = 0;
    return bench::write_generated_file(path, size, std::string(names) + "\n", [&](std::string& chunk) {
        const std::uint64_t left_row = shuffled && row < period ? (row * kB) & (period - 1) : row;
        chunk += std::to_string(static_cast<std::uint32_t>(left_row * kA));
        chunk += ',';
        chunk += kWords[(left_row >> 3) % 8];
        chunk += ',';
        chunk += std::to_string((row * 7919) % 1000000);
        chunk += '\n';
        ++row;
    });
}

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

PieceTree open_tree(const std::filesystem::path& p) {
    auto source = open_source(p, false);
    if (!source) std::exit(1);
    return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{}).snapshot();
}

template <class Run>
void into_file(const std::filesystem::path& out, Run&& run) {
    std::error_code ec;
    std::filesystem::remove(out, ec);
    auto writer = FileWriter::create_new(out, 8u << 20);
    if (!writer) std::exit(1);
    run([&](std::string_view b) { return writer->write(b); });
    (void)writer->flush();
}

}  // namespace

int main() {
    const char* mib = std::getenv("QUORVEL_TABLE_TOOLS_BENCH_MIB");
    const std::uint64_t size = mib && *mib ? std::stoull(mib) << 20 : bench::sized(1024ull << 20, 128ull << 20);
    const std::filesystem::path dir = bench::scratch_dir();
    const std::filesystem::path csv = dir / "tools-sort.csv";
    const std::filesystem::path left = dir / "tools-left.csv";
    const std::filesystem::path right = dir / "tools-right.csv";
    const std::filesystem::path out = dir / "tools.out";
    if (bench::free_bytes(dir) < 4 * size) {
        std::fprintf(stderr, "table tools bench: not enough free space in %s\n", dir.c_str());
        return 0;
    }
    std::error_code ec;
    int status = 0;

    if (!write_csv(csv, size, 7, false, 0, "")) return 1;
    {
        const PieceTree tree = open_tree(csv);
        bench::time_command("cat '" + csv.string() + "' > /dev/null");
        const double gnu = bench::best_time(1, [&] {
            bench::time_command("LC_ALL=C sort -t, -k3,3n '" + csv.string() + "' > '" + out.string() + "'");
        });
        const double ours = bench::best_time(1, [&] {
            into_file(out, [&](const ByteWriter& w) { (void)sort_table(tree, Dialect{}, {2, false, false}, w, CancelFlag()); });
        });
        bench::report_ratio("table-sort", gnu / ours, "LC_ALL=C sort -t, -k3,3n", 1.0, bench::size_text(size));
    }
    if (!have("mlr")) {
        std::fprintf(stderr, "table tools bench: mlr not found, pivot skipped\n");
    } else if (write_csv(csv, size, 17, true, 50, "a,b,v")) {
        const PieceTree tree = open_tree(csv);
        bench::time_command("cat '" + csv.string() + "' > /dev/null");
        const double mlr = bench::best_time(1, [&] {
            bench::time_command("mlr --icsv --ojson stats1 -a sum -f v -g a,b '" + csv.string() + "' > '" + out.string() + "'");
        });
        const double ours = bench::best_time(1, [&] {
            into_file(out, [&](const ByteWriter& w) {
                const PivotSpec pivot{2, 0, 1, true, PivotBy::EachValue, PivotAgg::Sum};
                if (auto t = build_pivot(tree, Dialect{}, pivot, CancelFlag())) (void)write_pivot(*t, pivot.agg, w);
            });
        });
        bench::report_ratio("table-pivot", mlr / ours, "mlr stats1 -a sum -g a,b", 5.0, bench::size_text(size));
    }
    std::filesystem::remove(csv, ec);

    if (!have("mlr")) {
        std::fprintf(stderr, "table tools bench: mlr not found, join skipped\n");
    } else if (write_join_csv(left, size / 2, false, "id,a,b") && write_join_csv(right, size / 2, true, "id,c,d")) {
        const PieceTree l = open_tree(left);
        const PieceTree r = open_tree(right);
        bench::time_command("cat '" + left.string() + "' '" + right.string() + "' > /dev/null");
        // Miller holds the whole left table in memory; when the system ends it for want of memory
        // its time says nothing, so the figure is not reported.
        int mlr_status = 0;
        const double mlr = bench::best_time(1, [&] {
            mlr_status = std::system(("mlr --icsv --ocsv join -j id -f '" + left.string() + "' '" + right.string() +
                                      "' > '" + out.string() + "'")
                                         .c_str());
        });
        // The lookup table of this size is beyond the default limits, which are meant for
        // the interface; the benchmark raises them.
        const JoinLimits limits{std::uint64_t{64} << 30, 1'000'000'000};
        bool joined = false;
        const double ours = bench::best_time(1, [&] {
            into_file(out, [&](const ByteWriter& w) {
                joined = join_tables(l, Dialect{}, r, Dialect{}, {0, 0, true, true}, w, CancelFlag(), nullptr, limits)
                             .has_value();
            });
        });
        if (!joined) {
            std::printf("bench table-join: our join failed\n");
            status = 1;
        } else if (mlr_status == 0) {
            bench::report_ratio("table-join", mlr / ours, "mlr join", 3.0, "2 x " + bench::size_text(size / 2));
        } else {
            std::printf("bench table-join: no figure, mlr join failed (status %d) after %.1f s; ours took %.1f s\n",
                        mlr_status, mlr, ours);
        }
    }
    std::filesystem::remove(left, ec);
    std::filesystem::remove(right, ec);

    const char* xlsx_rows = std::getenv("QUORVEL_XLSX_BENCH_ROWS");
    const std::uint64_t rows = xlsx_rows && *xlsx_rows ? std::stoull(xlsx_rows) : bench::sized(1'000'000, 125'000);
    if (!std::filesystem::exists("/usr/bin/python3") ||
        std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "table tools bench: python3-openpyxl not found, xlsx skipped\n");
    } else {
        const std::filesystem::path script = dir / "tools-openpyxl.py";
        {
            std::FILE* f = std::fopen(script.c_str(), "w");
            if (!f) return 1;
            std::fprintf(f,
                         "import openpyxl,sys\n"
                         "wb=openpyxl.Workbook(write_only=True)\nws=wb.create_sheet()\n"
                         "for i in range(int(sys.argv[1])):\n"
                         "  ws.append([i,'alpha',i*0.5,'beta gamma',i%%97,'delta',-i,'x'+str(i),3.25,'omega'])\n"
                         "wb.save(sys.argv[2])\n");
            std::fclose(f);
        }
        const double py = bench::best_time(1, [&] {
            bench::time_command("/usr/bin/python3 '" + script.string() + "' " + std::to_string(rows) + " '" + out.string() + "'");
        });
        const double ours = bench::best_time(1, [&] {
            into_file(out, [&](const ByteWriter& w) {
                XlsxWriter x(w);
                (void)x.open();
                std::vector<std::string> cells(10);
                for (std::uint64_t i = 0; i < rows; ++i) {
                    cells[0] = std::to_string(i);
                    cells[1] = "alpha";
                    cells[2] = std::to_string(i / 2) + (i % 2 ? ".5" : "");
                    cells[3] = "beta gamma";
                    cells[4] = std::to_string(i % 97);
                    cells[5] = "delta";
                    cells[6] = i ? "-" + std::to_string(i) : "0";
                    cells[7] = "x" + std::to_string(i);
                    cells[8] = "3.25";
                    cells[9] = "omega";
                    (void)x.write_xlsx_row(cells);
                }
                (void)x.close();
            });
        });
        bench::report_ratio("table-xlsx", py / ours, "openpyxl write-only", 10.0, fmt::format("{} rows x 10 columns", rows));
        std::filesystem::remove(script, ec);
    }
    std::filesystem::remove(out, ec);
    return status;
}
