// The JSON panels in the real window, on a private Xvfb display, over generated JSON arrays:
// - the structure panel: the time from showing it over a loaded array until its top-level rows
//   are listed, for a 2 GiB array against a 2 MiB one (only the first 200 children are read, so
//   the size must not show). Target: the large one at most 2x the time of the small one;
// - the breadcrumb: the time from moving the caret (once the document's checkpoints are there)
//   until the status bar's path is the caret's, near the end of the 2 GiB array against near its
//   start (the caret's rest before the path is looked for counts in both). Target: at most 2x.
// - a document nested a million deep: the median frame time with the caret at its deepest
//   point, once the caret's path is shown, against a flat array of the same 2 MB with the caret
//   in its middle. Target: at most 2x (the path is a million steps long; the bar shows its end).
// The large size is 2 GiB with QUORVEL_BENCH_FULL=1, else 256 MiB; the files are deleted afterwards.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame/app_frame.h"
#include "app/document/json_state.h"
#include "app/status_bar/status_bar.h"
#include "app/structure/json/structure.h"
#include "app/structure/json/structure_panel.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "bench_util.h"
#include "window_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A JSON array of objects of about `size` bytes.
bool write_array(const fs::path& path, std::uint64_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string block;
    for (int i = 0; i < 4096; ++i) block += fmt::format("{{\"id\": {}, \"name\": \"item {}\", \"tags\": [\"a\", \"b\"]}},\n", i, i);
    bool ok = std::fputs("[\n", f) >= 0;
    for (std::uint64_t written = 0; ok && written < size; written += block.size()) {
        ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    }
    ok = ok && std::fputs("{\"id\": -1}\n]\n", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

bool rows_listed(const App& app, const Document& doc) {
    const StructureState* tree = structure_state(app, doc.id());
    return tree && tree->rows.size() > 1 && !tree->rows[0].loading;
}

// Opens `file` in a fresh App; once it has loaded, shows the structure panel and runs frames
// until the top level is listed (at most two minutes): the seconds that took.
double measure(WindowSession& session, const fs::path& file) {
    std::optional<Clock::time_point> shown;
    double seconds = -1;
    bench::run_frames_until(session, file, std::chrono::minutes(2), [&](App& app, FrameContext&) {
        const Document* doc = app.active_document();
        if (!shown && doc && doc->ready()) {
            app.windows.find<StructurePanel>().set_switched_on(true);
            shown = Clock::now();
        } else if (shown && doc && rows_listed(app, *doc)) {
            seconds = std::chrono::duration<double>(Clock::now() - *shown).count();
            return true;
        }
        return false;
    });
    return seconds;
}

// Opens `file` in a fresh App with the breadcrumb on; once its checkpoints are there, moves the
// caret to `offset` (from the end when `from_end`) and runs frames until the path shown is the
// caret's (at most two minutes in all): the seconds from the move.
double measure_crumb(WindowSession& session, const fs::path& file, std::uint64_t offset, bool from_end) {
    std::optional<Clock::time_point> moved;
    double seconds = -1;
    bench::run_frames_until(
        session, file, std::chrono::minutes(2),
        [&](App& app, FrameContext&) {
            Document* doc = app.active_document();
            const JsonCrumbState* shown = doc ? app.windows.find<StatusBar>().json_crumbs().find(doc->id()) : nullptr;
            if (!doc || !doc->ready() || !shown) return false;
            const JsonCrumbState& crumb = *shown;
            const bool indexed = crumb.checkpoints && crumb.checkpoints_version == doc->version();
            if (!moved && indexed && crumb.version == doc->version() && !crumb.path_job) {
                doc->jump_to_offset(from_end ? doc->text_length() - offset : offset);
                moved = Clock::now();
            } else if (moved && crumb.version == doc->version() && crumb.caret == doc->caret() && !crumb.path_job) {
                seconds = std::chrono::duration<double>(Clock::now() - *moved).count();
                return true;
            }
            return false;
        },
        [](App& app) { app.settings.json_crumb = true; });
    return seconds;
}

// Opens `file` with the breadcrumb on, puts the caret at `offset` and, once the caret's path is
// shown, times 60 frames: their median in milliseconds, and the process's private memory then.
std::pair<double, std::uint64_t> measure_idle_frames(WindowSession& session, const fs::path& file, std::uint64_t offset) {
    bool moved = false;
    std::vector<double> frames;
    std::uint64_t memory = 0;
    bench::run_frames_until(
        session, file, std::chrono::minutes(2),
        [&](App& app, FrameContext& ctx) {
            Document* doc = app.active_document();
            if (!doc || !doc->ready()) return false;
            if (!moved) {
                doc->jump_to_offset(offset);
                moved = true;
                return false;
            }
            const JsonCrumbState* crumb = app.windows.find<StatusBar>().json_crumbs().find(doc->id());
            if (!crumb || crumb->version != doc->version() || crumb->caret != doc->caret() || crumb->path_job) return false;
            frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - ctx.start).count());
            if (frames.size() < 60) return false;
            memory = bench::anon_kib(::getpid()) * 1024;
            return true;
        },
        [](App& app) { app.settings.json_crumb = true; });
    return {frames.size() < 60 ? -1.0 : bench::median(frames), memory};
}

