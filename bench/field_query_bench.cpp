// The field query of command mode on a web server's combined log, in the page cache (2 GiB
// with QUORVEL_BENCH_FULL=1, else 256 MiB): `quorvel-cli query FILE -q '.status >= 500'` into
// a file against `awk '$9 >= 500'` into a file, and against the literal filter of the same
// program on the same file (`quorvel-cli filter ' 500 '`), whose lines the field query is to
// find within twice its time. The runs are paired and interleaved, five rounds, and each ratio
// is the median of the rounds' ratios, so that a loaded machine slows both sides alike. The kept
// lines must equal awk's. The size is QUORVEL_BENCH_FIELD_MIB MiB when set; the data is deleted
// afterwards unless QUORVEL_BENCH_KEEP is set.
#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "log_inputs.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::uint64_t bench_size() {
    const char* env = std::getenv("QUORVEL_BENCH_FIELD_MIB");
    return env && *env ? std::strtoull(env, nullptr, 10) * kMiB : bench::sized(2048 * kMiB, 256 * kMiB);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

bool same_files(const std::string& a, const std::string& b) {
    return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}

}  // namespace

int main() {
    if (!bench::have_tool("awk")) {
        fmt::print("bench field-query: skipped, awk is not installed\n");
        return 0;
    }
    const fs::path dir = bench::scratch_dir();
    const std::uint64_t size = bench_size();
    const fs::path input = dir / "field-query-bench.log";
    if (bench::free_bytes(dir) < 2 * size + 512 * kMiB) {
        fmt::print("bench field-query: skipped, not enough free disk space in {}\n", dir.string());
        return 0;
    }
    if (!bench::write_web_log(input, size)) {
        fmt::print("bench field-query: skipped, cannot write {}\n", input.string());
        return 0;
    }
    const std::string q = bench::program_dir() + "/quorvel-cli";
    const std::string file = input.string();
    const std::string ours_out = (dir / "field-query-bench.ours").string();
    const std::string awk_out = (dir / "field-query-bench.awk").string();
    const std::string literal_out = (dir / "field-query-bench.literal").string();
    bench::time_command("cat '" + file + "' > /dev/null");  // into the page cache

    const std::string ours_cmd = q + " query '" + file + "' -q '.status >= 500' -o '" + ours_out + "'";
    const std::string awk_cmd = "LC_ALL=C awk '$9 >= 500' '" + file + "' > '" + awk_out + "'";
    const std::string literal_cmd = q + " filter '\" 500 ' '" + file + "' -o '" + literal_out + "'";
    std::vector<double> vs_awk;
    std::vector<double> vs_literal;
    for (int round = 0; round < 5; ++round) {
        const double ours = bench::time_command(ours_cmd);
        const double awk = bench::time_command(awk_cmd);
        const double literal = bench::time_command(literal_cmd);
        vs_awk.push_back(awk / ours);
        vs_literal.push_back(literal / ours);
    }
    if (!same_files(ours_out, awk_out)) fmt::print("bench field-query: the kept lines differ from awk's\n");
    bench::report_ratio("field-query", median(vs_awk), "awk '$9 >= 500'", 2.0, bench::size_text(size));
    // Within twice the literal filter's time: at least 0.5x.
    bench::report_ratio("field-query-vs-literal", median(vs_literal), "quorvel-cli filter (literal)", 0.5,
                        bench::size_text(size));

    std::error_code ec;
    fs::remove(ours_out, ec);
    fs::remove(awk_out, ec);
    fs::remove(literal_out, ec);
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove(input, ec);
    return 0;
}
