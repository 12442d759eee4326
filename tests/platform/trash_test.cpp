// Moving items to the trash: the item lands in "files", its info file records where it came from
// (escaped) and when, a second item of the same name gets a name of its own, a link is trashed
// itself, the item can be put back from what the info file says, a trash that others may write to
// is refused, and an item on another file system goes to that volume's own trash.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>

#include "platform/trash.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::read_file;

platform::TrashOptions options_in(const test::ScratchDir& dir) {
    platform::TrashOptions o;
    o.home_trash = dir / "home/.local/share/Trash";
    o.uid = ::getuid();
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 5;
    when.tm_min = 6;
    when.tm_sec = 7;
    when.tm_isdst = -1;
    o.now = std::chrono::system_clock::from_time_t(std::mktime(&when));
    return o;
}

// The Path= value of an info file, unescaped.
std::string recorded_path(const std::string& info) {
    const auto at = info.find("\nPath=");
    std::string escaped = info.substr(at + 6, info.find('\n', at + 1) - at - 6);
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '%') {
            out += char(std::stoi(escaped.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += escaped[i];
        }
    }
    return out;
}

TEST(Trash, MovesIntoHomeTrashWithItsInfoFileAndCanBePutBack) {
    test::ScratchDir dir("trash-home");
    const fs::path item = dir.write("my report #1 (ü).txt", "keep me");
    const auto o = options_in(dir);
    const auto moved = platform::move_to_trash(dir / "." / "my report #1 (ü).txt", o);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(moved->file, *o.home_trash / "files" / "my report #1 (ü).txt");
    EXPECT_EQ(moved->info, *o.home_trash / "info" / "my report #1 (ü).txt.trashinfo");
    EXPECT_EQ(read_file(moved->file), "keep me");
    const std::string info = read_file(moved->info);
    EXPECT_EQ(info, "[Trash Info]\nPath=" + platform::trash_info_path(item.string()) +
                        "\nDeletionDate=2026-03-04T05:06:07\n");
    EXPECT_NE(info.find("my%20report%20%231%20%28%C3%BC%29.txt"), std::string::npos) << info;
    struct stat st {};
    ASSERT_EQ(::stat(o.home_trash->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Putting it back by hand: the info file names the place.
    EXPECT_EQ(recorded_path(info), item.string());
    fs::rename(moved->file, recorded_path(info));
    EXPECT_EQ(read_file(item), "keep me");
}

TEST(Trash, SameNameTwiceFoldersAndLinks) {
    test::ScratchDir dir("trash-names");
    const auto o = options_in(dir);
    dir.write("a.log", "first");
    ASSERT_TRUE(platform::move_to_trash(dir / "a.log", o));
    dir.write("a.log", "second");
    const auto second = platform::move_to_trash(dir / "a.log", o);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->file.filename(), "a.2.log");
    EXPECT_EQ(read_file(second->file), "second");
    EXPECT_TRUE(fs::exists(*o.home_trash / "info" / "a.2.log.trashinfo"));

    fs::create_directories(dir / "sub/inner");
    dir.write("sub/inner/x", "x");
    const auto folder = platform::move_to_trash(dir / "sub", o);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(read_file(folder->file / "inner/x"), "x");

    const fs::path target = dir.write("target.txt", "stays");
    fs::create_symlink(target, dir / "link");
    const auto link = platform::move_to_trash(dir / "link", o);
    ASSERT_TRUE(link) << link.error();
    EXPECT_TRUE(fs::is_symlink(link->file));
    EXPECT_EQ(read_file(target), "stays");
}

TEST(Trash, FailuresLeaveTheItemWhereItWas) {
    test::ScratchDir dir("trash-fail");
    auto o = options_in(dir);
    EXPECT_EQ(platform::move_to_trash(dir / "missing", o).error(), "No such file or directory");
    EXPECT_EQ(platform::move_to_trash("", o).error(), "No such file or directory");

    // A trash folder others may write to could be read or swapped by them: it is not used.
    const fs::path item = dir.write("f", "x");
    fs::create_directories(*o.home_trash);
    fs::permissions(*o.home_trash, fs::perms::all);
    EXPECT_FALSE(platform::move_to_trash(item, o));
    EXPECT_TRUE(fs::exists(item));
    EXPECT_TRUE(fs::is_empty(*o.home_trash));

    // The folder holding the trash itself cannot go into it.
    auto inside = options_in(dir);
    inside.home_trash = dir / "holder/Trash";
    fs::create_directories(dir / "holder");
    EXPECT_FALSE(platform::move_to_trash(dir / "holder", inside));
    EXPECT_TRUE(fs::exists(dir / "holder"));
}

TEST(Trash, OtherFileSystemGoesToTheVolumeTrash) {
    test::ScratchDir dir("trash-volume");
    struct stat here {}, shm {};
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system (/dev/shm) here";
    const fs::path volume_trash = fs::path("/dev/shm") / (".Trash-" + std::to_string(::getuid()));
    const bool had_trash = fs::exists(volume_trash);
    const fs::path folder = fs::path("/dev/shm") / ("quorvel-trash-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        std::ofstream(folder / "v.txt") << "on shm";
    }
    const auto moved = platform::move_to_trash(folder / "v.txt", options_in(dir));
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(moved->file.parent_path().parent_path(), volume_trash);
    // A volume's trash records the path relative to the top of the volume.
    EXPECT_EQ(recorded_path(read_file(moved->info)), (folder / "v.txt").lexically_relative("/dev/shm").string());
    EXPECT_FALSE(fs::exists(dir / "home"));
    fs::remove(moved->file);
    fs::remove(moved->info);
    fs::remove_all(folder);
    if (!had_trash) fs::remove_all(volume_trash);
}

}  // namespace
}  // namespace quorvel
