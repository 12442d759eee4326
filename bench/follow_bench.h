// What the follow benchmarks share: a followed tab in the real window, lines appended to the
// file it follows, and the time from each append to the first frame that draws the new line at
// the end of the view. The watch job looks at a followed file once per check, so an append waits
// between nothing and one check for it; the appends are spread evenly over the check's phase
// (each one a different fraction of a check after the previous line was drawn), so that the
// mean is not a matter of luck.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/document/document.h"
#include "app/frame/app_frame.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "file/file_watch.h"
#include "index.h"
#include "window_bench.h"

namespace quorvel::bench {

using FollowClock = std::chrono::steady_clock;

// The follow job's check interval.
inline std::chrono::duration<double> follow_check() {
    const WatchTiming timing;
    return std::chrono::duration<double>(timing.tick * timing.ticks_per_poll);
}

struct FollowTimes {
    std::vector<double> seconds;  // append to drawn, one per append that was drawn
    int appends = 0;
    std::optional<std::string> failure;  // the tab never opened, or an append was never drawn
    double mean() const { return seconds.empty() ? 0 : std::accumulate(seconds.begin(), seconds.end(), 0.0) / double(seconds.size()); }
    double worst() const { return seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end()); }
};

// The line appended as number `i`: log-shaped, with a mark to find it at the end of the text.
inline std::string follow_line(int i) { return fmt::format("2026-12-20T10:00:00Z INFO appended line follow-mark-{:04}\n", i); }

// Whether the text of `doc` ends with `line` and the view shows its end.
inline bool shows_at_end(const Document& doc, const std::string& line) {
    const std::uint64_t len = doc.text_length();
    if (len < line.size()) return false;
    const auto tail = doc.tree.read_vec(len - line.size(), len);
    if (!tail || *tail != line) return false;
    // The top row at most a screen of short lines above the end.
    return doc.view.first_paint && doc.view_top() <= len && len - doc.view_top() < 64 * 1024;
}

// Runs one App on `session`: `open` opens the followed tab (the failure text otherwise); once
// it is loaded, indexed and following, `appends` lines are appended to `file` one after another,
// each once the previous one was drawn. Gives up after `limit`.
inline FollowTimes measure_follow(WindowSession& session, const std::function<std::optional<std::string>(App&)>& open,
                                  const std::filesystem::path& file, int appends, std::chrono::seconds limit) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    FollowTimes out;
    const auto started = FollowClock::now();
    std::optional<FollowClock::time_point> next_append, appended;
    std::string line;
    const auto check = std::chrono::duration_cast<FollowClock::duration>(follow_check());
    auto end = hooks[FrameStep::EndOfFrame];
    hooks[FrameStep::EndOfFrame] = [&, end](FrameContext& ctx) {
        if (end) end(ctx);
        const auto now = FollowClock::now();
        Document* doc = app->active_document();
        if (now - started > limit) {
            out.failure = appended ? fmt::format("line {} was not drawn", out.appends) : std::string("the tab did not settle");
            if (doc)
                *out.failure += fmt::format(" (the tab holds {} bytes, the file {}, top of view at {}, caret {}, following {})",
                                            doc->text_length(), std::filesystem::file_size(file), doc->view_top(), doc->caret(),
                                            doc->follow ? "on" : "off");
            ctx.request_quit();
            return;
        }
        if (!next_append && !appended) {
            const LineIndex* index = doc ? doc->tree.line_index().get() : nullptr;
            if (doc && doc->ready() && doc->follow && index && index->complete() && doc->view.first_paint)
                next_append = now + check / 3;  // the watch job has started by then
        } else if (next_append && now >= *next_append) {
            line = follow_line(out.appends);
            std::ofstream(file, std::ios::binary | std::ios::app) << line << std::flush;
            appended = FollowClock::now();
            next_append.reset();
            ++out.appends;
        } else if (appended && doc && shows_at_end(*doc, line)) {
            out.seconds.push_back(std::chrono::duration<double>(now - *appended).count());
            appended.reset();
            if (out.appends >= appends) {
                ctx.request_quit();
                return;
            }
            // The next append a further fraction of a check after this draw: 0, 5/8, 2/8, 7/8, ...
            const int k = (out.appends * 5) % appends;
            next_append = now + check * k / appends;
        }
        ctx.repaint->request_after(std::chrono::milliseconds(5));
    };
    if (auto failed = open(*app)) {
        out.failure = *failed;
        return out;
    }
    session.loop().run(hooks);
    close_all_tabs(*app);
    return out;
}

// A log of about `size` bytes for a followed tab; false when it cannot be written.
inline bool write_follow_log(const std::filesystem::path& path, std::uint64_t size) {
    std::string block;
    for (int i = 0; i < 4096; ++i)
        block += fmt::format("2026-12-20T09:{:02}:{:02}Z INFO request {:06} served in {} ms\n", (i / 60) % 60, i % 60, i, i % 97);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);  // appends of an earlier run are gone
    return write_repeated_file(path, size, block);
}

}  // namespace quorvel::bench
