// The table grid in the real window (painted by Mesa's software OpenGL on a private Xvfb display):
// the time from opening a CSV to the end of the first frame that draws its rows, for a large
// table (1 GiB with QUORVEL_BENCH_FULL=1, else 128 MiB) against a 1 MiB one; the median frame
// while paging down through each; and sorting the large table by a numeric column from the
// window (the question answered, the file rewritten on disk and shown again) against
// `LC_ALL=C sort -t, -k2,2n FILE > OUT` as a whole process.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame/app_frame.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "app/tables/table_rewrite.h"
#include "app/tables/table_tabs.h"
#include "view/table_view.h"
#include "app/ui/confirm.h"
#include "bench_util.h"
#include "window_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A table of about `size` bytes: an id, a number with repeats, a name and a note.
bool write_table(const fs::path& path, std::uint64_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string chunk = "id,amount,name,note\n";
    std::uint64_t written = 0, i = 0, x = 88172645463325252ULL;
    while (written < size) {
        while (chunk.size() < (1u << 20) && written + chunk.size() < size) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            chunk += fmt::format("{},{},name{},plain text of row {}\n", i, x % 1'000'000, i, i);
            ++i;
        }
        if (chunk.empty()) break;
        if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
            std::fclose(f);
            return false;
        }
        written += chunk.size();
        chunk.clear();
    }
    return std::fclose(f) == 0;
}

bool grid_drawn(const App& app) {
    const Document* doc = app.active_document();
    const TableGrid* grid = doc ? table_grid_of(app, doc->id()) : nullptr;
    return grid && !grid->row_texts.empty();
}

struct Measured {
    double first_frame = 0;      // seconds from the open to the end of the first frame with rows
    std::vector<double> frames;  // seconds per frame after it
};

// Opens `file` in a fresh App and runs frames until the grid draws rows, then `frames` more,
// each after a Page Down when `page_down`.
Measured measure(WindowSession& session, const fs::path& file, int frames, bool page_down) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    Measured out;
    bool drawn = false;
    std::vector<Clock::time_point> starts;
    const Clock::time_point opened = Clock::now();
    auto start_step = hooks[FrameStep::Start];
    hooks[FrameStep::Start] = [&, start_step](FrameContext& ctx) {
        if (start_step) start_step(ctx);
        if (!drawn) return;
        starts.push_back(ctx.start);
        if (starts.size() == 1) out.first_frame = std::chrono::duration<double>(ctx.start - opened).count();
    };
    auto end = hooks[FrameStep::EndOfFrame];
    hooks[FrameStep::EndOfFrame] = [&, end](FrameContext& ctx) {
        if (end) end(ctx);
        if (!drawn) drawn = grid_drawn(*app);
        if (Clock::now() - opened > std::chrono::seconds(120) || starts.size() > std::size_t(frames)) ctx.request_quit();
        else ctx.repaint->request_now();
    };
    hooks.raw_input = [&](FrameInput& input) {
        if (page_down && drawn) input.events.push_back(InputEvent::key_press(Key::PageDown));
    };
    app->open_path(file);
    session.loop().run(hooks);
    out.frames = bench::frame_gaps(starts);
    bench::close_all_tabs(*app);
    return out;
}

// Seconds from answering "Rewrite" to the first frame that draws the rewritten file's rows;
// none when it did not finish.
std::optional<double> sort_from_window(WindowSession& session, const fs::path& file) {
    std::optional<Clock::time_point> asked;
    std::optional<double> took;
    bench::run_frames_until(session, file, std::chrono::seconds(1800), [&](App& app, FrameContext&) {
        Document* doc = app.active_document();
        if (!doc) return false;
        if (!asked) {
            const TableGrid* grid = table_with_dialect(app, doc->id());
            if (!grid_drawn(app) || !grid) return false;
            run_table_rewrite(app, TableSort{1, false, grid->has_header});
            if (!pending_confirm(app)) return true;  // refused: nothing to measure
            pending_confirm(app)->checked = false;   // no backup copy, as sort writes none
            asked = Clock::now();
            accept_pending_confirm(app);
            return !doc->on_disk_op;
        }
        if (doc->on_disk_op || doc->load_state.phase != LoadPhase::Ready || !grid_drawn(app)) return false;
        if (!doc->notice || doc->notice->text.find("Rewrote all") == std::string::npos) return true;
        took = std::chrono::duration<double>(Clock::now() - *asked).count();
        return true;
    });
    return took;
}

