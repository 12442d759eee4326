// What the benchmarks that drive the real window share: a private virtual display of their own,
// so that the figures never depend on a desktop's GL, a window on it, their generated input in
// the page cache, and the median of frame times.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/document/document.h"
#include "app/frame/app_frame.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "bench_util.h"
#include "index.h"
#include "log_inputs.h"
#include "support/run_tool.h"
#include "support/virtual_display.h"

namespace quorvel::bench {

// Starts Xvfb and points this process at it; none (after saying why the benchmark is skipped)
// when there is no Xvfb or it did not start. The display lives as long as the result.
inline std::unique_ptr<test::VirtualDisplay> private_display(std::string_view bench_name) {
    if (!test::tool_available("Xvfb")) {
        fmt::print("bench {}: skipped, Xvfb is not installed (Debian package xvfb)\n", bench_name);
        return nullptr;
    }
    std::string error;
    std::unique_ptr<test::VirtualDisplay> display = test::VirtualDisplay::start(error);
    if (!display) {
        fmt::print("bench {}: skipped, no virtual display: {}\n", bench_name, error);
        return nullptr;
    }
    for (const auto& [name, value] : display->environment()) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    return display;
}

// A window on a private display: the session goes before the display it draws on.
struct PrivateWindow {
    std::unique_ptr<test::VirtualDisplay> display;
    std::unique_ptr<WindowSession> session;
};

// The display and a window on it; none (after saying why the benchmark is skipped) when either
// cannot be had.
inline std::optional<PrivateWindow> private_window(std::string_view bench_name) {
    PrivateWindow w;
    w.display = private_display(bench_name);
    if (!w.display) return std::nullopt;
    auto session = WindowSession::open(WindowOptions{});
    if (!session) {
        fmt::print("bench {}: skipped, no window: {}\n", bench_name, session.error());
        return std::nullopt;
    }
    w.session = std::move(*session);
    return w;
}

// Whether `part` is among the parts the environment variable `parts_variable` names; all are
// when it is unset or empty.
inline bool part_wanted(const char* parts_variable, const char* part) {
    const char* env = std::getenv(parts_variable);
    return env == nullptr || *env == '\0' || std::string(env).find(part) != std::string::npos;
}

// A generated web server log of `size` bytes in the scratch folder, read once so that it is in
// the page cache; none (after saying why `bench_name` is skipped) when there is no room for it
// or it cannot be written. remove_generated_input deletes it afterwards.
inline std::optional<std::filesystem::path> web_log_input(std::string_view bench_name, std::string_view file_name,
                                                         std::uint64_t size) {
    const std::filesystem::path dir = scratch_dir();
    if (free_bytes(dir) < size * 2) {
        fmt::print("bench {}: skipped, not enough free space in {}\n", bench_name, dir.string());
        return std::nullopt;
    }
    const std::filesystem::path log = dir / file_name;
    if (!write_web_log(log, size)) {
        fmt::print("bench {}: skipped, cannot write {}\n", bench_name, log.string());
        return std::nullopt;
    }
    time_command("cat '" + log.string() + "' > /dev/null");
    return log;
}

// Deletes a generated input unless QUORVEL_BENCH_KEEP asks to keep it.
inline void remove_generated_input(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::getenv("QUORVEL_BENCH_KEEP")) std::filesystem::remove(path, ec);
}

// Whether the active tab has settled: its document read and painted once, its line index whole.
inline bool tab_settled(const App& app) {
    const Document* doc = app.active_document();
    if (!doc || !doc->ready() || !doc->view.first_paint) return false;
    const LineIndex* index = doc->tree.line_index().get();
    return index && index->complete();
}

// The times between the frames that began at `starts`, in seconds.
inline std::vector<double> frame_gaps(const std::vector<std::chrono::steady_clock::time_point>& starts) {
    std::vector<double> out;
    for (std::size_t i = 1; i < starts.size(); ++i) out.push_back(std::chrono::duration<double>(starts[i] - starts[i - 1]).count());
    return out;
}

// Closes every tab without asking, so the next measurement starts from none.
inline void close_all_tabs(App& app) {
    std::vector<std::uint64_t> ids;
    for (const auto& tab : app.tabs) ids.push_back(tab->id());
    for (const std::uint64_t id : ids) app.close_tab(id, true);
}

// A pace of run_frames_until that asks for no frame: the window's own repaints (every 100 ms
// while work runs, and when a job tells it of a change) draw the frames, as they do for a user.
inline constexpr std::chrono::milliseconds kWindowPaced{-1};

// Opens `file` in a fresh App on `session` (after `prepare` has set it up) and runs frames,
// calling `step` at the end of each until it answers true or `limit` has passed; a new frame is
// asked for `pace` after each (at once by default; none with kWindowPaced). The tabs are closed
// afterwards.
template <class Step>
void run_frames_until(WindowSession& session, const std::filesystem::path& file, std::chrono::seconds limit, Step step,
                      const std::function<void(App&)>& prepare = {},
                      std::chrono::milliseconds pace = std::chrono::milliseconds(0)) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    if (prepare) prepare(*app);
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    const auto opened = std::chrono::steady_clock::now();
    auto end = hooks[FrameStep::EndOfFrame];
    hooks[FrameStep::EndOfFrame] = [&, end](FrameContext& ctx) {
        if (end) end(ctx);
        if (step(*app, ctx) || std::chrono::steady_clock::now() - opened > limit) ctx.request_quit();
        else if (pace.count() > 0) ctx.repaint->request_after(pace);
        else if (pace.count() == 0) ctx.repaint->request_now();
    };
    app->open_path(file);
    session.loop().run(hooks);
    close_all_tabs(*app);
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace quorvel::bench
