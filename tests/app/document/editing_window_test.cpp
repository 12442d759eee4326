// Editing in the real program's window: Enter keeps the indentation, the line commands at
// their keys with undo, the archive member chooser, and the notice above a binary file's text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/program_window.h"
#include "support/run_tool.h"

namespace quorvel {
namespace {

class EditingWindowTest : public ProgramWindowTest {
protected:
    // Whether the first rows shown are these texts.
    static bool shows(const std::string& dump, const std::vector<std::string>& texts) {
        const auto rows = rows_of(dump);
        if (rows.size() < texts.size()) return false;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (rows[i].text != texts[i]) return false;
        }
        return true;
    }
};

TEST_F(EditingWindowTest, EnterAndTheLineCommandsEditTheTextAndUndo) {
    std::ofstream(dir / "code.txt") << "one\n  two\nthree\n";
    start({(dir / "code.txt").string()});
    std::string d = wait_dump([](const std::string& t) { return shows(t, {"one", "  two", "three"}); }, "the file");

    // Enter at the end of an indented line indents the new one.
    xdo({"key", "Down", "End"});
    xdo({"key", "Return"});
    xdo({"type", "--delay", "30", "x"});
    d = wait_dump([](const std::string& t) { return shows(t, {"one", "  two", "  x", "three"}); }, "Enter kept the indentation");
    EXPECT_EQ(field(d, "caret"), 13u);

    // Alt+Shift+D duplicates the caret's line, the caret in the copy at its column.
    xdo({"key", "alt+shift+d"});
    d = wait_dump([](const std::string& t) { return shows(t, {"one", "  two", "  x", "  x", "three"}); }, "duplicated");
    EXPECT_EQ(field(d, "caret"), 17u);
    screenshot("editing-duplicated-line");

    // Ctrl+E deletes it again (the caret goes to the next line's start); Ctrl+F11 deletes to
    // the line's start, Ctrl+F12 to its end, the break staying.
    xdo({"key", "ctrl+e"});
    d = wait_dump([](const std::string& t) { return shows(t, {"one", "  two", "  x", "three"}); }, "deleted a line");
    EXPECT_EQ(field(d, "caret"), 14u);
    // (A command's key is matched before the view's keys of the same frame, so the moves go
    // first, on their own.)
    xdo({"key", "Up", "End", "Left"});
    xdo({"key", "ctrl+F11"});
    d = wait_dump([](const std::string& t) { return shows(t, {"one", "  two", "x", "three"}); }, "deleted to the line start");
    xdo({"key", "Up", "Right"});
    xdo({"key", "ctrl+F12"});
    d = wait_dump([](const std::string& t) { return shows(t, {"one", " ", "x", "three"}); }, "deleted to the line end");
    EXPECT_EQ(field(d, "length"), 14u);
    screenshot("editing-deleted-to-edges");

    // Each command is one undo step, back to the file as it was loaded.
    for (int i = 0; i < 5; ++i) xdo({"key", "ctrl+z"});
    xdo({"key", "ctrl+z"});
    d = wait_dump([](const std::string& t) { return shows(t, {"one", "  two", "three"}) && field(t, "modified") == 0; },
                  "undone to the file");
}

TEST_F(EditingWindowTest, CtrlAltSlashTogglesCommentsInTheFilesLanguage) {
    std::ofstream(dir / "run.sh") << "echo one\n    echo two\n";
    std::ofstream(dir / "notes.txt") << "plain words\n";
    start({(dir / "notes.txt").string(), (dir / "run.sh").string()});
    std::string d = wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 run.sh") && shows(t, {"echo one"}); }, "run.sh");
    xdo({"key", "ctrl+a"});
    xdo({"key", "ctrl+alt+slash"});
    d = wait_dump([](const std::string& t) { return shows(t, {"# echo one", "#     echo two"}); }, "commented out");
    screenshot("editing-commented-out");
    xdo({"key", "ctrl+alt+slash"});
    d = wait_dump([](const std::string& t) { return shows(t, {"echo one", "    echo two"}); }, "commented back in");
    // Plain text has no comments: the key leaves it alone.
    xdo({"key", "ctrl+Tab"});
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 notes.txt"); }, "notes.txt");
    xdo({"key", "ctrl+alt+slash"});
    xdo({"type", "x"});
    d = wait_dump([](const std::string& t) { return shows(t, {"xplain words"}); }, "typed, nothing commented");
}

TEST_F(EditingWindowTest, ABlockAndAnAltClickCursorEditSeveralRowsAtOnce) {
    std::ofstream(dir / "cols.txt") << "abcd\nefgh\nijkl\n";
    start({(dir / "cols.txt").string()});
    std::string d = wait_dump([](const std::string& t) { return shows(t, {"abcd", "efgh", "ijkl"}); }, "the file");
    xdo({"key", "Right"});
    xdo({"key", "alt+shift+Down"});
    xdo({"key", "alt+shift+Down"});
    xdo({"type", "--delay", "40", "|"});
    d = wait_dump([](const std::string& t) { return shows(t, {"a|bcd", "e|fgh", "i|jkl"}); }, "typed into a block");
    screenshot("editing-block");
    xdo({"key", "Escape"});
    xdo({"key", "ctrl+z"});
    d = wait_dump([](const std::string& t) { return shows(t, {"abcd", "efgh", "ijkl"}); }, "one undo for the block");

    // Alt+click adds a cursor; typing goes to both.
    xdo({"key", "ctrl+Home"});
    point_at(d, 2, 2);
    xdo({"keydown", "alt"});
    xdo({"click", "1"});
    xdo({"keyup", "alt"});
    d = wait_dump([](const std::string& t) { return t.find("\ncursors 2\n") != std::string::npos; }, "two cursors");
    xdo({"type", "--delay", "40", "#"});
    d = wait_dump([](const std::string& t) { return shows(t, {"#abcd", "efgh", "ij#kl"}); }, "typed at two cursors");
    screenshot("editing-two-cursors");
}

TEST_F(EditingWindowTest, ArchiveChooserFiltersOpensAMemberAndEscapeClosesTheTab) {
    if (!test::tool_available("7z")) GTEST_SKIP() << "7z makes the archive";
    fs::create_directories(dir / "content");
    std::ofstream(dir / "content" / "first.log") << "first member\n";
    std::ofstream(dir / "content" / "second.log") << "second member\n";
    const fs::path zip = dir / "logs.zip";
    ASSERT_EQ(test::run_tool({"7z", "a", "-tzip", zip.string(), (dir / "content").string() + "/*"}).exit_code, 0);
    start({zip.string()});
    std::string d = wait_dump([](const std::string& t) { return t.find("\narchive 2 at ") != std::string::npos; }, "the chooser");
    screenshot("editing-archive-chooser");

    // The filter field has the keyboard: typing narrows the list.
    xdo({"type", "--delay", "40", "SECOND"});
    d = wait_dump([](const std::string& t) { return t.find("\narchive 1 at ") != std::string::npos; }, "filtered to one");
    int x = 0, y = 0;
    {
        std::istringstream at(d.substr(d.find("\narchive 1 at ") + 14));
        at >> x >> y;
    }
    // A click selects a row; a double click opens it.
    xdo({"mousemove", "--window", window, std::to_string(x + 10), std::to_string(y)});
    xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    d = wait_dump([](const std::string& t) { return shows(t, {"second member"}); }, "the chosen member");
    EXPECT_NE(d.find("logs.zip \xE2\x80\xBA second.log"), std::string::npos);
    EXPECT_NE(d.find("\nnotice Unpacked copy of logs.zip \xE2\x80\xBA second.log ("), std::string::npos);
    EXPECT_EQ(d.find("\narchive "), std::string::npos) << "the chooser closed";
    screenshot("editing-archive-member");
    stop();

    // Escape in the chooser closes the archive's tab.
    start({zip.string()});
    wait_dump([](const std::string& t) { return t.find("\narchive 2 at ") != std::string::npos; }, "the chooser again");
    xdo({"key", "Escape"});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 Untitled-1") && t.find("\narchive ") == std::string::npos; },
              "the archive's tab closed");
}

