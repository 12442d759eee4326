// 7z archives made by the system's 7z: recognised by name and signature, their regular files
// listed in order (folders and links left out) and unpacked byte for byte into copies that stay
// inside the unpacked-copies folder whatever the stored names say; a damaged archive and a
// missing member are told, and a stopped unpack leaves no copy.
#include <gtest/gtest.h>

#include <algorithm>

#include "decompress/decompress.h"
#include "decompress/decompress_fixture.h"
#include "decompress/unpacked.h"
#include "support/run_tool.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Makes real archives with the 7z tool and reads them back through the two calls under test.
// Without the tool, the skip in SetUp keeps the test bodies from running. The list and extract
// helpers fix the archive kind, so a test that cares about recognition checks archive_kind itself.
class SevenZipTest : public test::DecompressTest {
protected:
    void SetUp() override {
        test::DecompressTest::SetUp();
        if (!test::tool_available("7z")) GTEST_SKIP() << "7z makes the archives";
    }
    // Runs 7z in `folder` (member names are relative to it).
    static void seven_zip(const fs::path& folder, const std::vector<std::string>& args) {
        // The shell receives the folder as $0 and the 7z arguments as "$@", so paths with spaces
        // stay whole. If the cd fails, 7z does not run; its normal output is dropped, while errors
        // still show.
        std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec 7z \"$@\" >/dev/null", folder.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_EQ(test::run_tool(argv).exit_code, 0);
    }
    IoResult<std::vector<ArchiveMember>> list(const fs::path& p) {
        return decompress_file(p, ArchiveKind::SevenZip, CancelFlag{}, ProgressPair::new_pair(0));
    }
    // With the default flag nothing asks for a stop; a test that wants one passes a flag already
    // set.
    IoResult<fs::path> extract(const fs::path& p, const std::string& member, CancelFlag cancel = {}) {
        return decompress_to_path(p, ArchiveKind::SevenZip, member, std::move(cancel), ProgressPair::new_pair(0));
    }
};

TEST_F(SevenZipTest, RegularFilesAreListedAndUnpackedByteForByte) {
    const fs::path content = work("content");
    // The empty folder becomes an entry of its own in the archive and must not show up among the
    // members.
    fs::create_directories(content / "logs" / "empty-folder");
    const std::string big = log_text(3'000'000, 7);
    write_file(content / "logs" / "app.log", big);
    write_file(content / "notes.txt", "short\n");
    ASSERT_EQ(::symlink("notes.txt", (content / "link.txt").c_str()), 0);
    const fs::path archive = work("bundle.7z");
    // -snl stores the symbolic link as a link, not as a second copy of notes.txt, so the list can
    // be checked for leaving it out.
    seven_zip(content, {"a", "-snl", archive.string(), "logs", "notes.txt", "link.txt"});
    ASSERT_EQ(archive_kind(archive), ArchiveKind::SevenZip);

    auto members = list(archive);
    ASSERT_TRUE(members.has_value()) << members.error().message;
    std::vector<std::string> names;
    for (const ArchiveMember& m : *members) names.push_back(m.name);
    // Sorted because 7z may store the files in another order than they were named.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"logs/app.log", "notes.txt"}));
    for (const ArchiveMember& m : *members) EXPECT_TRUE(m.modified.has_value()) << m.name;

    for (const auto& [member, bytes] : std::vector<std::pair<std::string, std::string>>{{"logs/app.log", big}, {"notes.txt", "short\n"}}) {
        SCOPED_TRACE(member);
        auto copy = extract(archive, member);
        ASSERT_TRUE(copy.has_value()) << copy.error().message;
        EXPECT_EQ(copy->filename(), safe_member_name(member));
        // Each copy lies in a folder of its own directly below the unpacked folder, hence two
        // steps up.
        EXPECT_EQ(copy->parent_path().parent_path(), unpacked_folder());
        EXPECT_TRUE(read_file(*copy) == bytes);
        // Removed here so that the check for leftover copies at the end speaks only for the
        // missing member and the cancelled unpack.
        remove_temp_copy(*copy);
    }
    auto missing = extract(archive, "nothing.log");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(missing.error().message, "nothing.log is not in the archive");
    CancelFlag stopped;
    // Set before the call, so the unpack is cancelled from the start, whatever its speed.
    stopped.set();
    auto cancelled = extract(archive, "logs/app.log", stopped);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, IoErrorKind::Cancelled);
    EXPECT_TRUE(copies_left().empty());
}

TEST_F(SevenZipTest, StoredNamesThatLeaveTheFolderStayInsideTheCopyFolder) {
    // Absolute names are kept with -spf; the copy is still named by its last part only.
    const fs::path content = work("abs");
    fs::create_directories(content);
    write_file(content / "passwd-like", "absolute\n");
    const fs::path archive = work("evil.7z");
    seven_zip(content, {"a", "-spf", archive.string(), (content / "passwd-like").string()});
    auto members = list(archive);
    ASSERT_TRUE(members.has_value()) << members.error().message;
    ASSERT_EQ(members->size(), 1u);
    const std::string stored = members->front().name;
    // Guards the test itself: if 7z had shortened the name, the checks below would prove nothing
    // about absolute ones.
    EXPECT_NE(stored, "passwd-like") << "the full path is stored";
    // The member is looked up by its full stored name; only the name of the copy is reduced to the
    // last part.
    auto copy = extract(archive, stored);
    ASSERT_TRUE(copy.has_value()) << copy.error().message;
    EXPECT_EQ(copy->filename(), "passwd-like");
    EXPECT_EQ(copy->parent_path().parent_path(), unpacked_folder());
    EXPECT_EQ(read_file(*copy), "absolute\n");
    remove_temp_copy(*copy);
    EXPECT_TRUE(copies_left().empty());
}

TEST_F(SevenZipTest, ADamagedArchiveIsToldAndLeavesNoCopy) {
    const fs::path content = work("c");
    fs::create_directories(content);
    write_file(content / "a.log", log_text(200'000, 3));
    const fs::path archive = work("cut.7z");
    seven_zip(content, {"a", archive.string(), "a.log"});
    const std::string whole = read_file(archive);
    // A 7z file keeps its member list at the end and only the signature and a pointer to that list
    // at the start. Cutting off the second half therefore leaves it recognisable but makes even
    // listing fail.
    write_file(archive, whole.substr(0, whole.size() / 2));
    ASSERT_EQ(archive_kind(archive), ArchiveKind::SevenZip) << "the signature is still there";
    auto members = list(archive);
    ASSERT_FALSE(members.has_value());
    EXPECT_EQ(members.error().kind, IoErrorKind::InvalidData);
    EXPECT_TRUE(members.error().message.starts_with("The 7z archive is damaged")) << members.error().message;
    auto copy = extract(archive, "a.log");
    ASSERT_FALSE(copy.has_value());
    EXPECT_TRUE(copies_left().empty());
    // Not a 7z: the name alone does not make one.
    write_file(work("plain.7z"), "just text\n");
    // The content decides: a .7z name on a text file yields no archive kind.
    EXPECT_EQ(archive_kind(work("plain.7z")), ArchiveKind::None);
}

}  // namespace
}  // namespace quorvel
