// The folder side bar's listing of one folder of 200,000 files (50,000 by default; 200,000 with
// QUORVEL_BENCH_FULL=1) as the listing job reads it and the panel's rows are built from it
// (names in natural order, folders first), against `find DIR | sort` as a whole process. The
// files are empty and made in a temporary folder that is removed after.
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <map>
#include <string>

#include "app/side/folder/folder_tree.h"
#include "bench_util.h"

namespace {

using namespace quorvel;
namespace fs = std::filesystem;

int run() {
    const std::uint64_t count = bench::sized(200'000, 50'000);
    const fs::path dir = bench::scratch_dir() / "folder-listing";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "logs", ec);
    for (std::uint64_t i = 0; i < count; ++i) {
        // A few names in folders, the rest files, with numbers that natural order must sort.
        const fs::path file = dir / fmt::format("app-{}-{}.log", i % 97, i);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            fmt::print("bench folder-listing: skipped, cannot make {}\n", file.string());
            fs::remove_all(dir, ec);
            return 0;
        }
        ::close(fd);
    }
    const std::string command = "find '" + dir.string() + "' | sort > /dev/null";
    (void)bench::time_command(command);  // the folder's entries in the cache for both
    // Alternating runs, the best of each: the machine is shared, and a slow moment should not
    // fall on one side only.
    double theirs = 1e300, ours = 1e300;
    std::size_t rows = 0;
    for (int round = 0; round < 5; ++round) {
        theirs = std::min(theirs, bench::best_time(1, [&] { bench::time_command(command); }));
        ours = std::min(ours, bench::best_time(1, [&] {
            std::map<fs::path, FolderListing> listings;
            listings[folder_key(dir)] = list_folder(dir);
            rows = build_folder_rows(folder_key(dir), {}, listings, "").size();
        }));
    }
    if (rows != count + 1) fmt::print("bench folder-listing: {} rows for {} entries\n", rows, count + 1);
    bench::report_ratio("folder-listing", theirs / ours, "find DIR | sort", 1.0, fmt::format("{} files", count));
    fs::remove_all(dir, ec);
    return 0;
}

}  // namespace

int main() { return run(); }
