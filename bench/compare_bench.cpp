// The comparison engines against the system's tools, in the same run, inputs in the page cache:
//   - the line diff of two generated files with a thousand scattered changes against
//     `diff -u` (time and peak memory, each measured on a child process);
//   - the lines only in the first of two unsorted files against `LC_ALL=C sort -u` of both and
//     `comm -23`;
//   - the external sort of one file against `LC_ALL=C sort -S <budget>` with the same budget.
// The comparison window's own run (the document's text against the other file, the differences
// published in batches for the panel) is timed and measured against `diff -u` on the same pair.
// Sizes are 480 MiB, 1 GiB and 4 GiB (sort budget 1 GiB) with QUORVEL_BENCH_FULL=1, else an
// eighth of them (sort budget 64 MiB, so that it still spills); QUORVEL_BENCH_COMPARE_SCALE (a
// factor, e.g. 0.1) scales them all. Our engines run in a child of this program (started with a mode argument) so that
// their peak memory is their own.
#include <fcntl.h>
#include <fmt/core.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "compare/external_sort.h"
#include "compare/diff_input.h"
#include "compare/only_in.h"
#include "compare/panel_diff.h"
#include "compare/unified_diff.h"
#include "file.h"
#include "file/file_writer.h"
#include "index.h"
#include "text/tree.h"

// Serves as both driver and measured child. Without a mode argument, main generates inputs in a
// scratch folder, and each bench function warms them, runs the system tool and then this same
// program through run_child, deletes the files and reports the ratios. With a mode argument, main
// runs one engine and hands back its result as an exit status. That status is the only result the
// driver gets from a child besides time and peak memory, so the modes keep to diff's convention: 0
// or 1 for a completed run, 2 for a failure.
extern char** environ;

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Tries each PATH entry in turn: "/usr/bin:/bin" is cut at the colon into two candidates. An empty
// entry before a colon yields the bare program name, which is looked up in the current directory.
// An unset or empty PATH finds nothing.
bool tool_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// The defaults describe a run that failed or never started, and best_of also relies on ok being
// false to mean that it has no result yet.
struct ChildRun {
    bool ok = false;
    double seconds = 0;
    std::uint64_t peak_rss = 0;  // bytes
};

// Runs argv with standard output sent to `out` (or the null device), timing it and reading its
// peak resident memory from wait4.
ChildRun run_child(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 1 is redirected, so error messages from the child still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The spawn call wants writable char pointers. They point into this copy, which must stay
    // alive and unchanged until the spawn returns.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const auto t0 = std::chrono::steady_clock::now();
    // A bare name such as "diff" is searched for in PATH, while self_path() contains slashes and
    // is used as it is. The clock starts just before this call, so process start-up counts for
    // both sides.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ChildRun run;
    if (rc != 0) return run;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = bench::seconds_since(t0);
    // Linux reports ru_maxrss in KiB, hence the factor. For a shell that ran several commands the
    // value is that of the largest single process, not their sum.
    run.peak_rss = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    // Status 1 has to count as success because diff returns it when the files differ, which is the
    // expected outcome here. Death by a signal and statuses from 2 up count as failure.
    run.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
    return run;
}

// Keeps the fastest of reps runs, with time and peak memory taken from that same run: 3.2 s
// followed by 2.9 s returns the second. One failed run ends the series and is returned, so callers
// need only check ok.
ChildRun best_of(int reps, const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
    ChildRun best;
    for (int i = 0; i < reps; ++i) {
        const ChildRun r = run_child(argv, out);
        if (!r.ok) return r;
        // Without the first test the initial best, with its 0 seconds, could never be beaten.
        if (!best.ok || r.seconds < best.seconds) best = r;
    }
    return best;
}

// Log-like lines; `changed` tells which line numbers get a different text.
template <class Changed>
bool write_lines(const fs::path& path, std::uint64_t size, std::uint64_t seed, Changed&& changed) {
    auto w = FileWriter::create_new(path, 8 * kMiB);
    if (!w) return false;
    bench::Rng rng(seed);
    std::uint64_t written = 0;
    for (std::uint64_t n = 0; written < size; ++n) {
        // Drawn for every line, changed or not, so two files written with the same seed stay in
        // step and their unchanged lines are identical byte for byte.
        const std::uint64_t r = rng.next();
        std::string line = fmt::format("2026-12-19T10:{:02}:{:02}.{:03}Z INFO worker-{} request {} served in {} ms\n",
                                       r % 60, (r >> 8) % 60, (r >> 16) % 1000, (r >> 26) % 16, n, (r >> 30) % 997);
        // The replacement is shorter than a log line, so a file with changes needs some more lines
        // to reach the same size, and the ends of the two files differ as well.
        if (changed(n)) line = fmt::format("changed line {} {}\n", n, r);
        if (!w->write(line)) return false;
        written += line.size();
    }
    return w->flush().has_value();
}

