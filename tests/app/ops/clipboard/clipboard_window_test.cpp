// The clipboard history and the on-disk sorts in the window of the real program, with real keys:
// two copies, the paste history with the older one pasted; a copy longer than the X server
// takes in one request, read back by xclip, pasted and cut; a cut the clipboard refuses, which
// says so and leaves the text; removing the duplicate lines of a
// file over 64 MiB, which asks first and then sorts the file on disk (compared with GNU sort),
// and a sort killed mid-way, which leaves the old file or the new one, whole.
#include <sys/statvfs.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/wait.h>

#include "support/child_process.h"
#include "support/program_window.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the test framework's own names.
#include <X11/Xlib.h>

namespace quorvel {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every client slot of the X server taken by connections of the test, so that a program that
// opens a connection now is refused, as on a desktop whose server is full; given back on release.
class XClientSlotsTaken {
public:
    XClientSlotsTaken() {
        while (Display* d = XOpenDisplay(nullptr)) taken_.push_back(d);
    }
    ~XClientSlotsTaken() { release(); }
    XClientSlotsTaken(const XClientSlotsTaken&) = delete;
    XClientSlotsTaken& operator=(const XClientSlotsTaken&) = delete;
    std::size_t count() const { return taken_.size(); }
    void release() {
        for (Display* d : taken_) XCloseDisplay(d);
        taken_.clear();
    }

private:
    std::vector<Display*> taken_;
};

// xdotool reading its commands from a pipe: one connection to the X server, opened before the
// slots are taken, that keeps sending keys while no other client can connect.
class KeysOverOneConnection {
public:
    KeysOverOneConnection() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        test::ChildOptions options;
        options.descriptors = {{fds[0], 0}};
        child_ = test::ChildProcess::start({"xdotool", "-"}, options);
        ::close(fds[0]);
        to_ = fds[1];
    }
    ~KeysOverOneConnection() {
        if (to_ >= 0) ::close(to_);
        if (child_) (void)child_->wait_for(std::chrono::seconds(10));
    }
    KeysOverOneConnection(const KeysOverOneConnection&) = delete;
    KeysOverOneConnection& operator=(const KeysOverOneConnection&) = delete;
    bool running() { return child_ && child_->running(); }
    void send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(to_, text.data(), text.size()), ssize_t(text.size()));
    }

private:
    std::optional<test::ChildProcess> child_;
    int to_ = -1;
};

class ClipboardWindowTest : public ProgramWindowTest {
protected:
    // About 70 MB of lines in no order, every line several times.
    fs::path write_big_unsorted(const std::string& name) {
        const fs::path file = dir / name;
        std::FILE* f = std::fopen(file.c_str(), "wb");
        EXPECT_TRUE(f);
        std::uint64_t written = 0, x = 12345;
        std::string block;
        while (written < 70'000'000) {
            block.clear();
            for (int i = 0; i < 10'000; ++i) {
                x = x * 6364136223846793005ULL + 1442695040888963407ULL;
                block += "entry " + std::to_string((x >> 33) % 400'000) + " of the list\n";
            }
            EXPECT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
            written += block.size();
        }
        EXPECT_EQ(std::fclose(f), 0);
        return file;
    }
    bool room_for(std::uint64_t bytes) {
        struct statvfs info {};
        return ::statvfs(dir.c_str(), &info) == 0 && std::uint64_t(info.f_bavail) * info.f_frsize >= bytes;
    }
    void run_from_palette(const std::string& title) {
        open_palette();
        xdo({"type", "--delay", "30", title});
        wait_dump([&](const std::string& t) {
            const std::size_t row = t.find("\ntext palette/row/0\t");
            return row != std::string::npos && t.substr(row, t.find('\n', row + 1) - row).find(title) != std::string::npos;
        }, "found");
        // A click rather than Enter: a held Enter would answer the question that follows.
        click_item("palette/row/0");
    }
};

// The X server takes at most 16 MiB in one request (Xvfb and Xorg alike): a longer copy goes to
// other programs in pieces, so xclip reads it back whole, and a paste in this program has all of
// it. A cut removes the text once the clipboard holds it.
TEST_F(ClipboardWindowTest, ACopyLongerThanOneRequestOfTheXServerIsPastedWholeHereAndElsewhere) {
    if (!test::tool_available("xclip")) GTEST_SKIP() << "xclip is not installed";
    std::string text;
    for (int i = 0; text.size() < 20'000'000; ++i) text += "2026-12-30 08:00:00 INFO request " + std::to_string(i) + " served\n";
    const fs::path file = dir / "long.log";
    std::ofstream(file, std::ios::binary) << text;
    start({file.string()});
    wait_dump([](const std::string& t) { return rows_of(t).size() >= 5; }, "the file", 60);

    const auto clipboard_holds_text = [&](const char* what) {
        std::string pasted;
        const auto deadline = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(120));
        while (pasted.size() != text.size() && std::chrono::steady_clock::now() < deadline) {
            pasted = test::run_tool({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}).out;
        }
        EXPECT_EQ(pasted.size(), text.size()) << what;
        EXPECT_TRUE(pasted == text) << what << ": the text differs";
    };
    xdo({"key", "--delay", "0", "ctrl+a", "ctrl+c"});
    clipboard_holds_text("the copy");

