// The log windows' work over a generated web server log in the page cache (2 GiB with
// QUORVEL_BENCH_FULL=1, else 128 MiB), run as the windows run it:
//   - the web log report window's job (format detection, the whole report, its snapshots)
//     against goaccess writing its report to a file, as a whole process (target 3x), and against
//     the command `quorvel-cli report` over the same file (target 1x: never slower);
//   - the message patterns window's job (snapshots while it runs) against `quorvel-cli
//     patterns` over the same file (target 1x);
//   - the timeline window's job (every line's time into the histogram, each line matched
//     against the error levels as the panel opens) against `wc -l` (target 0.5x), and the same
//     counting lines only;
//   - the report and the patterns windows' jobs against their commands again, beside a load of
//     twice the cores of busy processes that this benchmark starts and ends (part "load"): the
//     window within 1.25x of the command (target 0.8x), as on a machine that other work loads;
//   - drawn frames of the real window while the report job runs and publishes, against idle
//     frames of the same tab taken in turns with them, on a private Xvfb display (at most 1.2x).
// Against a command the two take turns five times each, and the medians are compared; the
// processor time of each (the job's threads, the command's process) is printed beside, which a
// loaded machine disturbs less than the wall time.
// QUORVEL_LOG_BENCH_PARTS picks parts ("report,goaccess,patterns,timeline,load,frames" by default;
// "goaccess" is the report against goaccess, which takes minutes at the full size). The log
// is deleted afterwards unless QUORVEL_BENCH_KEEP is set.
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/frame/app_frame.h"
#include "app/logs/report/log_report_job.h"
#include "app/logs/report/log_report_window.h"
#include "app/logs/report/timeline_job.h"
#include "app/logs/tools/patterns_job.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "bench_util.h"
#include "file.h"
#include "index.h"
#include "log/levels.h"
#include "search/query.h"
#include "log_inputs.h"
#include "window_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

PieceTree open_tree(const fs::path& path) {
    auto source = open_source(path, false);
    if (!source) return PieceTree();
    return PieceTree::open(*source, LineIndex::from_blocks((*source)->size(), {0}), Encoding{}).snapshot();
}

bool part_wanted(const char* part) { return bench::part_wanted("QUORVEL_LOG_BENCH_PARTS", part); }

// Processor seconds used so far by this process's threads and by its children that ended (a
// command run through the shell): the work done, apart from how the machine's load spreads it
// over time.
double cpu_seconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        struct rusage u {};
        if (getrusage(who, &u) != 0) continue;
        total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                 static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

struct Turns {
    double a = 0, b = 0;          // medians of the wall times, seconds
    double a_cpu = 0, b_cpu = 0;  // medians of the processor times, seconds
};

// Medians of `runs` turns of `a` then `b`: the machine's load falls on both alike.
Turns take_turns(int runs, const std::function<void()>& a, const std::function<void()>& b) {
    std::vector<double> ta, tb, ca, cb;
    for (int i = 0; i < runs; ++i) {
        double cpu = cpu_seconds();
        ta.push_back(bench::best_time(1, a));
        ca.push_back(cpu_seconds() - cpu);
        cpu = cpu_seconds();
        tb.push_back(bench::best_time(1, b));
        cb.push_back(cpu_seconds() - cpu);
    }
    return {bench::median(ta), bench::median(tb), bench::median(ca), bench::median(cb)};
}

std::string cli_path() { return bench::program_dir() + "/quorvel-cli"; }

// The window's job against the command's process, and then against the engine call the command
// makes, in this process: what the window adds to the engine (its snapshots) shows apart from
// what a process of its own costs or saves.
void report_against_command(const char* name, const char* command, const fs::path& log, std::uint64_t size,
                            const std::function<void()>& job, const std::function<void()>& engine) {
    if (!fs::exists(cli_path())) {
        fmt::print("bench {}: skipped, {} is not built\n", name, cli_path());
        return;
    }
    const std::string line = "'" + cli_path() + "' " + command + " '" + log.string() + "' > /dev/null";
    const Turns command_turns = take_turns(5, job, [&] { bench::time_command(line); });
    bench::report_ratio(name, command_turns.b / command_turns.a, std::string("quorvel-cli ") + command, 1.0,
                        bench::size_text(size));
    fmt::print("info {}: window job {:.3f} s ({:.3f} s CPU), command {:.3f} s ({:.3f} s CPU) (load {})\n", name,
               command_turns.a, command_turns.a_cpu, command_turns.b, command_turns.b_cpu, bench::load_text());
    const Turns engine_turns = take_turns(5, job, engine);
    fmt::print(
        "info {}: window job {:.3f} s ({:.3f} s CPU), the command's engine call in this process {:.3f} s ({:.3f} s "
        "CPU) (load {})\n",
        name, engine_turns.a, engine_turns.a_cpu, engine_turns.b, engine_turns.b_cpu, bench::load_text());
    std::fflush(stdout);
}