// Unsorted lines drawn from [0, range).
bool write_values(const fs::path& path, std::uint64_t size, std::uint64_t seed, std::uint64_t range) {
    auto w = FileWriter::create_new(path, 8 * kMiB);
    if (!w) return false;
    bench::Rng rng(seed);
    std::uint64_t written = 0;
    while (written < size) {
        const std::string line = fmt::format("item-{:012}-{}\n", rng.next() % range, "payload");
        if (!w->write(line)) return false;
        written += line.size();
    }
    return w->flush().has_value();
}

// Keeps the first timed run, which is the tool's, from paying for disk reads that the later runs
// would be spared.
void warm(const fs::path& path) { bench::time_command(fmt::format("cat '{}' > /dev/null", path.string())); }

// On failure this ends the whole process with status 2 instead of returning an error. That suits
// the child modes, its only callers, because run_child then sees a failed run.
PieceTree document(const fs::path& path) {
    auto source = open_source(path, false);
    if (!source) {
        fmt::print(stderr, "cannot open {}: {}\n", path.string(), source.error().message);
        std::exit(2);
    }
    return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {}), Encoding{});
}

// The returned function holds a reference to w, so the writer must outlive it.
ByteWriter writer_of(FileWriter& w) {
    return [&w](std::string_view bytes) { return w.write(bytes); };
}

// ---- the child modes ----

int child_diff(const char* a, const char* b, const char* out) {
    ::unlink(out);
    auto sa = open_source(a, false);
    auto sb = open_source(b, false);
    // best_of runs this mode more than once with the same output path, which is why the earlier
    // result is unlinked before a new file is created.
    auto w = FileWriter::create_new(out, 8 * kMiB);
    if (!sa || !sb || !w) return 2;
    const SourceInput ia(*sa), ib(*sb);
    const CompareOptions options;
    const DiffRequest request{ia, ib, a, b, options, 3};
    auto r = diff_to_unified(request, writer_of(*w), CancelFlag{}, nullptr);
    // The flush belongs to the measured work, and its failure must turn the run into a failed one.
    if (!r || !w->flush()) return 2;
    return *r == UnifiedResult::Written ? 1 : 0;
}

// The comparison window's run: document `a` (a snapshot of its text, as the tab gives it)
// against the file `b`, every difference into the panel's shared list.
int child_panel_diff(const char* a, const char* b) {
    auto sb = open_source(b, false);
    if (!sb) return 2;
    const TreeInput ia(document(a).snapshot());
    const SourceInput ib(*sb);
    PanelDiffSink sink;
    const DiffOutcome outcome = diff_for_panel(ia, ib, CompareOptions{}, CancelFlag{}, nullptr, sink);
    // Published once more after the run has ended, because the exit status below is taken from the
    // shared list.
    sink.publish();
    if (outcome == DiffOutcome::ReadFailed) return 2;
    // The update call only reads here: an empty list of changes gives 0, otherwise 1, as diff
    // does.
    return sink.shared.update([](const FileCompareResult& r) { return r.changes.empty(); }) ? 0 : 1;
}

// Unlike the diff modes, this one returns 0 on success whether or not it found lines.
int child_only_in(const char* a, const char* b, const char* out) {
    const PieceTree da = document(a), db = document(b);
    ::unlink(out);
    auto w = FileWriter::create_new(out, 8 * kMiB);
    if (!w) return 2;
    std::uint64_t only = 0;
    auto r = run_only_in_cli(da, db, CompareOptions{}, kOnlyInSpillThreshold, CancelFlag{}, writer_of(*w), only);
    if (!r || !w->flush()) return 2;
    return 0;
}

// Sorts within a budget given as decimal MiB text, so "64" becomes 67,108,864 bytes. The sorted
// output is counted and dropped, which matches the tool's run, whose output goes to the null
// device.
int child_sort(const char* in, const char* budget_mib) {
    const PieceTree doc = document(in);
    SortTuning tuning;
    tuning.budget = std::strtoull(budget_mib, nullptr, 10) * kMiB;
    std::uint64_t bytes = 0;
    auto r = sort_lines(doc, SortOptions{}, "\n", [&](std::string_view b) -> IoStatus {
        bytes += b.size();
        return {};
    }, CancelFlag{}, nullptr, tuning);
    return r ? 0 : 2;
}