int run() {
    const auto display = bench::private_display("table-grid");
    if (!display) return 0;
    const std::uint64_t large_size = bench::sized(1ULL << 30, 128ULL << 20);
    const fs::path dir = bench::scratch_dir() / "table-grid";
    fs::create_directories(dir);
    if (bench::free_bytes(dir) < large_size * 4) {
        fmt::print("bench table-grid: skipped, less than {} free in {}\n", bench::size_text(large_size * 4), dir.string());
        return 0;
    }
    const fs::path small = dir / "small.csv", large = dir / "large.csv", sorted = dir / "sorted.csv";
    if (!write_table(small, 1ULL << 20) || !write_table(large, large_size)) {
        fmt::print("bench table-grid: could not write the inputs in {}\n", dir.string());
        return 1;
    }
    {
        auto session = WindowSession::open(WindowOptions{});
        if (!session) {
            fmt::print("bench table-grid: skipped, no window: {}\n", session.error());
            return 0;
        }
        WindowSession& s = **session;
        (void)measure(s, small, 20, false);  // fonts, glyphs and page cache warm for both files alike
        bench::time_command("cat '" + large.string() + "' > /dev/null");
        double first_small = 1e300, first_large = 1e300;
        for (int round = 0; round < 5; ++round) {
            first_small = std::min(first_small, measure(s, small, 2, false).first_frame);
            first_large = std::min(first_large, measure(s, large, 2, false).first_frame);
        }
        const double page_small = bench::median(measure(s, small, 150, true).frames);
        const double page_large = bench::median(measure(s, large, 150, true).frames);
        const std::string at = bench::size_text(large_size) + " CSV";
        bench::report_ratio("table-grid-first-frame", first_small / first_large, "1 MiB CSV", 0.67, at);
        bench::report_ratio("table-grid-page-down-frame", page_small / page_large, "1 MiB CSV", 0.67, at);
        fmt::print("info table-grid: first frame {:.1f} ms (1 MiB) {:.1f} ms ({}); page down {:.2f} ms / {:.2f} ms\n",
                   first_small * 1e3, first_large * 1e3, bench::size_text(large_size), page_small * 1e3,
                   page_large * 1e3);

        // The same table sorted by the second column: GNU sort as a whole process, then the
        // window on a fresh copy of the file each time.
        const double sort_time = bench::best_time(2, [&] {
            bench::time_command("LC_ALL=C sort -t, -k2,2n '" + large.string() + "' > '" + sorted.string() + "'");
        });
        const fs::path copy = dir / "window.csv";
        double ours = 1e300;
        for (int round = 0; round < 2; ++round) {
            std::error_code ec;
            fs::copy_file(large, copy, fs::copy_options::overwrite_existing, ec);
            if (ec) break;
            bench::time_command("cat '" + copy.string() + "' > /dev/null");
            if (const auto took = sort_from_window(s, copy)) ours = std::min(ours, *took);
        }
        if (ours < 1e300) {
            bench::report_ratio("table-window-sort", sort_time / ours, "LC_ALL=C sort -t, -k2,2n", 1.0, at);
            fmt::print("info table-window-sort: window {:.2f} s, sort {:.2f} s\n", ours, sort_time);
        } else {
            fmt::print("bench table-window-sort: the sort from the window did not finish\n");
        }
    }
    std::error_code ignored;
    if (!std::getenv("QUORVEL_BENCH_KEEP")) fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
