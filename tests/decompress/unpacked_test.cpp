/*
 * Checks where unpacked copies are placed, how their private folders are created, and what the
 * clean-up and the removal of a single copy may delete. A copy goes through three steps:
 * temp_output_path only names it, create_temp_output_folder makes its folder, and remove_temp_copy
 * deletes the file and then the folder if empty. cleanup_unpacked_copies works on whole folders
 * left behind. The chosen folder is process-wide state, as is TMPDIR, so the fixture resets both
 * around each test.
 */
#include "decompress/unpacked.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "file/leftovers.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every test gets a TMPDIR of its own, so the private base and its copies are the test's.
class UnpackedFolder : public testing::Test {
protected:
    // The old TMPDIR is copied into a string before setenv runs, since the pointer from getenv may
    // not outlive a change to the environment. The folder is removed first because an interrupted
    // earlier run may have left files in it.
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        if (old) saved_tmpdir_ = old;
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        tmp_ = fs::path(testing::TempDir()) / fmt_name("unpacked-", info->name());
        fs::remove_all(tmp_);
        fs::create_directories(tmp_);
        ::setenv("TMPDIR", tmp_.c_str(), 1);
        set_unpacked_folder(std::nullopt);
    }
    // Unsets TMPDIR if it was unset before, which is not the same as setting it to an empty
    // string. The folder is deleted with error codes, so a failure here does not throw out of the
    // teardown.
    void TearDown() override {
        set_unpacked_folder(std::nullopt);
        if (saved_tmpdir_) {
            ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        std::error_code ec;
        fs::permissions(tmp_, fs::perms::owner_all, ec);
        fs::remove_all(tmp_, ec);
    }
    static std::string fmt_name(const char* prefix, const char* name) { return std::string(prefix) + name; }

    // Creates missing parent folders with default permissions. Tests that need a base the code
    // accepts therefore call create_temp_output_folder first.
    static void write_file(const fs::path& p, std::string_view text = "x") {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Changes the time of this one entry only. For a folder it has to come after its files are
    // written, because adding an entry sets the folder's time back to now.
    static void age(const fs::path& p, std::chrono::hours hours) {
        fs::last_write_time(p, fs::file_time_type::clock::now() - hours);
    }
    // Spells out the expected name of the private base, with the effective user id in it, instead
    // of asking the code under test.
    fs::path base() const { return tmp_ / ("Quorvel-" + std::to_string(::geteuid())); }

    fs::path tmp_;
    // Empty when TMPDIR was not set before the test.
    std::optional<std::string> saved_tmpdir_;
};

TEST_F(UnpackedFolder, CopyPathsLieInAFolderOfTheirOwnUnderTheDefaultOrChosenFolder) {
    EXPECT_EQ(default_unpacked_folder(), base() / "unpacked");
    EXPECT_EQ(unpacked_folder(), base() / "unpacked");

    // The folder name starts with this process's id, which lets the clean-up find out whether the
    // owner still runs. After it come a number of at least 19 digits, a dot, and three hexadecimal
    // parts joined by underscores.
    const std::regex copy_folder(std::to_string(::getpid()) + "-[1-9][0-9]{18,}\\.[0-9a-f]{12}_[0-9a-f]{8}_[0-9a-f]+");
    std::set<fs::path> folders;
    for (int i = 0; i < 50; ++i) {
        const fs::path p = temp_output_path("app.log");
        EXPECT_EQ(p.filename(), "app.log");
        EXPECT_EQ(p.parent_path().parent_path(), base() / "unpacked");
        EXPECT_TRUE(std::regex_match(p.parent_path().filename().string(), copy_folder)) << p;
        folders.insert(p.parent_path());
    }
    EXPECT_EQ(folders.size(), 50u) << "two copies shared a folder";
    // Holds after fifty names were handed out: folders are made only by create_temp_output_folder.
    EXPECT_FALSE(fs::exists(base())) << "naming a copy must create nothing";

    const fs::path chosen = tmp_ / "mine";
    set_unpacked_folder(chosen);
    // Copies go into a subfolder, not straight into the chosen folder, so they do not mix with
    // files the user keeps there.
    EXPECT_EQ(unpacked_folder(), chosen / "Quorvel unpacked");
    EXPECT_EQ(temp_output_path("a.gz").parent_path().parent_path(), chosen / "Quorvel unpacked");
    set_unpacked_folder(std::nullopt);
    EXPECT_EQ(unpacked_folder(), base() / "unpacked");
}

TEST_F(UnpackedFolder, NamesNeverReachOutsideTheirCopyFolder) {
    struct Case {
        const char* name;
        const char* leaf;
    };
    // Only the last part of a name is used. A name without a usable last part, such as "..", "."
    // or "logs/", which ends in a slash, becomes "_", so there is still a file name to create.
    const Case cases[] = {
        {"member.txt", "member.txt"}, {"dir/sub/member.txt", "member.txt"}, {"../../etc/passwd", "passwd"},
        {"..", "_"},                  {".", "_"},                           {"", "_"},
        {"logs/", "_"},
    };
    for (const Case& c : cases) {
        const fs::path p = temp_output_path(c.name);
        EXPECT_EQ(p.filename(), c.leaf) << c.name;
        EXPECT_EQ(p.parent_path().parent_path(), base() / "unpacked") << c.name;
    }
}

TEST_F(UnpackedFolder, CreatingACopyFolderMakesAPrivateBase) {
    const fs::path out = temp_output_path("copy.txt");
    ASSERT_TRUE(create_temp_output_folder(out).has_value());
    EXPECT_TRUE(fs::is_directory(out.parent_path()));
    // Each level is checked, not just the innermost: a base others could enter would expose the
    // names of the copies. lstat looks at the entry itself and not at the target of a link.
    for (const fs::path& p : {base(), base() / "unpacked", out.parent_path()}) {
        struct stat st {};
        ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    // A second copy reuses the checked base.
    EXPECT_TRUE(create_temp_output_folder(temp_output_path("other.txt")).has_value());

    // A chosen folder is the user's own: made as needed, no base involved.
    set_unpacked_folder(tmp_ / "chosen" / "deep");
    const fs::path chosen_out = temp_output_path("c.txt");
    ASSERT_TRUE(create_temp_output_folder(chosen_out).has_value());
    EXPECT_TRUE(fs::is_directory(chosen_out.parent_path()));
}

TEST_F(UnpackedFolder, AnUnsafeBaseIsRefusedAndNothingIsWrittenThroughIt) {
    const fs::path elsewhere = tmp_ / "someone-elses";
    fs::create_directories(elsewhere);
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // Each case spoils the base in one way. The mode is set with chmod because the one given at
    // creation depends on the umask. The last case has the right mode, 0700, so that only the
    // owner can be the reason for the refusal.
    const Case cases[] = {
        {"a symbolic link", [&] { fs::create_directory_symlink(elsewhere, base()); }},
        {"open to others", [&] { fs::create_directory(base()); ::chmod(base().c_str(), 0755); }},
        {"a plain file", [&] { write_file(base()); }},
        {"another user's", [&] {
             fs::create_directory(base());
             ::chmod(base().c_str(), 0700);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(base().c_str(), 4242, 4242), 0);
             }
         }},
    };
    for (const Case& c : cases) {
        if (std::string_view(c.what) == "another user's" && ::geteuid() != 0) continue;  // needs root to chown
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Clears the base of the case before. For a symbolic link this removes the link and leaves
        // its target alone.
        fs::remove_all(base(), ec);
        c.make();
        const fs::path out = temp_output_path("secret.log");
        auto made = create_temp_output_folder(out);
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error().kind, IoErrorKind::PermissionDenied);
        // For the link case this shows that the folder was not created through the link before the
        // check.
        EXPECT_TRUE(fs::is_empty(elsewhere));
        EXPECT_FALSE(fs::exists(out.parent_path()));
    }
}

