// Drawn frames of the real window while a screen reader listens: the median frame paging down
// through a sparse 8 GiB log with a client on the accessibility bus that listens for the text,
// caret, description and announcement events (so every frame builds the nodes of the visible
// rows and the bridge sends their events), against the same frames with the bridge on the bus
// but no client; and those against frames of a window without the bridge at all. The bus is a
// private session bus with the desktop's own accessibility bus launcher and registry, the client
// the library screen readers use (tests/app/a11y_client.py).
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/frame/app_frame.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "bench_util.h"
#include "platform/a11y_bridge.h"
#include "support/child_process.h"
#include "support/session_bus.h"
#include "support/wait.h"
#include "window_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

// The median frame of `frames` frames paging down through `file`, once its rows are painted.
double median_frame(WindowSession& session, const fs::path& file, int frames, platform::A11yBridge* bridge) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    FrameHooks hooks;
    AppFrameOptions options;
    options.a11y = bridge;
    install_app_frame(app, hooks, options);
    bool painted = false;
    std::vector<Clock::time_point> starts;
    auto start_step = hooks[FrameStep::Start];
    hooks[FrameStep::Start] = [&, start_step](FrameContext& ctx) {
        if (start_step) start_step(ctx);
        if (painted) starts.push_back(ctx.start);
    };
    auto central = hooks[FrameStep::CentralView];
    hooks[FrameStep::CentralView] = [&, central](FrameContext& ctx) {
        if (central) central(ctx);
        const Document* doc = app->active_document();
        if (doc && doc->view.first_paint) painted = true;
    };
    auto end = hooks[FrameStep::EndOfFrame];
    hooks[FrameStep::EndOfFrame] = [&, end](FrameContext& ctx) {
        if (end) end(ctx);
        if (starts.size() > std::size_t(frames)) ctx.request_quit();
        else ctx.repaint->request_now();
    };
    hooks.raw_input = [&](FrameInput& input) {
        if (painted) input.events.push_back(InputEvent::key_press(Key::PageDown));
    };
    app->open_path(file);
    session.loop().run(hooks);
    bench::close_all_tabs(*app);
    return bench::median(bench::frame_gaps(starts));
}

int run() {
    if (!fs::exists(kLauncher) || test::run_child({kPython, "-c", "import pyatspi"}, {}).exit_code != 0) {
        fmt::print("bench a11y-frames: skipped, needs at-spi2-core and python3-pyatspi\n");
        return 0;
    }
    const auto display = bench::private_display("a11y-frames");
    if (!display) return 0;
    const fs::path dir = bench::scratch_dir() / "a11y-frames";
    fs::create_directories(dir);
    // 8 GiB: 8 MiB of log lines, then a hole (sparse, so nothing is written for it).
    const fs::path large = dir / "large.log";
    {
        std::ofstream out(large, std::ios::binary);
        for (std::uint64_t i = 0, written = 0; written < (8ULL << 20); ++i) {
            const std::string l = fmt::format("2026-12-19 08:00:{:02} INFO request {} served in {} ms\n", i % 60, i, i % 997);
            out << l;
            written += l.size();
        }
    }
    fs::resize_file(large, 8ULL << 30);

    // No accessibility bus for the first figure: the window as it was before the bridge.
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto opened = WindowSession::open(WindowOptions{});
    if (!opened) {
        fmt::print("bench a11y-frames: skipped, no window: {}\n", opened.error());
        return 0;
    }
    WindowSession& session = **opened;
    constexpr int kFrames = 150;
    (void)median_frame(session, large, 20, nullptr);  // fonts, glyphs and page cache warm
    const double no_bridge = median_frame(session, large, kFrames, nullptr);

    std::string error;
    std::unique_ptr<test::SessionBus> bus = test::SessionBus::start(dir, error);
    if (!bus) {
        fmt::print("bench a11y-frames: skipped, no session bus: {}\n", error);
        return 0;
    }
    const test::EnvironmentChanges environment{{"DBUS_SESSION_BUS_ADDRESS", bus->address()}};
    test::ChildOptions launcher_options;
    launcher_options.environment = environment;
    std::optional<test::ChildProcess> launcher = test::ChildProcess::start({kLauncher, "--launch-immediately"}, launcher_options);
    const bool bus_up = launcher && test::wait_until([&] {
        return test::run_child({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"},
                               environment)
                   .exit_code == 0;
    });
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    platform::A11yBridge& bridge = platform::A11yBridge::start("Quorvel", session.repaint().notifier());
    if (!bus_up || !test::wait_until([&] { return bridge.connected(); })) {
        fmt::print("bench a11y-frames: skipped, the accessibility bus did not come up\n");
        return 0;
    }
    const double no_client = median_frame(session, large, kFrames, &bridge);

    test::ChildOptions client_options;
    client_options.environment = environment;
    client_options.stdout_file = dir / "events.txt";
    std::optional<test::ChildProcess> client = test::ChildProcess::start(
        {kPython, std::string(QUORVEL_TEST_SUPPORT_DIR) + "/../app/a11y_client.py", "listen", "600", "object:text-changed",
         "object:text-caret-moved", "object:property-change:accessible-description", "object:announcement"},
        client_options);
    if (!client || !test::wait_until([&] { return bridge.listening(); })) {
        fmt::print("bench a11y-frames: skipped, the client did not start listening\n");
        return 0;
    }
    const double with_client = median_frame(session, large, kFrames, &bridge);
    const auto heard = fs::file_size(dir / "events.txt");

    bench::report_ratio("a11y-frames-client", with_client / no_client, "no client on the bus", 1.3,
                        "8 GiB file, page down");
    bench::report_ratio("a11y-frames-no-client", no_client / no_bridge, "no accessibility bridge", 1.0,
                        "8 GiB file, page down");
    fmt::print("info a11y-frames: median frame {:.2f} ms without the bridge, {:.2f} ms on the bus without a client, "
               "{:.2f} ms with a listening client ({} bytes of events heard)\n",
               no_bridge * 1e3, no_client * 1e3, with_client * 1e3, heard);
    client.reset();
    if (launcher) launcher->signal(SIGTERM);
    if (launcher) (void)launcher->wait_for(std::chrono::seconds(5));
    launcher.reset();
    bus.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