    xdo({"key", "--delay", "0", "ctrl+n", "ctrl+v"});
    std::string d = wait_dump([&](const std::string& t) { return t.starts_with("tab 2/2 Untitled") && field(t, "length") == text.size(); },
                              "the paste in a new tab", 120);
    xdo({"key", "--delay", "0", "ctrl+alt+1", "ctrl+a", "ctrl+x"});
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 long.log") && field(t, "length") == 0; }, "the cut", 120);
    EXPECT_EQ(field(d, "modified"), 1u);
    clipboard_holds_text("the cut");
}

// A cut too long for the toolkit's own clipboard call yet short enough to be made at once goes to
// our own clipboard owner, which needs a connection of its own: with every client slot of the X
// server taken the clipboard refuses it, and then the text stays where it was and the refusal is
// said. Once the server has room again the same cut goes through.
TEST_F(ClipboardWindowTest, ACutTheClipboardRefusesSaysSoAndLeavesTheText) {
    if (!test::tool_available("xclip")) GTEST_SKIP() << "xclip is not installed";
    std::string text;
    for (int i = 0; text.size() < 1'000'000; ++i) text += "2026-12-30 08:00:00 INFO request " + std::to_string(i) + " served\n";
    const fs::path file = dir / "middle.log";
    std::ofstream(file, std::ios::binary) << text;
    start({file.string()});
    wait_dump([](const std::string& t) { return rows_of(t).size() >= 5; }, "the file", 60);

    KeysOverOneConnection keys;
    keys.send("key --delay 0 ctrl+a");
    wait_dump([&](const std::string& t) { return has(t, "caret " + std::to_string(text.size()) + " anchor 0 "); }, "all selected");
    ASSERT_TRUE(keys.running());
    XClientSlotsTaken full;
    ASSERT_GT(full.count(), 0u);
    keys.send("key --delay 0 ctrl+x");
    std::string d = wait_dump([](const std::string& t) {
        return has(t, "\nerror The text could not be put on the clipboard: the X server took no further connection\n") &&
               has(t, "\nitem error/OK ");
    }, "the refusal said", 60);
    EXPECT_EQ(field(d, "length"), text.size()) << "the refused cut removed the text";
    EXPECT_EQ(field(d, "modified"), 0u);
    full.release();
    screenshot("refused-cut");

    click_dialog_button(d, "OK");
    wait_dump([](const std::string& t) { return !has(t, "\nerror "); }, "the error dismissed");
    keys.send("key --delay 0 ctrl+x");
    d = wait_dump([](const std::string& t) { return field(t, "length") == 0; }, "the cut once the server has room", 60);
    EXPECT_EQ(field(d, "modified"), 1u);
    std::string pasted;
    test::wait_until([&] {
        pasted = test::run_tool({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}).out;
        return pasted.size() == text.size();
    }, std::chrono::seconds(60));
    EXPECT_TRUE(pasted == text) << "the clipboard holds " << pasted.size() << " bytes";
}

