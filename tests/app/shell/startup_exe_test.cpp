// The real `quorvel` executable, started as a person or a script starts it: its options, exit
// codes, standard output and standard error without a display, and on a private X server its
// message boxes (found, photographed and closed with a key press as a person would) and its
// window's class.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/cli_args.h"
#include "support/child_process.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/source_paths.h"
#include "support/virtual_display.h"
#include "support/wait.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::ChildRun;
using test::EnvironmentChanges;
namespace fs = std::filesystem;

const std::string kProgram = std::string(QUORVEL_BINARY_DIR) + "/quorvel";

EnvironmentChanges with(EnvironmentChanges base, const EnvironmentChanges& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// No display of any kind, and no state file of the person running the tests.
EnvironmentChanges headless(const test::ScratchDir& dir) {
    return {{"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"XDG_RUNTIME_DIR", dir.path().string()},
            {"QUORVEL_NO_STATE", "1"}};
}

std::vector<std::string> program(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    return args;
}

std::string label(const std::vector<std::string>& args) { return ::testing::PrintToString(args); }

TEST(StartupExe, OptionsAndTheirExitCodesWithoutADisplay) {
    const test::ScratchDir dir("exe");
    const std::string usage(usage_text());
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, usage + "\n", ""},
        {{"--bogus", "/?"}, 0, usage + "\n", ""},  // help wins over a wrong option
        {{"--bogus"}, 2, "", "Unknown option --bogus. Run quorvel --help.\n\n" + usage + "\n"},
        {{"a.log", "--line", "x", "--find"},
         2,
         "",
         "--line: “x” is not a line number\n--find needs a pattern\n\n" + usage + "\n"},
        {{"--bench-ui"}, 2, "", "--bench-ui needs a file\n"},
        {{"--demo-for", "ops"}, 2, "", "--demo-for takes devops, data, dba or soc\n"},
    };
    for (const Case& c : cases) {
        const ChildRun run = test::run_child(program(c.args), headless(dir));
        EXPECT_EQ(run.exit_code, c.exit_code) << label(c.args);
        EXPECT_EQ(run.out, c.out) << label(c.args);
        EXPECT_EQ(run.err, c.err) << label(c.args);
    }
    // The scripted runs need a window like any other start: without a display they end as a
    // window that cannot open does.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bench-ui", "a.log"}, {"--demo"}, {"--screenshots", "shots"}}) {
        const ChildRun run = test::run_child(program(args), headless(dir));
        EXPECT_EQ(run.exit_code, 1) << label(args);
        EXPECT_TRUE(run.err.starts_with("Error: ")) << label(args) << run.err;
    }
}

TEST(StartupExe, AWindowThatCannotOpenEndsWithCodeOneAndTheLibrarysReason) {
    const test::ScratchDir dir("exe");
    // The self-test needs its window as much as a normal start does.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--new-window"}, {"--self-test"}}) {
        SCOPED_TRACE(label(args));
        const ChildRun run = test::run_child(program(args), headless(dir));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.out.empty()) << run.out;
        // The last line names the reason; a display library may have complained before it.
        ASSERT_TRUE(run.err.ends_with("\n")) << run.err;
        const std::size_t line = run.err.rfind('\n', run.err.size() - 2);
        const std::string last = run.err.substr(line == std::string::npos ? 0 : line + 1);
        EXPECT_TRUE(last.starts_with("Error: ") && last.size() > 8) << run.err;
    }
}

// An RGB picture of one window, from ImageMagick's `import` as a binary PPM.
struct Picture {
    int width = 0;
    int height = 0;
    std::string rgb;

    const unsigned char* at(int x, int y) const {
        return reinterpret_cast<const unsigned char*>(rgb.data()) + (std::size_t(y) * width + x) * 3;
    }
    // Pixels inside [x0,x1) x [y0,y1) for which `test` holds.
    template <typename Test>
    int count(int x0, int y0, int x1, int y1, Test test) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
                if (const unsigned char* p = at(x, y); test(p[0], p[1], p[2])) ++n;
        return n;
    }
};

std::optional<Picture> parse_ppm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    int max = 0;
    Picture picture;
    in >> magic >> picture.width >> picture.height >> max;
    if (magic != "P6" || max != 255 || picture.width <= 0 || picture.height <= 0) return std::nullopt;
    in.get();  // the one white-space byte before the pixels
    const auto start = static_cast<std::size_t>(in.tellg());
    const std::size_t size = std::size_t(picture.width) * picture.height * 3;
    if (bytes.size() < start + size) return std::nullopt;
    picture.rgb = bytes.substr(start, size);
    return picture;
}

class StartupExeOnDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"xdotool", "xprop", "import"}) {
            if (!test::tool_available(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
        }
        std::string error;
        display = test::VirtualDisplay::start(error);
        if (!display) GTEST_SKIP() << error;
    }

    EnvironmentChanges environment(const EnvironmentChanges& more = {}) const {
        return with(with(display->environment(), {{"QUORVEL_NO_STATE", "1"}}), more);
    }

    // Starts the program on the display, its standard output and error going to files in `dir`,
    // or to the null device (as a start from the desktop) when `discarded`.
    std::optional<ChildProcess> start(const std::vector<std::string>& args, const EnvironmentChanges& more = {},
                                      bool discarded = false) {
        test::ChildOptions options{environment(more), discarded ? fs::path() : dir / "out",
                                   discarded ? fs::path() : dir / "err", {}};
        return ChildProcess::start(program(args), options);
    }

    // The id of a visible window titled "Pendrasolve" that the program `pid` drew itself
    // (`own`), or that another process drew for it (a message box), waiting up to 30 seconds
    // for one; empty when none came. The program's own window shows briefly also when it then
    // fails, so the owner tells the box from it.
    std::string find_window(pid_t pid, bool own) const {
        const std::string wanted = "_NET_WM_PID(CARDINAL) = " + std::to_string(pid) + "\n";
        const auto deadline = std::chrono::steady_clock::now() + test::patient(30s);
        while (std::chrono::steady_clock::now() < deadline) {
            // xwininfo rather than a name search: a box drawn in a locale that Xlib does not know
            // stores its WM_NAME under that locale's own type, which name searches cannot read.
            const ChildRun tree = test::run_on_display(*display, {"xwininfo", "-root", "-tree"});
            std::istringstream lines(tree.out);
            std::vector<std::string> candidates;
            for (std::string line; std::getline(lines, line);) {
                // The title is "Pendrasolve", or a tab's name followed by it.
                const auto named = line.find("Pendrasolve\": ");
                if (named == std::string::npos) continue;
                const auto id_start = line.find("0x");
                const auto id_end = line.find(' ', id_start);
                if (id_start == std::string::npos || id_end == std::string::npos || id_start > named) continue;
                candidates.push_back(line.substr(id_start, id_end - id_start));
            }
            for (const std::string& id : candidates) {
                const ChildRun state = test::run_on_display(*display, {"xwininfo", "-id", id});
                if (state.out.find("Map State: IsViewable") == std::string::npos) continue;
                const ChildRun owner = test::run_on_display(*display, {"xprop", "-id", id, "_NET_WM_PID"});
                if (owner.exit_code == 0 && (owner.out == wanted) == own) return id;
            }
            std::this_thread::sleep_for(100ms);
        }
        return "";
    }

    std::optional<Picture> photograph(const std::string& window) const {
        const ChildRun run = test::run_on_display(*display, {"import", "-window", window, "-depth", "8", "ppm:-"});
        if (run.exit_code != 0) return std::nullopt;
        return parse_ppm(run.out);
    }

    std::unique_ptr<test::VirtualDisplay> display;
    test::ScratchDir dir{"exe-display"};
};

bool reddish(int r, int g, int b) { return r > 150 && g < 90 && b < 90; }
bool dark(int r, int g, int b) { return std::max({r, g, b}) < 100; }

