// The Filter action in the real window over a generated log that keeps about 1% of its lines
// (2 GiB with QUORVEL_BENCH_FULL=1, else 256 MiB): from the command to the end of the first
// frame that began after the run ended (the frame that draws the final count), against
// `grep -c PAT FILE` as a whole process. The log is opened and indexed once; the window's run is
// timed seven times and grep between the first three, the best of each taken. The count the
// window kept must be the count grep gives. On a private Xvfb display; the input is generated
// into a temporary folder and removed after. Then the same for the field query `.status >= 500`
// ("{}" on) over a web server log of the same size, against `awk '$9 >= 500'` counting the same
// lines (target 2x) and against the window's literal filter of those lines (within twice its
// time: at least 0.5x).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/find/filter/filter_commands.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/search/search_panel.h"
#include "app/frame/app_frame.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "bench_util.h"
#include "index.h"
#include "log_inputs.h"
#include "window_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPattern = "E7QX";
// A run at the default size takes a few dozen milliseconds, of which the frame that shows its end
// may add a frame's length or nothing: the best of seven window runs is steady where the best of
// three was not. The outside command, a second or so each time, is timed in the first three.
constexpr int kRounds = 7;
constexpr int kBaselineRounds = 3;

// Lines of a service log; one in 100 holds the pattern (at a varying place in the hundred).
bool write_log(const fs::path& path, std::uint64_t size) {
    static const char* const kMessages[] = {"request served in 12ms user=alice path=/api/v1/items",
                                            "cache refreshed entries=4096 took=3ms",
                                            "connection from 10.0.0.7 accepted",
                                            "job finished status=ok retries=0 queue=default"};
    bench::Rng rng(27);
    std::uint64_t line = 0;
    std::uint64_t hit_at = rng.next() % 100;
    return bench::write_generated_file(path, size, "", [&](std::string& chunk) {
        const std::uint64_t r = rng.next();
        chunk += fmt::format("2026-12-19 04:{:02}:{:02}.{:03} INFO {}", (line / 60) % 60, line % 60, r % 1000,
                             kMessages[(r >> 12) % 4]);
        if (line % 100 == hit_at) chunk += " E7QX failure";
        chunk += fmt::format(" id={}\n", line);
        if (++line % 100 == 0) hit_at = rng.next() % 100;
    });
}

bool settled(const App& app) {
    const Document* doc = app.active_document();
    if (!doc || !doc->ready()) return false;
    const LineIndex* index = doc->tree.line_index().get();
    return index && index->complete() && doc->view.first_paint.has_value();
}

bool filter_done(const App& app) {
    const Document* doc = app.active_document();
    const std::shared_ptr<const FilterRun> run = doc ? filter_run(app, doc->id()) : nullptr;
    if (!run) return false;
    std::lock_guard lock(run->job->mutex);
    return run->job->state.done;
}

struct Figures {
    double grep = 1e300, window = 1e300;
    std::optional<std::uint64_t> grep_count;
    std::uint64_t window_count = 0;
    FilterOutcome outcome = FilterOutcome::Running;
    int rounds = 0;
};

// Opens `log`, waits until it is loaded and indexed, then in turns times `grep_command` and the
// Filter action of the pattern to the end of the frame that draws its final count.
Figures measure(WindowSession& session, const fs::path& log, const std::string& grep_command,
                const std::string& pattern = kPattern, bool fields = false) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    Figures out;
    enum class Phase { Loading, Idle, Filtering, Drawing } phase = Phase::Loading;
    Clock::time_point began{};
    const Clock::time_point opened = Clock::now();
    auto start_step = hooks[FrameStep::Start];
    hooks[FrameStep::Start] = [&, start_step](FrameContext& ctx) {
        if (start_step) start_step(ctx);
        // This frame began after the run ended: it draws the final count.
        if (phase == Phase::Filtering && filter_done(*app)) phase = Phase::Drawing;
    };
    auto end = hooks[FrameStep::EndOfFrame];
    hooks[FrameStep::EndOfFrame] = [&, end](FrameContext& ctx) {
        if (end) end(ctx);
        if (phase == Phase::Loading && settled(*app)) phase = Phase::Idle;
        if (phase == Phase::Loading && Clock::now() - opened > std::chrono::minutes(5)) {
            ctx.request_quit();
            return;
        }
        if (phase == Phase::Drawing) {
            out.window = std::min(out.window, std::chrono::duration<double>(Clock::now() - began).count());
            const std::shared_ptr<const FilterRun> run = filter_run(*app, app->active_document()->id());
            std::lock_guard lock(run->job->mutex);
            out.window_count = run->job->state.matches;
            out.outcome = run->job->state.outcome;
            ++out.rounds;
            phase = Phase::Idle;
        }
        if (phase == Phase::Idle) {
            if (out.rounds == kRounds) {
                ctx.request_quit();
                return;
            }
            // grep between the window's runs, while the window waits (nothing of it is timed).
            if (out.rounds < kBaselineRounds) {
                const bench::CapturedRun grep = bench::run_captured(grep_command);
                out.grep = std::min(out.grep, grep.run.seconds);
                if (grep.exit_code == 0) out.grep_count = std::strtoull(grep.out_head.c_str(), nullptr, 10);
            }
            search_bar_state(*app).query = SearchQuery{pattern, false, true, false, false};
            search_bar_state(*app).filter_by_fields = fields;
            CommandContext context{*app};
            began = Clock::now();
            (void)execute_command(context, cmd::kFilter);
            phase = Phase::Filtering;
        }
        ctx.repaint->request_now();
    };
    app->open_path(log);
    session.loop().run(hooks);
    bench::close_all_tabs(*app);
    return out;
}

