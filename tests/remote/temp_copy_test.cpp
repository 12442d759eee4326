// Names and folders of temporary copies of remote files: the copy's file name and the tab label
// taken from an address, one fresh private folder per copy, and the system's text on failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "decompress/unpacked.h"
#include "remote/temp_copy.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

RemoteAddress web(std::string url) { return RemoteAddress{RemoteAddress::Web{std::move(url)}}; }
RemoteAddress ssh(std::string target, std::string path) {
    return RemoteAddress{RemoteAddress::Ssh{std::move(target), std::move(path), std::nullopt}};
}

TEST(RemoteCopyNames, FileNameAndLabelOfAnAddress) {
    struct Case {
        const char* what;
        RemoteAddress address;
        std::string copy_name;
        std::string label;
    };
    const Case cases[] = {
        {"query and fragment dropped", web("https://example.org/logs/big.log?part=1#top"), "big.log", "big.log"},
        {"trailing slash", web("http://example.org/logs/day/"), "day", "day"},
        {"host only", web("http://example.org/"), "example.org", "example.org"},
        {"spaces and colons", web("http://h/a%20b/c d:e.txt"), "c_d_e.txt", "c d:e.txt"},
        {"ssh folder path", ssh("ops@db1", "/var/log/"), "remote.txt", "/var/log/ (db1)"},
        {"ssh home", ssh("db1", "~"), "_", "~ (db1)"},
        {"ssh file, user cut from host", ssh("ops@db1", "/var/log/app.log"), "app.log", "app.log (db1)"},
        {"non-ASCII letters kept", ssh("h", "/srv/журнал.log"), "журнал.log", "журнал.log (h)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remote_copy_name(c.address), c.copy_name) << c.what;
        EXPECT_EQ(remote_location_label(c.address), c.label) << c.what;
    }
}

// The unpacked folder is state outside the fixture, so TearDown resets it before scratch_ is
// destroyed. Without that, later tests would still point into a deleted folder.
class TempCopyTest : public ::testing::Test {
protected:
    void SetUp() override { set_unpacked_folder(scratch_.path() / "chosen"); }
    void TearDown() override { set_unpacked_folder(std::nullopt); }
    test::ScratchDir scratch_{"temp-copy"};
};

// Reads the counter from the folder name: with process id 812, a file in "812-remote-3" gives 3.
// EXPECT is used because the ASSERT macros need a function that returns void.
std::uint64_t folder_number(const fs::path& file) {
    const std::string folder = file.parent_path().filename().string();
    const std::string prefix = std::to_string(::getpid()) + "-remote-";
    EXPECT_TRUE(folder.starts_with(prefix)) << folder;
    return std::stoull(folder.substr(prefix.size()));
}

TEST_F(TempCopyTest, EachCopyGetsAFreshPrivateFolderCountedUp) {
    auto first = create_remote_temp_file(web("http://h/x/big.log?q"));
    auto second = create_remote_temp_file(web("http://h/x/big.log?q"));
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    // Both copies come from the same address, so the folder number alone keeps them apart. Making
    // another copy between the two calls would break the step of one.
    EXPECT_EQ(folder_number(second->path), folder_number(first->path) + 1);
    EXPECT_EQ(first->path.filename(), "big.log");
    EXPECT_EQ(first->path.parent_path().parent_path(), unpacked_folder());
    struct stat st {};
    ASSERT_EQ(::stat(first->path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Writing through the returned descriptor and then asking the path for its size shows that
    // both mean the same file.
    ASSERT_EQ(::write(first->file.fd, "abc", 3), 3);
    EXPECT_EQ(fs::file_size(first->path), 3u);

    // Only the last part of a name is used, so no name leaves its folder.
    auto dots = create_temp_file("..");
    // Joined as it stands, ".." would name the parent of the new folder.
    ASSERT_TRUE(dots.has_value());
    EXPECT_EQ(dots->path.filename(), "_");
    auto nested = create_temp_file("a/../../b");
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(nested->path.parent_path().parent_path(), unpacked_folder());

    // All four copies go before the check, because a leftover empty folder would still count as an
    // entry.
    for (const auto* made : {&*first, &*second, &*dots, &*nested}) remove_temp_copy(made->path);
    EXPECT_TRUE(fs::is_empty(unpacked_folder())) << "a removed copy takes its folder along";
}

TEST_F(TempCopyTest, AFolderThatCannotBeMadeGivesTheSystemText) {
    // A regular file stands where the folder should be, so making a folder below it fails with
    // ENOTDIR, whose text is the one expected.
    std::ofstream(scratch_.path() / "file") << "x";
    set_unpacked_folder(scratch_.path() / "file");
    auto made = create_temp_file("a.log");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "Not a directory");
}

}  // namespace
}  // namespace quorvel
