// The desktop's file dialogs in the real program under Xvfb: a stand-in for the desktop's dialog
// program stays up until the test answers for the person. Meanwhile the window goes on drawing
// (it follows a resize) and drops the keys typed into it, so none lands in the file that opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "support/program_window.h"

namespace quorvel {
namespace {

class FileDialogWindowTest : public ProgramWindowTest {
protected:
    // A "zenity" first on PATH that notes its arguments and answers with what the test writes
    // into `answer` once it exists.
    std::vector<std::pair<std::string, std::string>> fake_dialog_environment() {
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        const fs::path program = bin / "zenity";
        std::ofstream(program) << "#!/bin/sh\n"
                               << "printf '%s\\n' \"$@\" > '" << (dir / "dialog-args").string() << "'\n"
                               << "while [ ! -e '" << answer().string() << "' ]; do sleep 0.05; done\n"
                               << "cat '" << answer().string() << "'\n";
        ::chmod(program.c_str(), 0755);
        const char* path = std::getenv("PATH");
        return {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}};
    }
    fs::path answer() const { return dir / "dialog-answer"; }
    // The width of the status bar in a dump ("panel status {x} {y} {width} {height}"), the
    // window's own width; -1 without one.
    static int status_bar_width(const std::string& d) {
        const auto at = d.find("\npanel status ");
        if (at == std::string::npos) return -1;
        int x = 0, y = 0, width = -1;
        std::istringstream(d.substr(at + 14)) >> x >> y >> width;
        return width;
    }
    // Answers the dialog for the person: `text` is what the dialog prints.
    void answer_dialog(const std::string& text) {
        const fs::path partial = dir / "dialog-answer.part";
        std::ofstream(partial) << text;
        fs::rename(partial, answer());
    }
};

TEST_F(FileDialogWindowTest, TheWindowDrawsAndDropsKeysWhileTheOpenDialogIsUp) {
    std::ofstream(dir / "small1.txt") << "first\n";
    std::ofstream(dir / "small2.txt") << "alpha\nbeta\n";
    start({(dir / "small1.txt").string()}, fake_dialog_environment());
    wait_dump([](const std::string& t) { return rows_of(t).size() >= 1; }, "the first file", 60);

    // Ctrl+O and typing right after it, as a person types into the window behind the dialog.
    xdo({"key", "ctrl+o", "type", "--delay", "15", "QQ"});
    std::string d = wait_dump([](const std::string& t) { return visible_item(t, "file-dialog/waiting"); },
                              "the window waiting for the dialog", 60);
    xdo({"type", "--delay", "15", "RR"});
    xdo({"key", "Return"});

    // The frames go on: a resize is drawn while the dialog is up.
    xdo({"windowsize", window, "640", "420"});
    d = wait_dump([](const std::string& t) { return status_bar_width(t) == 640 && item_at(t, "file-dialog/waiting"); },
                  "the resized window drawn with the notice", 60);
    EXPECT_EQ(field(d, "modified"), 0u) << "keys given to the window reached the tab behind the dialog";
    screenshot("file-dialog-waiting");

    answer_dialog((dir / "small2.txt").string() + "\n");
    d = wait_dump([](const std::string& t) { return t.find("tab 2/2 small2.txt") != std::string::npos && rows_of(t).size() >= 2; },
                  "the chosen file open", 60);
    EXPECT_EQ(d.find("\nitem file-dialog/waiting "), std::string::npos);
    const auto rows = rows_of(d);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "alpha");
    EXPECT_EQ(field(d, "modified"), 0u);
    EXPECT_EQ(field(d, "length"), 11u);
    std::ifstream args(dir / "dialog-args");
    const std::string asked((std::istreambuf_iterator<char>(args)), {});
    EXPECT_NE(asked.find("--file-selection"), std::string::npos) << asked;

    // The first tab was not typed into either.
    click_item("tabs/0");
    d = wait_dump([](const std::string& t) { return t.find("tab 1/2 small1.txt") != std::string::npos; }, "the first tab", 60);
    EXPECT_EQ(field(d, "modified"), 0u);
}

// Keys typed into the window while the save dialog is up are dropped too, and the save goes to
// the chosen file once the dialog answers.
TEST_F(FileDialogWindowTest, SaveAsWaitsForTheDialogWithoutTakingKeys) {
    std::ofstream(dir / "notes.txt") << "one\n";
    start({(dir / "notes.txt").string()}, fake_dialog_environment());
    wait_dump([](const std::string& t) { return rows_of(t).size() >= 1; }, "the file", 60);
    xdo({"key", "F12", "type", "--delay", "15", "QQ"});
    wait_dump([](const std::string& t) { return visible_item(t, "file-dialog/waiting"); }, "the save dialog up", 60);
    answer_dialog((dir / "copy.txt").string() + "\n");
    wait_dump([&](const std::string& t) { return fs::exists(dir / "copy.txt") && t.find("\nitem file-dialog/waiting ") == std::string::npos; },
              "the copy written", 60);
    std::ifstream copy(dir / "copy.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(copy)), {}), "one\n");
}

}  // namespace
}  // namespace quorvel
