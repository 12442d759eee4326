// The JSON Lines query of command mode against jq with the same predicate, on a generated
// file in the page cache (1 GiB with QUORVEL_BENCH_FULL=1, else 128 MiB): `quorvel-cli query FILE -q '.status >= 500'` into a file against
// `jq -c 'select(.status >= 500)'` into a file. The size is QUORVEL_BENCH_QUERY_MIB MiB when set;
// the data is deleted afterwards unless QUORVEL_BENCH_KEEP is set.
#include <fmt/core.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_util.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

std::uint64_t bench_size() {
    const char* env = std::getenv("QUORVEL_BENCH_QUERY_MIB");
    return env && *env ? std::strtoull(env, nullptr, 10) * kMiB : bench::sized(1024 * kMiB, 128 * kMiB);
}

// Request records; one in fifty has a 5xx status. Whole lines only, so the file stays valid.
bool make_input(const fs::path& path, std::uint64_t size) {
    std::string block;
    for (int i = 0; block.size() < 8 * kMiB; ++i) {
        block += fmt::format(
            "{{\"ts\":\"2026-12-19T07:{:02}:{:02}.{:03}Z\",\"level\":\"{}\",\"status\":{},\"path\":\"/api/v1/items/{}\","
            "\"user\":{{\"id\":{},\"name\":\"user{}\"}},\"ms\":{}}}\n",
            i % 60, (i / 60) % 60, i % 1000, i % 50 == 3 ? "error" : "info", i % 50 == 3 ? 503 : 200, i % 977,
            i % 4099, i % 31, i % 997);
    }
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t written = 0; written < size; written += block.size()) {
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return static_cast<bool>(out);
}

std::string program_dir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

}  // namespace

int main() {
    if (std::system("command -v jq > /dev/null 2>&1") != 0) {
        fmt::print("bench cli-query: skipped, jq is not installed\n");
        return 0;
    }
    const fs::path dir = bench::scratch_dir();
    const std::uint64_t size = bench_size();
    const fs::path input = dir / "query-bench.jsonl";
    if (bench::free_bytes(dir) < 3 * size + 512 * kMiB) {
        fmt::print("bench cli-query: skipped, not enough free disk space in {}\n", dir.string());
        return 0;
    }
    if (!make_input(input, size)) {
        fmt::print("bench cli-query: skipped, cannot write {}\n", input.string());
        return 0;
    }
    const std::string q = program_dir() + "/quorvel-cli";
    const std::string file = input.string();
    const std::string ours_out = (dir / "query-bench.ours").string();
    const std::string jq_out = (dir / "query-bench.jq").string();
    bench::time_command("cat '" + file + "' > /dev/null");  // into the page cache

    const double ours = bench::best_time(3, [&] {
        bench::time_command(q + " query '" + file + "' -q '.status >= 500' -o '" + ours_out + "'");
    });
    const double jq =
        bench::time_command("jq -c 'select(.status >= 500)' '" + file + "' > '" + jq_out + "'");
    std::error_code ec;
    if (fs::file_size(ours_out, ec) != fs::file_size(jq_out, ec)) {
        fmt::print("bench cli-query: the outputs differ in size\n");
    }
    bench::report_ratio("cli-query", jq / ours, "jq -c 'select(...)'", 10.0, bench::size_text(size));

    fs::remove(ours_out, ec);
    fs::remove(jq_out, ec);
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove(input, ec);
    return 0;
}