int run() {
    const auto display = bench::private_display("frame-filter");
    if (!display) return 0;
    const fs::path dir = bench::scratch_dir() / "frame-filter";
    fs::create_directories(dir);
    const std::uint64_t size = bench::sized(2ULL << 30, 256ULL << 20);
    std::error_code ignored;
    if (bench::free_bytes(dir) < 2 * size + (200ULL << 20)) {
        fmt::print("bench frame-filter: skipped, not enough free space in {}\n", dir.string());
        return 0;
    }
    const fs::path log = dir / "service.log";
    if (!write_log(log, size)) {
        fmt::print("bench frame-filter: skipped, cannot write {}\n", log.string());
        fs::remove_all(dir, ignored);
        return 0;
    }
    auto session = WindowSession::open(WindowOptions{});
    if (!session) {
        fmt::print("bench frame-filter: skipped, no window: {}\n", session.error());
        fs::remove_all(dir, ignored);
        return 0;
    }
    const std::string grep_command = fmt::format("grep -c {} '{}'", kPattern, log.string());
    (void)bench::time_command("cat '" + log.string() + "' > /dev/null");  // the log in the page cache for both
    const Figures f = measure(**session, log, grep_command);
    if (f.rounds < kRounds) {
        fmt::print("bench frame-filter: failed, {} of {} filter runs ended in the window\n", f.rounds, kRounds);
    } else if (!f.grep_count || f.outcome != FilterOutcome::Completed || *f.grep_count != f.window_count) {
        fmt::print("bench frame-filter: failed, the window kept {} lines, grep -c counts {}\n", f.window_count,
                   f.grep_count ? fmt::format("{}", *f.grep_count) : std::string("nothing"));
    } else {
        bench::report_ratio("frame-filter", f.grep / f.window, "grep -c", 1.0, bench::size_text(fs::file_size(log)));
        fmt::print("info frame-filter: {} lines kept, {:.3f} s in the window, grep -c {:.3f} s\n", f.window_count,
                   f.window, f.grep);
    }

    const fs::path web = dir / "access.log";
    if (!bench::write_web_log(web, size)) {
        fmt::print("bench frame-filter-fields: skipped, cannot write {}\n", web.string());
    } else {
        (void)bench::time_command("cat '" + web.string() + "' > /dev/null");
        const std::string awk = fmt::format("env LC_ALL=C awk '$9 >= 500 {{n++}} END {{print n+0}}' '{}'", web.string());
        const Figures q = measure(**session, web, awk, ".status >= 500", true);
        const Figures lit = measure(**session, web, awk, "\" 500 ", false);
        if (q.rounds < kRounds || lit.rounds < kRounds || !q.grep_count || *q.grep_count != q.window_count ||
            lit.window_count != q.window_count) {
            fmt::print("bench frame-filter-fields: failed, the field query kept {} lines, the literal {}, awk {}\n",
                       q.window_count, lit.window_count, q.grep_count ? *q.grep_count : 0);
        } else {
            bench::report_ratio("frame-filter-fields", q.grep / q.window, "awk '$9 >= 500'", 2.0,
                                bench::size_text(size));
            bench::report_ratio("frame-filter-fields-vs-literal", lit.window / q.window, "the literal filter", 0.5,
                                bench::size_text(size));
            fmt::print("info frame-filter: {} lines kept, the field query {:.3f} s, the literal {:.3f} s, awk {:.3f} s\n",
                       q.window_count, q.window, lit.window, q.grep);
        }
    }
    fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
