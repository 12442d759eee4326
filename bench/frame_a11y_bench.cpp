// Drawn frames of the real window while a screen reader listens: the median frame paging down
// through a sparse 8 GiB log with a client on the accessibility bus that listens for the text,
// caret, description and announcement events (so every frame builds the nodes of the visible
// rows and the bridge sends their events), against the same frames with the bridge on the bus
// but no client; and those against frames of a window not given the bridge (whose thread then
// idles on its bus, as it does without a client). As every figure, each reads higher is better:
// the frame without a client over the frame with one, target 0.77x (a listening client makes a
// frame at most 1.3x slower), and the frame without the bridge over the frame with it and no
// client, target 1.0x (the bridge costs nothing while nobody listens). The kinds of frames take
// turns in rounds and each figure is the median of the rounds' ratios, printed with their spread,
// the load, and the bytes of events the client heard during its frames. The bus is a private
// session bus with the desktop's own accessibility bus launcher and registry, the client the
// library screen readers use (tests/app/a11y_client.py).
#include <algorithm>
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
#include "view/a11y.h"
#include "window_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

// The frames of one run: their median, and in how many of them the accessibility nodes were
// built (a client listened, or the bridge thought one did).
struct Frames {
    double median = 0;
    int with_nodes = 0;
    int counted = 0;
};

// `frames` frames paging down through `file`, once its rows are painted.
Frames run_frames(WindowSession& session, const fs::path& file, int frames, platform::A11yBridge* bridge) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    FrameHooks hooks;
    AppFrameOptions options;
    options.a11y = bridge;
    install_app_frame(app, hooks, options);
    bool painted = false;
    std::vector<Clock::time_point> starts;
    Frames out;
    auto start_step = hooks[FrameStep::Start];
    hooks[FrameStep::Start] = [&, start_step](FrameContext& ctx) {
        if (start_step) start_step(ctx);
        if (!painted) return;
        starts.push_back(ctx.start);
        ++out.counted;
        if (a11y_tree_of(ctx.ui)) ++out.with_nodes;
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
    out.median = bench::median(bench::frame_gaps(starts));
    return out;
}

// The median of per-round ratios and their range.
struct Ratios {
    std::vector<double> rounds;
    double median() const { return bench::median(rounds); }
    double low() const { return rounds.empty() ? 0 : *std::min_element(rounds.begin(), rounds.end()); }
    double high() const { return rounds.empty() ? 0 : *std::max_element(rounds.begin(), rounds.end()); }
    std::string text() const {
        std::string out;
        for (const double r : rounds) out += fmt::format("{}{:.3f}", out.empty() ? "" : " ", r);
        return out;
    }
};

