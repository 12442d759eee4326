// Crash tests of the recovery journal with the real program: edits typed into a file and into an
// untitled tab survive SIGKILL and come back at the next start (restored into the tab, or saved
// with "Save text as…"), a journal whose file changed since is refused while its typed text can
// still be saved, and a 2 GiB file edited near its end is journaled by its pieces alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_window.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

using test::read_file;

class RecoveryWindowTest : public ProgramWindowTest {
protected:
    void SetUp() override {
        ProgramWindowTest::SetUp();
        keep_state = true;
    }

    // The journal folder: "recovery" in the data folder, or the one QUORVEL_RECOVERY_DIR names.
    fs::path recovery_folder() const { return journal_dir ? *journal_dir : data_dir() / "Pendrasolve" / "recovery"; }
    std::optional<fs::path> journal_dir;

    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(recovery_folder(), ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The `.pieces` texts of the folder.
    std::vector<std::string> journals() const {
        std::vector<std::string> texts;
        for (const std::string& name : folder_names()) {
            if (name.ends_with(".pieces")) texts.push_back(read_file(recovery_folder() / name));
        }
        return texts;
    }

    static bool wait_until(const std::function<bool()>& done, int seconds = 15) {
        return test::wait_until(done, std::chrono::seconds(seconds));
    }

    // The folder and its journals, for failure messages.
    std::string listing() const {
        std::string out = recovery_folder().string() + ":\n";
        for (const std::string& name : folder_names()) out += "  " + name + "\n";
        for (const std::string& j : journals()) out += j + "--\n";
        return out + read_file(dump);
    }

    // No journal file of any kind is left in the folder, only process locks.
    bool only_lock_files() const {
        const auto names = folder_names();
        return std::all_of(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".lock"); });
    }

    bool journal_holds(const std::string& text) const {
        const auto all = journals();
        return std::any_of(all.begin(), all.end(), [&](const std::string& j) { return j.find(text) != std::string::npos; });
    }

    struct OfferedRow {
        bool restore_enabled = false;
        int restore_x = 0, restore_y = 0, save_x = 0, save_y = 0, discard_x = 0, discard_y = 0;
        std::string name;
    };
    static std::vector<OfferedRow> offered(const std::string& dump_text) {
        std::vector<OfferedRow> rows;
        std::istringstream in(dump_text);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.starts_with("recovery ")) continue;
            std::istringstream fields(line.substr(9));
            OfferedRow r;
            int enabled = 0;
            fields >> enabled >> r.restore_x >> r.restore_y >> r.save_x >> r.save_y >> r.discard_x >> r.discard_y;
            std::getline(fields >> std::ws, r.name);
            r.restore_enabled = enabled == 1;
            rows.push_back(r);
        }
        return rows;
    }

    void click_at(int x, int y) {
        xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        // The toolkit sees the pointer over the button in a frame before the click.
        test::pause(std::chrono::milliseconds(300));
        xdo({"click", "1"});
    }

    // The dump once `n` journals are offered and the window has stopped moving (it sizes
    // itself over its first frames).
    std::string wait_offered(std::size_t n) {
        const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(15));
        do {
            const std::string first = wait_dump([n](const std::string& t) { return offered(t).size() == n; }, "offered");
            test::pause(std::chrono::milliseconds(300));
            const std::string again = read_file(dump);
            if (first == again) return again;
        } while (std::chrono::steady_clock::now() < until);
        ADD_FAILURE() << "the recovery window never settled";
        return read_file(dump);
    }

    std::vector<std::pair<std::string, std::string>> environment(std::optional<fs::path> save_as = std::nullopt) const {
        std::vector<std::pair<std::string, std::string>> env{{"QUORVEL_JOURNAL_REST_MS", "300"}};
        if (journal_dir) env.emplace_back("QUORVEL_RECOVERY_DIR", journal_dir->string());
        if (save_as) {
            // The file chooser's test double answers the save dialog with that path.
            const fs::path script = dir / "chooser.txt";
            std::ofstream(script) << save_as->string() << "\n";
            env.emplace_back("QUORVEL_TEST_FILE_CHOOSER", script.string());
        }
        return env;
    }

    // Starts again after a crash, with the dump of the previous run gone.
    void restart(const std::vector<std::string>& files, const fs::path& save_as) {
        fs::remove(dump);
        start(files, environment(save_as));
    }

    static bool has_row(const std::string& dump_text, const std::string& text) {
        const auto rows = rows_of(dump_text);
        return std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.text == text; });
    }
};

