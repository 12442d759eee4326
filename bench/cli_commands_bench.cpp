// The comparing and ordering commands and csv stats on generated inputs in the page cache, each
// as a real quorvel-cli run against the outside tool that does the same job, in the same run and
// taking turns with it (sizes with QUORVEL_BENCH_FULL=1, else an eighth of them):
//   - sort of a 2 GiB log of lines in no order into a file against `LC_ALL=C sort` into a file
//     (the two outputs are checked to be the same bytes once);
//   - uniq -c of a 2 GiB file with many repeated lines against `LC_ALL=C sort | uniq -c`;
//   - sort and uniq -c of a 2 GiB application log (time-ordered lines that share long starts)
//     against the same two;
//   - merge of two time-ordered 1 GiB logs into a file against `LC_ALL=C sort -m -k1,2` (the
//     lines, without our label column, are checked to be the same once), and with -o against
//     the same with the file flushed by sync;
//   - diff of two 480 MiB logs with a thousand scattered changes against `diff -u`;
//   - csv stats of one column of a 1 GiB CSV against Miller's stats1 over that column.
// Each command's peak anonymous memory is printed too: it must stay bounded whatever the input
// size. QUORVEL_BENCH_CLI_COMMANDS_SCALE (a factor, e.g. 0.1) scales every size;
// QUORVEL_BENCH_CLI_COMMANDS_ONLY (sort, uniq, app-log, merge, diff or
// csv) runs one figure alone. One
// input is on disk at a time (with its outputs), and each is deleted after its figure
// (QUORVEL_BENCH_KEEP keeps them).
#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "log_inputs.h"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// Peak anonymous memory a streaming command may use on any input size.
constexpr std::uint64_t kMemoryBoundMiB = 512;
constexpr int kRuns = 3;

double scale() {
    const char* env = std::getenv("QUORVEL_BENCH_CLI_COMMANDS_SCALE");
    const double s = env && *env ? std::strtod(env, nullptr) : 1.0;
    return s > 0 ? s : 1.0;
}

// `mib` is the size of the full run; by default an eighth of it, which still spills the sort.
std::uint64_t scaled(std::uint64_t mib) {
    const std::uint64_t base = bench::sized(mib * kMiB, mib * kMiB / 8);
    return static_cast<std::uint64_t>(static_cast<double>(base) * scale());
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Writes lines made by `line(n, text)` (which fills `text` for line number n) until `size`
// bytes are written.
bool write_lines(const fs::path& path, std::uint64_t size, const std::function<void(std::uint64_t, std::string&)>& line) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string chunk;
    std::string text;
    std::uint64_t written = 0;
    bool ok = true;
    for (std::uint64_t n = 0; ok && written < size; ++n) {
        text.clear();
        line(n, text);
        chunk += text;
        written += text.size();
        if (chunk.size() >= 8 * kMiB || written >= size) {
            ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
            chunk.clear();
        }
    }
    return std::fclose(f) == 0 && ok;
}

// Log lines in no order: times, levels, workers and numbers drawn at random.
void log_line(bench::Rng& rng, std::uint64_t n, std::string& out) {
    static constexpr const char* kLevels[] = {"INFO", "WARN", "DEBUG", "ERROR"};
    const std::uint64_t r = rng.next();
    fmt::format_to(std::back_inserter(out), "2026-12-19T{:02}:{:02}:{:02}.{:03}Z {} worker-{} request {} served in {} ms\n",
                   r % 24, (r >> 5) % 60, (r >> 11) % 60, (r >> 17) % 1000, kLevels[(r >> 27) % 4], (r >> 29) % 16, n,
                   (r >> 33) % 997);
}

