/*
 * Checks the life of spill folders: creating one, writing and reading runs in it, and removing it
 * when its owner goes out of scope. A SpillDir records the files made through spill_run, and its
 * clean-up removes those files and then the folder if nothing else is left inside. The tests
 * therefore note the folder's path in an inner scope or a helper and look at the disk after the
 * owner is gone. The fixture points TMPDIR at a folder per test, because the default location
 * follows that variable.
 */
#include "spill.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "decompress/unpacked.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// TMPDIR and the chosen unpacked folder are process-wide, so each test sets both before it starts.
// The folder is named after the test, which keeps tests apart, and leftovers of an earlier run are
// removed first.
class Spill : public testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) saved_tmpdir_ = old;
        tmp_ = fs::path(testing::TempDir()) /
               (std::string("spill-") + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(tmp_);
        fs::create_directories(tmp_);
        ::setenv("TMPDIR", tmp_.c_str(), 1);
        set_unpacked_folder(std::nullopt);
    }
    void TearDown() override {
        if (saved_tmpdir_) {
            ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        // The error code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(tmp_, ec);
    }
    fs::path tmp_;
    // Empty when TMPDIR was not set, so that teardown unsets it again instead of leaving it as an
    // empty string.
    std::optional<std::string> saved_tmpdir_;
};

