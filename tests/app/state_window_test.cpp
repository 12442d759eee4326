// The session comes back after a restart: the real program on two files with a data folder of
// its own, caret and scroll moved in both tabs, ended by SIGTERM, started again without files.
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_window.h"

namespace quorvel {
namespace {

int mode_of(const fs::path& p) {
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class StateWindowTest : public ProgramWindowTest {
protected:
    fs::path appdata() const { return data_dir(); }
    fs::path state_file() const { return appdata() / "Pendrasolve" / "state.txt"; }
    void start_with_state(const std::vector<std::string>& files) {
        keep_state = true;
        start(files);
    }
};

TEST_F(StateWindowTest, TabsCaretsAndScrollComeBackAfterARestart) {
    const std::string a = numbered_lines("alpha", 2000);
    const std::string b = numbered_lines("beta", 3000);
    std::ofstream(dir / "a.txt") << a;
    std::ofstream(dir / "b.txt") << b;
    start_with_state({(dir / "a.txt").string(), (dir / "b.txt").string()});

    // In b.txt: two wheel notches down, then a click on the third row.
    std::string d = wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 b.txt") && t.find("\n0\t") != std::string::npos; }, "b.txt shown");
    point_at(d, 5, 5);
    xdo({"click", "--repeat", "2", "5"});
    d = wait_dump([](const std::string& t) { return rows_of(t).size() > 3 && rows_of(t)[0].number == "7"; }, "b.txt scrolled");
    point_at(d, 2, 4);
    xdo({"click", "1"});
    const std::uint64_t caret_b = b.find("beta 9 of") + 4;
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == caret_b; }, "caret in b.txt");
    const std::uint64_t top_b = field(d, "top");
    EXPECT_EQ(top_b, b.find("beta 7 of"));

    // In a.txt: Page Down twice, then a.txt stays the active tab.
    xdo({"key", "ctrl+Tab"});
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 a.txt"); }, "a.txt active");
    xdo({"key", "Next"});
    xdo({"key", "Next"});
    d = wait_dump([](const std::string& t) { return field(t, "top") > 0 && field(t, "caret") > 0 && rows_of(t).size() > 3; }, "a.txt paged down");
    d = settled_dump();
    const std::uint64_t caret_a = field(d, "caret"), top_a = field(d, "top");
    ASSERT_GT(top_a, 0u);
    screenshot("state-before-restart");
    stop();

