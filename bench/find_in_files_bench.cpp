// Find in files as the window starts it (its worker walks the folder, opens and searches every
// file and collects each hit with its line), from the start to the run's end, over a folder tree
// of files of 100 KiB (10,000 with QUORVEL_BENCH_FULL=1, else 2,000), against `grep -rc PAT DIR`
// as a whole process. The two are timed in turns, three rounds, the best of each taken; the hits
// must be the lines grep counts. The files are made in a temporary folder that is removed after.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "app/app.h"
#include "app/find/filter/find_in_files.h"
#include "bench_util.h"
#include "settings.h"

namespace {

using namespace quorvel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPattern = "E7QX";
constexpr std::uint64_t kFileSize = 100 * 1024;
constexpr int kRounds = 3;

// Files of log lines in 20 subfolders; about one line in 250 holds the pattern (5 a file), so
// that even the full tree stays well under the hit cap.
bool write_tree(const fs::path& root, std::uint64_t count) {
    bench::Rng rng(27);
    std::string text;
    for (std::uint64_t f = 0; f < count; ++f) {
        text.clear();
        for (std::uint64_t line = 0; text.size() < kFileSize; ++line) {
            const std::uint64_t r = rng.next();
            std::string row = fmt::format("2026-12-19 04:{:02}:{:02} INFO worker={} request served in {}ms",
                                          line / 60 % 60, line % 60, r % 16, (r >> 8) % 900);
            if ((r >> 20) % 250 == 0) row += " E7QX failure";
            row += '\n';
            text += row;
        }
        text.resize(kFileSize);
        text.back() = '\n';
        const fs::path folder = root / fmt::format("part-{:02}", f % 20);
        std::error_code ec;
        fs::create_directories(folder, ec);
        const fs::path path = folder / fmt::format("app-{:05}.log", f);
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out) return false;
        const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        if (std::fclose(out) != 0 || !written) return false;
    }
    return true;
}

// The sum of grep -rc's counts ("path:count" a line), none when grep failed.
std::optional<std::uint64_t> grep_total(const std::string& command) {
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::uint64_t total = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string_view l(line);
        const std::size_t colon = l.rfind(':');
        if (colon != std::string_view::npos) total += std::strtoull(line + colon + 1, nullptr, 10);
    }
    return ::pclose(pipe) == 0 ? std::optional(total) : std::nullopt;
}

struct Run {
    double seconds = 0;
    std::uint64_t hits = 0, files = 0;
    bool completed = false;
};

// One run through the window's start, waited for through the repaint notifications its worker
// sends (with a generous bound).
Run find_once(const fs::path& root) {
    // Shared with the worker, whose last notification may come after the wait has seen the end.
    struct Wake {
        std::mutex mutex;
        std::condition_variable cv;
    };
    const auto wake = std::make_shared<Wake>();
    App app([wake] {
        std::lock_guard lock(wake->mutex);
        wake->cv.notify_all();
    });
    std::optional<FindInFilesRun> run;
    const FindInFilesInputs inputs{SearchQuery{kPattern, false, true, false, false}, root.string(), "", true};
    Run out;
    const auto began = Clock::now();
    if (!start_find_in_files(app, inputs, run)) return out;
    const auto results = run->results;
    const auto done = [&] {
        std::lock_guard lock(results->mutex);
        return results->results.done;
    };
    {
        std::unique_lock lock(wake->mutex);
        while (!done() && Clock::now() - began < std::chrono::minutes(10)) wake->cv.wait_for(lock, std::chrono::milliseconds(50));
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    std::lock_guard lock(results->mutex);
    const FindInFilesResults& r = results->results;
    out.hits = r.hits.size();
    out.files = r.files_done;
    out.completed = r.done && !r.stopped && r.errors.empty() && r.files_done == r.files_total;
    return out;
}

int run() {
    const std::uint64_t count = bench::sized(10'000, 2'000);
    const fs::path root = bench::scratch_dir() / "find-in-files";
    std::error_code ec;
    fs::remove_all(root, ec);
    if (bench::free_bytes(bench::scratch_dir()) < count * kFileSize * 3 / 2 + (100ULL << 20)) {
        fmt::print("bench find-in-files: skipped, not enough free space in {}\n", bench::scratch_dir().string());
        return 0;
    }
    if (!write_tree(root, count)) {
        fmt::print("bench find-in-files: skipped, cannot write the files in {}\n", root.string());
        fs::remove_all(root, ec);
        return 0;
    }
    const std::string command = fmt::format("grep -rc {} '{}'", kPattern, root.string());
    (void)bench::time_command(command + " > /dev/null");  // the files in the page cache for both
    double grep = 1e300, ours = 1e300;
    std::optional<std::uint64_t> lines;
    Run last;
    // grep's counts go to a file: with its output on /dev/null, GNU grep neither counts nor
    // reads a file past its first match, which is not the job measured here.
    const fs::path counts = bench::scratch_dir() / "find-in-files-counts.txt";
    for (int round = 0; round < kRounds; ++round) {
        grep = std::min(grep, bench::time_command(command + " > '" + counts.string() + "'"));
        last = find_once(root);
        if (!last.completed) break;
        ours = std::min(ours, last.seconds);
    }
    lines = grep_total(command);
    if (!last.completed) {
        fmt::print("bench find-in-files: failed, the run did not search every file ({} of {})\n", last.files, count);
    } else if (!lines || *lines != last.hits) {
        fmt::print("bench find-in-files: failed, {} hits, grep -rc counts {}\n", last.hits,
                   lines ? fmt::format("{}", *lines) : std::string("nothing"));
    } else {
        bench::report_ratio("find-in-files", grep / ours, "grep -rc", 1.0,
                            fmt::format("{} files of {}", count, bench::size_text(kFileSize)));
        fmt::print("info find-in-files: {} hits, {:.3f} s in the job, grep -rc {:.3f} s\n", last.hits, ours, grep);
    }
    fs::remove_all(root, ec);
    fs::remove(counts, ec);
    return 0;
}

}  // namespace

int main() {
    install_engine_settings(EngineSettings::from_environment());
    return run();
}