// Started from the desktop (no terminal, pipe or file to print to), help, a wrong option and a
// window that cannot get OpenGL 2.0 each show a box that holds the program until a person closes
// it; the error boxes carry the error icon, help the other one.
TEST_F(StartupExeOnDisplay, MessageBoxesShowTheirTextAndHoldTheProgramUntilClosed) {
    const std::string usage(usage_text());
    struct Case {
        std::vector<std::string> args;
        EnvironmentChanges more;
        int exit_code;
        bool error_icon;
    };
    const std::vector<Case> cases = {
        {{"--help"}, {}, 0, false},
        {{"--bogus"}, {}, 2, true},
        {{"--new-window"}, {{"MESA_GL_VERSION_OVERRIDE", "1.5"}}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(label(c.args));
        std::optional<ChildProcess> child = start(c.args, c.more, true);
        ASSERT_TRUE(child.has_value());
        const std::string window = find_window(child->pid(), false);
        ASSERT_FALSE(window.empty()) << "no message box appeared";
        EXPECT_TRUE(child->running()) << "the program did not wait for its box";

        const std::optional<Picture> picture = photograph(window);
        ASSERT_TRUE(picture.has_value());
        EXPECT_GT(picture->width, 250);
        EXPECT_GT(picture->height, 100);
        EXPECT_LT(picture->width, 1200) << "the main window, not a box";
        EXPECT_GT(picture->count(0, 0, picture->width, picture->height, dark), 500) << "no text in the box";
        const int red = picture->count(0, 0, 100, 120, reddish);
        if (c.error_icon) {
            EXPECT_GT(red, 200) << "no error icon";
        } else {
            EXPECT_EQ(red, 0) << "an error icon on an information box";
        }

        const ChildRun key =
            test::run_on_display(*display, {"xdotool", "windowfocus", "--sync", window, "key", "Return"});
        EXPECT_EQ(key.exit_code, 0) << key.err;
        EXPECT_EQ(child->wait_for(20s), c.exit_code);
    }
}

// Started from a terminal, a pipe or with the output in a file, help and option errors are
// printed there and no box holds the program, also with a display to show one on.
TEST_F(StartupExeOnDisplay, PrintedToATerminalAPipeOrAFileWithoutABox) {
    const std::string usage(usage_text());
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string printed;
    };
    const std::vector<Case> cases = {{{"--help"}, 0, usage + "\n"},
                                     {{"--bogus"}, 2, "Unknown option --bogus. Run quorvel --help.\n\n" + usage + "\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(label(c.args));
        {
            SCOPED_TRACE("terminal");
            const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(master, 0);
            ASSERT_EQ(::grantpt(master), 0);
            ASSERT_EQ(::unlockpt(master), 0);
            const std::string terminal = ::ptsname(master);
            test::ChildOptions options{environment(), terminal, terminal, {}};
            std::optional<ChildProcess> child = ChildProcess::start(program(c.args), options);
            ASSERT_TRUE(child.has_value());
            EXPECT_EQ(child->wait_for(20s), c.exit_code) << "the program waited for a box";
            // What the program printed, up to the end of the terminal's buffer.
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
            std::string printed;
            char buffer[4096];
            for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) printed.append(buffer, std::size_t(n));
            ::close(master);
            EXPECT_NE(printed.find(c.args[0] == "--help" ? "-h, --help" : "Unknown option --bogus."), std::string::npos)
                << printed;
        }
        {
            SCOPED_TRACE("pipe");
            const ChildRun run = test::run_child(program(c.args), environment(), 20s);
            EXPECT_EQ(run.exit_code, c.exit_code) << "the program waited for a box";
            EXPECT_EQ(c.exit_code == 0 ? run.out : run.err, c.printed);
        }
        {
            SCOPED_TRACE("file");
            std::optional<ChildProcess> child = start(c.args);
            ASSERT_TRUE(child.has_value());
            EXPECT_EQ(child->wait_for(20s), c.exit_code) << "the program waited for a box";
            EXPECT_EQ(test::read_file(dir / (c.exit_code == 0 ? "out" : "err")), c.printed);
        }
    }
}

// The class is the application id, also when the environment asks the window library for
// another one; the program ends normally on SIGTERM.
TEST_F(StartupExeOnDisplay, WindowClassIsTheApplicationId) {
    for (const EnvironmentChanges& more :
         {EnvironmentChanges{}, EnvironmentChanges{{"SDL_VIDEO_X11_WMCLASS", "someone-else"}}}) {
        SCOPED_TRACE(more.empty() ? "plain" : "with SDL_VIDEO_X11_WMCLASS");
        std::optional<ChildProcess> child = start({"--new-window"}, more);
        ASSERT_TRUE(child.has_value());
        const std::string window = find_window(child->pid(), true);
        ASSERT_FALSE(window.empty()) << test::read_file(dir / "err");
        const ChildRun run = test::run_on_display(*display, {"xprop", "-id", window, "WM_CLASS"});
        EXPECT_EQ(run.out, "WM_CLASS(STRING) = \"pendrasolve\", \"pendrasolve\"\n");
        child->signal(SIGTERM);
        EXPECT_EQ(child->wait_for(20s), 0) << test::read_file(dir / "err");
    }
}

}  // namespace
}  // namespace quorvel