TEST_F(RecoveryWindowTest, EditsOfAFileAndAnUntitledTabSurviveAKill) {
    const std::string original = "first line\nsecond line\n";
    const fs::path file = dir / "notes.txt";
    std::ofstream(file, std::ios::binary) << original;
    const fs::path saved = dir / "untitled-out.txt";

    start({file.string()}, environment());
    wait_dump([](const std::string& t) { return has_row(t, "first line"); }, "the file shown");
    xdo({"type", "--delay", "30", "NEW "});
    xdo({"key", "ctrl+n"});
    xdo({"type", "--delay", "30", "hello untitled"});
    xdo({"key", "Return"});
    xdo({"type", "--delay", "30", "line two"});
    // xdotool returns once the keys are sent, not once the window has taken them in: a slow
    // build on a busy machine may still be typing. The journal is looked at once the untitled
    // tab shows every typed line, and is then given its rest and write.
    wait_dump([](const std::string& t) { return has_row(t, "hello untitled") && has_row(t, "line two"); },
              "the typed text shown", 180);
    ASSERT_TRUE(wait_until([&] { return journal_holds("title=notes.txt") && journal_holds("add=4\n") &&
                                        journal_holds("title=Untitled-1") && journal_holds("add=23\n"); },
                           120))
        << "journals never written: " << listing();
    const pid_t crashed = pid;
    kill_hard();
    EXPECT_EQ(read_file(file), original);
    for (const std::string& name : folder_names()) {
        struct stat st {};
        ASSERT_EQ(::stat((recovery_folder() / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    struct stat folder {};
    ASSERT_EQ(::stat(recovery_folder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    restart({}, saved);
    std::string d = wait_offered(2);
    screenshot("recovery-offer");
    // The window opens with no input to wake the program: its title shows whole all the same
    // (it showed "U…", cut against the width the window had before it fitted its rows).
    EXPECT_EQ(text_of(d, "recovery/title"), "Unsaved edits from the last session") << d;
    auto rows = offered(d);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, file.string());
    EXPECT_EQ(rows[1].name, "Untitled-1");
    EXPECT_TRUE(rows[0].restore_enabled);
    EXPECT_TRUE(rows[1].restore_enabled);

    // Save text as… writes the untitled tab's whole text and deletes its journal.
    click_at(rows[1].save_x, rows[1].save_y);
    ASSERT_TRUE(wait_until([&] { return read_file(saved) == "hello untitled\nline two"; })) << read_file(saved);
    d = wait_offered(1);
    rows = offered(d);

    // Restore puts the edits back into the file's tab, which stays modified; the file is untouched.
    click_at(rows[0].restore_x, rows[0].restore_y);
    d = wait_dump([](const std::string& t) { return t.find("notes.txt") != std::string::npos && has_row(t, "NEW first line") &&
                                                    t.find("modified 1") != std::string::npos; },
                  "the edits put back");
    EXPECT_EQ(field(d, "length"), original.size() + 4);
    EXPECT_TRUE(offered(d).empty());
    EXPECT_EQ(read_file(file), original);
    screenshot("recovery-restored");

    // Once the tab's own journal is written, the crashed process's files are gone, its lock
    // file with its last journal.
    const std::string old_prefix = std::to_string(crashed) + "-";
    const std::string old_lock = std::to_string(crashed) + ".lock";
    ASSERT_TRUE(wait_until([&] {
        const auto names = folder_names();
        return std::none_of(names.begin(), names.end(),
                            [&](const std::string& n) { return n.starts_with(old_prefix) || n == old_lock; }) &&
               journal_holds("title=notes.txt");
    })) << "old journal or lock kept: " << listing();
}

TEST_F(RecoveryWindowTest, JournalsGoWhenCleanOrDiscardedAndAtANormalExit) {
    const fs::path file = dir / "plain.txt";
    std::ofstream(file, std::ios::binary) << "one\ntwo\n";
    start({file.string()}, environment());
    wait_dump([](const std::string& t) { return has_row(t, "one"); }, "the file shown");
    const std::string lock = std::to_string(pid) + ".lock";
    xdo({"type", "--delay", "30", "x"});
    ASSERT_TRUE(wait_until([&] { return journal_holds("add=1\n"); })) << listing();
    // Undone: the tab is clean again and its journal goes.
    xdo({"key", "ctrl+z"});
    ASSERT_TRUE(wait_until([&] { return folder_names() == std::vector<std::string>{lock}; })) << listing();

    // Asked to close with an edit unsaved, the window asks first; a program ended while it asks
    // (killed) leaves its journal for the next start.
    xdo({"type", "--delay", "30", "y"});
    ASSERT_TRUE(wait_until([&] { return journal_holds("add=2\n"); })) << listing();
    stop();
    EXPECT_TRUE(journal_holds("add=2\n"));
    EXPECT_EQ(read_file(file), "one\ntwo\n");

    restart({}, dir / "unused.txt");
    std::string d = wait_offered(1);
    auto rows = offered(d);
    const std::string own_lock = std::to_string(pid) + ".lock";
    click_at(rows[0].discard_x, rows[0].discard_y);
    // Discard deletes the journal at once, without asking: both of its files, so the wait is for
    // the folder to hold lock files only (the piece list goes a moment before the bytes).
    ASSERT_TRUE(wait_until([&] { return only_lock_files(); })) << listing();
    for (const std::string& name : folder_names()) EXPECT_TRUE(name.ends_with(".lock")) << name;
    d = wait_dump([](const std::string& t) { return offered(t).empty(); }, "nothing offered");

    // Exit and discard: the close request asks about the unsaved edit, Discard ends the program,
    // and the edit's journal goes with it.
    xdo({"type", "--delay", "30", "z"});
    ASSERT_TRUE(wait_until([&] { return journals().size() == 1; })) << listing();
    ::kill(pid, SIGTERM);  // the window's close request
    d = wait_dump([](const std::string& t) { return t.find("\nitem confirm/Discard ") != std::string::npos; },
                  "the exit question");
    EXPECT_NE(d.find("confirm 1 document(s) have unsaved changes. Exit and discard them?\n"), std::string::npos) << d;
    click_dialog_button(d, "Discard");
    EXPECT_EQ(wait_exit(), 0) << "Discard closes the window";
    EXPECT_TRUE(journals().empty()) << listing();
    EXPECT_FALSE(fs::exists(recovery_folder() / own_lock)) << listing();

    // The next start offers nothing and clears the lock files of ended processes; a normal exit
    // with nothing unsaved leaves nothing of the process behind.
    restart({}, dir / "unused.txt");
    wait_dump([](const std::string& t) { return t.starts_with("tab "); }, "the window");
    test::pause(std::chrono::milliseconds(500));
    EXPECT_TRUE(offered(read_file(dump)).empty());
    const std::string last_lock = std::to_string(pid) + ".lock";
    EXPECT_EQ(folder_names(), std::vector<std::string>{last_lock});
    stop();
    EXPECT_FALSE(fs::exists(recovery_folder() / last_lock)) << listing();
    EXPECT_TRUE(journals().empty()) << listing();
}

// A recovery folder that others may write into (they could plant journals, read what is typed
// and change it before a restore), or that is a link, is not used: the status bar says that
// unsaved edits are not journaled, and nothing is written there.
TEST_F(RecoveryWindowTest, AFolderOpenToOthersOrALinkTurnsJournalingOffAndSaysSo) {
    keep_state = false;
    const fs::path file = dir / "secret.txt";
    std::ofstream(file, std::ios::binary) << "one\n";
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms(0700));
    struct Case {
        const char* name;
        std::function<fs::path()> stage;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"writable by others",
         [&] {
             fs::create_directories(dir / "open");
             fs::permissions(dir / "open", fs::perms(0777));
             return dir / "open";
         },
         "belongs to another user or others may write to it."},
        {"owned by another user",
         [&] {
             fs::create_directories(dir / "theirs");
             fs::permissions(dir / "theirs", fs::perms(0700));
             EXPECT_EQ(::chown((dir / "theirs").c_str(), 4242, 4242), 0);
             return dir / "theirs";
         },
         "belongs to another user or others may write to it."},
        {"a link",
         [&] {
             fs::create_directory_symlink(elsewhere, dir / "link");
             return dir / "link";
         },
         "is a link."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal_dir = c.stage();
        fs::remove(dump);
        start({file.string()}, environment());
        const std::string status = "\nstatus Unsaved edits are not journaled in this session: the recovery folder " +
                                   journal_dir->string() + " " + c.why + "\n";
        wait_dump([&](const std::string& t) { return t.find(status) != std::string::npos; }, "journaling is off");
        xdo({"type", "--delay", "30", "PASSWORD hunter2 "});
        wait_dump([](const std::string& t) { return has_row(t, "PASSWORD hunter2 one") && t.find("modified 1") != std::string::npos; },
                  "the typed text");
        // Not even the process lock, which the start takes before the first journal.
        EXPECT_TRUE(folder_names().empty()) << listing();
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing through the link";
        kill_hard();
    }
}

TEST_F(RecoveryWindowTest, AJournalWhoseFileChangedIsRefusedAndItsTypedTextSaved) {
    // Without a state file, in the folder the environment names.
    keep_state = false;
    journal_dir = dir / "journals";
    const fs::path file = dir / "data.txt";
    std::ofstream(file, std::ios::binary) << "alpha\nbeta\n";
    const fs::path saved = dir / "typed.txt";

    start({file.string()}, environment());
    wait_dump([](const std::string& t) { return has_row(t, "alpha"); }, "the file shown");
    xdo({"type", "--delay", "30", "typed"});
    ASSERT_TRUE(wait_until([&] { return journal_holds("add=5\n"); })) << "journal never written: " << listing();
    kill_hard();

    const std::string changed = "alpha\nbeta\nwritten by another program\n";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << changed;

    restart({}, saved);
    std::string d = wait_offered(1);
    auto rows = offered(d);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].restore_enabled);
    xdo({"mousemove", "--window", window, std::to_string(rows[0].restore_x), std::to_string(rows[0].restore_y)});
    test::pause(std::chrono::milliseconds(700));
    screenshot("recovery-refused");

    // A click on the refused Restore changes nothing: no tab of the file, the file as it is.
    xdo({"click", "1"});
    test::pause(std::chrono::milliseconds(500));
    d = wait_dump([](const std::string& t) { return offered(t).size() == 1; }, "still offered");
    EXPECT_TRUE(d.starts_with("tab 1/1 Untitled-1\n")) << d;
    EXPECT_EQ(read_file(file), changed);

    click_at(rows[0].save_x, rows[0].save_y);
    ASSERT_TRUE(wait_until([&] { return read_file(saved) == "typed\n"; })) << read_file(saved);
    EXPECT_EQ(read_file(file), changed);
    ASSERT_TRUE(wait_until([&] { return journals().empty(); }));
}

TEST_F(RecoveryWindowTest, AHugeFileEditedNearItsEndComesBackFromItsPieces) {
    const fs::path file = dir / "huge.log";
    std::string block;
    for (int i = 0; block.size() < 1'048'576 - 64; ++i) block += "line " + std::to_string(i) + " of a large log file\n";
    block.resize(1'048'576 - 1, 'x');
    block += '\n';
    const std::uint64_t size = 2048ULL * block.size();  // 2 GiB
    std::error_code ec;
    if (fs::space(dir, ec).available < 5 * size / 2 || ec)
        GTEST_SKIP() << "less than 5 GiB free for the 2 GiB file and the program's own files";
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < 2048; ++i) ASSERT_EQ(::write(fd, block.data(), block.size()), ssize_t(block.size()));
        ::close(fd);
    }
    struct Remove {
        fs::path path;
        ~Remove() { fs::remove(path); }
    } remove_after{file};

    start({file.string()}, environment());
    wait_dump([](const std::string& t) { return has_row(t, "line 0 of a large log file"); }, "the file shown");
    xdo({"key", "ctrl+End"});
    xdo({"type", "--delay", "30", "TAIL EDIT"});
    ASSERT_TRUE(wait_until([&] { return journal_holds("add=9\n"); }, 30)) << "journal never written: " << listing();
    // The journal holds the typed bytes and the piece list, not the text.
    std::uint64_t journal_bytes = 0;
    for (const std::string& name : folder_names()) journal_bytes += fs::file_size(recovery_folder() / name);
    EXPECT_LT(journal_bytes, 4096u);
    EXPECT_TRUE(journal_holds("o 0 " + std::to_string(size) + "\na 0 9\n"));
    const std::string crashed_prefix = std::to_string(pid) + "-";
    kill_hard();

    restart({}, dir / "unused.txt");
    std::string d = wait_offered(1);
    auto rows = offered(d);
    ASSERT_TRUE(rows[0].restore_enabled);
    click_at(rows[0].restore_x, rows[0].restore_y);
    d = wait_dump([&](const std::string& t) { return t.find("huge.log") != std::string::npos && field(t, "length") == size + 9; },
                  "the edit put back", 30);
    EXPECT_NE(d.find("modified 1"), std::string::npos);
    xdo({"key", "ctrl+End"});
    d = wait_dump([](const std::string& t) { return has_row(t, "TAIL EDIT"); }, "the typed text at the end");
    screenshot("recovery-huge");
    EXPECT_EQ(fs::file_size(file), size);
    std::ifstream in(file, std::ios::binary);
    in.seekg(std::streamoff(size - block.size()));
    std::string tail(block.size(), '\0');
    in.read(tail.data(), std::streamsize(tail.size()));
    EXPECT_EQ(tail, block);

    // The restored tab journals itself, and once the program has taken the report of that write
    // the crashed process's journal is gone (the worker writes the new files before the report,
    // so for a moment both are there); after a second crash the whole text is saved, byte for byte.
    const std::string restored_prefix = std::to_string(pid) + "-";
    ASSERT_TRUE(wait_until([&] {
        const auto names = folder_names();
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
                   return n.starts_with(restored_prefix) && n.ends_with(".pieces");
               }) &&
               std::none_of(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(crashed_prefix); });
    })) << listing();
    kill_hard();
    if (!test::tool_available("zstd")) GTEST_SKIP() << "zstd is not installed (Debian package zstd)";
    // Saved compressed, so that the copy takes next to no disk space.
    const fs::path out = dir / "huge-out.log.zst";
    Remove remove_out{out};
    restart({}, out);
    d = wait_offered(1);
    rows = offered(d);
    click_at(rows[0].save_x, rows[0].save_y);
    ASSERT_TRUE(wait_until([&] { return journals().empty() && fs::exists(out); }, 280)) << listing();
    const std::string check = "zstd -dc \"$1\" | cmp -n " + std::to_string(size) + " - \"$2\"";
    EXPECT_EQ(test::run_tool({"sh", "-c", check, "sh", out.string(), file.string()}).exit_code, 0);
    const test::ToolRun tail_run = test::run_tool({"sh", "-c", "zstd -dc \"$1\" | tail -c 10", "sh", out.string()});
    EXPECT_EQ(tail_run.out, "\nTAIL EDIT");
}

}  // namespace
}  // namespace quorvel
