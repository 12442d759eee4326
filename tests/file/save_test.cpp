#include "file/save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/scratch_dir.h"
#include "support/engine_settings.h"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

class SaveFiles : public ::testing::Test {
protected:
    fs::path write(const std::string& name, const std::string& bytes) { return scratch_.write(name, bytes); }
    static std::string read(const fs::path& p) { return test::read_file(p); }
    std::vector<std::string> names() const { return scratch_.names(); }
    test::ScratchDir scratch_{"save"};
    const fs::path& dir_ = scratch_.path();
};

TEST_F(SaveFiles, TempNameSitsBesideTheTargetAndNamesProcessAndTime) {
    const fs::path temp = temp_path_beside(dir_ / "report.txt");
    EXPECT_EQ(temp.parent_path(), dir_);
    const std::string name = temp.filename().string();
    const std::string prefix = ".report.txt." + std::to_string(::getpid()) + "-";
    EXPECT_EQ(name.substr(0, prefix.size()), prefix);
    EXPECT_TRUE(name.ends_with(".quorvel.tmp"));
    EXPECT_EQ(temp_path_beside("plain.log").parent_path(), fs::path("."));
    EXPECT_EQ(backup_path(dir_ / "a.log"), dir_ / "a.log.bak");
}

TEST_F(SaveFiles, ReplaceIntoMissingTargetLeavesNoBackup) {
    const fs::path temp = write(".t.quorvel.tmp", "new");
    ASSERT_TRUE(replace_file_atomically(temp, dir_ / "out.txt", true));
    EXPECT_EQ(read(dir_ / "out.txt"), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});
}

TEST_F(SaveFiles, ReplaceKeepsBackupOnlyWhenAskedAndKeepsTheMode) {
    const fs::path target = write("doc.txt", "old");
    ::chmod(target.c_str(), 0640);
    write("doc.txt.bak", "older");
    fs::path temp = write(".doc.txt.1-2.quorvel.tmp", "new");
    ASSERT_TRUE(replace_file_atomically(temp, target, true));
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(read(dir_ / "doc.txt.bak"), "old");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    temp = write(".doc.txt.1-3.quorvel.tmp", "newer");
    ASSERT_TRUE(replace_file_atomically(temp, target, false));
    EXPECT_EQ(read(target), "newer");
    EXPECT_EQ(read(dir_ / "doc.txt.bak"), "old");  // untouched without keep_backup
    EXPECT_EQ(names(), (std::vector<std::string>{"doc.txt", "doc.txt.bak"}));
}

// Makes replacing `target` fail: an immutable file for root (who ignores permissions), a
// read-only folder for everyone else. Returns false when neither can be arranged here.
bool make_unreplaceable(const fs::path& dir, const fs::path& target, bool on) {
    if (::geteuid() == 0) {
        const std::string cmd = std::string("chattr ") + (on ? "+i" : "-i") + " '" + target.string() + "' 2>/dev/null";
        return std::system(cmd.c_str()) == 0;
    }
    return ::chmod(dir.c_str(), on ? 0500 : 0700) == 0;
}

TEST_F(SaveFiles, FailedReplaceLeavesTargetAndOldBackupAndRemovesTemp) {
    for (const bool keep_backup : {true, false}) {
        SCOPED_TRACE(keep_backup ? "keep backup" : "no backup");
        const fs::path target = write("doc.txt", "old");
        write("doc.txt.bak", "older");
        const fs::path temp = write(".doc.txt.9-9.quorvel.tmp", "new");
        if (!make_unreplaceable(dir_, target, true)) GTEST_SKIP() << "cannot make the target unreplaceable here";
        auto r = replace_file_atomically(temp, target, keep_backup);
        make_unreplaceable(dir_, target, false);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("doc.txt"), std::string::npos);
        EXPECT_EQ(read(target), "old");
        EXPECT_EQ(read(dir_ / "doc.txt.bak"), "older");
        EXPECT_EQ(names(), (std::vector<std::string>{"doc.txt", "doc.txt.bak"}));
    }
}

