// Drawn frames of the real window (tab bar, text view, status bar, painted by Mesa's software
// OpenGL on a private Xvfb display): the time from opening a file to the end of the first frame
// that shows its rows, for a sparse 8 GiB file whose index is still being counted against an
// 8 MiB file; the median frame while paging down through each; and the median frame with one
// 100 MiB line on screen against a screen of ordinary lines. A frame is timed from its start to
// the start of the next one, which runs at once, so painting and the buffer swap are inside.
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
#include "window_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Measured {
    double first_frame = 0;            // seconds from the open to the end of the first drawn frame
    std::vector<double> frames;        // seconds per frame after it
};

// Opens `file` in a fresh App on the session's window and runs frames: until the rows are
// painted, then `frames` more, each after a Page Down when `page_down`.
Measured measure(WindowSession& session, const fs::path& file, int frames, bool page_down) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    Measured out;
    std::optional<std::uint64_t> painted_in;  // the frame that first showed rows
    std::vector<Clock::time_point> starts;
    const Clock::time_point opened = Clock::now();

    auto start_step = hooks[FrameStep::Start];
    hooks[FrameStep::Start] = [&, start_step](FrameContext& ctx) {
        if (start_step) start_step(ctx);
        if (!painted_in) return;
        starts.push_back(ctx.start);
        if (starts.size() == 1) out.first_frame = std::chrono::duration<double>(ctx.start - opened).count();
    };
    auto central = hooks[FrameStep::CentralView];
    hooks[FrameStep::CentralView] = [&, central](FrameContext& ctx) {
        if (central) central(ctx);
        const Document* doc = app->active_document();
        if (!painted_in && doc && doc->view.first_paint) painted_in = ctx.frame_number;
    };
    auto end = hooks[FrameStep::EndOfFrame];
    hooks[FrameStep::EndOfFrame] = [&, end](FrameContext& ctx) {
        if (end) end(ctx);
        if (!painted_in) return;
        if (starts.size() > std::size_t(frames)) ctx.request_quit();
        else ctx.repaint->request_now();
    };
    hooks.raw_input = [&](FrameInput& input) {
        if (page_down && painted_in) input.events.push_back(InputEvent::key_press(Key::PageDown));
    };
    app->open_path(file);
    session.loop().run(hooks);
    out.frames = bench::frame_gaps(starts);
    bench::close_all_tabs(*app);
    return out;
}

int run() {
    // Always a private display of our own, so the figures never depend on a desktop's GL.
    const auto display = bench::private_display("view-drawn");
    if (!display) return 0;

    const fs::path dir = bench::scratch_dir() / "view-frames";
    fs::create_directories(dir);
    if (bench::free_bytes(dir) < (400ULL << 20)) {
        fmt::print("bench view-drawn: skipped, less than 400 MiB free in {}\n", dir.string());
        return 0;
    }
    const bench::ViewInputs inputs = bench::write_view_inputs(dir);
    const fs::path &small = inputs.small, &large = inputs.large, &line = inputs.line;

    {
        auto session = WindowSession::open(WindowOptions{});
        if (!session) {
            fmt::print("bench view-drawn: skipped, no window: {}\n", session.error());
            return 0;
        }
        WindowSession& s = **session;
        (void)measure(s, small, 20, false);  // fonts, glyphs and page cache warm for every file alike

        double first_small = 1e300, first_large = 1e300;
        for (int round = 0; round < 5; ++round) {
            first_small = std::min(first_small, measure(s, small, 2, false).first_frame);
            first_large = std::min(first_large, measure(s, large, 2, false).first_frame);
        }
        const double page_small = bench::median(measure(s, small, 150, true).frames);
        const double page_large = bench::median(measure(s, large, 150, true).frames);
        const double normal = bench::median(measure(s, small, 150, false).frames);
        const double long_line = bench::median(measure(s, line, 150, false).frames);

        bench::report_ratio("view-drawn-first-frame", first_small / first_large, "8 MiB file", 0.67, "8 GiB file");
        bench::report_ratio("view-drawn-page-down-frame", page_small / page_large, "8 MiB file", 0.67, "8 GiB file");
        bench::report_ratio("view-drawn-long-line-frame", normal / long_line, "screen of short lines", 0.33, "100 MiB line");
        fmt::print("info view-drawn: first frame {:.1f} ms (8 MiB) {:.1f} ms (8 GiB); page down {:.2f} ms / {:.2f} ms; "
                   "normal page {:.2f} ms, 100 MiB line {:.2f} ms\n",
                   first_small * 1e3, first_large * 1e3, page_small * 1e3, page_large * 1e3, normal * 1e3,
                   long_line * 1e3);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