TEST_F(ClipboardWindowTest, TwoCopiesThenTheOlderOnePastedFromTheHistory) {
    const fs::path file = dir / "words.txt";
    std::ofstream(file) << "alpha\nbeta\n";
    start({file.string()});
    wait_dump([](const std::string& t) { return has(t, "\talpha"); }, "the file shown");

    xdo({"key", "ctrl+Home"});
    xdo({"key", "shift+End"});
    xdo({"key", "ctrl+c"});
    xdo({"key", "Down"});
    xdo({"key", "Home"});
    xdo({"key", "shift+End"});
    xdo({"key", "ctrl+c"});
    xdo({"key", "ctrl+End"});
    xdo({"key", "ctrl+shift+v"});
    std::string d = wait_dump([](const std::string& t) { return has(t, "\ntext paste-history/1\talpha\n"); },
                              "the history with both copies");
    EXPECT_TRUE(has(d, "\ntext paste-history/0\tbeta\n")) << "the newest first\n" << d;
    EXPECT_TRUE(has(d, "\ntext paste-history/keep\toff\n")) << d;
    screenshot("paste-history");
    xdo({"key", "Down"});
    xdo({"key", "Return"});
    d = wait_dump([](const std::string& t) { return has(t, "\talpha\n") && t.find("\talpha") != t.rfind("\talpha"); },
                  "the older copy pasted at the end");
    EXPECT_FALSE(has(d, "\nitem paste-history/0 ")) << "pasting closes the list";

    // The pasted entry went onto the clipboard again, so it is the newest now; Escape closes.
    xdo({"key", "ctrl+shift+v"});
    d = wait_dump([](const std::string& t) { return has(t, "\nitem paste-history/0 "); }, "the history again");
    EXPECT_TRUE(has(d, "\ntext paste-history/0\talpha\n") && has(d, "\ntext paste-history/1\tbeta\n")) << d;
    xdo({"key", "Escape"});
    wait_dump([](const std::string& t) { return !has(t, "\nitem paste-history/0 "); }, "the list closed");
}

TEST_F(ClipboardWindowTest, RemovingDuplicatesOfALargeFileAsksAndSortsItOnDisk) {
    if (!room_for(1ULL << 30)) GTEST_SKIP() << "needs 1 GiB free";
    const fs::path file = write_big_unsorted("big.txt");
    const fs::path expected = dir / "expected";
    ASSERT_EQ(test::run_tool({"sh", "-c", "LC_ALL=C sort -u '" + file.string() + "' > '" + expected.string() + "'"})
                  .exit_code,
              0);
    ASSERT_EQ(test::run_tool({"cp", file.string(), (dir / "original").string()}).exit_code, 0);

    start({file.string()});
    wait_dump([](const std::string& t) { return has(t, " of the list\n"); }, "the file shown", 30);
    run_from_palette("Remove duplicate lines");
    std::string d = wait_dump([](const std::string& t) { return has(t, "\nconfirm The lines are sorted and each kept once through temporary files"); },
                              "the question", 60);
    EXPECT_TRUE(has(d, "the result atomically replaces \xE2\x80\x9C" "big.txt\xE2\x80\x9D and undo will not be available.\n"))
        << d;
    screenshot("sort-on-disk-question");
    click_dialog_button(d, "Sort on disk");
    d = wait_dump([](const std::string& t) { return has(t, "\nnotice Sorted into "); },
                  "the sorted file shown", 180);
    EXPECT_EQ(test::run_tool({"cmp", file.string(), expected.string()}).exit_code, 0);
    EXPECT_EQ(test::run_tool({"cmp", file.string() + ".bak", (dir / "original").string()}).exit_code, 0);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    screenshot("sort-on-disk-done");
}

TEST_F(ClipboardWindowTest, ASortKilledMidWayLeavesTheOldFileOrTheNewOneWhole) {
    if (!room_for(1ULL << 30)) GTEST_SKIP() << "needs 1 GiB free";
    const fs::path file = write_big_unsorted("killed.txt");
    const fs::path sorted = dir / "sorted";
    ASSERT_EQ(test::run_tool({"sh", "-c", "LC_ALL=C sort '" + file.string() + "' > '" + sorted.string() + "'"}).exit_code,
              0);
    ASSERT_EQ(test::run_tool({"cp", file.string(), (dir / "original").string()}).exit_code, 0);

    start({file.string()});
    wait_dump([](const std::string& t) { return has(t, " of the list\n"); }, "the file shown", 30);
    run_from_palette("Sort lines A");
    std::string d = wait_dump([](const std::string& t) { return has(t, "\nconfirm The lines are sorted through temporary files"); },
                              "the question", 60);
    click_dialog_button(d, "Sort on disk");
    wait_dump([](const std::string& t) { return has(t, "disk-op Sorting"); }, "the sort running", 60);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
    const bool old_file = test::run_tool({"cmp", file.string(), (dir / "original").string()}).exit_code == 0;
    const bool new_file = test::run_tool({"cmp", file.string(), sorted.string()}).exit_code == 0;
    EXPECT_TRUE(old_file || new_file) << "the file is neither the old one nor the sorted one";
}

}  // namespace
}  // namespace quorvel
