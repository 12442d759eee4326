// The log windows' work over a generated web server log in the page cache (2 GiB with
// QUORVEL_BENCH_FULL=1, else 128 MiB), run as the windows run it:
//   - the web log report window's job (format detection, the whole report, its snapshots)
//     against goaccess writing its report to a file, as a whole process (target 3x);
//   - the timeline window's job (every line's time into the histogram) against `wc -l`
//     (target 0.5x);
//   - drawn frames of the real window while the report job runs and publishes, against idle
//     frames of the same tab, on a private Xvfb display (at most 1.2x).
// The log is deleted afterwards unless QUORVEL_BENCH_KEEP is set.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame/app_frame.h"
#include "app/logreport/log_report_job.h"
#include "app/logreport/log_report_window.h"
#include "app/logreport/timeline_job.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "bench_util.h"
#include "file.h"
#include "index.h"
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

void bench_report_job(const fs::path& log, const PieceTree& text, std::uint64_t size) {
    if (!bench::have_tool("goaccess")) {
        fmt::print("bench log-window-report: skipped, goaccess is not installed\n");
        return;
    }
    const fs::path theirs_out = log.parent_path() / "log-windows.goaccess.html";
    // goaccess takes minutes over the full size: one run of it.
    const double theirs = bench::best_time(1, [&] {
        fs::remove(theirs_out);
        bench::time_command("goaccess '" + log.string() + "' --no-global-config --log-format=COMBINED -o '" +
                            theirs_out.string() + "' > /dev/null 2>&1");
    });
    std::error_code ec;
    fs::remove(theirs_out, ec);
    std::uint64_t requests = 0;
    const double ours = bench::best_time(2, [&] {
        const JobSlot<LogReportState> state;
        log_report_job(text, state, CancelFlag(), ProgressPair::new_pair(size), RepaintNotifier());
        const LogReportState s = state.get();
        requests = s.summary ? s.summary->requests : 0;
    });
    if (requests == 0) fmt::print("bench log-window-report: the job reported no request\n");
    bench::report_ratio("log-window-report", theirs / ours, "goaccess -o report.html", 3.0, bench::size_text(size));
}

void bench_timeline_job(const fs::path& log, const PieceTree& text, std::uint64_t size) {
    const double wc = bench::best_time(3, [&] { bench::time_command("wc -l '" + log.string() + "' > /dev/null"); });
    std::uint64_t lines = 0;
    const double ours = bench::best_time(3, [&] {
        const JobSlot<TimelineState> state;
        timeline_job(text, std::nullopt, state, CancelFlag(), ProgressPair::new_pair(size), RepaintNotifier());
        const TimelineState s = state.get();
        lines = s.result ? s.result->lines : 0;
    });
    if (lines == 0) fmt::print("bench log-window-timeline: the job counted no line\n");
    bench::report_ratio("log-window-timeline", wc / ours, "wc -l", 0.5, bench::size_text(size));
}

bool settled(const App& app) {
    const Document* doc = app.active_document();
    if (!doc || !doc->ready() || !doc->view.first_paint) return false;
    const LineIndex* index = doc->tree.line_index().get();
    return index && index->complete();
}

// Frame times of the tab idle (200 frames), then of three report runs, each from its start to
// its end: the medians, seconds.
struct FrameMedians {
    double idle = 0, running = 1e300;
    int runs = 0;
};

FrameMedians measure_frames(WindowSession& session, const fs::path& log) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    enum class Phase { Opening, Idle, Running, Done } phase = Phase::Opening;
    std::vector<Clock::time_point> starts;
    FrameMedians out;
    const Clock::time_point opened = Clock::now();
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
            if (settled(*app)) phase = Phase::Idle;
            else if (Clock::now() - opened > std::chrono::minutes(3)) phase = Phase::Done;
            break;
        case Phase::Idle:
            if (starts.size() > 200) {
                out.idle = bench::median(bench::frame_gaps(starts));
                starts.clear();
                report.show(*app);
                phase = Phase::Running;
            }
            break;
        case Phase::Running:
            if (!report.running()) {
                if (starts.size() > 10) {
                    out.running = std::min(out.running, bench::median(bench::frame_gaps(starts)));
                    ++out.runs;
                }
                starts.clear();
                if (out.runs >= 3 || Clock::now() - opened > std::chrono::minutes(10)) {
                    phase = Phase::Done;
                } else {
                    report.start(*app);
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
    const auto display = bench::private_display("log-window-frames");
    if (!display) return;
    auto session = WindowSession::open(WindowOptions{});
    if (!session) {
        fmt::print("bench log-window-frames: skipped, no window: {}\n", session.error());
        return;
    }
    const FrameMedians m = measure_frames(**session, log);
    if (m.idle <= 0 || m.runs == 0) {
        fmt::print("bench log-window-frames: skipped, the tab did not settle or no run was long enough to time\n");
        return;
    }
    bench::report_ratio("log-window-frames-while-reporting", m.idle / m.running, "idle frames", 0.83,
                        bench::size_text(size));
    fmt::print("info log-window-frames: median frame {:.2f} ms idle, {:.2f} ms while the report runs\n", m.idle * 1e3,
               m.running * 1e3);
}

int run() {
    const fs::path dir = bench::scratch_dir();
    const std::uint64_t size = bench::sized(2ull << 30, 128ull << 20);
    if (bench::free_bytes(dir) < size * 2) {
        fmt::print("bench log-window-report: skipped, not enough free space in {}\n", dir.string());
        return 0;
    }
    const fs::path log = dir / "log-windows.log";
    if (!bench::write_web_log(log, size)) {
        fmt::print("bench log-window-report: skipped, cannot write {}\n", log.string());
        return 0;
    }
    bench::time_command("cat '" + log.string() + "' > /dev/null");
    {
        const PieceTree text = open_tree(log);
        bench_report_job(log, text, size);
        bench_timeline_job(log, text, size);
    }
    bench_frames(log, size);
    std::error_code ec;
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove(log, ec);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