// Resolves the running executable through /proc, so the child starts correctly whatever the
// current folder or the name this program was called by.
std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// The ratio is the tool's peak divided by ours, so 600 MiB against 50 MiB prints 12.00x. Raising
// our peak to at least 1 avoids a division by zero. The target is only printed, not checked here.
void report_memory(const std::string& name, const ChildRun& ours, const ChildRun& theirs, const std::string& tool,
                   std::uint64_t size) {
    fmt::print("bench {}: {:.2f}x vs {} peak RSS ({} MiB against {} MiB; target 10x) at {}\n", name,
               static_cast<double>(theirs.peak_rss) / static_cast<double>(std::max<std::uint64_t>(ours.peak_rss, 1)),
               tool, ours.peak_rss / kMiB, theirs.peak_rss / kMiB, bench::size_text(size));
}

void bench_diff(const fs::path& dir, std::uint64_t size) {
    if (!tool_on_path("diff")) {
        fmt::print("bench compare-diff: skipped (GNU diff is not installed)\n");
        return;
    }
    const fs::path a = dir / "diff-a.log", b = dir / "diff-b.log";
    const std::uint64_t lines = size / 80;
    // With 60 MiB inputs the estimate is 786,432 lines and the step 786. The lower bound of 1
    // keeps the modulo below valid for tiny scaled sizes.
    const std::uint64_t step = std::max<std::uint64_t>(lines / 1'000, 1);
    if (!write_lines(a, size, 1, [](std::uint64_t) { return false; }) ||
        !write_lines(b, size, 1, [&](std::uint64_t n) { return n % step == step / 2 + (n / step) % 7; })) {
        fmt::print("bench compare-diff: skipped (could not write the inputs)\n");
        return;
    }
    warm(a);
    warm(b);
    // The tool and our line diff both write their result to a file in the same folder, so output
    // costs fall on both sides. The window's run below writes none.
    const ChildRun theirs = best_of(2, {"diff", "-u", a.string(), b.string()}, (dir / "gnu.diff").string());
    const ChildRun ours = best_of(2, {self_path(), "--diff", a.string(), b.string(), (dir / "our.diff").string()});
    const ChildRun window = best_of(2, {self_path(), "--panel-diff", a.string(), b.string()});
    // Deleted before the results are checked, so a failed run leaves nothing behind either.
    // Removing a file that was never created is not an error.
    fs::remove(dir / "our.diff");
    fs::remove(dir / "gnu.diff");
    fs::remove(a);
    fs::remove(b);
    if (!theirs.ok || !ours.ok) {
        fmt::print("bench compare-diff: failed to run\n");
        return;
    }
    fmt::print("compare-diff: {} MiB: ours {:.3f} s, diff -u {:.3f} s\n", size / kMiB, ours.seconds, theirs.seconds);
    bench::report_ratio("compare-diff", theirs.seconds / ours.seconds, "diff -u", 1.0, "2 x " + bench::size_text(size));
    report_memory("compare-diff-memory", ours, theirs, "diff -u", size);
    // Checked separately from the other two, so that a failure here does not cost the line diff
    // its figures.
    if (!window.ok) {
        fmt::print("bench compare-window-diff: failed to run\n");
        return;
    }
    fmt::print("compare-window-diff: {} MiB: the window's run {:.3f} s\n", size / kMiB, window.seconds);
    bench::report_ratio("compare-window-diff", theirs.seconds / window.seconds, "diff -u", 1.0,
                        "2 x " + bench::size_text(size));
    report_memory("compare-window-diff-memory", window, theirs, "diff -u", size);
}

void bench_only_in(const fs::path& dir, std::uint64_t size) {
    if (!tool_on_path("sort") || !tool_on_path("comm")) {
        fmt::print("bench compare-only-in: skipped (sort or comm is not installed)\n");
        return;
    }
    const fs::path a = dir / "only-a.txt", b = dir / "only-b.txt";
    // At 26 bytes a line this gives about 1.15 lines per possible value, for example 5.16 million
    // lines over 4.47 million values at 128 MiB. Each file thus has repeated lines, lines shared
    // with the other and lines of its own.
    const std::uint64_t range = size / 30;
    if (!write_values(a, size, 2, range) || !write_values(b, size, 3, range)) {
        fmt::print("bench compare-only-in: skipped (could not write the inputs)\n");
        return;
    }
    warm(a);
    warm(b);
    // comm needs sorted inputs, and LC_ALL=C on all three commands makes them agree on byte order.
    // The && chain stops at the first command that fails.
    const std::string pipeline = fmt::format(
        "LC_ALL=C sort -u '{0}' > '{2}/as' && LC_ALL=C sort -u '{1}' > '{2}/bs' && LC_ALL=C comm -23 '{2}/as' '{2}/bs'",
        a.string(), b.string(), dir.string());
    const ChildRun theirs = best_of(1, {"sh", "-c", pipeline}, (dir / "gnu.only").string());
    const ChildRun ours = best_of(1, {self_path(), "--only-in", a.string(), b.string(), (dir / "our.only").string()});
    for (const char* f : {"as", "bs", "gnu.only", "our.only"}) fs::remove(dir / f);
    fs::remove(a);
    fs::remove(b);
    if (!theirs.ok || !ours.ok) {
        fmt::print("bench compare-only-in: failed to run\n");
        return;
    }
    fmt::print("compare-only-in: 2 x {} MiB: ours {:.3f} s (peak {} MiB), sort -u + comm -23 {:.3f} s\n", size / kMiB,
               ours.seconds, ours.peak_rss / kMiB, theirs.seconds);
    bench::report_ratio("compare-only-in", theirs.seconds / ours.seconds, "sort -u + comm -23", 1.0,
                        "2 x " + bench::size_text(size));
}

void bench_sort(const fs::path& dir, std::uint64_t size, std::uint64_t budget_mib) {
    if (!tool_on_path("sort")) {
        fmt::print("bench compare-sort: skipped (sort is not installed)\n");
        return;
    }
    const fs::path in = dir / "sort-in.txt";
    // The random minute and second come right after a constant prefix, so the lines are generated
    // out of order.
    if (!write_lines(in, size, 4, [](std::uint64_t) { return false; })) {
        fmt::print("bench compare-sort: skipped (could not write the input)\n");
        return;
    }
    warm(in);
    // -T puts the tool's temporary files in the scratch folder, the one whose free space main has
    // checked.
    const ChildRun theirs =
        best_of(1, {"env", "LC_ALL=C", "sort", "-S", fmt::format("{}M", budget_mib), "-T", dir.string(), in.string()});
    const ChildRun ours = best_of(1, {self_path(), "--sort", in.string(), std::to_string(budget_mib)});
    fs::remove(in);
    if (!theirs.ok || !ours.ok) {
        fmt::print("bench compare-sort: failed to run\n");
        return;
    }
    fmt::print("compare-sort: {} MiB with a {} MiB budget: ours {:.3f} s (peak {} MiB), sort {:.3f} s (peak {} MiB)\n",
               size / kMiB, budget_mib, ours.seconds, ours.peak_rss / kMiB, theirs.seconds, theirs.peak_rss / kMiB);
    bench::report_ratio("compare-sort", theirs.seconds / ours.seconds, fmt::format("sort -S {}M", budget_mib), 1.0,
                        bench::size_text(size));
}

}  // namespace

