// Archives in the real program with real input: a member of a zip, a 7z and a tar.xz archive
// (each made by the system's own tool) picked in the chooser and shown in the archive's tab, the
// keys then going to the tab; and the unpacked-copies folder window changing where copies go and
// back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

#include "support/program_window.h"
#include "support/run_tool.h"

namespace quorvel {
namespace {

class ArchiveWindowTest : public ProgramWindowTest {
protected:
    static bool has(const std::string& d, const std::string& text) { return d.find(text) != std::string::npos; }
    static bool shows_first(const std::string& d, const std::string& text) {
        const auto rows = rows_of(d);
        return !rows.empty() && rows.front().text == text;
    }
};

TEST_F(ArchiveWindowTest, AMemberOfAZipA7zAndATarXzOpensInTheArchivesTab) {
    fs::create_directories(dir / "content" / "logs");
    std::ofstream(dir / "content" / "logs" / "first.log") << "first member\n";
    std::ofstream(dir / "content" / "logs" / "second.log") << "second member\n";
    enum class Way { DoubleClick, Enter, ArrowAndOpen };
    struct Case {
        const char* file;
        std::vector<std::string> make;  // run in the content folder; the archive's path follows
        Way way;
    };
    const std::vector<Case> cases = {
        {"logs.zip", {"zip", "-q", "-r"}, Way::DoubleClick},
        {"logs.7z", {"7z", "a", "-bd"}, Way::Enter},
        {"logs.tar.xz", {"tar", "-cJf"}, Way::ArrowAndOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!test::tool_available(c.make.front())) continue;
        const fs::path archive = dir / c.file;
        std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec \"$@\" >/dev/null", (dir / "content").string()};
        argv.insert(argv.end(), c.make.begin(), c.make.end());
        argv.push_back(archive.string());
        argv.push_back("logs");
        ASSERT_EQ(test::run_tool(argv).exit_code, 0);

        start({archive.string()});
        std::string d = wait_dump([](const std::string& t) { return has(t, "\narchive 2 at "); }, "the chooser", 60);
        screenshot(std::string("archive-chooser-") + c.file);
        xdo({"type", "--delay", "40", "SECOND"});
        d = wait_dump([](const std::string& t) { return has(t, "\narchive 1 at "); }, "filtered to one");
        EXPECT_EQ(text_of(d, "archive/count"), "1 of 2 files");
        // Each archive is opened another way: a double click, Enter in the filter, or the arrow
        // key and "Open".
        if (c.way == Way::DoubleClick) {
            int x = 0, y = 0;
            std::istringstream(d.substr(d.find("\narchive 1 at ") + 14)) >> x >> y;
            xdo({"mousemove", "--window", window, std::to_string(x + 10), std::to_string(y)});
            xdo({"click", "--repeat", "2", "--delay", "80", "1"});
        } else if (c.way == Way::Enter) {
            xdo({"key", "Return"});
        } else {
            xdo({"key", "Down"});
            wait_dump([](const std::string& t) { return text_of(t, "archive/open") == "logs/second.log"; }, "selected");
            press_item("archive/open");
        }
        d = wait_dump([](const std::string& t) { return shows_first(t, "second member"); }, "the chosen member", 60);
        EXPECT_TRUE(has(d, std::string(c.file) + " \xE2\x80\xBA second.log")) << d;
        EXPECT_FALSE(has(d, "\narchive ")) << "the chooser closed";
        // The filter gave up the keyboard with the chooser: the next key moves the tab's caret.
        xdo({"key", "ctrl+End"});
        wait_dump([](const std::string& t) { return has(t, "\ncaret 14 "); }, "the caret at the end of the member");
        stop();
    }
}

TEST_F(ArchiveWindowTest, TheUnpackedCopiesFolderWindowChangesTheFolderAndGoesBack) {
    const fs::path chosen = dir / "copies here";
    fs::create_directories(chosen);
    const fs::path script = dir / "chooser.txt";
    std::ofstream(script) << chosen.string() << "\n";
    start({}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    wait_dump([](const std::string& t) { return has(t, "tab 1/1 "); }, "the window");
    open_palette();
    xdo({"type", "--delay", "40", "unpacked copies folder"});
    wait_dump([](const std::string& t) { return has(t, "Unpacked copies folder"); }, "found in the palette");
    xdo({"key", "Return"});
    std::string d = wait_dump([](const std::string& t) { return visible_item(t, "unpack-folder/choose"); }, "the window");
    const auto before = text_of(d, "unpack-folder/path");
    ASSERT_TRUE(before.has_value()) << d;
    EXPECT_EQ(*before, fs::path(fs::temp_directory_path() / ("Quorvel-" + std::to_string(::geteuid())) / "unpacked").string());
    EXPECT_TRUE(has(d, "item unpack-folder/system ")) << "(the system temp folder)";
    EXPECT_FALSE(has(d, "item unpack-folder/use-system ")) << "no way back while none is chosen";
    screenshot("unpack-folder-system");

    press_item("unpack-folder/choose");
    d = wait_dump([](const std::string& t) { return visible_item(t, "unpack-folder/use-system"); }, "the chosen folder");
    EXPECT_EQ(text_of(d, "unpack-folder/path"), (chosen / "Quorvel unpacked").string());
    EXPECT_FALSE(has(d, "item unpack-folder/system "));
    screenshot("unpack-folder-chosen");

    press_item("unpack-folder/use-system");
    d = wait_dump([](const std::string& t) { return has(t, "item unpack-folder/system "); }, "back to the system folder");
    EXPECT_EQ(text_of(d, "unpack-folder/path"), *before);
    EXPECT_TRUE(visible_item(d, "unpack-folder/choose")) << "the window stays open";
}

}  // namespace
}  // namespace quorvel
