// File associations in the user's freedesktop folders: extensions normalised, the desktop
// entries accepted by desktop-file-validate, "open with" and default entries that xdg-mime
// reads back, other programs' lines of mimeapps.list kept, hand-written odd names ignored.
#include "platform/file_associations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// Text that passes comes back in one form: outer spaces gone, lower case, exactly one leading dot,
// so " .TXT " and "txt" both become ".txt". Text that doesn't fit is refused rather than repaired,
// as ".my log" with its inner space shows. The length limit counts the name without its dot: 64
// letters pass and give 65 characters, 65 letters are refused.
TEST(NormalizeExtension, AcceptsOneNameOfSafeCharactersOnly) {
    const struct {
        std::string text;
        std::optional<std::string> normal;
    } cases[] = {
        {" .TXT ", ".txt"}, {"txt", ".txt"}, {".tar-gz_2", ".tar-gz_2"}, {".", std::nullopt}, {"..", std::nullopt},
        {".my log", std::nullopt}, {".caf\xC3\xA9", std::nullopt}, {"", std::nullopt}, {"a/b", std::nullopt},
        {std::string(64, 'a'), "." + std::string(64, 'a')}, {std::string(65, 'a'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_extension(c.text), c.normal) << '"' << c.text << '"';
}

// Both home folders lie inside the scratch folder, so the tests write their entries and
// mimeapps.list there and leave the user's own alone. The system data folder is the real
// /usr/share, so the types found for extensions depend on what the machine has installed.
class FileAssociationsTest : public ::testing::Test {
protected:
    test::ScratchDir dir{"associations"};
    DesktopFolders folders{dir / "data", dir / "config", {"/usr/share"}};
    // The space in the path makes the Exec line depend on correct quoting.
    fs::path program = "/opt/my tools/quorvel";

    // A file that can't be opened reads as an empty string, so a missing file shows up as a failed
    // search in the caller.
    std::string read(const fs::path& path) const {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Asks the real xdg-mime, pointed at the fixture's folders through the environment. The empty
    // XDG_CURRENT_DESKTOP keeps the running desktop's own preferences out of the answer.
    std::string xdg_default(const std::string& mime) const {
        const test::ToolRun run = test::run_tool({"env", "XDG_CONFIG_HOME=" + folders.config_home.string(),
                                                  "XDG_DATA_HOME=" + folders.data_home.string(), "XDG_DATA_DIRS=/usr/share",
                                                  "XDG_CURRENT_DESKTOP=", "xdg-mime", "query", "default", mime});
        return run.out.substr(0, run.out.find('\n'));
    }
    // GTEST_SKIP returns from this helper only: without the validator the calling test is marked
    // as skipped, yet its remaining checks still run.
    void expect_valid(const fs::path& entry) const {
        if (!test::tool_available("desktop-file-validate")) GTEST_SKIP() << "desktop-file-utils is not installed";
        const test::ToolRun run = test::run_tool({"desktop-file-validate", entry.string()});
        EXPECT_EQ(run.exit_code, 0) << entry << "\n" << run.out << read(entry);
    }
};

TEST_F(FileAssociationsTest, AddedExtensionsAreListedSortedAndOfferedForTheirTypes) {
    fs::create_directories(folders.config_home);
    // The list starts with another program's default and with another program's entry for
    // text/x-log, the very type .log maps to, so adding has to merge into an existing line as well
    // as write a new one.
    std::ofstream(folders.mimeapps_list()) << "[Default Applications]\ntext/html=firefox.desktop;\n\n[Added Associations]\n"
                                              "text/x-log=other.desktop;\n";
    ASSERT_TRUE(add_association(folders, program, ".log").has_value());
    ASSERT_TRUE(add_association(folders, program, ".csv").has_value());
    ASSERT_TRUE(add_association(folders, program, ".log").has_value());  // again: nothing changes
    const auto found = read_associations(folders);
    ASSERT_TRUE(found.has_value()) << found.error();
    // Sorted by name, not by order of adding: .log was added first and, despite the second add,
    // appears once.
    EXPECT_EQ(found->extensions, (std::vector<std::string>{".csv", ".log"}));
    EXPECT_FALSE(found->edit_entry);

    const fs::path entry = folders.applications() / kDesktopId;
    expect_valid(entry);
    const std::string text = read(entry);
    // The line breaks on both sides pin the whole line, so an extra or repeated type would fail
    // here.
    EXPECT_NE(text.find("\nMimeType=text/csv;text/x-log;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=\"/opt/my tools/quorvel\" %f\n"), std::string::npos) << text;
    const std::string list = read(folders.mimeapps_list());
    EXPECT_NE(list.find("text/html=firefox.desktop;\n"), std::string::npos) << list;
    // Our id goes in front of the one already there, and the other program stays in the list.
    EXPECT_NE(list.find("text/x-log=zintra-pendrasolve.desktop;other.desktop;\n"), std::string::npos) << list;
    EXPECT_NE(list.find("text/csv=zintra-pendrasolve.desktop;\n"), std::string::npos) << list;

    // Offered, not made the default, until asked.
    EXPECT_FALSE(is_default_for(folders, ".log"));
    ASSERT_TRUE(make_default_for_all(folders).has_value());
    EXPECT_TRUE(is_default_for(folders, ".log"));
    if (test::tool_available("xdg-mime")) {
        EXPECT_EQ(xdg_default("text/x-log"), "zintra-pendrasolve.desktop");
    }

    // Removal takes only our id out of the shared text/x-log line; other.desktop must remain, and
    // .csv keeps its association.
    ASSERT_TRUE(remove_association(folders, program, ".log").has_value());
    EXPECT_EQ(read_associations(folders)->extensions, std::vector<std::string>{".csv"});
    const std::string after = read(folders.mimeapps_list());
    EXPECT_NE(after.find("text/x-log=other.desktop;\n"), std::string::npos) << after;
    EXPECT_NE(after.find("text/html=firefox.desktop;\n"), std::string::npos) << after;
}

TEST_F(FileAssociationsTest, NamesWrittenByHandOutsideTheNormalFormAreIgnored) {
    fs::create_directories(folders.applications());
    std::ofstream(folders.applications() / kDesktopId) << "[Desktop Entry]\nType=Application\nName=Pendrasolve\nExec=q %f\n"
                                                          "X-Pendrasolve-Extensions=.LOG;log;.md;.a b;\n";
    // Reading doesn't normalise: .LOG and log are dropped although normalize_extension would turn
    // both into .log, and only .md is already in the normal form.
    EXPECT_EQ(read_associations(folders)->extensions, std::vector<std::string>{".md"});
}

TEST_F(FileAssociationsTest, TheEditEntryComesAndGoesAndGoingTwiceIsNoFailure) {
    ASSERT_TRUE(set_edit_entry(folders, program, true).has_value());
    EXPECT_TRUE(read_associations(folders)->edit_entry);
    expect_valid(folders.applications() / kEditDesktopId);
    ASSERT_TRUE(set_edit_entry(folders, program, false).has_value());
    EXPECT_FALSE(read_associations(folders)->edit_entry);
    // The entry is already gone here, so the call succeeds because the wanted state holds, not
    // because something was removed.
    EXPECT_TRUE(set_edit_entry(folders, program, false).has_value());
}

TEST_F(FileAssociationsTest, AnUnknownExtensionIsOfferedAsPlainText) {
    EXPECT_EQ(mime_type_of_extension(folders, ".zzqv"), std::nullopt);
    EXPECT_EQ(mime_type_of_extension(folders, ".json"), "application/json");
    // With no type known for .zzqv, the association is written under text/plain instead of
    // failing.
    ASSERT_TRUE(add_association(folders, program, ".zzqv").has_value());
    EXPECT_NE(read(folders.mimeapps_list()).find("text/plain=zintra-pendrasolve.desktop;"), std::string::npos);
}

TEST(ExecLine, QuotesThePathAsDesktopEntriesAsk) {
    EXPECT_EQ(exec_line("/usr/bin/quorvel"), "\"/usr/bin/quorvel\" %f");
    // Two layers of escaping add up. Quoting puts a backslash before the dollar, the quote and the
    // backslash; the string rules of desktop entries then double every backslash. So $ ends up
    // with two backslashes before it and a single backslash becomes four. The percent sign is
    // doubled, since a single one would start a field code such as the %f at the end.
    EXPECT_EQ(exec_line("/home/a b/$x\"100%\\q"), "\"/home/a b/\\\\$x\\\\\"100%%\\\\\\\\q\" %f");
}

}  // namespace
}  // namespace quorvel::platform
