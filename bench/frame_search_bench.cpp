// Find All in the real window. First, from the call that starts it to the first frame drawn
// after the run ended (the final count on screen), over a large log, against `rg -c -F` of the
// same literal over the same file as a whole process, and the same over a log of that size with
// some 600,000 matches against `grep -c -F` (target 1.0x). Then the frame time with 1,000,000 rows in
// the results panel against the frame time with 10: the panel builds only the rows in view, so
// the count must not slow the frames. Each on a private Xvfb display, inputs generated into a
// temporary folder and removed after. Targets: at least 1.0x rg; 1,000,000 rows at most 1.2x the
// frame time of 10. Last, F3 from the start of the large log to its one match 95% of the way in
// (1.9 GiB away at the full size): the match must be drawn within 2 frames of the frame that
// applies the search's result (reported as 2 frames against the frames taken, target 1x).
#include <algorithm>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame/app_frame.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/search_ops.h"
#include "app/find/search/search_panel.h"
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
    const Document* doc = app.active_document();
    if (!doc || !doc->ready()) return false;
    const LineIndex* index = doc->tree.line_index().get();
    return index && index->complete() && doc->view.first_paint.has_value();
}

bool run_done(const App& app, const Document& doc) {
    const std::shared_ptr<FindAllJob> job = find_all_run(app, doc.id());
    if (!job) return false;
    std::lock_guard lock(job->mutex);
    return job->state.done;
}

struct Measured {
    double find_seconds = 0;     // Find All's start to the first frame after its end
    std::vector<double> frames;  // then, frame gaps with the results shown
    std::size_t matches = 0;
};

// Opens `file`, waits until it is loaded and indexed, starts Find All of `literal`, and then runs
// `frames` frames as fast as they come with the results panel shown.
Measured measure(WindowSession& session, const fs::path& file, const std::string& literal, int frames) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    Measured out;
    std::vector<Clock::time_point> starts;
    enum class Phase { Loading, Searching, Drawing } phase = Phase::Loading;
    Clock::time_point began{};
    const Clock::time_point opened = Clock::now();
    auto start_step = hooks[FrameStep::Start];
    hooks[FrameStep::Start] = [&, start_step](FrameContext& ctx) {
        if (start_step) start_step(ctx);
        if (phase == Phase::Searching && run_done(*app, *app->active_document())) {
            out.find_seconds = std::chrono::duration<double>(ctx.start - began).count();
            phase = Phase::Drawing;
        }
        if (phase == Phase::Drawing) starts.push_back(ctx.start);
    };
    auto end = hooks[FrameStep::EndOfFrame];
    hooks[FrameStep::EndOfFrame] = [&, end](FrameContext& ctx) {
        if (end) end(ctx);
        if (phase == Phase::Loading && (settled(*app) || Clock::now() - opened > std::chrono::minutes(3))) {
            search_bar_state(*app).query = SearchQuery{literal, false, true, false, false};
            began = Clock::now();
            find_all(*app);
            phase = Phase::Searching;
        }
        if (starts.size() > std::size_t(frames)) ctx.request_quit();
        else if (phase != Phase::Loading) ctx.repaint->request_now();
    };
    app->open_path(file);
    session.loop().run(hooks);
    const Document* doc = app->active_document();
    if (const auto job = doc ? find_all_run(*app, doc->id()) : nullptr) {
        std::lock_guard lock(job->mutex);
        out.matches = job->state.matches.size();
    }
    out.frames = bench::frame_gaps(starts);
    bench::close_all_tabs(*app);
    return out;
}