// One run of the report window's job as the window starts it; its final state.
LogReportState run_report_job(const PieceTree& text, std::uint64_t size) {
    const JobSlot<LogReportState> state;
    log_report_job(text, state, CancelFlag(), ProgressPair::new_pair(size), RepaintNotifier());
    return state.get();
}

// The engine call `quorvel-cli report` makes; none when the format is not found.
std::optional<WebLogSummary> run_report_engine(const PieceTree& text) {
    auto format = detect_document_log_format(text);
    if (!format || !*format) return std::nullopt;
    auto report = build_log_report(text, **format, CancelFlag());
    return report ? std::optional<WebLogSummary>(std::move(*report)) : std::nullopt;
}

// One run of the patterns window's job over the whole text; its final state.
PatternsState run_patterns_window_job(const PieceTree& text, std::uint64_t size) {
    const auto shared = std::make_shared<SharedPatterns>();
    run_patterns_job(text, std::nullopt, CancelFlag(), ProgressPair::new_pair(size), shared, RepaintNotifier());
    std::lock_guard lock(shared->mutex);
    return shared->state;
}

void bench_report_job(const fs::path& log, const PieceTree& text, std::uint64_t size) {
    std::uint64_t requests = 0;
    const auto job = [&] {
        const LogReportState s = run_report_job(text, size);
        requests = s.summary ? s.summary->requests : 0;
    };
    report_against_command("log-window-report-vs-command", "report", log, size, job,
                           [&] { (void)run_report_engine(text); });
    if (requests == 0) fmt::print("bench log-window-report: the job reported no request\n");
    if (!part_wanted("goaccess")) return;
    if (!bench::have_tool("goaccess")) {
        fmt::print("bench log-window-report: skipped, goaccess is not installed\n");
        return;
    }
    const fs::path theirs_out = log.parent_path() / "log-windows.goaccess.html";
    // goaccess takes minutes over the full size: one run of it, which a later benchmark of the
    // same run over the same bytes takes too.
    bool reused = false;
    const double theirs = bench::goaccess_report_seconds(log, size, theirs_out, reused);
    if (reused) fmt::print("info log-window-report: goaccess's time {:.3f} s from an earlier benchmark of this run over the same log\n", theirs);
    std::error_code ec;
    fs::remove(theirs_out, ec);
    const double ours = bench::best_time(2, job);
    bench::report_ratio("log-window-report", theirs / ours, "goaccess -o report.html", 3.0, bench::size_text(size));
}

void bench_patterns_job(const fs::path& log, const PieceTree& text, std::uint64_t size) {
    std::size_t templates = 0;
    report_against_command("log-window-patterns-vs-command", "patterns", log, size, [&] {
        const PatternsState state = run_patterns_window_job(text, size);
        templates = state.list ? state.list->size() : 0;
    }, [&] { (void)mine_patterns(text, nullptr, CancelFlag()); });
    if (templates == 0) fmt::print("bench log-window-patterns: the job found no template\n");
}

// The panel opens on the error series: every line is also matched against the error levels.
std::optional<Matcher> error_series(const Encoding& encoding) {
    const auto re = level_regex(Levels::of({Level::Error}));
    if (!re) return std::nullopt;
    auto m = Matcher::compile(SearchQuery{*re, true, true, false, false}, encoding);
    return m ? std::optional<Matcher>(std::move(*m)) : std::nullopt;
}

// The job's whole result in a line: its counts and a hash of every bucket, so that two builds'
// results can be compared.
std::string timeline_digest(const TimelineResult& r) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) hash = (hash ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
    };
    for (const auto& [start, bucket] : r.histogram.buckets) {
        for (const std::uint64_t v : {static_cast<std::uint64_t>(start), bucket.lines, bucket.matched, bucket.first_offset}) {
            mix(v);
        }
    }
    return fmt::format("{} lines, {} highlighted, {} untimed, {}, {} buckets of {} ms, bucket hash {:016x}", r.lines,
                       r.highlighted, r.untimed, r.dated ? "dated" : "undated", r.histogram.buckets.size(),
                       r.histogram.width, hash);
}

