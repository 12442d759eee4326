// Drawn frames of the real window with syntax highlighting (Mesa's software OpenGL on a private
// Xvfb display): the median frame of a highlighted page at the end of a large JSON Lines file
// against its first page, and the median frame while paging down with highlighting on against
// the same paging with it off. The file is 8 GiB with QUORVEL_BENCH_FULL=1, else 256 MiB.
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
constexpr std::uint64_t kMiB = 1ULL << 20, kGiB = 1ULL << 30;

enum class Place { FirstPage, LastPage };

// Opens `file` with highlighting on or off, waits until rows are painted (and, for the last
// page, until Ctrl+End has moved there and it is painted), then runs `frames` frames, each after
// a Page Down when `page_down`; the seconds per frame.
std::vector<double> measure(WindowSession& session, const fs::path& file, int frames, Place place, bool page_down,
                            bool syntax) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    app->settings.syntax = syntax;
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    bool painted = false, at_place = place == Place::FirstPage, asked_end = false;
    std::uint64_t settle = 0;  // frames since the place was reached, before timing starts
    std::vector<Clock::time_point> starts;

    auto start_step = hooks[FrameStep::Start];
    hooks[FrameStep::Start] = [&, start_step](FrameContext& ctx) {
        if (start_step) start_step(ctx);
        if (at_place && settle > 3) starts.push_back(ctx.start);
    };
    auto central = hooks[FrameStep::CentralView];
    hooks[FrameStep::CentralView] = [&, central](FrameContext& ctx) {
        if (central) central(ctx);
        const Document* doc = app->active_document();
        if (!painted && doc && doc->view.first_paint && doc->ready()) painted = true;
        if (painted && asked_end && !at_place && doc && doc->view_top() > doc->text_length() / 2) at_place = true;
        if (at_place) ++settle;
    };
    auto end = hooks[FrameStep::EndOfFrame];
    hooks[FrameStep::EndOfFrame] = [&, end](FrameContext& ctx) {
        if (end) end(ctx);
        if (starts.size() > std::size_t(frames)) ctx.request_quit();
        else ctx.repaint->request_now();
    };
    hooks.raw_input = [&](FrameInput& input) {
        if (!painted) return;
        if (!at_place && !asked_end) {
            Modifiers ctrl;
            ctrl.ctrl = ctrl.command = true;
            input.events.push_back(InputEvent::key_press(Key::End, ctrl));
            asked_end = true;
        } else if (page_down && at_place && settle > 3) {
            input.events.push_back(InputEvent::key_press(Key::PageDown));
        }
    };
    app->open_path(file);
    session.loop().run(hooks);
    std::vector<double> out = bench::frame_gaps(starts);
    bench::close_all_tabs(*app);
    return out;
}

// JSON Lines records of about `size` bytes: strings, numbers, nested objects and arrays.
bool write_jsonl(const fs::path& path, std::uint64_t size) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    std::string chunk;
    for (std::uint64_t i = 0; chunk.size() < 4 * kMiB; ++i) {
        chunk += fmt::format(
            "{{\"id\": {}, \"time\": \"2026-12-19T08:{:02}:{:02}Z\", \"level\": \"info\", \"user\": {{\"name\": \"user{}\", "
            "\"roles\": [\"read\", \"write\"], \"active\": true}}, \"took_ms\": {}.{}, \"note\": null}}\n",
            i, i / 60 % 60, i % 60, i % 977, i % 1000, i % 10);
    }
    bool ok = true;
    for (std::uint64_t written = 0; ok && written < size; written += chunk.size()) {
        ok = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
    }
    return std::fclose(out) == 0 && ok;
}

int run() {
    const auto display = bench::private_display("view-highlight");
    if (!display) return 0;
    const std::uint64_t size = bench::sized(8 * kGiB, 256 * kMiB);
    const fs::path dir = bench::scratch_dir() / "view-highlight";
    fs::create_directories(dir);
    if (bench::free_bytes(dir) < size + kGiB) {
        fmt::print("bench view-highlight: skipped, not enough free disk space in {}\n", dir.string());
        return 0;
    }
    const fs::path file = dir / "records.jsonl";
    if (!write_jsonl(file, size)) {
        fmt::print("bench view-highlight: skipped, could not write {}\n", file.string());
        return 1;
    }
    {
        auto session = WindowSession::open(WindowOptions{});
        if (!session) {
            fmt::print("bench view-highlight: skipped, no window: {}\n", session.error());
            return 0;
        }
        WindowSession& s = **session;
        (void)measure(s, file, 20, Place::FirstPage, false, true);  // fonts, glyphs and page cache warm

        const double first = bench::median(measure(s, file, 100, Place::FirstPage, false, true));
        const double last = bench::median(measure(s, file, 100, Place::LastPage, false, true));
        const double paging_off = bench::median(measure(s, file, 150, Place::FirstPage, true, false));
        const double paging_on = bench::median(measure(s, file, 150, Place::FirstPage, true, true));
        const std::string at = bench::size_text(size) + " JSON Lines";
        bench::report_ratio("view-highlight-last-page-frame", first / last, "first page", 0.67, at);
        bench::report_ratio("view-highlight-paging-frame", paging_off / paging_on, "highlighting off", 0.77, at);
        fmt::print("info view-highlight: first page {:.2f} ms, last page {:.2f} ms; paging {:.2f} ms off, {:.2f} ms on\n",
                   first * 1e3, last * 1e3, paging_off * 1e3, paging_on * 1e3);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