// F3 from the start of `file` to its only match of `literal`, at `at`: the frames from the one
// whose drain applied the result (the match selected) to the first that draws it; none when the
// match was never selected within two minutes.
std::optional<std::uint64_t> frames_to_far_match(WindowSession& session, const fs::path& file, const std::string& literal,
                                                 std::uint64_t at) {
    std::optional<Clock::time_point> searched;
    std::optional<std::uint64_t> selected_frame, drawn_frame;
    bench::run_frames_until(session, file, std::chrono::minutes(4), [&](App& app, FrameContext& ctx) {
        Document* doc = app.active_document();
        if (!doc) return false;
        if (!searched && doc->ready() && doc->view.first_paint) {
            search_bar_state(app).query = SearchQuery{literal, false, true, false, false};
            doc->jump_to_offset(0);
            searched = Clock::now();
            find_next(app, true);
        } else if (searched) {
            if (!selected_frame && doc->selection_start() == at) selected_frame = ctx.frame_number;
            // Drawn: the view's top row is at most a screen above the match.
            if (selected_frame && doc->view_top() <= at && at - doc->view_top() < 64 * 1024) drawn_frame = ctx.frame_number;
            return drawn_frame.has_value() || Clock::now() - *searched > std::chrono::minutes(2);
        }
        return false;
    });
    if (!selected_frame || !drawn_frame) return std::nullopt;
    return *drawn_frame - *selected_frame;
}

