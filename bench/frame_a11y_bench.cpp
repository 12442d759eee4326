// Drawn frames of the real window while a screen reader listens: the median frame paging down
// through a sparse 8 GiB log with a client on the accessibility bus that listens for the text,
// caret, description and announcement events (so every frame builds the nodes of the visible
// rows and the bridge sends their events), against the same frames with the bridge on the bus
// but no client; and those against frames of a window not given the bridge (whose thread then
// idles on its bus, as it does without a client). As every figure, each reads higher is better:
// the frame without a client over the frame with one, target 0.77x (a listening client makes a
// frame at most 1.3x slower), and the frame without the bridge over the frame with it and no
// client, target 1.0x (the bridge costs nothing while nobody listens).
//
// The client comes and goes. Before each of its visits and after the last, and only once the
// bridge has forgotten the last one, rounds run three kinds of frames: with the bridge and no
// client, without the bridge, and without the bridge again. The last is the control: the same
// program in the same state as the frames without the bridge, so its ratio to them is what two
// identical runs differ by on this machine at this load, the yardstick for the figure's distance
// from 1.0. The rounds take the six orders of the three kinds in turn, so that each kind runs
// first, second and last equally often and none inherits the state the run before it left. Then
// the client comes and one run with it follows for each of those rounds, paired with the frames
// with the bridge and no client of the same round before and after the visit. After the wait for
// the bridge to forget the client (idle seconds in which the processor's caches and clock cool),
// one short run is not counted. Each figure is the median of the rounds' ratios, printed with
// their spread beside the control's, the load, and the bytes of events the client heard during its
// frames. Wall time on a shared machine is noisy; per frame, the CPU time of the frame loop's
// thread and how often the bridge's thread ran are much less so, and show a cost of the bridge
// that the ratios could hide or invent (the program fails when that thread runs with the frames
// while nobody listens). The bus is a private session bus with the desktop's own accessibility bus
// launcher and registry, the client the library screen readers use (tests/app/a11y_client.py).
#include <time.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/frame/app_frame.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "bench_util.h"
#include "platform/a11y_bridge.h"
#include "support/child_process.h"
#include "support/session_bus.h"
#include "support/source_paths.h"
#include "support/wait.h"
#include "view/a11y.h"
#include "window_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

// The CPU time of `clock` so far: that of the calling thread (the frame loop's, where the
// frame asks the bridge), or of every thread of this process (besides the bridge's, the GL
// rasteriser's and the file's jobs, which also run while a frame is drawn).
double cpu_seconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A thread of this process as the kernel counts it: how often it left the processor, which it
// does once after each time it woke (or when another thread took its place).
class ThreadSwitches {
public:
    // The thread named `name`; none found reads 0 throughout.
    explicit ThreadSwitches(std::string_view name) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator("/proc/self/task", ignored)) {
            std::ifstream comm(entry.path() / "comm");
            std::string line;
            if (std::getline(comm, line) && line == name) status_ = entry.path() / "status";
        }
    }
    bool found() const { return !status_.empty(); }
    std::uint64_t now() const {
        if (status_.empty()) return 0;
        std::ifstream in(status_);
        std::uint64_t total = 0;
        for (std::string line; std::getline(in, line);) {
            for (const std::string_view key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
                if (line.starts_with(key)) total += std::strtoull(line.c_str() + key.size(), nullptr, 10);
            }
        }
        return total;
    }

private:
    fs::path status_;
};

// The frames of one run: their median, in how many of them the accessibility nodes were built
// (a client listened, or the bridge thought one did), and what the frame loop's thread, the
// whole process and the bridge's thread spent from the first counted frame's start to the last
// one's.
struct Frames {
    double median = 0;
    int with_nodes = 0;
    int counted = 0;
    double frame_cpu_seconds = 0;
    double process_cpu_seconds = 0;
    std::uint64_t bridge_switches = 0;
};