TEST_F(UnpackedFolder, CleanupRemovesOnlyCopyFoldersOlderThanTwoDays) {
    // Makes the base with private permissions before the test fills it. The clean-up leaves a base
    // that is open to others alone, so nothing would be removed below.
    ASSERT_TRUE(create_temp_output_folder(temp_output_path("x")).has_value());
    const fs::path folder = base() / "unpacked";
    const fs::path chosen = tmp_ / "chosen";
    const fs::path chosen_folder = chosen / "Quorvel unpacked";
    const fs::path outside = tmp_ / "outside-old";
    write_file(outside / "keep.txt");
    // Old enough to be removed, so if the clean-up followed the link to this folder, keep.txt
    // would be lost.
    age(outside, 100h);

    for (const fs::path& f : {folder, chosen_folder}) {
        write_file(f / "1-47h" / "copy.log");
        // 47 and 49 hours lie on either side of the 48-hour limit, with an hour to spare for the
        // time the test takes.
        age(f / "1-47h", 47h);
        write_file(f / "1-49h" / "copy.log");
        write_file(f / "1-49h" / "deeper" / "part");
        age(f / "1-49h", 49h);
        // Age alone is not enough: a plain file lying directly in the folder is not a copy folder
        // and stays.
        write_file(f / "old-plain-file.txt");
        age(f / "old-plain-file.txt", 1000h);
        fs::create_directory_symlink(outside, f / "link-to-old");
    }
    // With a folder chosen, one clean-up must still cover the default folder as well, which is why
    // both are filled and checked alike.
    set_unpacked_folder(chosen);
    cleanup_unpacked_copies();

    for (const fs::path& f : {folder, chosen_folder}) {
        SCOPED_TRACE(f.string());
        EXPECT_TRUE(fs::exists(f / "1-47h" / "copy.log"));
        EXPECT_FALSE(fs::exists(f / "1-49h"));
        EXPECT_TRUE(fs::exists(f / "old-plain-file.txt"));
        EXPECT_TRUE(fs::is_symlink(f / "link-to-old"));
    }
    EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "the clean-up followed a link";
}

