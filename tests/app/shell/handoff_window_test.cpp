// The single-instance hand-off and standard input capture with the real program on a virtual
// display: a second launch gives its file to the running window and ends with code 0, and input
// piped into `quorvel -` shows in its tab as it arrives. Each test's instance folder is its own,
// so parallel tests never find each other's window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "support/program_window.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

class HandOffWindowTest : public ProgramWindowTest {
protected:
    using Environment = std::vector<std::pair<std::string, std::string>>;
    static bool has_row(const std::string& dump_text, const std::string& text) {
        for (const auto& row : rows_of(dump_text)) {
            if (row.text == text) return true;
        }
        return false;
    }
    Environment environment() const { return {{"QUORVEL_INSTANCE_DIR", (dir / "instance").string()}}; }
};

TEST_F(HandOffWindowTest, SecondLaunchOpensItsFileInTheFirstWindowAndEndsWithZero) {
    { std::ofstream(dir / "first.log") << "first file\n"; }
    { std::ofstream(dir / "second.log") << "handed over\nsecond line\n"; }
    start({(dir / "first.log").string()}, environment());
    wait_dump([](const std::string& d) { return has_row(d, "first file"); }, "the first file");
    ASSERT_TRUE(fs::exists(dir / "instance" / "instance.lock"));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_to_end({(dir / "second.log").string() + ":2"}, environment()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(fs::exists(dir / "second-view.txt")) << "the second launch drew a window of its own";

    // The caret goes to the line handed over (offset 12) once the text has loaded.
    const std::string shown = wait_dump(
        [](const std::string& d) {
            return d.starts_with("tab 2/2 second.log") && has_row(d, "handed over") && field(d, "caret") == 12;
        },
        "the handed-over file in a second tab at line 2");
    // The tab bar shows the new tab selected without any input to the window.
    wait_dump([](const std::string& d) { return d.find("\ntab-bar 2\n") != std::string::npos; }, "the bar's highlight on the new tab");
    screenshot("handoff-second-launch");
    EXPECT_TRUE(has_row(shown, "second line"));
    // A file already open is handed over too: its tab becomes the active one, loading nothing,
    // and the bar's highlight follows it without input.
    EXPECT_EQ(run_to_end({(dir / "first.log").string()}, environment()), 0);
    wait_dump([](const std::string& d) { return d.starts_with("tab 1/2 first.log"); }, "the first file's tab again");
    wait_dump([](const std::string& d) { return d.find("\ntab-bar 1\n") != std::string::npos; }, "the bar's highlight on it");
    screenshot("handoff-open-file-again");

    // With --new-window the second launch opens a window of its own instead.
    const pid_t first = pid;
    start({"--new-window", (dir / "second.log").string()}, environment());
    EXPECT_NE(pid, first);
    wait_dump([](const std::string& d) { return d.starts_with("tab 1/1 second.log"); }, "a window of its own");
    // The lock file names the newer window: the first leaves it when it closes, the newer one
    // removes it.
    ::kill(first, SIGTERM);
    ::waitpid(first, nullptr, 0);
    EXPECT_TRUE(fs::exists(dir / "instance" / "instance.lock"));
    stop();
    EXPECT_FALSE(fs::exists(dir / "instance" / "instance.lock"));
}

TEST_F(HandOffWindowTest, EmptyStandardInputGivesAnEmptyStdinTab) {
    const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(empty, 0);
    program_input = empty;
    start({"-"}, environment());
    ::close(empty);
    wait_dump([](const std::string& d) { return d.starts_with("tab 1/1 stdin") && field(d, "length") == 0; },
              "an empty tab named stdin");
    test::pause(500ms);
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the window stays open";
}

TEST_F(HandOffWindowTest, AWindowWithoutAnInstanceFolderAnswersNoHandOff) {
    // QUORVEL_NO_STATE without QUORVEL_INSTANCE_DIR: no server, so a second launch opens its own.
    { std::ofstream(dir / "a.log") << "a\n"; }
    start({(dir / "a.log").string()});
    wait_dump([](const std::string& d) { return has_row(d, "a"); }, "the file");
    EXPECT_FALSE(fs::exists(dir / "instance"));
    // The second launch opens a window of its own and runs until it is closed.
    EXPECT_EQ(run_to_end({(dir / "a.log").string()}, {}, 4s), -1);
    EXPECT_TRUE(fs::exists(dir / "second-view.txt")) << "the second launch drew no window";
}

TEST_F(HandOffWindowTest, PipedInputShowsInTheStdinTabAsItArrives) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);  // the child's copy is its standard input only
    auto write_line = [&](const std::string& line) {
        const std::string text = line + "\n";
        return ::write(fds[1], text.data(), text.size()) == ssize_t(text.size());
    };
    ASSERT_TRUE(write_line("entry 0 before the window"));
    program_input = fds[0];
    capture_stderr = true;
    start({"-"}, environment());
    ::close(fds[0]);
    wait_dump([](const std::string& d) { return d.starts_with("tab 1/1 stdin") && has_row(d, "entry 0 before the window"); },
              "the stdin tab with the first entry");
    // The followed tab reads what the file gained through the documents' watch and reload jobs.
    // A writer that prints one line at a time, as `journalctl -f` does.
    for (int i = 1; i <= 3; ++i) {
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(write_line("entry " + std::to_string(i)));
        const std::string want = "entry " + std::to_string(i);
        wait_dump([&](const std::string& d) { return has_row(d, want); }, want.c_str());
    }
    screenshot("handoff-stdin-follow");
    // `-` never hands off, and the capture is not a hand-off target: the lock names this window.
    EXPECT_TRUE(fs::exists(dir / "instance" / "instance.lock"));
    ::close(fds[1]);
}

}  // namespace
}  // namespace quorvel
