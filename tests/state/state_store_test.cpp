// Loading and saving the state file: first start, unreadable files, invalid UTF-8, atomic
// private writes, and many saves in a row ending with the newest snapshot.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "state/data_folder.h"
#include "state/state_store.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {
using test::ScratchDir;
using test::read_file;

namespace fs = std::filesystem;

int mode_of(const fs::path& p) {
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}

// Generous: a sanitizer build on a busy machine with a slow disk still gets there.
void wait_for_saves() {
    ASSERT_TRUE(wait_for_state_saves(std::chrono::seconds(120))) << state_saves_in_flight() << " saves still waiting";
    ASSERT_EQ(state_saves_in_flight(), 0);
}

// The threads of this process now, as the kernel counts them.
int threads_now() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    }
    return -1;
}

TEST(StateLoad, EveryKindOfFile) {
    ScratchDir dir("state-load");
    const LoadOptions quick{6, std::chrono::milliseconds(1)};

    const LoadedState none = load_session_state(std::nullopt, quick);
    EXPECT_FALSE(none.file_read || none.read_failed);

    const LoadedState missing = load_session_state(dir / "absent/state.txt", quick);
    EXPECT_FALSE(missing.file_read || missing.read_failed) << "a first start";

    const fs::path bad = dir.write("bad.txt", "lang=d\xff" "e\nrecent=/x\xC3\n");
    const LoadedState decoded = load_session_state(bad, quick);
    EXPECT_TRUE(decoded.file_read);
    EXPECT_EQ(decoded.state.lang, "d\xEF\xBF\xBD" "e");
    EXPECT_EQ(decoded.state.recent, std::vector<std::string>{"/x\xEF\xBF\xBD"});

    // A folder in the place of the file cannot be read: tried six times, then given up.
    fs::create_directories(dir / "folder.txt");
    const auto start = std::chrono::steady_clock::now();
    const LoadedState failed = load_session_state(dir / "folder.txt", LoadOptions{6, std::chrono::milliseconds(20)});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(failed.read_failed);
    EXPECT_FALSE(failed.file_read);
    EXPECT_EQ(failed.state, SessionState{});
    EXPECT_GE(took, std::chrono::milliseconds(100)) << "five pauses between six reads";

    // A FIFO in the place of the file is not waited on (nobody may ever write into it): it
    // cannot be read, like the folder.
    ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
    const LoadedState fifo = load_session_state(dir / "fifo.txt", quick);
    EXPECT_TRUE(fifo.read_failed);
    EXPECT_FALSE(read_whole_file(dir / "fifo.txt").has_value());
}

TEST(StateSave, CreatesAPrivateFolderAndFileAtomically) {
    ScratchDir dir("state-save");
    const fs::path state = dir / "cfg/Pendrasolve/state.txt";
    SessionState s;
    s.dark = true;
    s.recent = {"/a"};
    save_session_state(state, s);
    wait_for_saves();
    EXPECT_EQ(read_file(state), write_session_state(s));
    EXPECT_EQ(mode_of(state), 0600);
    EXPECT_EQ(mode_of(state.parent_path()), 0700);
    EXPECT_EQ(mode_of(state.parent_path().parent_path()), 0700);
    EXPECT_FALSE(fs::exists(atomic_temp_path(state)));
    EXPECT_EQ(atomic_temp_path(state).filename().string(), ".state.txt." + std::to_string(::getpid()) + ".tmp");

    // A file made wider by someone else is private again after the next save.
    ::chmod(state.c_str(), 0644);
    save_session_state_now(state, s);
    EXPECT_EQ(mode_of(state), 0600);

    // No state file: nothing is written and no thread started.
    save_session_state(std::nullopt, s);
    EXPECT_EQ(state_saves_in_flight(), 0);
}

