// The log windows beside their commands while other work loads the machine: twice as many busy
// processes as the machine has cores spin beside the measurement, and
//   - the web log report window's run in the real window (on a private Xvfb display: the job
//     started as the window's command starts it, the frames drawn as the window paces them
//     itself, from the start until the frame that shows the run ended) takes turns with
//     `quorvel-cli report` over the same file;
//   - the message patterns window's run the same way with `quorvel-cli patterns`.
// Five turns each, medians compared; target 0.8x (the window within 1.25x of the command). The
// busy processes share this program's session, so that the scheduler weighs them thread by
// thread against both sides, whatever else runs on the machine. Each figure prints the processor
// time of both sides and the window's threads by name beside it.
// The log is a generated web server log in the page cache (2 GiB with QUORVEL_BENCH_FULL=1, else
// 256 MiB: under the load a run of that size takes over a second, long enough for the window's
// frames and a snapshot to share the machine with the job); it is deleted afterwards unless
// QUORVEL_BENCH_KEEP is set. QUORVEL_LOAD_BENCH_PARTS picks parts ("report,patterns" by default).
#include <fmt/format.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/frame/app_frame.h"
#include "app/logs/report/log_report_window.h"
#include "app/logs/tools/patterns_window.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "bench_util.h"
#include "index.h"
#include "log_inputs.h"
#include "window_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Busy processes, each spinning on a core's worth of work until the load goes (or this
// program dies: the kernel ends them then too).
class BusyLoad {
public:
    explicit BusyLoad(unsigned processes) {
        std::fflush(stdout);
        for (unsigned i = 0; i < processes; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile std::uint64_t spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyLoad() {
        for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;
    std::size_t size() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

// Processor seconds of this process's threads, or of its children that ended and were waited for.
double cpu_seconds(int who) {
    struct rusage u {};
    if (getrusage(who, &u) != 0) return 0;
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The processor time of this process's threads by name while a run goes on, sampled at each
// frame (a walk's threads end with it, so each thread keeps the most it was seen to have used).
class ThreadTimes {
public:
    void begin() {
        base_.clear();
        seen_.clear();
        for (const auto& [tid, t] : read()) base_[tid] = t.seconds;
    }
    void sample() {
        for (const auto& [tid, t] : read()) seen_[tid] = t;
    }
    // "log-scan 6.1 s (7), log-report 0.9 s, ..." with the busiest names first.
    std::string text() const {
        std::map<std::string, std::pair<double, int>> by_name;
        for (const auto& [tid, t] : seen_) {
            const auto b = base_.find(tid);
            auto& [seconds, count] = by_name[t.name];
            seconds += t.seconds - (b == base_.end() ? 0 : b->second);
            ++count;
        }
        std::vector<std::pair<std::string, std::pair<double, int>>> rows(by_name.begin(), by_name.end());
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
        std::string out;
        for (const auto& [name, row] : rows) {
            if (row.first < 0.005) continue;
            if (!out.empty()) out += ", ";
            out += row.second > 1 ? fmt::format("{} {:.2f} s ({})", name, row.first, row.second)
                                  : fmt::format("{} {:.2f} s", name, row.first);
        }
        return out;
    }

private:
    struct Thread {
        std::string name;
        double seconds = 0;
    };
    static std::map<int, Thread> read() {
        std::map<int, Thread> out;
        const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc/self/task", ec)) {
            std::ifstream in(entry.path() / "stat");
            std::string line;
            if (!std::getline(in, line)) continue;
            const auto open = line.find('('), close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            Thread t;
            t.name = line.substr(open + 1, close - open - 1);
            // Numbered threads (llvmpipe-3, search-2) count under one name.
            while (!t.name.empty() && (std::isdigit(static_cast<unsigned char>(t.name.back())) || t.name.back() == '-')) {
                t.name.pop_back();
            }
            // Fields after the name: state is the 3rd field of the line; utime and stime the 14th and 15th.
            std::vector<std::string> fields;
            std::size_t at = close + 2;
            while (at < line.size() && fields.size() < 13) {
                const std::size_t next = line.find(' ', at);
                fields.push_back(line.substr(at, next - at));
                if (next == std::string::npos) break;
                at = next + 1;
            }
            if (fields.size() < 13) continue;
            t.seconds = (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) / tick;
            out[std::stoi(entry.path().filename().string())] = std::move(t);
        }
        return out;
    }
    std::map<int, double> base_;
    std::map<int, Thread> seen_;
};

struct LoadedTurns {
    double window = 0, command = 0;          // medians of the wall times, seconds
    double window_cpu = 0, command_cpu = 0;  // medians of the processor times, seconds
    std::string threads;                     // the window's threads in its last run
    int runs = 0;
};

// A window's tool whose run is timed: how its command starts it, and whether it still runs.
struct WindowTool {
    std::function<void(App&)> start;
    std::function<bool(const App&)> running;
};

// Opens `log` in the window; once it has settled, takes turns: the tool's run in the window
// (frames as the window asks for them), then `command` as a process, `runs` times each.
LoadedTurns take_loaded_turns(WindowSession& session, const fs::path& log, const WindowTool& tool,
                              const std::string& command, int runs) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    enum class Phase { Opening, Start, Running, Command, Done } phase = Phase::Opening;
    std::vector<double> window, command_times, window_cpu, command_cpu;
    ThreadTimes threads;
    LoadedTurns out;
    Clock::time_point started;
    double cpu_at_start = 0;
    const Clock::time_point opened = Clock::now();
    auto end = hooks[FrameStep::EndOfFrame];
    hooks[FrameStep::EndOfFrame] = [&, end](FrameContext& ctx) {
        if (end) end(ctx);
        switch (phase) {
        case Phase::Opening:
            if (bench::tab_settled(*app)) phase = Phase::Start;
            else if (Clock::now() - opened > std::chrono::minutes(3)) phase = Phase::Done;
            break;
        case Phase::Start:
            threads.begin();
            cpu_at_start = cpu_seconds(RUSAGE_SELF);
            started = Clock::now();
            tool.start(*app);
            phase = Phase::Running;
            break;
        case Phase::Running:
            threads.sample();
            if (!tool.running(*app)) {
                window.push_back(bench::seconds_since(started));
                window_cpu.push_back(cpu_seconds(RUSAGE_SELF) - cpu_at_start);
                phase = Phase::Command;
            }
            break;
        case Phase::Command: {
            const double cpu = cpu_seconds(RUSAGE_CHILDREN);
            command_times.push_back(bench::time_command(command));
            command_cpu.push_back(cpu_seconds(RUSAGE_CHILDREN) - cpu);
            phase = static_cast<int>(command_times.size()) < runs ? Phase::Start : Phase::Done;
            break;
        }
        case Phase::Done:
            break;
        }
        if (phase == Phase::Done) ctx.request_quit();
        // While the run goes on the window paces its own frames (every 100 ms while work runs,
        // and when the job tells it of a snapshot or its end), as for a user.
        else if (phase != Phase::Running) ctx.repaint->request_now();
    };
    app->open_path(log);
    session.loop().run(hooks);
    bench::close_all_tabs(*app);
    out.runs = static_cast<int>(std::min(window.size(), command_times.size()));
    if (out.runs == 0) return out;
    out.window = bench::median(window);
    out.command = bench::median(command_times);
    out.window_cpu = bench::median(window_cpu);
    out.command_cpu = bench::median(command_cpu);
    out.threads = threads.text();
    return out;
}

void bench_loaded(WindowSession& session, const fs::path& log, std::uint64_t size, const char* name,
                  const char* command, const WindowTool& tool) {
    const std::string cli = bench::program_dir() + "/quorvel-cli";
    if (!fs::exists(cli)) {
        fmt::print("bench {}: skipped, {} is not built\n", name, cli);
        return;
    }
    const std::string line = "'" + cli + "' " + command + " '" + log.string() + "' > /dev/null";
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    LoadedTurns turns;
    std::string load;
    {
        const BusyLoad busy(2 * cores);
        // The busy processes have had a moment to spread over the cores before the first turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        turns = take_loaded_turns(session, log, tool, line, 5);
        load = bench::load_text();
    }
    if (turns.runs == 0) {
        fmt::print("bench {}: skipped, the tab did not settle\n", name);
        return;
    }
    bench::report_ratio(name, turns.command / turns.window, std::string("quorvel-cli ") + command + " under the same load",
                        0.8, fmt::format("{}, {} busy processes on {} cores", bench::size_text(size), 2 * cores, cores));
    fmt::print("info {}: window {:.3f} s ({:.3f} s CPU in the window's process), command {:.3f} s ({:.3f} s CPU); "
               "the window's threads: {} (load {})\n",
               name, turns.window, turns.window_cpu, turns.command, turns.command_cpu, turns.threads, load);
    std::fflush(stdout);
}

int run() {
    const char* const name = "log-window-report-under-load";
    const std::uint64_t size = bench::sized(2ull << 30, 256ull << 20);
    const auto log = bench::web_log_input(name, "log-load.log", size);
    if (!log) return 0;
    {
        auto window = bench::private_window(name);
        if (!window) return 0;
        WindowSession& session = *window->session;
        if (bench::part_wanted("QUORVEL_LOAD_BENCH_PARTS", "report")) {
            bench_loaded(session, *log, size, name, "report",
                         {[](App& app) {
                              LogReportWindow& w = app.windows.find<LogReportWindow>();
                              w.open = true;
                              w.start(app);
                          },
                          [](const App& app) { return app.windows.find<LogReportWindow>().running(); }});
        }
        if (bench::part_wanted("QUORVEL_LOAD_BENCH_PARTS", "patterns")) {
            bench_loaded(session, *log, size, "log-window-patterns-under-load", "patterns",
                         {[](App& app) {
                              PatternsWindow& w = app.windows.find<PatternsWindow>();
                              if (w.open()) w.start(app);
                              else w.show(app);
                          },
                          [](const App& app) { return app.windows.find<PatternsWindow>().any_running(); }});
        }
    }
    bench::remove_generated_input(*log);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
