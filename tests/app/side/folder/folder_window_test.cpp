// The folder side bar in the real program with real input: a folder given on the command line
// opens in the side bar; a folder of 200,000 files is listed and filtered; a file is created,
// renamed and moved to the trash through the context menus and the name dialog, the trash's info
// file saying where it came from so that it can be put back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/program_window.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

class FolderWindowTest : public ProgramWindowTest {
protected:
    static std::size_t folder_rows(const std::string& d) {
        const auto at = d.find("\nfolder rows ");
        return at == std::string::npos ? 0 : std::stoul(d.substr(at + 13));
    }
    // Erases the filter's last characters one key at a time, each once the one before took
    // effect (two presses of one key between two frames count as one held key).
    void erase(std::string filter, int n) {
        for (int i = 0; i < n; ++i) {
            xdo({"key", "BackSpace"});
            filter.pop_back();
            wait_dump([&](const std::string& t) { return has(t, " filter " + filter + "\n"); }, "the filter shortened", 30);
        }
    }
    static bool has(const std::string& d, const std::string& text) { return d.find(text) != std::string::npos; }
};

TEST_F(FolderWindowTest, AFolderOf200000FilesIsListedAndFiltered) {
    const fs::path big = dir / "big";
    fs::create_directories(big);
    for (int i = 0; i < 200'000; ++i) {
        const std::string name = (big / ("f" + std::to_string(i) + ".log")).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    std::ofstream(big / "needle-report.txt") << "found";
    fs::create_directory(big / "sub");
    start({big.string()});
    std::string d = wait_dump([](const std::string& t) { return folder_rows(t) == 200'002 && has(t, "loading 0"); },
                              "200,002 rows of the listing", 120);
    EXPECT_TRUE(has(d, "\npanel folder ")) << d;
    EXPECT_TRUE(has(d, "text folder/header\tbig")) << d;
    // Folders come first: the sub-folder's row is the first one drawn.
    EXPECT_TRUE(visible_item(d, "folder/row/sub")) << d;
    screenshot("folder-200000-files");

    click_item("folder/filter");
    xdo({"type", "NEEDLE"});
    d = wait_dump([](const std::string& t) { return folder_rows(t) == 1 && has(t, "filter NEEDLE"); }, "one match", 30);
    EXPECT_TRUE(visible_item(d, "folder/row/needle-report.txt")) << d;
    screenshot("folder-filtered");
    erase("NEEDLE", 6);
    xdo({"type", "zz"});
    d = wait_dump([](const std::string& t) { return folder_rows(t) == 0 && has(t, "filter zz"); }, "no match", 30);
    EXPECT_TRUE(visible_item(d, "folder/no-match")) << d;

    // A click on the file's row opens it in a tab.
    erase("zz", 2);
    wait_dump([](const std::string& t) { return folder_rows(t) == 200'002; }, "the whole listing again", 30);
    xdo({"type", "needle"});
    wait_dump([](const std::string& t) { return folder_rows(t) == 1; }, "one match again", 30);
    click_item("folder/row/needle-report.txt");
    d = wait_dump([](const std::string& t) { return has(t, "needle-report.txt\n") && has(t, "\tfound\n"); },
                  "the file open in its tab", 30);
}

TEST_F(FolderWindowTest, CreateRenameAndTrashAFileThroughTheMenusAndTheNameDialog) {
    const fs::path work = dir / "work";
    fs::create_directories(work / "logs");
    std::ofstream(work / "logs" / "old.log") << "old";
    const fs::path data_home = dir / "xdg-data";
    start({work.string()}, {{"XDG_DATA_HOME", data_home.string()}});
    wait_dump([](const std::string& t) { return visible_item(t, "folder/row/logs"); }, "the folder's row", 30);

    // New file in the open folder, from the header's menu.
    click_item("folder/header", 3);
    click_item("folder-menu/new-file");
    wait_dump([](const std::string& t) { return visible_item(t, "name-dialog/name"); }, "the name dialog", 30);
    screenshot("folder-name-dialog");
    xdo({"type", "bad:name"});
    xdo({"key", "Return"});
    std::string d = wait_dump([](const std::string& t) { return has(t, "text name-dialog/error\tThis name cannot be used for a file."); },
                              "the refusal", 30);
    xdo({"key", "ctrl+a"});
    xdo({"type", "report.csv"});
    xdo({"key", "Return"});
    d = wait_dump([](const std::string& t) { return visible_item(t, "folder/row/report.csv") && !has(t, "item name-dialog/name"); },
                  "the new file's row", 30);
    EXPECT_TRUE(fs::is_regular_file(work / "report.csv"));
    EXPECT_TRUE(has(d, "report.csv\n")) << "the new file opens in a tab\n" << d;

    // Rename it: the field starts with "report" selected, so typing replaces the name before ".csv".
    click_item("folder/row/report.csv", 3);
    click_item("folder-menu/rename");
    d = wait_dump([](const std::string& t) { return has(t, "text name-dialog/name\treport.csv"); }, "the rename dialog", 30);
    xdo({"type", "summary"});
    xdo({"key", "Return"});
    d = wait_dump([](const std::string& t) { return visible_item(t, "folder/row/summary.csv"); }, "the renamed row", 30);
    EXPECT_TRUE(fs::is_regular_file(work / "summary.csv"));
    EXPECT_FALSE(fs::exists(work / "report.csv"));

    // Move it to the trash: asked first, then moved with its info file.
    click_item("folder/row/summary.csv", 3);
    click_item("folder-menu/trash");
    d = wait_dump([](const std::string& t) { return has(t, "confirm Move \xE2\x80\x9Csummary.csv\xE2\x80\x9D to the Recycle Bin?"); },
                  "the question", 30);
    screenshot("folder-trash-question");
    click_dialog_button(d, "Move to the Recycle Bin");
    d = wait_dump([](const std::string& t) { return has(t, "status Moved summary.csv to the Recycle Bin."); }, "moved", 30);
    EXPECT_FALSE(fs::exists(work / "summary.csv"));
    const fs::path trashed = data_home / "Trash" / "files" / "summary.csv";
    EXPECT_TRUE(fs::is_regular_file(trashed));
    const std::string info = test::read_file(data_home / "Trash" / "info" / "summary.csv.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + (work / "summary.csv").string() + "\nDeletionDate=")) << info;
    wait_dump([](const std::string& t) { return !has(t, "item folder/row/summary.csv "); }, "the row gone", 30);
    screenshot("folder-after-trash");
    // Put back by hand, where the info file says.
    fs::rename(trashed, work / "summary.csv");
    EXPECT_TRUE(fs::is_regular_file(work / "summary.csv"));
}

// A file name holding a line feed stays on its own row, its control characters drawn as escapes,
// in the side bar and in the results of Find in files; the file itself keeps its name.
TEST_F(FolderWindowTest, NamesWithControlCharactersStayOnTheirRows) {
    const fs::path work = dir / "names";
    fs::create_directories(work);
    std::ofstream(work / "two\nlines.txt") << "needle \x1b[1mone\n";
    std::ofstream(work / "next.txt") << "needle two\n";
    start({work.string()});
    std::string d = wait_dump([](const std::string& t) { return folder_rows(t) == 2 && has(t, "loading 0"); },
                              "the two rows", 60);
    // The dump writes a backslash as two: the row shows the escape "\n", not a line feed.
    EXPECT_EQ(text_of(d, "folder/row/two\\nlines.txt"), "two\\\\nlines.txt") << d;
    EXPECT_EQ(text_of(d, "folder/row/next.txt"), "next.txt") << d;
    EXPECT_TRUE(visible_item(d, "folder/row/two\\nlines.txt")) << d;
    screenshot("folder-control-characters");

    xdo({"key", "ctrl+alt+g"});
    d = wait_dump([](const std::string& t) { return has(t, "\nitem find-in-files/find "); }, "the find in files window", 30);
    xdo({"type", "--delay", "40", "needle"});
    xdo({"key", "Return"});
    d = wait_dump([](const std::string& t) { return has(t, "\ntext files/took\tin "); }, "the run done", 60);
    EXPECT_EQ(text_of(d, "files/row/0"), "next.txt:1  needle two") << d;
    EXPECT_EQ(text_of(d, "files/row/1"), "two\\\\nlines.txt:1  needle \xC2\xB7[1mone") << d;
    screenshot("find-in-files-control-characters");
    EXPECT_TRUE(fs::is_regular_file(work / "two\nlines.txt"));
}

}  // namespace
}  // namespace quorvel