TEST(StateSave, AFailedRenameLeavesNoTemporaryFile) {
    ScratchDir dir("state-rename");
    fs::create_directories(dir / "state.txt/inside");  // a non-empty folder cannot be renamed over
    const auto written = write_file_atomically(dir / "state.txt", "x");
    EXPECT_FALSE(written.has_value());
    EXPECT_FALSE(fs::exists(atomic_temp_path(dir / "state.txt")));
    // A link planted under the temporary name is not followed.
    const fs::path target = dir / "t.txt";
    fs::create_symlink(dir / "elsewhere", atomic_temp_path(target));
    EXPECT_FALSE(write_file_atomically(target, "y").has_value());
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(StateSave, ManyQuickSavesEndWithTheNewestSnapshot) {
    ScratchDir dir("state-many");
    const fs::path state = dir / "state.txt";
    SessionState s;
    wait_for_saves();  // nothing of an earlier test still being written
    const int threads_before = threads_now();
    int most_threads = threads_before;
    for (int i = 0; i < 200; ++i) {
        // A list that grows with every snapshot (the recent list keeps only 15 when read).
        s.pinned.push_back("/file-" + std::to_string(i));
        s.recent = {"/file-" + std::to_string(i)};
        save_session_state(state, s);
        most_threads = std::max(most_threads, threads_now());
    }
    // A burst of saves is one saver writing the newest snapshot, not a thread per save (which
    // reached some 190 threads here). A saver that has just found nothing waiting may still be
    // ending while the next save starts another, so a few threads can be seen at one moment on
    // a busy machine.
    EXPECT_LE(most_threads, threads_before + 8);
    wait_for_saves();
    EXPECT_EQ(read_session_state(read_file(state)), s);
    // A synchronous save is not overtaken by an older snapshot still on its way.
    SessionState last;
    last.lang = "de";
    save_session_state_now(state, last);
    EXPECT_EQ(read_session_state(read_file(state)), last);
}

TEST(DataFolder, SessionsBesideTheStateFile) {
    EXPECT_EQ(sessions_dir(fs::path("/d/Pendrasolve/state.txt")), fs::path("/d/Pendrasolve/sessions"));
    EXPECT_EQ(sessions_dir(std::nullopt), std::nullopt);
    StateEnvironment env;
    env.no_state = true;
    env.appdata = "/a";
    EXPECT_EQ(state_file_path(env), std::nullopt);
    env.no_state = false;
    EXPECT_EQ(state_file_path(env), fs::path("/a/Pendrasolve/state.txt"));
    env.appdata.clear();
    EXPECT_EQ(state_file_path(env), std::nullopt) << "no folder at all: the program runs without a state file";

    // Portable mode moves the state file and the sessions beside the program, asked anew at each use.
    ScratchDir dir("data-folder");
    env.appdata = "/a";
    env.executable = dir / "bin/quorvel";
    fs::create_directories(dir / "bin");
    EXPECT_EQ(sessions_dir(state_file_path(env)), fs::path("/a/Pendrasolve/sessions"));
    fs::create_directories(dir / "bin/Pendrasolve-data");
    EXPECT_EQ(sessions_dir(state_file_path(env)), dir / "bin/Pendrasolve-data/sessions");
    env.no_state = true;
    EXPECT_EQ(sessions_dir(state_file_path(env)), std::nullopt) << "QUORVEL_NO_STATE wins over portable mode";
}

// A data folder of another user, or one others may write into, could hold anything: settings,
// external tools that run commands, journals. It is neither read nor written.
TEST(DataFolder, AFolderThatIsNotTheUsersOwnIsNeitherReadNorWritten) {
    ScratchDir dir("foreign-data");
    StateEnvironment env;
    env.appdata = dir.path().string();
    const fs::path folder = dir / "Pendrasolve";
    const fs::path state = folder / "state.txt";
    EXPECT_EQ(state_file_path(env), state) << "missing: a first start makes it";
    EXPECT_EQ(refused_data_folder(env), std::nullopt);
    struct Case {
        const char* name;
        std::function<void()> stage;
        bool used;
    };
    const std::vector<Case> cases = {
        {"the user's own, closed to others", [&] { fs::permissions(folder, fs::perms(0700)); }, true},
        {"readable by others", [&] { fs::permissions(folder, fs::perms(0755)); }, true},
        {"owned by another user", [&] { ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0); }, false},
        {"writable by others", [&] { fs::permissions(folder, fs::perms(0707)); }, false},
        {"writable by the group", [&] { fs::permissions(folder, fs::perms(0770)); }, false},
        {"a state file of another user", [&] { ASSERT_EQ(::chown(state.c_str(), 4242, 4242), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0700));
        dir.write("Pendrasolve/state.txt", "tool=planted|rm -rf ~\nlang=de\n");
        c.stage();
        EXPECT_EQ(state_file_path(env).has_value(), c.used);
        EXPECT_EQ(refused_data_folder(env).has_value(), !c.used);
        if (!c.used) {
            EXPECT_EQ(refused_data_folder(env), folder);
            EXPECT_EQ(sessions_dir(state_file_path(env)), std::nullopt);
        }
        constexpr StateKey kTool[] = {{.key = "tool", .after = "json_crumb", .list = true}};
        const LoadedState loaded = load_session_state(state_file_path(env), LoadOptions{.window_keys = kTool});
        EXPECT_EQ(loaded.file_read, c.used);
        EXPECT_EQ(loaded.state.lines.values("tool").empty(), !c.used);
    }
    // A plain file where the folder should be is no data folder either.
    fs::remove_all(folder);
    dir.write("Pendrasolve", "x");
    EXPECT_EQ(state_file_path(env), std::nullopt);
}

TEST(DataFolder, PrivateFoldersAreMadeOnlyWhereMissing) {
    ScratchDir dir("private-folder");
    fs::create_directories(dir / "open");
    fs::permissions(dir / "open", fs::perms::all);
    ASSERT_TRUE(create_private_folder(dir / "open/a/b").has_value());
    EXPECT_EQ(mode_of(dir / "open"), 0777) << "a folder that exists is left as it is";
    EXPECT_EQ(mode_of(dir / "open/a"), 0700);
    EXPECT_EQ(mode_of(dir / "open/a/b"), 0700);
    dir.write("file", "x");
    EXPECT_FALSE(create_private_folder(dir / "file/sub").has_value());
}

}  // namespace
}  // namespace quorvel
