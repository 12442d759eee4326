// Drawn frames of the real window with 50 open tabs against one: the status bar, every panel
// row of the host, the per-tab upkeep and the repaint checks run each frame over all open tabs,
// so their cost must not grow much with the number of tabs. The tabs are hard links of one 1 GiB
// file of lines (one file's worth of disk and page cache); frames are timed from the start of
// one to the start of the next, once every tab has loaded and counted its lines, on a private
// Xvfb display. Target: 50 tabs at most 1.2x the frame time of one.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame/app_frame.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "bench_util.h"
#include "index.h"
#include "window_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool settled(const App& app) {
    for (const auto& doc : app.tabs) {
        if (!doc->ready()) return false;
        const LineIndex* index = doc->tree.line_index().get();
        if (!index || !index->complete()) return false;
    }
    const Document* active = app.active_document();
    return active && active->view.first_paint.has_value();
}

// Opens `files` in a fresh App, runs frames until every tab has loaded and indexed (at most
// two minutes), then `frames` more as fast as they come: their durations, seconds.
std::vector<double> measure(WindowSession& session, const std::vector<fs::path>& files, int frames) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    std::vector<Clock::time_point> starts;
    bool ready = false;
    const Clock::time_point opened = Clock::now();
    auto start_step = hooks[FrameStep::Start];
    hooks[FrameStep::Start] = [&, start_step](FrameContext& ctx) {
        if (start_step) start_step(ctx);
        if (ready) starts.push_back(ctx.start);
    };
    auto end = hooks[FrameStep::EndOfFrame];
    hooks[FrameStep::EndOfFrame] = [&, end](FrameContext& ctx) {
        if (end) end(ctx);
        if (!ready) ready = settled(*app) || Clock::now() - opened > std::chrono::minutes(2);
        if (starts.size() > std::size_t(frames)) ctx.request_quit();
        else if (ready) ctx.repaint->request_now();
    };
    for (const fs::path& f : files) app->open_path(f);
    if (app->tabs.size() != files.size())
        fmt::print("info frame-panels: {} files opened in {} tabs\n", files.size(), app->tabs.size());
    session.loop().run(hooks);
    if (!settled(*app)) fmt::print("info frame-panels: measured before every tab had loaded and indexed\n");
    std::vector<double> out = bench::frame_gaps(starts);
    bench::close_all_tabs(*app);
    return out;
}

int run() {
    const auto display = bench::private_display("frame-panels");
    if (!display) return 0;
    const fs::path dir = bench::scratch_dir() / "frame-panels";
    fs::create_directories(dir);
    constexpr std::uint64_t kSize = 1ULL << 30;
    if (bench::free_bytes(dir) < kSize + (200ULL << 20)) {
        fmt::print("bench frame-panels: skipped, less than 1.2 GiB free in {}\n", dir.string());
        return 0;
    }
    std::string block;
    for (int i = 0; i < 4096; ++i) block += fmt::format("2026-01-02 03:04:05 INFO request {:06} served in 12 ms\n", i);
    const fs::path one = dir / "tab-00.log";
    if (!bench::write_repeated_file(one, kSize, block)) {
        fmt::print("bench frame-panels: skipped, cannot write {}\n", one.string());
        return 0;
    }
    std::vector<fs::path> fifty{one};
    for (int i = 1; i < 50; ++i) {
        const fs::path link = dir / fmt::format("tab-{:02}.log", i);
        std::error_code ec;
        fs::remove(link, ec);
        fs::create_hard_link(one, link, ec);
        if (ec) fs::copy_file(one, link, ec);
        fifty.push_back(link);
    }
    {
        auto session = WindowSession::open(WindowOptions{});
        if (!session) {
            fmt::print("bench frame-panels: skipped, no window: {}\n", session.error());
            return 0;
        }
        WindowSession& s = **session;
        (void)measure(s, {one}, 20);  // fonts, glyphs and the page cache warm
        // Rounds in turn, the best median of each: other work on the machine shifts single
        // rounds by more than the difference measured.
        double single = 1e300, many = 1e300;
        for (int round = 0; round < 3; ++round) {
            single = std::min(single, bench::median(measure(s, {one}, 200)));
            many = std::min(many, bench::median(measure(s, fifty, 200)));
        }
        bench::report_ratio("frame-panels-50-tabs", single / many, "one tab", 0.83, "50 tabs of 1 GiB");
        fmt::print("info frame-panels: median frame {:.2f} ms (1 tab) {:.2f} ms (50 tabs)\n", single * 1e3, many * 1e3);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
