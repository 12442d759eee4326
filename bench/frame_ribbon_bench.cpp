// Drawn frames of the real window with a ribbon drop-down open against none: the open tab's
// lines are worked out from the App and drawn every frame (View, the longest tab, with its
// check boxes and chords), so an open menu must cost little beside the text view. One tab of a
// file of lines, on a private Xvfb display; frames timed from the start of one to the start of
// the next. Target: the frame with the menu open at most 1.2x the frame without.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame/app_frame.h"
#include "app/menus/menu_bar.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "bench_util.h"
#include "window_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kViewTab = 4;

// Opens `file`, runs frames until it has loaded and been painted, opens the View drop-down when
// `menu_open`, then `frames` more as fast as they come: their durations, seconds.
std::vector<double> measure(WindowSession& session, const fs::path& file, bool menu_open, int frames) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    std::vector<Clock::time_point> starts;
    int settled_frames = 0;
    const Clock::time_point opened = Clock::now();
    MenuBarPanel& bar = app->windows.find<MenuBarPanel>();
    auto start_step = hooks[FrameStep::Start];
    hooks[FrameStep::Start] = [&, start_step](FrameContext& ctx) {
        if (start_step) start_step(ctx);
        if (settled_frames > 10) starts.push_back(ctx.start);
    };
    auto end = hooks[FrameStep::EndOfFrame];
    hooks[FrameStep::EndOfFrame] = [&, end](FrameContext& ctx) {
        if (end) end(ctx);
        const Document* doc = app->active_document();
        const bool ready = (doc && doc->ready() && doc->view.first_paint.has_value()) ||
                           Clock::now() - opened > std::chrono::minutes(1);
        if (ready) ++settled_frames;
        // The drop-down opens a few frames before the timing starts and stays open.
        if (menu_open && settled_frames == 5) bar.request_open(kViewTab);
        if (starts.size() > std::size_t(frames)) ctx.request_quit();
        else ctx.repaint->request_now();
    };
    app->open_path(file);
    session.loop().run(hooks);
    if (menu_open && bar.open_tab() != kViewTab) fmt::print("info ribbon-frames: the View drop-down was not open\n");
    std::vector<double> out = bench::frame_gaps(starts);
    bench::close_all_tabs(*app);
    return out;
}

int run() {
    const auto display = bench::private_display("ribbon-frames");
    if (!display) return 0;
    const fs::path dir = bench::scratch_dir() / "ribbon-frames";
    fs::create_directories(dir);
    std::string block;
    for (int i = 0; i < 4096; ++i) block += fmt::format("2026-01-02 03:04:05 INFO request {:06} served in 12 ms\n", i);
    const fs::path file = dir / "served.log";
    constexpr std::uint64_t kSize = 16ULL << 20;
    if (!bench::write_repeated_file(file, kSize, block)) {
        fmt::print("bench ribbon-frames: skipped, cannot write {}\n", file.string());
        return 0;
    }
    {
        auto session = WindowSession::open(WindowOptions{});
        if (!session) {
            fmt::print("bench ribbon-frames: skipped, no window: {}\n", session.error());
            return 0;
        }
        WindowSession& s = **session;
        (void)measure(s, file, true, 20);  // fonts, glyphs and the page cache warm
        // Rounds in turn, the best median of each: other work on the machine shifts single
        // rounds by more than the difference measured.
        double closed = 1e300, open = 1e300;
        for (int round = 0; round < 3; ++round) {
            closed = std::min(closed, bench::median(measure(s, file, false, 200)));
            open = std::min(open, bench::median(measure(s, file, true, 200)));
        }
        bench::report_ratio("ribbon-frames-menu-open", closed / open, "no menu open", 0.83, "16 MiB, View drop-down");
        fmt::print("info ribbon-frames: median frame {:.2f} ms (closed) {:.2f} ms (View open)\n", closed * 1e3, open * 1e3);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
