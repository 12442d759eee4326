// Loading and saving the state file: first start, unreadable files, invalid UTF-8, atomic
// private writes, and many saves in a row ending with the newest snapshot.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

void wait_for_saves() {
    for (int i = 0; i < 500 && state_saves_in_flight() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(state_saves_in_flight(), 0);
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
    for (int i = 0; i < 200; ++i) {
        s.recent.push_back("/file-" + std::to_string(i));
        save_session_state(state, s);
    }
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