// A window that has shown a copy for days still reads it by its path: age alone never removes a
// folder whose process runs, nor one made in another pid namespace or on another machine, whose
// process cannot be asked.
TEST_F(UnpackedFolder, OldCopyFoldersOfRunningOrForeignProcessesStay) {
    // The child only waits for a signal, so its id belongs to a live process until the kill after
    // the clean-up.
    const pid_t running = ::fork();
    if (running == 0) {
        for (;;) ::pause();
    }
    ASSERT_GT(running, 0);
    const pid_t dead = ::fork();
    // _exit skips the exit handlers and the flushing of buffers inherited from the test. The
    // parent then waits for the child, because one that has ended but was not collected would
    // still count as an existing process.
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string tag = this_machine_tag();
    // Falls back to a second constant in case this machine's tag happens to equal the first, so
    // the two tags always differ.
    const std::string foreign_tag = tag == "0123456789abcdef" ? "fedcba9876543210" : "0123456789abcdef";
    const fs::path folder = base() / "unpacked";
    ASSERT_TRUE(create_temp_output_folder(temp_output_path("x")).has_value());
    // All these folders are 49 hours old, past the age limit, so the name alone decides. The dead
    // id with the foreign tag stays because its absence here says nothing about a process
    // elsewhere, while the same id with this machine's tag goes.
    const struct {
        std::string name;
        bool stays;
    } cases[] = {
        {std::to_string(running) + "-5." + tag, true},                  // another window that runs
        {std::to_string(::getpid()) + "-6." + tag, true},              // this one
        {std::to_string(running) + "-remote-0", true},                 // a remote copy of one that runs
        {std::to_string(running) + "-stdin", true},                    // its standard input
        {std::to_string(dead) + "-7." + foreign_tag, true},            // another namespace's
        {std::to_string(dead) + "-8." + tag, false},                   // a killed process's
        {std::to_string(dead) + "-9", false},                          // an earlier version's
        {std::to_string(dead) + "-remote-1", false},
        {std::to_string(dead) + "-stdin", false},
    };
    for (const auto& c : cases) {
        write_file(folder / c.name / "copy.log");
        age(folder / c.name, 49h);
    }
    cleanup_unpacked_copies();
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    // Checked only after the child has been killed and collected, so a failed expectation leaves
    // no process behind.
    for (const auto& c : cases) EXPECT_EQ(fs::exists(folder / c.name / "copy.log"), c.stays) << c.name;
}

TEST_F(UnpackedFolder, CleanupLeavesABaseOpenToOthersAlone) {
    const fs::path folder = base() / "unpacked";
    write_file(folder / "1-49h" / "copy.log");
    age(folder / "1-49h", 49h);
    ::chmod(base().c_str(), 0777);
    // The folder inside is old enough to go, so only the mode of the base can keep it.
    cleanup_unpacked_copies();
    EXPECT_TRUE(fs::exists(folder / "1-49h" / "copy.log"));
    // Nothing there at all is no failure either.
    fs::remove_all(base());
    cleanup_unpacked_copies();
}