void bench_timeline_job(const fs::path& log, const PieceTree& text, std::uint64_t size) {
    for (const bool errors : {true, false}) {
        const std::optional<Matcher> matcher = errors ? error_series(text.encoding()) : std::nullopt;
        const std::string name = errors ? "log-window-timeline" : "log-window-timeline-lines-only";
        std::uint64_t lines = 0;
        std::string digest;
        const Turns turns = take_turns(
            3,
            [&] {
                const JobSlot<TimelineState> state;
                timeline_job(text, matcher, state, CancelFlag(), ProgressPair::new_pair(size), RepaintNotifier(),
                             std::chrono::milliseconds(250), {log_walk_threads()},
                             errors ? std::optional<Levels>(Levels::of({Level::Error})) : std::nullopt);
                const TimelineState s = state.get();
                lines = s.result ? s.result->lines : 0;
                if (s.result) digest = timeline_digest(*s.result);
            },
            [&] { bench::time_command("wc -l '" + log.string() + "' > /dev/null"); });
        if (lines == 0) fmt::print("bench {}: the job counted no line\n", name);
        bench::report_ratio(name, turns.b / turns.a, "wc -l", 0.5, bench::size_text(size));
        fmt::print("info {}: window job {:.3f} s, wc -l {:.3f} s (load {}); result {}\n", name, turns.a, turns.b,
                   bench::load_text(), digest);
    }
}

// The turns of one job against its command and against the command's engine call in this
// process, beside the load that is running: `job` and `engine` each leave their result for
// `same_results` to compare (the window must show what the command prints).
void job_under_load(const char* name, const char* command, const fs::path& log, std::uint64_t size,
                    const bench::BusyLoad& load, unsigned cores, const std::function<void()>& job,
                    const std::function<void()>& engine, const std::function<bool()>& same_results) {
    constexpr int kTurns = 5;
    const std::string line = "'" + cli_path() + "' " + command + " '" + log.string() + "' > /dev/null";
    const auto t0 = Clock::now();
    const double load_cpu = load.cpu_seconds();
    const Turns turns = take_turns(kTurns, job, [&] { bench::time_command(line); });
    const double load_cores = (load.cpu_seconds() - load_cpu) / bench::seconds_since(t0);
    bench::report_ratio(name, turns.b / turns.a, std::string("quorvel-cli ") + command + " under the same load", 0.8,
                        bench::size_text(size));
    fmt::print("info {}: window job {:.3f} s ({:.3f} s CPU), command {:.3f} s ({:.3f} s CPU), medians of {} turns, "
               "beside {} busy processes on {} cores (they used {:.1f} cores meanwhile; load {})\n",
               name, turns.a, turns.a_cpu, turns.b, turns.b_cpu, kTurns, load.size(), cores, load_cores,
               bench::load_text());
    const Turns engine_turns = take_turns(kTurns, job, engine);
    fmt::print("info {}: window job {:.3f} s ({:.3f} s CPU), the command's engine call in this process {:.3f} s "
               "({:.3f} s CPU), under the same load\n",
               name, engine_turns.a, engine_turns.a_cpu, engine_turns.b, engine_turns.b_cpu);
    if (!same_results()) fmt::print("bench {}: the window job's result differs from the command's engine call\n", name);
    std::fflush(stdout);
}