// An application's log: lines in time order, a few in each millisecond, that share long starts
// (the date and time, one of a few levels, threads and loggers) and then differ in the message.
class AppLog {
public:
    explicit AppLog(std::uint64_t seed) : rng_(seed) {}
    void line(std::string& out) {
        static constexpr const char* kLoggers[] = {
            "com.example.orders.service.OrderService", "com.example.orders.web.OrderController",
            "org.hibernate.SQL", "com.example.payments.client.PaymentClient", "com.example.common.cache.CacheManager"};
        const std::uint64_t r = rng_.next();
        if (r % 4 == 0) ms_ += 1 + (r >> 8) % 3;
        const std::uint64_t roll = (r >> 12) % 100;
        const char* level = roll < 80 ? "INFO " : roll < 92 ? "DEBUG" : roll < 98 ? "WARN " : "ERROR";
        const std::uint64_t logger = (r >> 20) % 5;
        const std::uint64_t id = 1'000'000 + (r >> 24) % 900'000;
        fmt::format_to(std::back_inserter(out), "2026-12-19 {:02}:{:02}:{:02}.{:03} {} [http-nio-8080-exec-{}] {} - ",
                       8 + ms_ / 3'600'000 % 16, ms_ / 60'000 % 60, ms_ / 1000 % 60, ms_ % 1000, level,
                       1 + (r >> 40) % 40, kLoggers[logger]);
        switch (logger) {
        case 0: fmt::format_to(std::back_inserter(out), "Processing order {} for customer {}\n", id, (r >> 44) % 50'000); break;
        case 1: fmt::format_to(std::back_inserter(out), "GET /api/orders/{} 200 {} ms\n", id, (r >> 50) % 900); break;
        case 2: out += "select o.id, o.status, o.total from orders o where o.customer_id=? and o.status=?\n"; break;
        case 3: fmt::format_to(std::back_inserter(out), "Payment {} authorized for order {}\n", (r >> 30) % 10'000'000, id); break;
        default: fmt::format_to(std::back_inserter(out), "Cache orders hit ratio 0.{:02}\n", (r >> 46) % 100); break;
        }
    }

private:
    bench::Rng rng_;
    std::uint64_t ms_ = 0;
};

void warm(const fs::path& path) { bench::time_command("cat " + quoted(path) + " > /dev/null"); }

void remove_all(std::initializer_list<fs::path> paths) {
    std::error_code ec;
    for (const auto& p : paths) fs::remove(p, ec);
}

// Generated inputs are deleted after their figure unless QUORVEL_BENCH_KEEP is set (to profile
// a command on them afterwards); an input of the right size left from such a run is reused.
void remove_inputs(std::initializer_list<fs::path> paths) {
    if (!std::getenv("QUORVEL_BENCH_KEEP")) remove_all(paths);
}

bool kept(const fs::path& path, std::uint64_t size) {
    std::error_code ec;
    return std::getenv("QUORVEL_BENCH_KEEP") && fs::exists(path, ec) && fs::file_size(path, ec) >= size &&
           fs::file_size(path, ec) < size + 4096;
}

// Our command and the outside one, taking turns `kRuns` times; `before` runs ahead of each
// (to delete the last output, so that no run finds the disk fuller than another). The times are
// the medians of each side's runs: on a machine others load, one lucky or unlucky run says little.
// When the first turn's ratio is at least `decided_at` (twice the figure's target), one turn
// answers: no spread between runs brings such a ratio down to the target, and a baseline many
// times slower than ours would spend most of the benchmark's time repeating it.
struct Pair {
    bench::ChildRun ours;
    bench::ChildRun theirs;
};

Pair take_turns(const std::string& ours, const std::string& theirs, const std::function<void()>& before,
                double decided_at = 0, int runs = kRuns) {
    Pair best;
    std::vector<double> our_times;
    std::vector<double> their_times;
    for (int i = 0; i < runs; ++i) {
        if (i == 1 && decided_at > 0 && their_times[0] >= decided_at * our_times[0]) break;
        before();
        const bench::ChildRun a = bench::run_measured(ours);
        before();
        const bench::ChildRun b = bench::run_measured(theirs);
        if (i == 0 || a.exit_code != best.ours.exit_code) best.ours.exit_code = i == 0 ? a.exit_code : -1;
        our_times.push_back(a.seconds);
        their_times.push_back(b.seconds);
        best.ours.peak_mib = std::max(best.ours.peak_mib, a.peak_mib);
        best.theirs.peak_mib = std::max(best.theirs.peak_mib, b.peak_mib);
    }
    const auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    best.ours.seconds = median(our_times);
    best.theirs.seconds = median(their_times);
    return best;
}

// `their_peak` is false when the outside command is a pipeline, whose shell's memory says nothing;
// `our_exit` is the exit code our command ends with when it does its job (diff: 1, the files differ).
void report(const std::string& name, const Pair& p, const std::string& baseline, double target, std::uint64_t size,
            bool their_peak = true, int our_exit = 0) {
    if (p.ours.exit_code != our_exit) {
        fmt::print("bench {}: our command failed (exit code {}) at {}\n", name, p.ours.exit_code, bench::size_text(size));
        std::fflush(stdout);
        return;
    }
    fmt::print("{}: {}: ours {:.3f} s (peak {} MiB), {} {:.3f} s{}\n", name, bench::size_text(size), p.ours.seconds,
               p.ours.peak_mib, baseline, p.theirs.seconds,
               their_peak ? fmt::format(" (peak {} MiB)", p.theirs.peak_mib) : std::string());
    bench::report_ratio(name, p.theirs.seconds / p.ours.seconds, baseline, target, bench::size_text(size));
    fmt::print("bench {}-memory: peak {} MiB anonymous (bound {} MiB) at {}{}\n", name, p.ours.peak_mib, kMemoryBoundMiB,
               bench::size_text(size), p.ours.peak_mib <= kMemoryBoundMiB ? "" : " OVER THE BOUND");
    std::fflush(stdout);
}

bool enough_disk(const fs::path& dir, std::uint64_t bytes, const char* name) {
    if (bench::free_bytes(dir) >= bytes + 512 * kMiB) return true;
    fmt::print("bench {}: skipped, not enough free disk space in {}\n", name, dir.string());
    return false;
}

// The SHA-256 of a file's bytes in hex, empty when it cannot be read.
std::string digest(const fs::path& path) {
    std::FILE* p = ::popen(fmt::format("sha256sum < {}", quoted(path)).c_str(), "r");
    if (!p) return {};
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    const int rc = ::pclose(p);
    if (!got || rc != 0) return {};
    return std::string(line, strnlen(line, 64));
}

void bench_sort(const std::string& q, const fs::path& dir) {
    const std::uint64_t size = scaled(2048);
    // The input, the output and the sort's runs on disk at once.
    if (!enough_disk(dir, 3 * size, "cli-sort")) return;
    const fs::path in = dir / "cli-commands-sort.log";
    const fs::path out = dir / "cli-commands-sort.out";
    bench::Rng rng(7);
    if (!kept(in, size) && !write_lines(in, size, [&](std::uint64_t n, std::string& s) { log_line(rng, n, s); })) {
        fmt::print("bench cli-sort: skipped, cannot write {}\n", in.string());
        remove_all({in});
        return;
    }
    warm(in);
    const std::string ours = fmt::format("{} sort {} -o {}", q, quoted(in), quoted(out));
    const std::string theirs = fmt::format("env LC_ALL=C sort -T {} {} -o {}", quoted(dir), quoted(in), quoted(out));
    // The outputs are compared once, by digest, so that only one of them is on disk at a time.
    bench::time_command(theirs);
    const std::string expected = digest(out);
    remove_all({out});
    bench::time_command(ours);
    const std::string got = digest(out);
    remove_all({out});
    if (expected.empty() || got != expected) fmt::print("bench cli-sort: the output differs from LC_ALL=C sort\n");
    report("cli-sort", take_turns(ours, theirs, [&] { remove_all({out}); }, 2.0), "LC_ALL=C sort", 1.0, size);
    remove_all({out});
    remove_inputs({in});
}

void bench_uniq(const std::string& q, const fs::path& dir) {
    const std::uint64_t size = scaled(2048);
    if (!enough_disk(dir, 2 * size, "cli-uniq-count")) return;
    const fs::path in = dir / "cli-commands-uniq.txt";
    const fs::path out = dir / "cli-commands-uniq.out";
    // About 70 million lines of a million distinct ones, unevenly often.
    bench::Rng rng(11);
    const bool wrote = kept(in, size) || write_lines(in, size, [&](std::uint64_t, std::string& s) {
        const std::uint64_t r = rng.next();
        const std::uint64_t v = (r % 1'000'000) % (1 + (r >> 40) % 1'000'000);
        fmt::format_to(std::back_inserter(s), "user-{:07} {}\n", v, (v & 1) ? "login" : "logout");
    });
    if (!wrote) {
        fmt::print("bench cli-uniq-count: skipped, cannot write {}\n", in.string());
        remove_all({in});
        return;
    }
    warm(in);
    const std::string ours = fmt::format("{} uniq -c {} -o {}", q, quoted(in), quoted(out));
    const std::string theirs =
        fmt::format("sh -c \"LC_ALL=C sort -T {} {} | LC_ALL=C uniq -c > {}\"", quoted(dir), quoted(in), quoted(out));
    report("cli-uniq-count", take_turns(ours, theirs, [&] { remove_all({out}); }, 2.0), "LC_ALL=C sort | uniq -c", 1.0, size,
           false);
    remove_all({out});
    remove_inputs({in});
}

// sort and uniq -c of an application's log, whose lines come in time order and share long
// starts: the order a run's lines are in and the bytes they share are what the sort must not
// spend its time on.
void bench_app_log(const std::string& q, const fs::path& dir) {
    const std::uint64_t size = scaled(2048);
    if (!enough_disk(dir, 3 * size, "cli-sort-app-log")) return;
    const fs::path in = dir / "cli-commands-app.log";
    const fs::path out = dir / "cli-commands-app.out";
    AppLog log(13);
    if (!kept(in, size) && !write_lines(in, size, [&](std::uint64_t, std::string& s) { log.line(s); })) {
        fmt::print("bench cli-sort-app-log: skipped, cannot write {}\n", in.string());
        remove_all({in});
        return;
    }
    warm(in);
    const std::string sort_ours = fmt::format("{} sort {} -o {}", q, quoted(in), quoted(out));
    const std::string sort_theirs = fmt::format("env LC_ALL=C sort -T {} {} -o {}", quoted(dir), quoted(in), quoted(out));
    const std::string uniq_ours = fmt::format("{} uniq -c {} -o {}", q, quoted(in), quoted(out));
    const std::string uniq_theirs =
        fmt::format("sh -c \"LC_ALL=C sort -T {} {} | LC_ALL=C uniq -c > {}\"", quoted(dir), quoted(in), quoted(out));
    bench::time_command(sort_theirs);
    const std::string expected = digest(out);
    remove_all({out});
    bench::time_command(sort_ours);
    const std::string got = digest(out);
    remove_all({out});
    if (expected.empty() || got != expected) fmt::print("bench cli-sort-app-log: the output differs from LC_ALL=C sort\n");
    report("cli-sort-app-log", take_turns(sort_ours, sort_theirs, [&] { remove_all({out}); }, 3.0), "LC_ALL=C sort", 1.5,
           size);
    report("cli-uniq-count-app-log", take_turns(uniq_ours, uniq_theirs, [&] { remove_all({out}); }, 4.0),
           "LC_ALL=C sort | uniq -c", 2.0, size, false);
    // -o forces OUT to disk before it replaces the old one; GNU sort leaves it in the page cache.
    // The same baselines with OUT flushed show what share of the gap the disk sets: an info line
    // beside the figures, from one turn.
    const auto durable = [&](const std::string& name, const std::string& ours, const std::string& theirs) {
        std::string inner = fmt::format("{} && sync {}", theirs, quoted(out));
        std::string flushed = "sh -c '";
        for (const char c : inner) flushed += c == '\'' ? std::string("'\\''") : std::string(1, c);
        flushed += "'";
        const Pair p = take_turns(ours, flushed, [&] { remove_all({out}); }, 0, 1);
        fmt::print("info {}: ours {:.3f} s, the baseline with OUT flushed by sync {:.3f} s ({:.2f}x) at {}\n", name,
                   p.ours.seconds, p.theirs.seconds, p.theirs.seconds / p.ours.seconds, bench::size_text(size));
        std::fflush(stdout);
    };
    durable("cli-sort-app-log", sort_ours, sort_theirs);
    durable("cli-uniq-count-app-log", uniq_ours, uniq_theirs);
    remove_all({out});
    remove_inputs({in});
}

// Two application logs of some 170-byte lines 7 ms apart, the second 3 ms after the first: every
// line of the merge alternates between them, which is the most work per line a merge has.
void bench_merge(const std::string& q, const fs::path& dir) {
    const std::uint64_t size = scaled(1024);
    if (!enough_disk(dir, 4 * size, "cli-merge")) return;
    const fs::path a = dir / "cli-commands-merge-a.log";
    const fs::path b = dir / "cli-commands-merge-b.log";
    const fs::path out = dir / "cli-commands-merge.out";
    const fs::path lines = dir / "cli-commands-merge.lines";
    const bool wrote = (kept(a, size) || bench::write_timed_log(a, size, 0)) && (kept(b, size) || bench::write_timed_log(b, size, 3));
    if (!wrote) {
        fmt::print("bench cli-merge: skipped, cannot write the inputs into {}\n", dir.string());
        remove_all({a, b});
        return;
    }
    warm(a);
    warm(b);
    // Both write into the file through standard output and leave it in the page cache; -o, which
    // forces the file to disk before it takes the name, is the info line after.
    const std::string ours = fmt::format("{} merge {} {} > {}", q, quoted(a), quoted(b), quoted(out));
    const std::string theirs = fmt::format("env LC_ALL=C sort -m -k1,2 {} {} > {}", quoted(a), quoted(b), quoted(out));
    bench::time_command(theirs);
    const std::string expected = digest(out);
    remove_all({out});
    bench::time_command(ours);
    // Our lines start with the label column ("cli-commands-merge-a.log │ ").
    bench::time_command(fmt::format("sed 's/^[^│]*│ //' {} > {}", quoted(out), quoted(lines)));
    const std::string got = digest(lines);
    remove_all({out, lines});
    if (expected.empty() || got != expected) fmt::print("bench cli-merge: the lines differ from LC_ALL=C sort -m -k1,2\n");
    report("cli-merge", take_turns(ours, theirs, [&] { remove_all({out}); }), "LC_ALL=C sort -m -k1,2", 2.5,
           2 * size);
    const std::string durable_ours = fmt::format("{} merge {} {} -o {}", q, quoted(a), quoted(b), quoted(out));
    const std::string durable_theirs = fmt::format("sh -c \"LC_ALL=C sort -m -k1,2 {} {} > {} && sync {}\"", quoted(a),
                                                   quoted(b), quoted(out), quoted(out));
    // An info line beside the figure, from one turn.
    const Pair p = take_turns(durable_ours, durable_theirs, [&] { remove_all({out}); }, 0, 1);
    fmt::print("info cli-merge: ours with -o {:.3f} s, the baseline with OUT flushed by sync {:.3f} s ({:.2f}x) at {}\n",
               p.ours.seconds, p.theirs.seconds, p.theirs.seconds / p.ours.seconds, bench::size_text(2 * size));
    std::fflush(stdout);
    remove_all({out});
    remove_inputs({a, b});
}

void bench_diff(const std::string& q, const fs::path& dir) {
    const std::uint64_t size = scaled(480);
    if (!enough_disk(dir, 3 * size, "cli-diff")) return;
    const fs::path a = dir / "cli-commands-diff-a.log";
    const fs::path b = dir / "cli-commands-diff-b.log";
    const fs::path out = dir / "cli-commands-diff.out";
    // The same lines in both, a thousand of them changed in the second, spread evenly.
    const std::uint64_t lines = size / 85;
    const std::uint64_t every = std::max<std::uint64_t>(lines / 1000, 1);
    bench::Rng ra(3), rb(3);
    const bool wrote = (kept(a, size) && kept(b, size)) ||
                       (write_lines(a, size, [&](std::uint64_t n, std::string& s) { log_line(ra, n, s); }) &&
                        write_lines(b, size, [&](std::uint64_t n, std::string& s) {
                            log_line(rb, n, s);
                            if (n % every == every / 2) s = fmt::format("changed line {}\n", n);
                        }));
    if (!wrote) {
        fmt::print("bench cli-diff: skipped, cannot write the inputs into {}\n", dir.string());
        remove_all({a, b});
        return;
    }
    warm(a);
    warm(b);
    const std::string ours = fmt::format("{} diff {} {} -o {}", q, quoted(a), quoted(b), quoted(out));
    const std::string theirs = fmt::format("diff -u {} {} > {}", quoted(a), quoted(b), quoted(out));
    report("cli-diff", take_turns(ours, theirs, [&] { remove_all({out}); }, 2.0), "diff -u", 1.0, size, true, 1);
    remove_all({out});
    remove_inputs({a, b});
}

void bench_csv_stats(const std::string& q, const fs::path& dir) {
    if (!bench::have_tool("mlr")) {
        fmt::print("bench cli-csv-stats: skipped, Miller (mlr) is not installed\n");
        return;
    }
    const std::uint64_t size = scaled(1024);
    if (!enough_disk(dir, size, "cli-csv-stats")) return;
    const fs::path table = dir / "cli-commands-stats.csv";
    bench::Rng rng(5);
    const bool wrote = kept(table, size) || write_lines(table, size, [&](std::uint64_t n, std::string& s) {
        if (n == 0) s = "id,city,price,qty,note\n";
        const std::uint64_t r = rng.next();
        fmt::format_to(std::back_inserter(s), "{},city {},{}.{:02},{},\"note {}, {}\"\n", n, r % 200, (r >> 8) % 5000,
                       (r >> 20) % 100, (r >> 30) % 13, (r >> 34) % 1000, n % 7);
    });
    if (!wrote) {
        fmt::print("bench cli-csv-stats: skipped, cannot write {}\n", table.string());
        remove_all({table});
        return;
    }
    warm(table);
    const std::string ours = fmt::format("{} csv {} stats price > /dev/null", q, quoted(table));
    const std::string theirs = fmt::format(
        "mlr --icsv --ojson stats1 -a count,null_count,distinct_count,sum,min,max,mean,mode -f price {} > /dev/null",
        quoted(table));
    report("cli-csv-stats", take_turns(ours, theirs, [] {}, 10.0), "mlr stats1", 5.0, size);
    remove_inputs({table});
}

}  // namespace

int main() {
    const fs::path dir = bench::scratch_dir();
    const std::string q = bench::program_dir() + "/quorvel-cli";
    const char* only = std::getenv("QUORVEL_BENCH_CLI_COMMANDS_ONLY");
    const auto wanted = [&](std::string_view name) { return !only || !*only || std::string_view(only) == name; };
    if (wanted("sort")) bench_sort(q, dir);
    if (wanted("uniq")) bench_uniq(q, dir);
    if (wanted("app-log")) bench_app_log(q, dir);
    if (wanted("merge")) bench_merge(q, dir);
    if (wanted("diff")) bench_diff(q, dir);
    if (wanted("csv")) bench_csv_stats(q, dir);
    return 0;
}