TEST_F(UnpackedFolder, RemovingACopyTakesItsEmptyFolderAndNothingOutside) {
    const fs::path copy = temp_output_path("copy.log");
    ASSERT_TRUE(create_temp_output_folder(copy).has_value());
    write_file(copy);
    remove_temp_copy(copy);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(copy.parent_path()));

    // A copy already gone: returns at once and still removes its empty folder.
    const fs::path gone = temp_output_path("gone.log");
    ASSERT_TRUE(create_temp_output_folder(gone).has_value());
    const auto start = std::chrono::steady_clock::now();
    remove_temp_copy(gone);
    // Well below the 10 s the retries take, so the limit shows that a missing file is not retried.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(fs::exists(gone.parent_path()));

    // A name too long to exist at all is not waited for either (the retries take 10 s).
    const fs::path too_long = temp_output_path(std::string(300, 'n') + ".log");
    ASSERT_TRUE(create_temp_output_folder(too_long).has_value());
    const auto long_start = std::chrono::steady_clock::now();
    remove_temp_copy(too_long);
    EXPECT_LT(std::chrono::steady_clock::now() - long_start, 5s);
    EXPECT_FALSE(fs::exists(too_long.parent_path()));

    // A folder still holding other files stays.
    const fs::path shared = temp_output_path("a.log");
    ASSERT_TRUE(create_temp_output_folder(shared).has_value());
    write_file(shared);
    write_file(shared.parent_path() / "b.log");
    remove_temp_copy(shared);
    EXPECT_FALSE(fs::exists(shared));
    EXPECT_TRUE(fs::exists(shared.parent_path() / "b.log"));

    // Paths outside every unpacked-copies folder are never deleted.
    const fs::path user_file = tmp_ / "docs" / "report.txt";
    write_file(user_file);
    // The second path begins with the unpacked folder but leads to the same report.txt through its
    // "..", so comparing the start of the text would not be enough.
    for (const fs::path& p : {user_file, base() / "unpacked" / ".." / ".." / "docs" / "report.txt"}) {
        remove_temp_copy(p);
        EXPECT_TRUE(fs::exists(user_file)) << p;
    }

    // A copy made before the choice changed can still be removed.
    set_unpacked_folder(tmp_ / "first");
    const fs::path early = temp_output_path("early.log");
    ASSERT_TRUE(create_temp_output_folder(early).has_value());
    write_file(early);
    // Neither folder is the default, so removal cannot go by the current choice alone; it must
    // still recognise the folder chosen before.
    set_unpacked_folder(tmp_ / "second");
    remove_temp_copy(early);
    EXPECT_FALSE(fs::exists(early));
}

TEST_F(UnpackedFolder, RemovalRetriesUntilTheCopyCanBeDeleted) {
    const fs::path copy = temp_output_path("busy.log");
    ASSERT_TRUE(create_temp_output_folder(copy).has_value());
    // A name that cannot be unlinked for a while: a folder in the copy's place, which the
    // "other program" swaps for a plain file in one step (so the name never vanishes between).
    fs::create_directories(copy / "held");
    // Kept beside the copy folder, so it is on the same file system, as a rename requires, and
    // does not stop the copy folder from being empty at the end.
    const fs::path outside = copy.parent_path().parent_path() / "released.tmp";
    std::ofstream(outside) << "released";
    std::thread releaser([copy, outside] {
        std::this_thread::sleep_for(300ms);
        // RENAME_EXCHANGE swaps both names atomically. Deleting the folder and then creating the
        // file would leave a moment with no entry, which the removal would take for a copy already
        // gone. The 300 ms delay lets the first attempts fail while staying far below the retry
        // limit.
        ASSERT_EQ(::renameat2(AT_FDCWD, outside.c_str(), AT_FDCWD, copy.c_str(), RENAME_EXCHANGE), 0);
    });
    remove_temp_copy(copy);
    releaser.join();
    // After the swap this name holds the folder with "held" in it, hence remove_all.
    fs::remove_all(outside);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(copy.parent_path()));
}

}  // namespace
}  // namespace quorvel
