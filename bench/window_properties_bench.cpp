// The properties window's SHA-256 of a whole document (a snapshot of its text read in windows
// on a worker) over a generated file in the page cache, 2 GiB with QUORVEL_BENCH_FULL=1 (else
// 256 MiB), against `sha256sum` of the same file as a whole process. The digests must agree.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/side/properties/properties_job.h"
#include "bench_util.h"
#include "file.h"
#include "index.h"
#include "text/tree.h"

namespace {

using namespace quorvel;
namespace fs = std::filesystem;

int run() {
    const fs::path dir = bench::scratch_dir();
    const std::uint64_t size = bench::sized(2ull << 30, 256ull << 20);
    if (bench::free_bytes(dir) < size + (256ull << 20)) {
        fmt::print("bench properties-sha256: skipped, not enough free space in {}\n", dir.string());
        return 0;
    }
    const fs::path file = dir / "properties-sha.log";
    std::uint64_t n = 0;
    if (!bench::write_generated_file(file, size, "", [&](std::string& chunk) {
            chunk += fmt::format("2026-12-19 04:10:{:02}.{:03} INFO request {} served in {} ms\n", n % 60, n % 1000, n,
                                 n % 997);
            ++n;
        })) {
        fmt::print("bench properties-sha256: skipped, cannot write {}\n", file.string());
        return 0;
    }
    bench::time_command("cat '" + file.string() + "' > /dev/null");
    const fs::path theirs_out = dir / "properties-sha.sum";
    const double theirs = bench::best_time(3, [&] {
        bench::time_command("sha256sum '" + file.string() + "' > '" + theirs_out.string() + "'");
    });
    std::string expected(64, '\0');
    if (std::FILE* f = std::fopen(theirs_out.c_str(), "r")) {
        if (std::fread(expected.data(), 1, 64, f) != 64) expected.clear();
        std::fclose(f);
    }
    auto source = open_source(file, false);
    if (!source) return 1;
    const PieceTree text =
        PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{}).snapshot();
    std::optional<std::string> digest;
    const double ours = bench::best_time(3, [&] { digest = sha256_of_document(text, CancelFlag(), nullptr); });
    if (!digest || *digest != expected) fmt::print("bench properties-sha256: the digest differs from sha256sum's\n");
    bench::report_ratio("properties-sha256", theirs / ours, "sha256sum", 0.9, bench::size_text(size));
    std::error_code ec;
    fs::remove(theirs_out, ec);
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove(file, ec);
    return 0;
}

}  // namespace

int main() { return run(); }