int main(int argc, char** argv) {
    // The modes must be handled before any of the set-up below: a child that reached remove_all
    // would delete the inputs its parent is measuring. A mode with the wrong number of arguments
    // is not recognised and falls through to the full benchmark.
    if (argc == 5 && std::string(argv[1]) == "--diff") return child_diff(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::string(argv[1]) == "--panel-diff") return child_panel_diff(argv[2], argv[3]);
    if (argc == 5 && std::string(argv[1]) == "--only-in") return child_only_in(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::string(argv[1]) == "--sort") return child_sort(argv[2], argv[3]);

    const char* scale_env = std::getenv("QUORVEL_BENCH_COMPARE_SCALE");
    // Unset or empty means 1.0. Text that is not a number becomes 0 and shrinks every size to
    // nothing.
    const double scale = scale_env && *scale_env ? std::atof(scale_env) : 1.0;
    const auto scaled = [&](std::uint64_t mib) {
        return static_cast<std::uint64_t>(static_cast<double>(bench::sized(mib * kMiB, mib * kMiB / 8)) * scale);
    };
    const fs::path dir = bench::scratch_dir() / "compare";
    // Clears what an interrupted earlier run may have left.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The sort needs the input, our runs and the tool's temporary files at once.
    if (bench::free_bytes(dir) < 3 * scaled(4'096)) {
        // At the default sizes this asks for 3 x 512 = 1,536 MiB. Too little space counts as a
        // skip, not a failure, hence the status 0.
        fmt::print("bench compare: skipped (needs {} MiB free in {})\n", 3 * scaled(4'096) / kMiB, dir.string());
        return 0;
    }
    bench_diff(dir, scaled(480));
    bench_only_in(dir, scaled(1'024));
    // The budget does not follow the scale factor: at 0.1 the default input is about 51 MiB, which
    // is less than the 64 MiB budget.
    bench_sort(dir, scaled(4'096), bench::sized(1'024, 64));
    fs::remove_all(dir);
    return 0;
}