TEST_F(EditingWindowTest, ABinaryFileShowsItsNoticeAboveTheText) {
    std::string bytes = "ELF";
    for (int i = 0; i < 4000; ++i) bytes += char(i % 7 == 0 ? 0 : 'a' + i % 26);
    std::ofstream(dir / "program.bin", std::ios::binary) << bytes;
    start({(dir / "program.bin").string()});
    const std::string d = wait_dump([](const std::string& t) { return t.find("\nnotice This file looks binary.\n") != std::string::npos; },
                                    "the binary notice");
    const Layout l = layout_of(d);
    EXPECT_GT(l.top, 40.0f) << "the text starts below the notice";
    // The notice offers the hex view, and its button shows it.
    EXPECT_NE(d.find("\tSwitch to hex view\n"), std::string::npos) << d;
    EXPECT_NE(d.find("\tDismiss\n"), std::string::npos) << d;
    screenshot("editing-binary-notice");
    const auto button = d.find("\tSwitch to hex view\n");
    const auto line = d.rfind("\nbutton ", button);
    ASSERT_NE(line, std::string::npos) << d;
    int x = 0, y = 0, w = 0, h = 0;
    std::istringstream(d.substr(line + 8)) >> x >> y >> w >> h;
    xdo({"mousemove", "--window", window, std::to_string(x + w / 2), std::to_string(y + h / 2)});
    test::pause(std::chrono::milliseconds(300));
    xdo({"click", "1"});
    wait_dump([](const std::string& t) { return t.find("\ncentral hex\n") != std::string::npos; }, "the hex view");
}

}  // namespace
}  // namespace quorvel