// `frames` frames paging down through `file`, once its rows are painted.
Frames run_frames(WindowSession& session, const fs::path& file, int frames, platform::A11yBridge* bridge,
                  const ThreadSwitches& bridge_thread) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    FrameHooks hooks;
    AppFrameOptions options;
    options.a11y = bridge;
    install_app_frame(app, hooks, options);
    bool painted = false;
    std::vector<Clock::time_point> starts;
    Frames out;
    double frame_cpu_from = 0, process_cpu_from = 0;
    std::uint64_t switches_from = 0;
    auto start_step = hooks[FrameStep::Start];
    hooks[FrameStep::Start] = [&, start_step](FrameContext& ctx) {
        if (start_step) start_step(ctx);
        if (!painted) return;
        if (starts.empty()) {
            frame_cpu_from = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            process_cpu_from = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
            switches_from = bridge_thread.now();
        }
        starts.push_back(ctx.start);
        if (starts.size() == std::size_t(frames) + 1) {
            out.frame_cpu_seconds = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - frame_cpu_from;
            out.process_cpu_seconds = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_cpu_from;
            out.bridge_switches = bridge_thread.now() - switches_from;
        }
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

// The runs of one kind of frames: their medians, and their CPU times and the bridge thread's
// switches per frame over all of them.
struct Kind {
    std::vector<double> medians;
    double frame_cpu_seconds = 0;
    double process_cpu_seconds = 0;
    std::uint64_t bridge_switches = 0;
    int frames = 0;
    void add(const Frames& run, int counted_frames) {
        medians.push_back(run.median);
        frame_cpu_seconds += run.frame_cpu_seconds;
        process_cpu_seconds += run.process_cpu_seconds;
        bridge_switches += run.bridge_switches;
        frames += counted_frames;
    }
    double frame_cpu_us() const { return frames ? frame_cpu_seconds * 1e6 / frames : 0; }
    double process_cpu_ms() const { return frames ? process_cpu_seconds * 1e3 / frames : 0; }
    double switches_per_frame() const { return frames ? double(bridge_switches) / frames : 0; }
};

// The median of per-round ratios, their range and their middle half.
struct Ratios {
    std::vector<double> rounds;
    // Of an even number of rounds, halfway between the middle two (not the upper one, which
    // would favour the figure).
    double median() const { return quantile(0.5); }
    double low() const { return rounds.empty() ? 0 : *std::min_element(rounds.begin(), rounds.end()); }
    double high() const { return rounds.empty() ? 0 : *std::max_element(rounds.begin(), rounds.end()); }
    // The ratio below which `share` of the rounds lie (between two rounds, in proportion).
    double quantile(double share) const {
        if (rounds.empty()) return 0;
        std::vector<double> sorted = rounds;
        std::sort(sorted.begin(), sorted.end());
        const double at = share * double(sorted.size() - 1);
        const std::size_t below = std::size_t(at);
        const std::size_t above = std::min(below + 1, sorted.size() - 1);
        return sorted[below] + (sorted[above] - sorted[below]) * (at - double(below));
    }
    std::string text() const {
        std::string out;
        for (const double r : rounds) out += fmt::format("{}{:.3f}", out.empty() ? "" : " ", r);
        return out;
    }
    std::string spread() const {
        return fmt::format("spread {:.3f} to {:.3f}, middle half {:.3f} to {:.3f}", low(), high(), quantile(0.25),
                           quantile(0.75));
    }
};

std::uint64_t size_or_zero(const fs::path& file) {
    std::error_code ignored;
    const auto size = fs::file_size(file, ignored);
    return ignored ? 0 : size;
}

// The kinds of frames of a round without a client, and the orders the rounds take in turn: all
// six, so that over the rounds each kind runs in each place equally often (and any three orders
// in a row are a Latin square).
enum class Quiet { Plain, Bridge, PlainAgain };
constexpr std::array<std::array<Quiet, 3>, 6> kOrders{{
    {Quiet::Plain, Quiet::Bridge, Quiet::PlainAgain},
    {Quiet::Bridge, Quiet::PlainAgain, Quiet::Plain},
    {Quiet::PlainAgain, Quiet::Plain, Quiet::Bridge},
    {Quiet::Plain, Quiet::PlainAgain, Quiet::Bridge},
    {Quiet::PlainAgain, Quiet::Bridge, Quiet::Plain},
    {Quiet::Bridge, Quiet::Plain, Quiet::PlainAgain},
}};

int run() {
    if (!fs::exists(kLauncher) || test::run_child({kPython, "-c", "import pyatspi"}, {}).exit_code != 0) {
        fmt::print("bench a11y-frames: skipped, needs at-spi2-core and python3-pyatspi\n");
        return 0;
    }
    const auto began = Clock::now();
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
    const ThreadSwitches bridge_thread("a11y-bridge");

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
    // for a while after the client's last question (each event it reads asks some).
    const auto wait_quiet = [&] {
        if (!test::wait_until([&] { return !bridge.listening(); }, std::chrono::seconds(30)))
            failure = "the bridge still builds nodes 30 s after the client left";
        quiet_after = std::max(quiet_after, std::chrono::duration<double>(Clock::now() - client_left).count());
    };

    // Each wait for the bridge to forget a client costs up to 15 s, so the client comes and goes
    // a few times only and each of its visits serves several rounds. Three rounds, one in each
    // of three orders, give each kind each place once.
    constexpr int kFrames = 150;
    constexpr int kRoundsPerVisit = 3;
    const int visits = bench::full_sizes() ? 6 : 3;
    // Fonts, glyphs and page cache warm.
    (void)run_frames(session, large, kFrames, nullptr, bridge_thread);
    (void)run_frames(session, large, kFrames, &bridge, bridge_thread);
    Kind plain, plain_again, no_client, with_client;
    std::vector<std::uint64_t> heard;
    Ratios client_ratio, bridge_ratio, control_ratio;
    int stray_nodes = 0, missing_nodes = 0;
    // What a frame pays for the bridge while nobody listens: its one check, timed on its own
    // while the bridge has forgotten every client.
    constexpr int kChecks = 1'000'000;
    int yes = 0;
    double check_ns = 0;
    const auto time_check = [&] {
        const auto checks_from = Clock::now();
        for (int i = 0; i < kChecks; ++i) yes += bridge.listening() ? 1 : 0;
        return std::chrono::duration<double, std::nano>(Clock::now() - checks_from).count() / kChecks;
    };
    // The medians of the frames with the bridge and no client, by the rounds before each visit
    // (and after the last), and those of the frames with a client, by visit.
    std::vector<std::vector<double>> quiet_medians, client_medians;
    int round = 0;
    for (int visit = 0; visit <= visits && failure.empty(); ++visit) {
        quiet_medians.emplace_back();
        for (int r = 0; r < kRoundsPerVisit; ++r, ++round) {
            Frames runs[3];
            for (const Quiet kind : kOrders[std::size_t(round) % kOrders.size()])
                runs[int(kind)] = run_frames(session, large, kFrames, kind == Quiet::Bridge ? &bridge : nullptr, bridge_thread);
            const Frames& p = runs[int(Quiet::Plain)];
            const Frames& b = runs[int(Quiet::Bridge)];
            const Frames& again = runs[int(Quiet::PlainAgain)];
            plain.add(p, kFrames);
            plain_again.add(again, kFrames);
            no_client.add(b, kFrames);
            for (const Frames& f : runs) stray_nodes += f.with_nodes;
            bridge_ratio.rounds.push_back(p.median / b.median);
            control_ratio.rounds.push_back(p.median / again.median);
            quiet_medians.back().push_back(b.median);
        }
        if (visit == 0) check_ns = time_check();
        if (visit == visits) break;
        start_client();
        if (!failure.empty()) break;
        client_medians.emplace_back();
        for (int r = 0; r < kRoundsPerVisit; ++r) {
            const std::uint64_t before = size_or_zero(events);
            const Frames a = run_frames(session, large, kFrames, &bridge, bridge_thread);
            heard.push_back(size_or_zero(events) - before);
            with_client.add(a, kFrames);
            missing_nodes += a.counted - a.with_nodes;
            client_medians.back().push_back(a.median);
        }
        stop_client();
        wait_quiet();
        if (!failure.empty()) break;
        (void)run_frames(session, large, 60, nullptr, bridge_thread);
    }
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
    // A run with a client against the frames with the bridge and no client of the same place in
    // the rounds before and after its visit, so that a load that rises or falls through the
    // program weighs on both sides alike.
    for (std::size_t v = 0; v < client_medians.size(); ++v) {
        for (std::size_t r = 0; r < client_medians[v].size(); ++r)
            client_ratio.rounds.push_back(std::sqrt(quiet_medians[v][r] * quiet_medians[v + 1][r]) / client_medians[v][r]);
    }
    // A figure with a client is only one when the client heard the frames and every frame built
    // its nodes; one without is only one when none did.
    const std::uint64_t least_heard = *std::min_element(heard.begin(), heard.end());
    if (least_heard == 0 || missing_nodes > 0) {
        fmt::print("bench a11y-frames-client: failed, the client heard {} bytes in its quietest run and {} of its "
                   "frames built no nodes\n",
                   least_heard, missing_nodes);
        return 1;
    }
    if (stray_nodes > 0) {
        fmt::print("bench a11y-frames-no-client: failed, {} frames without a client built nodes\n", stray_nodes);
        return 1;
    }
    // Its own timers wake the bridge's thread every second or two; with frames, it would be the
    // bridge working for nobody.
    if (no_client.switches_per_frame() > plain.switches_per_frame() + 0.1) {
        fmt::print("bench a11y-frames-no-client: failed, the bridge's thread ran {:.2f} times a frame without a client "
                   "({:.2f} in frames without the bridge)\n",
                   no_client.switches_per_frame(), plain.switches_per_frame());
        return 1;
    }
    bench::report_ratio("a11y-frames-client", client_ratio.median(), "no client on the bus", 0.77,
                        "8 GiB file, page down");
    bench::report_ratio("a11y-frames-no-client", bridge_ratio.median(), "no accessibility bridge", 1.0,
                        "8 GiB file, page down");
    fmt::print("info a11y-frames: median frame {:.2f} ms without the bridge ({:.2f} ms in the control's runs), {:.2f} ms "
               "on the bus without a client, {:.2f} ms with a listening client (medians of {} rounds of {} frames in {} "
               "visits of the client; {:.0f} s in all; load {})\n",
               bench::median(plain.medians) * 1e3, bench::median(plain_again.medians) * 1e3,
               bench::median(no_client.medians) * 1e3, bench::median(with_client.medians) * 1e3, round, kFrames, visits,
               std::chrono::duration<double>(Clock::now() - began).count(), bench::load_text());
    fmt::print("info a11y-frames: control, frames without the bridge over the same frames run again in the same "
               "rounds: {:.3f}x (by round {}; {}); the no-client figure's rounds: {}\n",
               control_ratio.median(), control_ratio.text(), control_ratio.spread(), bridge_ratio.spread());
    fmt::print("info a11y-frames: without a client a frame asks the bridge once whether to build nodes: {:.0f} ns "
               "({} of {} answers yes)\n",
               check_ns, yes, kChecks);
    fmt::print("info a11y-frames: per frame without the bridge, in the control's runs, on the bus without a client "
               "and with a client: CPU time of the frame loop's thread {:.0f}, {:.0f}, {:.0f} and {:.0f} us, of the "
               "whole process {:.1f}, {:.1f}, {:.1f} and {:.1f} ms; the bridge's thread ran {:.4f}, {:.4f}, {:.4f} and "
               "{:.4f} times{}\n",
               plain.frame_cpu_us(), plain_again.frame_cpu_us(), no_client.frame_cpu_us(), with_client.frame_cpu_us(),
               plain.process_cpu_ms(), plain_again.process_cpu_ms(), no_client.process_cpu_ms(),
               with_client.process_cpu_ms(), plain.switches_per_frame(), plain_again.switches_per_frame(),
               no_client.switches_per_frame(), with_client.switches_per_frame(),
               bridge_thread.found() ? "" : " (its thread was not found)");
    fmt::print("info a11y-frames: client ratio by round {} ({}); no-client ratio by round {} ({}); the client heard "
               "{} to {} bytes of events a run; the bridge built no more nodes at most {:.1f} s after a client left\n",
               client_ratio.text(), client_ratio.spread(), bridge_ratio.text(), bridge_ratio.spread(), least_heard,
               *std::max_element(heard.begin(), heard.end()), quiet_after);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
