// The table commands and validate on a generated CSV in the page cache (1 GiB with
// QUORVEL_BENCH_FULL=1, else 128 MiB), each as a real
// quorvel-cli run: its time against Miller doing the same job in the same run (validate against
// Miller reading every record; diff-table has no outside counterpart), and its peak anonymous memory, which must stay bounded whatever
// the input size. QUORVEL_BENCH_TABLE_COMMANDS_MIB sets the size in MiB. Inputs and outputs are
// deleted afterwards.
#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// Peak anonymous memory a streaming command may use on any input size.
constexpr std::uint64_t kMemoryBoundMiB = 512;

std::uint64_t bench_size() {
    const char* env = std::getenv("QUORVEL_BENCH_TABLE_COMMANDS_MIB");
    return env && *env ? std::strtoull(env, nullptr, 10) * kMiB : bench::sized(1024 * kMiB, 128 * kMiB);
}

void report(const std::string& name, const bench::ChildRun& ours, const std::string& baseline_command,
            const std::string& baseline, bool with_baseline) {
    const std::string measured = bench::size_text(bench_size());
    if (with_baseline) {
        // Miller takes seconds a run here: its second run, for the better of two, only where the
        // first leaves the ratio within twice the target, where a run's spread could decide it.
        constexpr double kTarget = 1.0;
        bench::ChildRun other = bench::best_of(1, baseline_command);
        if (other.seconds < 2 * kTarget * ours.seconds) {
            other.seconds = std::min(other.seconds, bench::best_of(1, baseline_command).seconds);
        }
        bench::report_ratio(name, other.seconds / ours.seconds, baseline, kTarget, measured);
    } else {
        fmt::print("bench {}: {:.2f} s (no outside tool {}) at {}\n", name, ours.seconds,
                   baseline.empty() ? "does this job" : "installed", measured);
    }
    fmt::print("bench {}-memory: peak {} MiB anonymous (bound {} MiB) at {}{}\n", name, ours.peak_mib, kMemoryBoundMiB,
               measured, ours.peak_mib <= kMemoryBoundMiB ? "" : " OVER THE BOUND");
    std::fflush(stdout);
}

// Rows "id,group,price,qty" with unique ids, and a copy in which every thousandth price differs.
bool write_tables(const fs::path& a, const fs::path& b, std::uint64_t size) {
    std::FILE* fa = std::fopen(a.c_str(), "wb");
    std::FILE* fb = std::fopen(b.c_str(), "wb");
    bool ok = fa && fb;
    std::string chunk_a = "id,group,price,qty\n";
    std::string chunk_b = chunk_a;
    std::uint64_t written = 0;
    for (std::uint64_t i = 0; ok && written < size; ++i) {
        const std::string row = fmt::format("{},g{},{}.{:02},{}\n", i, i % 50, i % 997, i % 100, i % 13);
        chunk_a += row;
        chunk_b += i % 1000 == 5 ? fmt::format("{},g{},0.5,{}\n", i, i % 50, i % 13) : row;
        if (chunk_a.size() >= 8 * kMiB) {
            ok = std::fwrite(chunk_a.data(), 1, chunk_a.size(), fa) == chunk_a.size() &&
                 std::fwrite(chunk_b.data(), 1, chunk_b.size(), fb) == chunk_b.size();
            written += chunk_a.size();
            chunk_a.clear();
            chunk_b.clear();
        }
    }
    if (ok) {
        ok = std::fwrite(chunk_a.data(), 1, chunk_a.size(), fa) == chunk_a.size() &&
             std::fwrite(chunk_b.data(), 1, chunk_b.size(), fb) == chunk_b.size();
    }
    if (fa) ok = std::fclose(fa) == 0 && ok;
    if (fb) ok = std::fclose(fb) == 0 && ok;
    return ok;
}

}  // namespace

int main() {
    const fs::path dir = bench::scratch_dir();
    const std::uint64_t size = bench_size();
    const fs::path table = dir / "table-commands-bench.csv";
    const fs::path changed = dir / "table-commands-bench-b.csv";
    const fs::path lookup = dir / "table-commands-lookup.csv";
    if (bench::free_bytes(dir) < 4 * size + 512 * kMiB) {
        fmt::print("bench table-commands: skipped, not enough free disk space in {}\n", dir.string());
        return 0;
    }
    std::string lookup_rows = "group,label\n";
    for (int g = 0; g < 50; ++g) lookup_rows += fmt::format("g{},label {}\n", g, g);
    if (!write_tables(table, changed, size) ||
        !bench::write_repeated_file(lookup, lookup_rows.size(), lookup_rows)) {
        fmt::print("bench table-commands: skipped, cannot write into {}\n", dir.string());
        return 0;
    }

    const std::string q = bench::program_dir() + "/quorvel-cli";
    const std::string t = "'" + table.string() + "'";
    const std::string out = "'" + (dir / "table-commands-bench.out").string() + "'";
    bench::time_command("cat " + t + " > /dev/null");
    const bool mlr = bench::have_tool("mlr");

    report("cli-validate", bench::best_of(2, q + " validate " + t + " --numeric 3,4 > /dev/null"),
           "mlr --icsv --ocsv cat " + t + " > /dev/null", "mlr cat", mlr);
    report("cli-derive", bench::best_of(2, q + " derive " + t + " --name total --expr '{price} * {qty}' -o " + out),
           "mlr --icsv --ocsv put '$total = $price * $qty' " + t + " > " + out, "mlr put", mlr);
    report("cli-join", bench::best_of(2, q + " join " + t + " '" + lookup.string() + "' --on group -o " + out),
           "mlr --icsv --ocsv join --ul -j group -f '" + lookup.string() + "' " + t + " > " + out, "mlr join", mlr);
    report("cli-pivot", bench::best_of(2, q + " pivot " + t + " --rows group --cols qty --value price > /dev/null"),
           "mlr --icsv --ocsv stats1 -a sum -f price -g group,qty " + t + " > /dev/null", "mlr stats1", mlr);
    report("cli-diff-table", bench::best_of(2, q + " diff-table " + t + " '" + changed.string() + "' --key id > /dev/null"),
           "", "", false);

    std::error_code ec;
    for (const auto& p : {table, changed, lookup, dir / "table-commands-bench.out"}) fs::remove(p, ec);
    return 0;
}