int run() {
    const auto display = bench::private_display("structure-first-rows");
    if (!display) return 0;
    const fs::path dir = bench::scratch_dir() / "frame-json";
    fs::create_directories(dir);
    const std::uint64_t large_size = bench::sized(2ULL << 30, 256ULL << 20);
    if (bench::free_bytes(dir) < large_size + (200ULL << 20)) {
        fmt::print("bench structure-first-rows: skipped, too little free space in {}\n", dir.string());
        return 0;
    }
    const fs::path small = dir / "small.json", large = dir / "large.json";
    if (!write_array(small, 2ULL << 20) || !write_array(large, large_size)) {
        fmt::print("bench structure-first-rows: skipped, cannot write the inputs in {}\n", dir.string());
        return 0;
    }
    {
        auto session = WindowSession::open(WindowOptions{});
        if (!session) {
            fmt::print("bench structure-first-rows: skipped, no window: {}\n", session.error());
            return 0;
        }
        WindowSession& s = **session;
        (void)measure(s, small);  // fonts, glyphs and the page cache warm
        // Rounds in turn, the best of each: other work on the machine shifts single rounds.
        double small_time = 1e300, large_time = 1e300;
        for (int round = 0; round < 3; ++round) {
            const double a = measure(s, small), b = measure(s, large);
            if (a >= 0) small_time = std::min(small_time, a);
            if (b >= 0) large_time = std::min(large_time, b);
        }
        if (small_time > 1e299 || large_time > 1e299) {
            fmt::print("bench structure-first-rows: failed, the rows were never listed\n");
        } else {
            bench::report_ratio("structure-first-rows", small_time / large_time, "2 MiB array", 0.5,
                                bench::size_text(large_size) + " array");
            fmt::print("info structure-first-rows: {:.1f} ms (2 MiB) {:.1f} ms ({})\n", small_time * 1e3, large_time * 1e3,
                       bench::size_text(large_size));
        }
        // Inside an item's "tags" array, near the start and near the end.
        double start_time = 1e300, end_time = 1e300;
        for (int round = 0; round < 3; ++round) {
            const double a = measure_crumb(s, large, 100, false), b = measure_crumb(s, large, 100, true);
            if (a >= 0) start_time = std::min(start_time, a);
            if (b >= 0) end_time = std::min(end_time, b);
        }
        if (start_time > 1e299 || end_time > 1e299) {
            fmt::print("bench json-crumb-end: failed, the path was never shown\n");
        } else {
            bench::report_ratio("json-crumb-end", start_time / end_time, "the caret near the start", 0.5,
                                bench::size_text(large_size) + " array");
            fmt::print("info json-crumb-end: {:.1f} ms (start) {:.1f} ms (end)\n", start_time * 1e3, end_time * 1e3);
        }
    }
    {
        const fs::path deep = dir / "deep.json", flat = dir / "flat.json";
        constexpr std::uint64_t kDepth = 1'000'000;
        bool written = false;
        if (std::FILE* f = std::fopen(deep.c_str(), "wb")) {
            const std::string open(kDepth, '['), close(kDepth, ']');
            written = std::fwrite(open.data(), 1, open.size(), f) == open.size() &&
                      std::fwrite(close.data(), 1, close.size(), f) == close.size();
            written = std::fclose(f) == 0 && written;
        }
        if (std::FILE* f = std::fopen(flat.c_str(), "wb")) {
            std::string text = "[";
            while (text.size() < 2 * kDepth - 2) text += "0,";
            text += "0]";
            written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fclose(f) == 0 && written;
        }
        auto session = WindowSession::open(WindowOptions{});
        if (!written) {
            fmt::print("bench json-deep-frame: skipped, cannot write the inputs in {}\n", dir.string());
        } else if (!session) {
            fmt::print("bench json-deep-frame: skipped, no window: {}\n", session.error());
        } else {
            WindowSession& s = **session;
            const auto [flat_ms, flat_memory] = measure_idle_frames(s, flat, kDepth);
            const auto [deep_ms, deep_memory] = measure_idle_frames(s, deep, kDepth - 1);
            if (flat_ms < 0 || deep_ms < 0) {
                fmt::print("bench json-deep-frame: failed, the caret's path was never shown\n");
            } else {
                bench::report_ratio("json-deep-frame", flat_ms / std::max(deep_ms, 1e-3), "a flat 2 MB array", 0.5,
                                    "2 MB nested 1,000,000 deep");
                fmt::print("info json-deep-frame: {:.2f} ms (flat) {:.2f} ms (deep); private memory {} then {}\n",
                           flat_ms, deep_ms, bench::size_text(flat_memory), bench::size_text(deep_memory));
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
