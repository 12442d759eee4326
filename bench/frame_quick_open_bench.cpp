// Drawn frames of the real window while a query is typed into quick open, one letter a frame
// (and taken back again with Backspace), over a folder of 200,000 files against one of 10: the
// ranking of the folder's names runs in the frames that change the query, so its cost must not
// grow much with the number of names. The files are empty and made in a temporary folder that
// is removed after; frames are timed from the start of one to the start of the next on a
// private Xvfb display. Target: 200,000 names at most 2x the frame time of 10.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/navigation/quick_open.h"
#include "app/frame/app_frame.h"
#include "app/input/input_events.h"
#include "app/shell/repaint.h"
#include "app/shell/window_session.h"
#include "app/side/folder/folder_ops.h"
#include "bench_util.h"
#include "window_bench.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// `count` empty files under `dir`, a thousand to a folder, named like a code base's files.
bool make_folder(const fs::path& dir, std::size_t count) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    const char* kinds[] = {"service", "handler", "report", "config", "invoice", "client", "model", "view"};
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path sub = dir / fmt::format("pkg{}", i / 1000) / fmt::format("mod{}", i / 100 % 10);
        if (i % 100 == 0) fs::create_directories(sub, ec);
        const fs::path file = sub / fmt::format("{}_{}_{}.cpp", kinds[i % 8], kinds[i / 8 % 8], i);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        ::close(fd);
    }
    return true;
}

struct Typing {
    std::vector<double> gaps;      // between the starts of the frames while typing, seconds
    std::size_t candidates = 0;    // the names quick open ranked
};

// Opens `dir` in the side bar of a fresh App, opens quick open, waits (at most two minutes) for
// the folder's list of files, then types `query` a letter a frame and takes it back with
// Backspace, `rounds` times, timing every frame of that.
Typing measure(WindowSession& session, const fs::path& dir, std::size_t expected, const std::string& query, int rounds) {
    auto app = std::make_shared<App>(session.repaint().notifier());
    FrameHooks hooks;
    install_app_frame(app, hooks, AppFrameOptions{});
    QuickOpenWindow& quick_open = app->windows.find<QuickOpenWindow>();
    std::vector<Clock::time_point> starts;
    bool asked = false, listed = false;
    std::size_t step = 0;
    const std::size_t steps = std::size_t(rounds) * query.size() * 2;
    const Clock::time_point opened = Clock::now();

    hooks.raw_input = [&](FrameInput& input) {
        if (!listed || step >= steps) return;
        const std::size_t at = step % (query.size() * 2);
        if (at < query.size()) {
            input.events.push_back(InputEvent::typed(std::string(1, query[at])));
        } else {
            input.events.push_back(InputEvent::key_press(Key::Backspace));
            input.events.push_back(InputEvent::key_release(Key::Backspace));
        }
        ++step;
    };
    auto start_step = hooks[FrameStep::Start];
    hooks[FrameStep::Start] = [&, start_step](FrameContext& ctx) {
        if (start_step) start_step(ctx);
        if (listed) starts.push_back(ctx.start);
    };
    auto end = hooks[FrameStep::EndOfFrame];
    hooks[FrameStep::EndOfFrame] = [&, end](FrameContext& ctx) {
        if (end) end(ctx);
        if (!asked && folder_side_bar(*app).root) {
            CommandContext context{*app, ctx.ui, ctx.input};
            (void)execute_command(context, Command(cmd::kGotoFile));
            asked = true;
        }
        // Typing starts once the whole list is there and the field has the keyboard.
        if (asked && !listed) {
            const FolderFiles& files = folder_tree(*app).files;
            listed = !files.job && quick_open.candidates().size() == expected && ctx.frame_number > 30;
        }
        const bool timed_out = Clock::now() - opened > std::chrono::minutes(2);
        if ((listed && step >= steps && starts.size() > steps) || timed_out || (asked && !quick_open.is_open())) ctx.request_quit();
        else ctx.repaint->request_now();
    };
    app->open_path(dir);
    session.loop().run(hooks);
    Typing out{bench::frame_gaps(starts), quick_open.candidates().size()};
    if (!listed) fmt::print("info frame-quick-open: {} names listed of {} before typing\n", out.candidates, expected);
    bench::close_all_tabs(*app);
    return out;
}

int run() {
    const auto display = bench::private_display("frame-quick-open");
    if (!display) return 0;
    constexpr std::size_t kMany = 200'000, kFew = 10;
    const fs::path many_dir = bench::scratch_dir() / "frame-quick-open-many";
    const fs::path few_dir = bench::scratch_dir() / "frame-quick-open-few";
    if (!make_folder(many_dir, kMany) || !make_folder(few_dir, kFew)) {
        fmt::print("bench frame-quick-open: skipped, cannot make the folders in {}\n", bench::scratch_dir().string());
        std::error_code ec;
        fs::remove_all(many_dir, ec);
        fs::remove_all(few_dir, ec);
        return 0;
    }
    {
        auto session = WindowSession::open(WindowOptions{});
        if (!session) {
            fmt::print("bench frame-quick-open: skipped, no window: {}\n", session.error());
            return 0;
        }
        WindowSession& s = **session;
        const std::string query = "invrep";
        (void)measure(s, few_dir, kFew, query, 2);  // fonts, glyphs and the folder's entries warm
        // Rounds in turn, the best median of each: other work on the machine shifts single
        // rounds by more than the difference measured.
        double few = 1e300, many = 1e300, few_worst = 0, many_worst = 0, few_mean = 1e300, many_mean = 1e300;
        const auto mean = [](const std::vector<double>& v) {
            double sum = 0;
            for (const double x : v) sum += x;
            return sum / double(v.size());
        };
        std::size_t listed = 0;
        for (int round = 0; round < 3; ++round) {
            const Typing a = measure(s, few_dir, kFew, query, 10);
            const Typing b = measure(s, many_dir, kMany, query, 10);
            listed = b.candidates;
            if (a.gaps.empty() || b.gaps.empty()) continue;
            few = std::min(few, bench::median(a.gaps));
            many = std::min(many, bench::median(b.gaps));
            few_mean = std::min(few_mean, mean(a.gaps));
            many_mean = std::min(many_mean, mean(b.gaps));
            few_worst = std::max(few_worst, *std::max_element(a.gaps.begin(), a.gaps.end()));
            many_worst = std::max(many_worst, *std::max_element(b.gaps.begin(), b.gaps.end()));
        }
        if (few < 1e300 && many < 1e300) {
            bench::report_ratio("frame-quick-open-200000", few / many, "10 names", 0.5,
                                fmt::format("{} names", listed));
            fmt::print("info frame-quick-open: median frame {:.2f} ms (10 names) {:.2f} ms (200,000); mean {:.2f} ms and "
                       "{:.2f} ms; slowest {:.2f} ms and {:.2f} ms\n",
                       few * 1e3, many * 1e3, few_mean * 1e3, many_mean * 1e3, few_worst * 1e3, many_worst * 1e3);
        } else {
            fmt::print("bench frame-quick-open: skipped, the typing was never timed\n");
        }
    }
    std::error_code ignored;
    fs::remove_all(many_dir, ignored);
    fs::remove_all(few_dir, ignored);
    return 0;
}

}  // namespace
}  // namespace quorvel

int main() { return quorvel::run(); }