int run() {
    const auto display = bench::private_display("frame-search");
    if (!display) return 0;
    const fs::path dir = bench::scratch_dir() / "frame-search";
    fs::create_directories(dir);
    const std::uint64_t big = bench::sized(2ULL << 30, 256ULL << 20);
    constexpr std::uint64_t kPanelSize = 64ULL << 20;
    if (bench::free_bytes(dir) < 3 * big + 2 * kPanelSize + (200ULL << 20)) {
        fmt::print("bench frame-search: skipped, not enough free space in {}\n", dir.string());
        return 0;
    }
    // The large log: one rare literal per 4,096 lines.
    std::string block;
    for (int i = 0; i < 4096; ++i) {
        block += fmt::format("2026-01-02 03:04:05 INFO request {:06} served in 12 ms{}\n", i,
                             i == 2048 ? " needle-7f3a" : "");
    }
    const fs::path log = dir / "big.log";
    // The same size with about 600,000 matches: one line of a block holds the literal.
    std::string dense_block;
    const std::uint64_t block_bytes = std::max<std::uint64_t>(big / 600'000, 64);
    for (int i = 0; dense_block.size() + 64 < block_bytes; ++i) {
        dense_block += fmt::format("2026-01-02 03:04:05 INFO request {:06} served in 12 ms\n", i);
    }
    dense_block += "2026-01-02 03:04:05 WARN request hit-5e1d\n";
    const fs::path dense_log = dir / "dense.log";
    // 1,000,000 matches and more (the panel's cap), or 10.
    std::string dense;
    for (int i = 0; i < 1024; ++i) dense += fmt::format("line {:06} hit\n", i);
    const fs::path many = dir / "many.log";
    const fs::path few = dir / "few.log";
    if (!bench::write_repeated_file(log, big, block) || !bench::write_repeated_file(many, kPanelSize, dense) ||
        !bench::write_repeated_file(dense_log, big, dense_block)) {
        fmt::print("bench frame-search: skipped, cannot write the inputs in {}\n", dir.string());
        return 0;
    }
    {
        std::string text;
        for (int i = 0; text.size() < kPanelSize; ++i) text += fmt::format("line {:06} {}\n", i, i % 100'000 == 0 && i < 1'000'000 ? "hit" : "none");
        std::FILE* f = std::fopen(few.c_str(), "wb");
        if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
            if (f) std::fclose(f);
            fmt::print("bench frame-search: skipped, cannot write {}\n", few.string());
            return 0;
        }
        std::fclose(f);
    }
    {
        auto session = WindowSession::open(WindowOptions{});
        if (!session) {
            fmt::print("bench frame-search: skipped, no window: {}\n", session.error());
            return 0;
        }
        WindowSession& s = **session;
        (void)measure(s, few, "hit", 20);  // fonts, glyphs and the page cache warm
        if (bench::have_tool("rg")) {
            const std::string command = "rg -c -F needle-7f3a '" + log.string() + "' > /dev/null";
            (void)bench::time_command(command);
            double rg = 1e300, window = 1e300;
            for (int round = 0; round < 3; ++round) {
                rg = std::min(rg, bench::time_command(command));
                window = std::min(window, measure(s, log, "needle-7f3a", 2).find_seconds);
            }
            bench::report_ratio("frame-find-all", rg / window, "rg -c -F", 1.0, bench::size_text(big));
            fmt::print("info frame-search: Find All {:.3f} s in the window, rg {:.3f} s\n", window, rg);
            // Some 600,000 matches: the results list, its publishing and the rows' line numbers
            // against `grep -c -F` of the same literal, paired rounds, the median ratio.
            std::vector<double> ratios;
            std::size_t found = 0;
            // Into a file: GNU grep stops at the first match when its output is /dev/null.
            const std::string dense_command =
                "grep -c -F hit-5e1d '" + dense_log.string() + "' > '" + (dir / "dense.count").string() + "'";
            (void)bench::time_command(dense_command);
            for (int round = 0; round < 3; ++round) {
                const double grep = bench::time_command(dense_command);
                const Measured m = measure(s, dense_log, "hit-5e1d", 2);
                found = m.matches;
                ratios.push_back(grep / m.find_seconds);
                fmt::print("info frame-search: Find All of 600,000 {:.3f} s in the window, grep -c {:.3f} s\n",
                           m.find_seconds, grep);
            }
            std::sort(ratios.begin(), ratios.end());
            bench::report_ratio("frame-find-all-600k", ratios[1], "grep -c -F", 1.0,
                                fmt::format("{} ({} matches)", bench::size_text(big), found));
        } else {
            fmt::print("bench frame-find-all: skipped, rg is not installed (Debian package ripgrep)\n");
        }
        double ten = 1e300, million = 1e300;
        std::size_t rows_many = 0, rows_few = 0;
        for (int round = 0; round < 3; ++round) {
            const Measured f = measure(s, few, "hit", 200);
            const Measured m = measure(s, many, "hit", 200);
            rows_few = f.matches;
            rows_many = m.matches;
            ten = std::min(ten, bench::median(f.frames));
            million = std::min(million, bench::median(m.frames));
        }
        bench::report_ratio("frame-results-1m-rows", ten / million, "10 rows", 0.83, "1,000,000 rows");
        fmt::print("info frame-search: median frame {:.2f} ms ({} rows) {:.2f} ms ({} rows)\n", ten * 1e3, rows_few,
                   million * 1e3, rows_many);

        // The far match: the large log's lines without the needle up to 95% of it, then one.
        const fs::path far = dir / "far.log";
        std::string plain;
        for (int i = 0; i < 4096; ++i) plain += fmt::format("2026-01-02 03:04:05 INFO request {:06} served in 12 ms\n", i);
        const std::uint64_t at = big / plain.size() * 95 / 100 * plain.size();
        const std::string line = "2026-01-02 03:04:05 ERROR far-away-91c2\n";
        bool written = bench::write_repeated_file(far, at, plain);
        if (written) {
            std::FILE* f = std::fopen(far.c_str(), "ab");
            written = f && std::fwrite(line.data(), 1, line.size(), f) == line.size() && std::fclose(f) == 0;
        }
        if (!written || fs::file_size(far) != at + line.size()) {
            fmt::print("bench frame-find-next-far: skipped, cannot write {}\n", far.string());
        } else if (const auto frames = frames_to_far_match(s, far, "far-away-91c2", at + line.find("far-away"))) {
            bench::report_ratio("frame-find-next-far", 2.0 / double(std::max<std::uint64_t>(*frames, 1)), "2 frames", 1.0,
                                bench::size_text(at));
            fmt::print("info frame-search: the far match drawn {} frames after its result\n", *frames);
        } else {
            fmt::print("bench frame-find-next-far: failed, the match was not selected and drawn\n");
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