TEST_F(SaveFiles, FailedRenameRemovesTheTemporaryFile) {
    const fs::path temp = write(".x.quorvel.tmp", "new");
    auto r = replace_file_atomically(temp, dir_ / "missing-folder" / "out.txt", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Folder not found for “" + (dir_ / "missing-folder" / "out.txt").string() + "”.");
    EXPECT_FALSE(fs::exists(temp));
}

TEST(SaveErrors, MessagesFollowTheErrorKind) {
    const fs::path t = "/data/a.log";
    const struct {
        IoError error;
        std::string message;
    } cases[] = {
        {IoError::from_errno(ENOSPC), "Not enough disk space to save “/data/a.log”."},
        {IoError::from_errno(EDQUOT), "Not enough disk space to save “/data/a.log”."},
        {IoError::from_errno(ETXTBSY), "“/data/a.log” is in use by another process. Close it there and try again."},
        {IoError::from_errno(EACCES), "Access denied writing “/data/a.log”. The file may be read-only or protected."},
        {IoError::from_errno(EROFS), "Access denied writing “/data/a.log”. The file may be read-only or protected."},
        {IoError::from_errno(ENOENT), "Folder not found for “/data/a.log”."},
        {IoError{IoErrorKind::PermissionDenied, "no", 0}, "Access denied writing “/data/a.log”."},
        {IoError::other("boom"), "Could not save “/data/a.log”: boom"},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_save_error(c.error, t), c.message) << c.error.message;
    EXPECT_EQ(save_error_message(t, IoError::other("x")), "Could not save “/data/a.log”: x");
}

TEST(FreeDiskSpace, FakeValueOverridesAndBadValuesAreUnknown) {
    const struct {
        const char* value;
        std::optional<std::uint64_t> expected;
    } cases[] = {{"0", 0}, {"+42", 42}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
                 {"", std::nullopt}, {"-5", std::nullopt}, {"12a", std::nullopt}, {" 1", std::nullopt}};
    for (const auto& c : cases) {
        const EngineSettings read = test::settings_from_variables({{"QUORVEL_FAKE_FREE", c.value}});
        test::ScopedEngineSettings fake([&](EngineSettings& s) { s = read; });
        EXPECT_EQ(free_disk_space("/"), c.expected) << c.value;
    }
}

TEST(FreeDiskSpace, WalksUpToAnExistingFolder) {
    test::ScopedEngineSettings real([](EngineSettings& s) { s.fake_free.reset(); });
    const auto deep = free_disk_space(fs::path(::testing::TempDir()) / "no" / "such" / "file.txt");
    ASSERT_TRUE(deep.has_value());
    EXPECT_GT(*deep, 0u);
    EXPECT_TRUE(free_disk_space("relative-missing/x").has_value());
}

// Feeds `chunks` through one conversion and returns what was written.
std::string convert(const Encoding& enc, std::optional<std::string> brk, bool lone_cr,
                    const std::vector<std::string>& chunks) {
    std::string out;
    KeptErrorWriter sink;
    sink.write = [&out](std::string_view b) -> IoStatus {
        out.append(b);
        return {};
    };
    LineBreakWriter st;
    st.target_break = std::move(brk);
    st.encoding = enc;
    st.out = &sink;
    st.convert_lone_cr = lone_cr;
    for (const auto& c : chunks) EXPECT_TRUE(write_with_line_breaks(st, c));
    EXPECT_TRUE(finish_line_breaks(st));
    EXPECT_EQ(st.written, out.size());
    return out;
}

TEST(LineBreakWriter, ConvertsPairsAcrossChunksAndLoneCrsByTheRule) {
    const Encoding utf8{};
    Encoding cr_only{};
    cr_only.cr_only = true;
    Encoding le{};
    le.kind = EncodingKind::Utf16Le;
    const struct {
        const char* name;
        Encoding enc;
        std::optional<std::string> brk;
        bool lone_cr;
        std::vector<std::string> chunks;
        std::string expected;
    } cases[] = {
        {"pass-through", utf8, std::nullopt, false, {"a\r", "\nb\r"}, "a\r\nb\r"},
        {"crlf split across chunks", utf8, "\r\n", false, {"a\r", "\nb\nc"}, "a\r\nb\r\nc"},
        {"lone cr kept", utf8, "\r\n", false, {"a\rb\r"}, "a\rb\r"},
        {"lone cr converted", utf8, "\n", true, {"a\rb\r"}, "a\nb\n"},
        {"to lf", utf8, "\n", false, {"a\r\nb\r\n"}, "a\nb\n"},
        {"cr-only keeps lf, drops lf after cr", cr_only, "\r", false, {"a\r", "\nb\nc\r"}, "a\rb\nc\r"},
        {"utf-16 le", le, std::string("\r\0\n\0", 4), false, {std::string("a\0\n\0b\0", 6)},
         std::string("a\0\r\0\n\0b\0", 8)},
        {"utf-16 le pair across chunks", le, std::string("\n\0", 2), false,
         {std::string("a\0\r\0", 4), std::string("\n\0", 2)}, std::string("a\0\n\0", 4)},
        {"utf-16 le final lone cr", le, std::string("\n\0", 2), false, {std::string("a\0\r\0", 4)},
         std::string("a\0\r\0", 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(convert(c.enc, c.brk, c.lone_cr, c.chunks), c.expected) << c.name;
}

TEST(EncodeForSave, CountsCharactersTheTargetLacks) {
    Encoding latin1{};
    latin1.kind = EncodingKind::Iso8859_1;
    std::uint64_t count = 0;
    EXPECT_EQ(encode_for_save(latin1, "a\u20acb\u00e9\u4e2d", count), "a?b\xe9?");
    EXPECT_EQ(count, 2u);
    count = 0;
    EXPECT_EQ(encode_for_save(Encoding{}, "\u20ac", count), "\u20ac");
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace quorvel
