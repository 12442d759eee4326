// The frame in the real program: an idle window draws no frames and takes next to no processor
// time, while indexing runs frames keep coming without input, the window title follows the
// active tab, and zen mode hides the menu, tab and status bars and brings them back.
#include "support/program_window.h"

#include <unistd.h>

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

// The frames the program has drawn so far: the lines of its frame trace.
std::size_t frames_in(const fs::path& trace) {
    std::ifstream in(trace);
    std::size_t n = 0;
    std::string line;
    while (std::getline(in, line)) n += line.starts_with("frame ");
    return n;
}

// The processor time the process has used, seconds (user + system, /proc/<pid>/stat).
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The command name in parentheses may hold spaces: the fields start after the last ')'.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    std::uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15; ++i) {
        rest >> field;
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

class FrameWindowTest : public ProgramWindowTest {
protected:
    fs::path trace() const { return dir / "frames.txt"; }
    void start_traced(const std::vector<std::string>& files) {
        start(files, {{"QUORVEL_FRAME_TRACE", trace().string()}});
    }
    // Waits until no frame has come for two seconds: the window has gone idle.
    std::size_t wait_idle() {
        std::size_t frames = frames_in(trace());
        auto quiet_since = Clock::now();
        const auto limit = Clock::now() + test::patient(std::chrono::seconds(60));
        while (Clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::size_t now = frames_in(trace());
            if (now != frames) {
                frames = now;
                quiet_since = Clock::now();
            } else if (Clock::now() - quiet_since > std::chrono::seconds(2)) {
                return frames;
            }
        }
        ADD_FAILURE() << "the window never went idle (" << frames << " frames)";
        return frames;
    }
    std::string title() {
        const test::ToolRun run = test::run_tool({"xdotool", "getwindowname", window});
        std::string name = run.out;
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        return name;
    }
    void wait_title(const std::string& expected) {
        std::string seen;
        if (test::wait_until([&] { return (seen = title()) == expected; }, std::chrono::seconds(10))) return;
        ADD_FAILURE() << "title never became \"" << expected << "\"; last \"" << seen << "\"";
    }
};

TEST_F(FrameWindowTest, AnIdleWindowDrawsNoFramesAndUsesNextToNoProcessorTime) {
    std::ofstream(dir / "a.txt") << numbered_lines("line", 200);
    // A file, and the empty untitled tab of a start without files (which has no line index).
    for (const bool with_file : {true, false}) {
        SCOPED_TRACE(with_file ? "a.txt" : "untitled tab");
        fs::remove(trace());
        fs::remove(dir / "view.txt");
        start_traced(with_file ? std::vector<std::string>{(dir / "a.txt").string()} : std::vector<std::string>{});
        wait_dump([&](const std::string& t) {
            return with_file ? t.find("complete 1") != std::string::npos : t.starts_with("tab 1/1 Untitled");
        }, "the tab shown");
        const std::size_t before = wait_idle();
        const double cpu_before = cpu_seconds(pid);
        // The measurement itself: ten seconds of a window that nobody touches.
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const std::size_t after = frames_in(trace());
        const double cpu = cpu_seconds(pid) - cpu_before;
        EXPECT_EQ(after, before) << "frames drawn while idle";
        // Near zero: a frame takes milliseconds, so a tenth of a second would be dozens of them.
        EXPECT_LT(cpu, 0.1) << "processor seconds used while idle";
        stop();
    }
}

TEST_F(FrameWindowTest, WhileIndexingRunsFramesKeepComingWithoutInput) {
    // A sparse file large enough that its line index takes a while to count.
    const fs::path big = dir / "big.log";
    {
        std::ofstream out(big, std::ios::binary);
        out.seekp((std::int64_t(16) << 30) - 1);
        out.put('\n');
    }
    start_traced({big.string()});
    wait_dump([](const std::string& t) { return t.find("complete 0") != std::string::npos; }, "indexing under way");
    const std::size_t first = frames_in(trace());
    const auto from = Clock::now();
    std::string d;
    std::size_t frames = first;
    // Two seconds of frames, or fewer when the index completes first.
    while (Clock::now() - from < std::chrono::seconds(2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(dump);
        d.assign(std::istreambuf_iterator<char>(in), {});
        if (d.find("complete 1") != std::string::npos) break;
        frames = frames_in(trace());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
    if (d.find("complete 1") != std::string::npos && seconds < 1) GTEST_SKIP() << "indexing finished too soon to watch";
    // About one frame every 100 ms; bounded loosely for a loaded machine (the loop also settles
    // a frame or two after each).
    EXPECT_GE(frames - first, std::size_t(seconds * 2)) << "frames in " << seconds << " s";
    EXPECT_LE(frames - first, std::size_t(seconds * 40) + 10) << "frames in " << seconds << " s";
}

TEST_F(FrameWindowTest, TheTitleFollowsTheActiveTab) {
    std::ofstream(dir / "notes.txt") << "notes\n";
    std::ofstream(dir / "b.log") << "b\n";
    start({(dir / "notes.txt").string(), (dir / "b.log").string()});
    std::string d = wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 b.log") && t.find("\nitem tabs/0 ") != std::string::npos; },
                              "b.log shown");
    wait_title("b.log \xE2\x80\x94 Pendrasolve");
    click_item("tabs/0");
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 notes.txt"); }, "notes.txt clicked");
    wait_title("notes.txt \xE2\x80\x94 Pendrasolve");
    xdo({"key", "End"});
    xdo({"type", "x"});
    wait_dump([](const std::string& t) { return field(t, "modified") == 1; }, "notes.txt edited");
    wait_title("notes.txt \xE2\x97\x8F \xE2\x80\x94 Pendrasolve");
    // Ctrl+Tab goes to the tab used before.
    xdo({"key", "ctrl+Tab"});
    wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 b.log"); }, "Ctrl+Tab");
    wait_title("b.log \xE2\x80\x94 Pendrasolve");
    screenshot("frame-title-b-log");
}

TEST_F(FrameWindowTest, ZenModeHidesThePanelsAndEscapeBringsThemBack) {
    std::ofstream(dir / "a.txt") << numbered_lines("line", 100);
    start({(dir / "a.txt").string()});
    const auto panels_shown = [](const std::string& t) {
        return t.find("\npanel menu ") != std::string::npos && t.find("\npanel status ") != std::string::npos &&
               t.find("\npanel tabs ") != std::string::npos && t.find("\nitem menu/File ") != std::string::npos;
    };
    std::string d = wait_dump(panels_shown, "menu and tab bars");
    const float top_before = layout_of(d).top;
    screenshot("frame-panels");

    xdo({"key", "ctrl+shift+F11"});
    d = wait_dump([](const std::string& t) {
        return t.find("\npanel menu ") == std::string::npos && t.find("\npanel tabs ") == std::string::npos &&
               t.find("\npanel status ") == std::string::npos && t.find("\nitem tabs/0 ") == std::string::npos;
    }, "zen mode");
    EXPECT_LT(layout_of(d).top, top_before) << "the text moves up into the freed space";
    screenshot("frame-zen-mode");

    // The pointer at the top edge brings the zen menu; away from it, the menu goes.
    xdo({"mousemove", "--window", window, "300", "1"});
    d = wait_dump([](const std::string& t) {
        return t.find("\nitem zen-menu/File ") != std::string::npos && t.find("\npanel zen-menu 0 0 ") != std::string::npos;
    }, "zen menu");
    screenshot("frame-zen-menu");
    xdo({"mousemove", "--window", window, "300", "300"});
    wait_dump([](const std::string& t) { return t.find("\nitem zen-menu/File ") == std::string::npos; }, "zen menu gone");

    xdo({"key", "Escape"});
    d = wait_dump(panels_shown, "panels back after Escape");
    EXPECT_EQ(layout_of(d).top, top_before);
}

}  // namespace
}  // namespace quorvel