// The body of a job that spills three runs and then stops early (as on cancellation).
fs::path spill_three_runs_then_stop() {
    // ASSERT macros need a void function, so failures are noted with EXPECT and an empty path is
    // returned, which the caller checks.
    auto dir = create_spill_dir("sort");
    EXPECT_TRUE(dir.has_value());
    if (!dir) return {};
    for (int i = 0; i < 3; ++i) {
        auto w = spill_run(*dir, "run-" + std::to_string(i));
        EXPECT_TRUE(w.has_value());
        if (!w) return {};
        EXPECT_TRUE(w->write(std::string(100'000, char('a' + i))).has_value());
        EXPECT_TRUE(w->flush().has_value());
    }
    EXPECT_EQ(dir->files().size(), 3u);
    EXPECT_EQ(test::read_file(dir->path() / "run-1"), std::string(100'000, 'b'));
    // The path is copied into the result before dir is destroyed, so the caller gets the name of a
    // folder that has just been cleaned up.
    return dir->path();
}

TEST_F(Spill, AJobThatStopsEarlyLeavesNeitherFilesNorFolder) {
    const fs::path folder = spill_three_runs_then_stop();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.parent_path(), default_unpacked_folder());
    EXPECT_FALSE(fs::exists(folder / "sort")) << "the name only forms the path";
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(Spill, ARunMadeTwiceIsEmptiedAndRecordedTwice) {
    fs::path folder;
    {
        auto dir = create_spill_dir("diff");
        ASSERT_TRUE(dir.has_value());
        folder = dir->path();
        {
            auto w = spill_run(*dir, "part-0");
            ASSERT_TRUE(w.has_value());
            ASSERT_TRUE(w->write("first contents").has_value());
            // The contents must be in the file before it is made again, or finding it empty would
            // prove nothing.
            ASSERT_TRUE(w->flush().has_value());
        }
        auto again = spill_run(*dir, "part-0");
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(test::read_file(folder / "part-0"), "");
        // The same path is listed twice, so clean-up meets a file it has already removed and must
        // still go on to remove the folder.
        EXPECT_EQ(dir->files(), (std::vector<fs::path>{folder / "part-0", folder / "part-0"}));
    }
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(Spill, AForeignFileKeepsTheFolderButSpillFilesStillGo) {
    fs::path folder;
    {
        auto dir = create_spill_dir("join");
        ASSERT_TRUE(dir.has_value());
        folder = dir->path();
        ASSERT_TRUE(spill_run(*dir, "bucket-7").has_value());
        // Written without spill_run, so the folder object knows nothing of it; the temporary
        // stream closes at the end of the statement.
        std::ofstream(folder / "not-recorded") << "x";
        // Moving the folder object hands the clean-up over; the moved-from one does nothing.
        SpillDir moved = std::move(*dir);
        EXPECT_EQ(moved.files().size(), 1u);
    }
    EXPECT_FALSE(fs::exists(folder / "bucket-7"));
    EXPECT_TRUE(fs::exists(folder / "not-recorded"));
}

// Three failures in turn. The chmod is separate because the umask would trim the mode given at
// creation. The second and third parts choose a folder, which takes the place of the default base,
// so the 0777 folder no longer matters.
TEST_F(Spill, FailuresToCreateAreReturned) {
    // An unsafe private base: refused, nothing made.
    fs::create_directory(tmp_ / ("Quorvel-" + std::to_string(::geteuid())));
    ::chmod((tmp_ / ("Quorvel-" + std::to_string(::geteuid()))).c_str(), 0777);
    auto refused = create_spill_dir("sort");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, IoErrorKind::PermissionDenied);

    // A chosen folder below a plain file cannot be made.
    std::ofstream(tmp_ / "plain") << "x";
    set_unpacked_folder(tmp_ / "plain");
    auto blocked = create_spill_dir("sort");
    EXPECT_FALSE(blocked.has_value());

    // A spill file that cannot be created is not recorded.
    set_unpacked_folder(tmp_ / "ok");
    auto dir = create_spill_dir("sort");
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(dir->path().parent_path(), tmp_ / "ok" / "Quorvel unpacked");
    // The parent "missing-sub" does not exist and spill_run does not create it.
    EXPECT_FALSE(spill_run(*dir, "missing-sub/run-0").has_value());
    EXPECT_TRUE(dir->files().empty());
    set_unpacked_folder(std::nullopt);
}

TEST_F(Spill, ReadersRecordsAndPartitions) {
    auto dir = create_spill_dir("table-diff");
    ASSERT_TRUE(dir.has_value());
    {
        auto w = spill_run(*dir, "x-00");
        ASSERT_TRUE(w.has_value());
        ASSERT_TRUE(write_run_record(*w, "").has_value());
        ASSERT_TRUE(write_run_record(*w, std::string(300'000, 'r')).has_value());
        ASSERT_TRUE(w->flush().has_value());
    }
    const std::string bytes = test::read_file(dir->path() / "x-00");
    // Each record starts with its length as four little-endian bytes: 300,000 is 0x000493E0,
    // stored as E0 93 04 00.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\0\0\0\0\xE0\x93\x04\0", 8)) << "an empty record is four zero bytes";

    // Read back in pieces that straddle the 256 KiB buffer.
    auto r = spill_file_path(*dir, "x-00");
    ASSERT_TRUE(r.has_value());
    std::string back;
    std::vector<std::uint8_t> piece(70'001);
    for (;;) {
        auto n = r->read(piece);
        ASSERT_TRUE(n.has_value());
        back.append(reinterpret_cast<const char*>(piece.data()), *n);
        // A short count is taken as the end of the file. With 300,008 bytes, four pieces are full
        // (280,004 bytes) and the fifth holds 20,004.
        if (*n < piece.size()) break;
    }
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(dir->files().size(), 1u) << "opening for reading records nothing";

    // A reader with a small buffer, moved back and forth after it has read part of the file:
    // it reads on from the offset, not from what its buffer still held.
    auto small = spill_file_path(*dir, "x-00", 1'000);
    ASSERT_TRUE(small.has_value());
    std::vector<std::uint8_t> four(4);
    // The bytes at these offsets differ: the second length at 4, "rrrr" at 150,000, the length's
    // tail and two r's at 6, zeros at 0. The read before each seek fills the buffer, so stale
    // contents would show up.
    for (const std::uint64_t offset : {std::uint64_t{4}, std::uint64_t{150'000}, std::uint64_t{6}, std::uint64_t{0}}) {
        ASSERT_TRUE(small->read(four).has_value());
        ASSERT_TRUE(small->seek(offset).has_value());
        auto n = small->read(four);
        ASSERT_TRUE(n.has_value());
        ASSERT_EQ(*n, 4u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(four.data()), 4), bytes.substr(offset, 4)) << offset;
    }

    auto none = table_diff_partition(*dir, "x", 0, 0);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    ASSERT_TRUE(spill_run(*dir, "x-01").has_value());
    auto two = table_diff_partition(*dir, "x", 0, 2);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->size(), 2u);
    // Only x-00 and x-01 exist, so asking for 64 partitions fails as a whole instead of returning
    // the two that can be opened.
    auto missing = table_diff_partition(*dir, "x", 0, 64);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
}

TEST_F(Spill, EveryRunGetsAFolderOfItsOwn) {
    // Keeping the folder objects alive keeps all the folders on disk together; a folder removed
    // after each round could give its name to a later one.
    std::vector<SpillDir> dirs;
    for (int k = 0; k < 50; ++k) {
        auto d = create_spill_dir("only-in");
        ASSERT_TRUE(d.has_value());
        for (const auto& other : dirs) ASSERT_NE(other.path(), d->path());
        dirs.push_back(std::move(*d));
    }
}

}  // namespace
}  // namespace quorvel