std::uint64_t size_or_zero(const fs::path& file) {
    std::error_code ignored;
    const auto size = fs::file_size(file, ignored);
    return ignored ? 0 : size;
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

    // The window is opened without a session bus, so that nothing but the bridge talks to the
    // private one started next.
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto opened = WindowSession::open(WindowOptions{});
    if (!opened) {
        fmt::print("bench a11y-frames: skipped, no window: {}\n", opened.error());
        return 0;
    }
    WindowSession& session = **opened;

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

    // A client is started for the frames with one and stopped after them: the frames without a
    // client then run with the bridge on the bus and nobody listening, as on a desktop whose
    // screen reader was turned off.
    std::optional<test::ChildProcess> client;
    fs::path events;
    int clients_started = 0;
    std::string failure;
    Clock::time_point client_left;
    double quiet_after = 0;  // the longest time from a client leaving to the bridge building no nodes
    const auto start_client = [&] {
        test::ChildOptions client_options;
        client_options.environment = environment;
        events = dir / fmt::format("events-{}.txt", clients_started++);
        client_options.stdout_file = events;
        client = test::ChildProcess::start(
            {kPython, std::string(QUORVEL_TEST_SUPPORT_DIR) + "/../app/a11y_client.py", "listen", "600",
             "object:text-changed", "object:text-caret-moved", "object:property-change:accessible-description",
             "object:announcement"},
            client_options);
        if (!client || !test::wait_until([&] { return bridge.listening(); })) failure = "the client did not start listening";
    };
    const auto stop_client = [&] {
        if (client) client->signal(SIGTERM);
        if (client) (void)client->wait_for(std::chrono::seconds(5));
        client.reset();
        client_left = Clock::now();
    };
    // The bridge builds nodes until the bus tells it that the client's listeners are gone, and
    // for a while after the client's last question (its arrival is one).
    const auto wait_quiet = [&] {
        if (!test::wait_until([&] { return !bridge.listening(); }, std::chrono::seconds(30)))
            failure = "the bridge still builds nodes 30 s after the client left";
        quiet_after = std::max(quiet_after, std::chrono::duration<double>(Clock::now() - client_left).count());
    };

    // Each round measures the three kinds of frames one after the other, in turn forwards (with
    // a client, without the bridge, without a client) and backwards, so that a change of the
    // machine's load falls on both sides of a ratio in turn; the frames without the bridge are
    // measured while the bridge forgets the client that just left, and one client serves the
    // last frames of a backward round and the first of the next. The figures are the medians
    // over the rounds of the ratios within a round.
    // Short runs and many rounds: a run's frames then share the load of the run beside them.
    constexpr int kFrames = 100;
    const int rounds = bench::full_sizes() ? 13 : 9;
    (void)run_frames(session, large, kFrames, nullptr);  // fonts, glyphs and page cache warm
    (void)run_frames(session, large, kFrames, &bridge);
    std::vector<double> no_bridge, no_client, with_client;
    std::vector<std::uint64_t> heard;
    Ratios client_ratio, bridge_ratio;
    int stray_nodes = 0, missing_nodes = 0;
    for (int round = 0; round < rounds && failure.empty(); ++round) {
        Frames a, b, c;
        std::uint64_t bytes = 0;
        const auto measure_client = [&] {
            if (!client) start_client();
            if (!failure.empty()) return;
            const std::uint64_t before = size_or_zero(events);
            a = run_frames(session, large, kFrames, &bridge);
            bytes = size_or_zero(events) - before;
        };
        if (round % 2 == 0) {
            measure_client();
            if (!failure.empty()) break;
            stop_client();
            c = run_frames(session, large, kFrames, nullptr);
            wait_quiet();
            if (!failure.empty()) break;
            b = run_frames(session, large, kFrames, &bridge);
        } else {
            b = run_frames(session, large, kFrames, &bridge);
            c = run_frames(session, large, kFrames, nullptr);
            measure_client();
            if (!failure.empty()) break;
        }
        no_bridge.push_back(c.median);
        no_client.push_back(b.median);
        with_client.push_back(a.median);
        heard.push_back(bytes);
        stray_nodes += b.with_nodes + c.with_nodes;
        missing_nodes += a.counted - a.with_nodes;
        client_ratio.rounds.push_back(b.median / a.median);
        bridge_ratio.rounds.push_back(c.median / b.median);
    }
    // What a frame pays for the bridge while nobody listens: its one check, timed on its own.
    constexpr int kChecks = 1'000'000;
    int yes = 0;
    const auto checks_from = Clock::now();
    for (int i = 0; i < kChecks; ++i) yes += bridge.listening() ? 1 : 0;
    const double check_ns = std::chrono::duration<double, std::nano>(Clock::now() - checks_from).count() / kChecks;
    client.reset();
    if (launcher) launcher->signal(SIGTERM);
    if (launcher) (void)launcher->wait_for(std::chrono::seconds(5));
    launcher.reset();
    bus.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);

    if (!failure.empty()) {
        fmt::print("bench a11y-frames: failed, {}\n", failure);
        return 1;
    }
    // A figure with a client is only one when the client heard the frames and every frame built
    // its nodes; one without is only one when none did.
    const std::uint64_t least_heard = *std::min_element(heard.begin(), heard.end());
    if (least_heard == 0 || missing_nodes > 0) {
        fmt::print("bench a11y-frames-client: failed, the client heard {} bytes in its quietest round and {} of its "
                   "frames built no nodes\n",
                   least_heard, missing_nodes);
        return 1;
    }
    if (stray_nodes > 0) {
        fmt::print("bench a11y-frames-no-client: failed, {} frames without a client built nodes\n", stray_nodes);
        return 1;
    }
    bench::report_ratio("a11y-frames-client", client_ratio.median(), "no client on the bus", 0.77,
                        "8 GiB file, page down");
    bench::report_ratio("a11y-frames-no-client", bridge_ratio.median(), "no accessibility bridge", 1.0,
                        "8 GiB file, page down");
    fmt::print("info a11y-frames: median frame {:.2f} ms without the bridge, {:.2f} ms on the bus without a client, "
               "{:.2f} ms with a listening client (medians of {} rounds of {} frames; load {})\n",
               bench::median(no_bridge) * 1e3, bench::median(no_client) * 1e3, bench::median(with_client) * 1e3,
               rounds, kFrames, bench::load_text());
    fmt::print("info a11y-frames: without a client a frame asks the bridge once whether to build nodes: {:.0f} ns "
               "({} of {} answers yes)\n",
               check_ns, yes, kChecks);
    fmt::print("info a11y-frames: client ratio by round {} (spread {:.3f} to {:.3f}); no-client ratio by round {} "
               "(spread {:.3f} to {:.3f}); the client heard {} to {} bytes of events a round; the bridge built no more nodes at most {:.1f} s "
               "after a client left\n",
               client_ratio.text(), client_ratio.low(), client_ratio.high(), bridge_ratio.text(), bridge_ratio.low(),
               bridge_ratio.high(), least_heard, *std::max_element(heard.begin(), heard.end()), quiet_after);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