// The report and the patterns jobs against their commands beside a load of twice the cores of
// busy processes, started here and killed and reaped however this part ends.
void bench_under_load(const fs::path& log, const PieceTree& text, std::uint64_t size) {
    if (!fs::exists(cli_path())) {
        fmt::print("bench log-window-under-load: skipped, {} is not built\n", cli_path());
        return;
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    bench::BusyLoad load(2 * cores);
    if (!load.wait_running(std::chrono::seconds(10), 2 * cores)) {
        fmt::print("bench log-window-under-load: skipped, {} of {} busy processes started\n", load.size(), 2 * cores);
        return;
    }
    {
        std::optional<WebLogSummary> window, engine;
        job_under_load("log-window-report-under-load", "report", log, size, load, cores,
                       [&] { window = run_report_job(text, size).summary; },
                       [&] { engine = run_report_engine(text); },
                       [&] { return window && engine && *window == *engine && window->requests > 0; });
    }
    {
        std::optional<std::vector<MessagePattern>> window;
        std::optional<std::vector<MessagePattern>> engine;
        job_under_load("log-window-patterns-under-load", "patterns", log, size, load, cores,
                       [&] { window = run_patterns_window_job(text, size).list; },
                       [&] {
                           auto mined = mine_patterns(text, nullptr, CancelFlag());
                           engine = mined ? std::optional(std::move(mined->patterns)) : std::nullopt;
                       },
                       [&] { return window && engine && *window == *engine && !window->empty(); });
    }
}

// Frame times of the tab idle and of report runs, taking turns: a stretch of idle frames with
// the report window closed, then a run shown from its start to its end, again and again until
// there are at least three runs and enough frames of both for a median, so that the machine's
// load falls on both alike. The gaps of every turn are pooled: a run of the default size ends
// within a few frames, and a run shorter than the job's 2 s between snapshots (here even one
// of the full size) publishes only its end.
struct FrameMedians {
    double idle = 0, running = 1e300;
    int runs = 0;
    std::size_t idle_frames = 0, running_frames = 0;  // the gaps each median was taken over
    double run_seconds = 0;  // the median wall time of a run, from its start to its end in a frame
};

constexpr std::size_t kIdleTurnFrames = 20;
constexpr std::size_t kFramesWanted = 100;

FrameMedians measure_frames(WindowSession& session, const fs::path& log) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    enum class Phase { Opening, Idle, Running, Done } phase = Phase::Opening;
    std::vector<Clock::time_point> starts;
    std::vector<double> idle_gaps, running_gaps, run_times;
    Clock::time_point run_started;
    FrameMedians out;
    const Clock::time_point opened = Clock::now();
    // Each turn's gaps, between the starts of the frames drawn in it.
    const auto pool = [&](std::vector<double>& into) {
        const std::vector<double> gaps = bench::frame_gaps(starts);
        into.insert(into.end(), gaps.begin(), gaps.end());
        starts.clear();
    };
    auto start_step = hooks[FrameStep::Start];
    hooks[FrameStep::Start] = [&, start_step](FrameContext& ctx) {
        if (start_step) start_step(ctx);
        if (phase == Phase::Idle || phase == Phase::Running) starts.push_back(ctx.start);
    };
    auto end = hooks[FrameStep::EndOfFrame];
    hooks[FrameStep::EndOfFrame] = [&, end](FrameContext& ctx) {
        if (end) end(ctx);
        LogReportWindow& report = app->windows.find<LogReportWindow>();
        switch (phase) {
        case Phase::Opening:
            if (bench::tab_settled(*app)) phase = Phase::Idle;
            else if (Clock::now() - opened > std::chrono::minutes(3)) phase = Phase::Done;
            break;
        case Phase::Idle:
            if (starts.size() > kIdleTurnFrames) {
                pool(idle_gaps);
                report.show(*app);
                // The tab keeps its last run: a later turn starts a new one.
                if (!report.running()) report.start(*app);
                run_started = Clock::now();
                phase = Phase::Running;
            }
            break;
        case Phase::Running:
            if (!report.running()) {
                run_times.push_back(bench::seconds_since(run_started));
                pool(running_gaps);
                ++out.runs;
                report.open = false;
                const bool enough = out.runs >= 3 && running_gaps.size() >= kFramesWanted &&
                                    idle_gaps.size() >= kFramesWanted;
                if (enough || out.runs >= 200 || Clock::now() - opened > std::chrono::minutes(10)) {
                    out.idle_frames = idle_gaps.size();
                    out.running_frames = running_gaps.size();
                    out.idle = bench::median(idle_gaps);
                    out.run_seconds = bench::median(run_times);
                    if (running_gaps.size() >= 10) out.running = bench::median(running_gaps);
                    else out.runs = 0;
                    phase = Phase::Done;
                } else {
                    phase = Phase::Idle;
                }
            }
            break;
        case Phase::Done:
            break;
        }
        if (phase == Phase::Done) ctx.request_quit();
        else ctx.repaint->request_now();
    };
    app->open_path(log);
    session.loop().run(hooks);
    bench::close_all_tabs(*app);
    return out;
}

void bench_frames(const fs::path& log, std::uint64_t size) {
    auto window = bench::private_window("log-window-frames");
    if (!window) return;
    const FrameMedians m = measure_frames(*window->session, log);
    if (m.idle <= 0 || m.runs == 0) {
        fmt::print("bench log-window-frames: skipped, the tab did not settle or no run was long enough to time\n");
        return;
    }
    bench::report_ratio("log-window-frames-while-reporting", m.idle / m.running, "idle frames", 0.83,
                        bench::size_text(size));
    fmt::print("info log-window-frames: median frame {:.2f} ms idle, {:.2f} ms while the report runs ({} frames idle, "
               "{} frames in {} runs, a run {:.3f} s from its start to the frame that saw it end; load {})\n",
               m.idle * 1e3, m.running * 1e3, m.idle_frames, m.running_frames, m.runs, m.run_seconds,
               bench::load_text());
}

int run() {
    const std::uint64_t size = bench::sized(2ull << 30, 128ull << 20);
    const auto log = bench::web_log_input("log-window-report", "log-windows.log", size);
    if (!log) return 0;
    {
        const PieceTree text = open_tree(*log);
        if (part_wanted("report")) bench_report_job(*log, text, size);
        if (part_wanted("patterns")) bench_patterns_job(*log, text, size);
        if (part_wanted("timeline")) bench_timeline_job(*log, text, size);
        if (part_wanted("load")) bench_under_load(*log, text, size);
    }
    if (part_wanted("frames")) bench_frames(*log, size);
    bench::remove_generated_input(*log);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