    // Written whole, private, in a private folder, no temporary file left.
    ASSERT_TRUE(fs::exists(state_file()));
    EXPECT_EQ(mode_of(state_file()), 0600);
    EXPECT_EQ(mode_of(state_file().parent_path()), 0700);
    const fs::path placement = state_file().parent_path() / "window-placement.json";
    ASSERT_TRUE(fs::exists(placement)) << "the placement is written beside the state file";
    EXPECT_EQ(mode_of(placement), 0600);
    EXPECT_TRUE(read_text(placement).starts_with("{\"normal_rect\":[")) << read_text(placement);
    for (const auto& e : fs::directory_iterator(state_file().parent_path()))
        EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
    const std::string text = read_text(state_file());
    EXPECT_TRUE(text.starts_with("# Quorvel session state\n")) << text;
    EXPECT_NE(text.find("\ntab=" + std::to_string(caret_a) + "|" + std::to_string(top_a) + "|0||" + (dir / "a.txt").string() + "\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("\ntab=" + std::to_string(caret_b) + "|" + std::to_string(top_b) + "|0||" + (dir / "b.txt").string() + "\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("\nactive=0\n"), std::string::npos) << text;

    // Highlights, saved searches and file options kept in the file come back too.
    std::ofstream(state_file(), std::ios::app) << "mark=1|2|r|warn(ing)?\nsaved=errors|rc|1||ERROR|FATAL\nfileopt=||w||"
                                                << (dir / "c.txt").string() << "\n";

    // Started again without files: the same tabs, the same active tab, caret and scroll.
    start_with_state({});
    d = wait_dump([&](const std::string& t) {
        return t.starts_with("tab 1/2 a.txt") && field(t, "caret") == caret_a && field(t, "top") == top_a && rows_of(t).size() > 3;
    }, "a.txt restored");
    EXPECT_EQ(rows_of(d)[0].start, top_a);
    screenshot("state-after-restart");
    xdo({"key", "ctrl+Tab"});
    d = wait_dump([&](const std::string& t) {
        return t.starts_with("tab 2/2 b.txt") && field(t, "caret") == caret_b && field(t, "top") == top_b;
    }, "b.txt restored");
    EXPECT_EQ(rows_of(d)[0].text, "beta 7 of the file");
    stop();
    const std::string again = read_text(state_file());
    EXPECT_NE(again.find("\nmark=1|2|r|warn(ing)?\n"), std::string::npos) << again;
    EXPECT_NE(again.find("\nsaved=errors|rc|1||ERROR|FATAL\n"), std::string::npos) << again;
    EXPECT_NE(again.find("\nfileopt=||w||" + (dir / "c.txt").string() + "\n"), std::string::npos) << again;
}

// A file named on the command line opens alone: the last session's tabs stay closed and no
// untitled tab is made, while its settings and lists (font size, backup choice, recent files)
// are those of the last session and are written back with the new tab.
TEST_F(StateWindowTest, AFileOnTheCommandLineOpensAloneWithTheLastSessionsSettings) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(dir / name) << numbered_lines(name, 20);
    const std::string a = (dir / "a.txt").string(), b = (dir / "b.txt").string(), c = (dir / "c.txt").string();
    fs::create_directories(state_file().parent_path());
    fs::permissions(state_file().parent_path(), fs::perms(0700));
    std::ofstream(state_file(), std::ios::binary)
        << "# Quorvel session state\nfont_size=20\nbackup_on_save=1\nrecent=" << b << "\nrecent=" << a
        << "\ntab=0|0|0||" << a << "\ntab=0|0|0||" << b << "\nactive=1\n";
    start_with_state({c});
    const std::string d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 c.txt") && rows_of(t).size() > 3; }, "c.txt alone");
    EXPECT_NE(d.find(" font 20 "), std::string::npos) << d;
    stop();
    const std::string text = read_text(state_file());
    EXPECT_NE(text.find("\nfont_size=20\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nbackup_on_save=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nrecent=" + c + "\nrecent=" + b + "\nrecent=" + a + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ntab=0|0|0||" + c + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\ntab=0|0|0||" + a + "\n"), std::string::npos) << "the last session's tabs stay closed";
    EXPECT_EQ(text.find("\ntab=0|0|0||" + b + "\n"), std::string::npos) << text;
}

TEST_F(StateWindowTest, NoStateLeavesNoFileAndADamagedFileDoesNotStopTheStart) {
    std::ofstream(dir / "a.txt") << numbered_lines("alpha", 10);
    // QUORVEL_NO_STATE: nothing is read and nothing is written.
    start({(dir / "a.txt").string()}, {{"APPDATA", appdata().string()}});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 a.txt"); }, "a.txt shown");
    stop();
    EXPECT_FALSE(fs::exists(appdata())) << "no data folder with QUORVEL_NO_STATE";

    // A state file cut short in a record, with bytes that are not UTF-8 and huge numbers.
    fs::create_directories(state_file().parent_path());
    std::string damaged = "# Quorvel session state v9\nfont_size=1e999\nscale=99999999999\n\xff\xfe";
    damaged += '\0';
    damaged += "junk\ntab=1|2|0|\ntab=99999999999999999999|18446744073709551615|1|x,1|" + (dir / "a.txt").string() +
               "\nactive=77\ntab=3|";
    std::ofstream(state_file(), std::ios::binary) << damaged;
    start_with_state({});
    const std::string d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 a.txt") && t.find("\nindexed ") != std::string::npos; }, "the readable tab");
    EXPECT_EQ(field(d, "caret"), 0u);
    screenshot("state-damaged-file");
    stop();
    EXPECT_NE(read_text(state_file()).find("\ntab=0|"), std::string::npos) << "written again, whole";

    // A state file that cannot be read at all: the program starts with defaults and leaves it.
    fs::remove(state_file());
    fs::create_directories(state_file() / "kept");
    start_with_state({});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 Untitled-1"); }, "started with defaults");
    stop();
    EXPECT_TRUE(fs::is_directory(state_file() / "kept"));
    for (const auto& e : fs::directory_iterator(state_file().parent_path()))
        EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
}

// A placement far beyond the screen, and a FIFO where the state file should be: the window
// opens, on the screen, and the start does not wait for a writer that never comes.
TEST_F(StateWindowTest, ADamagedPlacementOrAFifoAsTheStateFileDoesNotStopTheStart) {
    const fs::path placement = state_file().parent_path() / "window-placement.json";
    fs::create_directories(state_file().parent_path());
    std::ofstream(placement) << R"({"normal_rect":[0,0,40000,40000],"maximized":false})";
    ASSERT_EQ(::mkfifo(state_file().c_str(), 0600), 0);
    start_with_state({});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 Untitled-1"); }, "the window with defaults");
    EXPECT_TRUE(program_running());
    stop();
    // The test display is 1600 x 1200: what the window had, and wrote back, lies on it.
    const std::string written = read_text(placement);
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_EQ(std::sscanf(written.c_str(), R"({"normal_rect":[%d,%d,%d,%d])", &left, &top, &right, &bottom), 4) << written;
    EXPECT_LE(right - left, 1600) << written;
    EXPECT_LE(bottom - top, 1200) << written;
    struct stat st {};
    ASSERT_EQ(::lstat(state_file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "a state file that could not be read is never written over";
}

// A data folder that another user owns, or that others may write into, is not read: a tool
// planted in its state file never becomes one of the user's tools, nothing is written there,
// and the window says why.
TEST_F(StateWindowTest, ADataFolderThatIsNotTheUsersOwnIsLeftAlone) {
    const fs::path folder = state_file().parent_path();
    const std::string planted = "# Quorvel session state\ntool=planted|touch " + (dir / "ran").string() + "\nlang=de\n";
    question_answered = false;  // the planted file must stay as it is; a refused folder asks nothing
    struct Case {
        const char* name;
        int mode;
        bool foreign_owner;
    };
    for (const Case c : {Case{"owned by another user", 0700, true}, Case{"writable by others", 0777, false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(appdata());
        fs::create_directories(folder);
        std::ofstream(state_file(), std::ios::binary) << planted;
        fs::permissions(folder, fs::perms(c.mode));
        if (c.foreign_owner) {
            ASSERT_EQ(::chown(state_file().c_str(), 4242, 4242), 0);
            ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
        }
        fs::remove(dump);
        start_with_state({});
        const std::string d = wait_dump([](const std::string& t) { return t.find("\nerror ") != std::string::npos; },
                                        "the reason");
        EXPECT_NE(d.find("\nerror Pendrasolve does not use its data folder " + folder.string() +
                         ": it belongs to another user or others may write to it. It starts with the default settings "
                         "and saves nothing there in this session.\n"),
                  std::string::npos)
            << d;
        stop();
        EXPECT_EQ(read_text(state_file()), planted) << "never written over";
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"state.txt"}) << "no placement, lock or journal folder there";
    }
}

}  // namespace
}  // namespace quorvel
