// Keyboard input and what the window shows of it, with real key events: the line break Enter and
// a paste put into a text without breaks, the characters of Ctrl and Alt chords that no command
// takes (and AltGr's, which are typing), the line numbers under a top row that continues a line,
// the go-to keys, the tab switcher without the toolkit's own window list, and the title the
// window system is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/program_window.h"
#include "support/run_tool.h"
#include "support/wait.h"

namespace quorvel {
namespace {

class InputWindowTest : public ProgramWindowTest {
protected:
    void TearDown() override {
        ProgramWindowTest::TearDown();
        // The keyboard layout belongs to the display, which the next test of this program shares.
        if (layout_changed) (void)test::run_tool({"setxkbmap", "us"});
    }
    void use_layout(const std::string& layout) {
        if (!test::tool_available("setxkbmap")) GTEST_SKIP() << "setxkbmap is not installed (Debian package x11-xkb-utils)";
        ASSERT_EQ(test::run_tool({"setxkbmap", layout}).exit_code, 0);
        layout_changed = true;
    }
    static bool shows(const std::string& dump_text, const std::vector<std::string>& texts) {
        const auto rows = rows_of(dump_text);
        if (rows.size() < texts.size()) return false;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (rows[i].text != texts[i]) return false;
        }
        return true;
    }
    bool layout_changed = false;
};

TEST_F(InputWindowTest, TextsWithoutALineBreakGetLineFeeds) {
    // An untitled tab, an empty file and a one-line file: Enter puts one byte in.
    std::ofstream(dir / "empty.sh").flush();
    std::ofstream(dir / "one.txt") << "one";
    std::ofstream(dir / "lines.txt") << "x\ny\n";
    start({(dir / "empty.sh").string(), (dir / "one.txt").string(), (dir / "lines.txt").string()});
    wait_dump([](const std::string& t) { return t.starts_with("tab 3/3 lines.txt") && shows(t, {"x", "y"}); }, "lines.txt");

    // The LF text on the clipboard, for the pastes below, and the next tab chosen right after
    // the copy: the copy is of this tab's text.
    xdo({"key", "--delay", "0", "ctrl+a", "ctrl+c", "ctrl+alt+1"});
    struct Case {
        const char* keys;  // reaching the tab (the first is reached already)
        const char* tab;
        std::uint64_t length_before;
    };
    for (const Case& c : {Case{nullptr, "tab 1/3 empty.sh", 0}, Case{"ctrl+alt+2", "tab 2/3 one.txt", 3}}) {
        if (c.keys) xdo({"key", c.keys});
        wait_dump([&](const std::string& t) { return t.starts_with(c.tab); }, c.tab);
        xdo({"key", "ctrl+End"});
        xdo({"key", "Return"});
        std::string d = wait_dump([&](const std::string& t) { return t.starts_with(c.tab) && field(t, "modified") == 1; }, "Enter");
        EXPECT_EQ(field(d, "length"), c.length_before + 1) << c.tab << ": Enter gave a CR too";
        xdo({"key", "ctrl+v"});
        d = wait_dump([&](const std::string& t) { return t.starts_with(c.tab) && field(t, "length") != c.length_before + 1; }, "pasted");
        EXPECT_EQ(field(d, "length"), c.length_before + 1 + 4) << c.tab << ": the paste got CRs";
    }

    // A new tab.
    xdo({"key", "ctrl+n"});
    wait_dump([](const std::string& t) { return t.starts_with("tab 4/4 Untitled"); }, "a new tab");
    xdo({"type", "--delay", "30", "a"});
    xdo({"key", "Return"});
    xdo({"type", "--delay", "30", "b"});
    const std::string d = wait_dump([](const std::string& t) { return shows(t, {"a", "b"}); }, "typed two lines");
    EXPECT_EQ(field(d, "length"), 3u);
    screenshot("input-new-tab-lines");
}

TEST_F(InputWindowTest, CtrlAndAltWithAKeyNoCommandTakesTypeNothing) {
    std::ofstream(dir / "a.txt").flush();
    start({(dir / "a.txt").string()});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 a.txt"); }, "a.txt");
    for (const char* chord : {"ctrl+comma", "ctrl+period", "ctrl+1", "ctrl+plus", "ctrl+shift+1", "alt+f", "alt+e", "alt+v",
                              "alt+shift+x", "Alt_R+f"})
        xdo({"key", chord});
    // Alt with a ribbon tab's letter opens that tab: Escape closes it, and letters typed right
    // after it (one frame or less) are text, not the File tab's access keys.
    xdo({"key", "--delay", "0", "Escape", "o", "k"});
    const std::string d = wait_dump([](const std::string& t) { return field(t, "modified") == 1 && field(t, "length") >= 2; }, "typed");
    EXPECT_TRUE(shows(d, {"ok"})) << d;
    EXPECT_EQ(field(d, "length"), 2u);
}

TEST_F(InputWindowTest, AltGrStillTypesOnAGermanLayout) {
    use_layout("de");
    if (IsSkipped()) return;
    std::ofstream(dir / "a.txt").flush();
    start({(dir / "a.txt").string()});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 a.txt"); }, "a.txt");
    // AltGr+Q is "@", AltGr+7 and AltGr+0 are the braces, AltGr+E the euro sign; Ctrl and the left
    // Alt still type nothing.
    // Alt+F opens the File tab, which Escape closes again.
    for (const char* chord : {"ISO_Level3_Shift+q", "ctrl+comma", "ISO_Level3_Shift+7", "alt+f", "Escape", "ISO_Level3_Shift+0",
                              "ISO_Level3_Shift+e"})
        xdo({"key", chord});
    const std::string d = wait_dump([](const std::string& t) { return shows(t, {"@{}\xE2\x82\xAC"}); }, "AltGr typed");
    EXPECT_EQ(field(d, "length"), 6u);
    screenshot("input-altgr");
}

// The first numbered row under a top row that continues a line carries the next line's number.
TEST_F(InputWindowTest, LineNumbersUnderARowThatContinuesALine) {
    struct Case {
        const char* name;
        std::size_t long_line;
        bool wrap;
    };
    for (const Case& c : {Case{"wrapped", 600, true}, Case{"over 64 KiB", 70'000, false}}) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.wrap ? "wrapped" : "wide") + ".txt");
        std::ofstream(file) << std::string(c.long_line, 'w') << "\n" << numbered_lines("alpha", 60);
        start({file.string()});
        std::string d = wait_dump([](const std::string& t) { return rows_of(t).size() > 3; }, "the file");
        if (c.wrap) {
            xdo({"key", "ctrl+w"});
            d = wait_dump([](const std::string& t) { return field(t, "wrap") == 1; }, "wrapped");
        }
        const auto rows = rows_of(d);
        ASSERT_GE(rows.size(), 3u);
        ASSERT_LT(rows[1].start, c.long_line) << "the long line takes more than a row";
        // The caret one row past the last visible one scrolls the view down by one row.
        const int visible = rows_visible(d);
        ASSERT_GT(visible, 3);
        xdo({"key", "--delay", "15", "--repeat", std::to_string(visible), "Down"});
        d = wait_dump([](const std::string& t) { return field(t, "top") > 0 && !rows_of(t).empty(); }, "scrolled");
        const auto now = rows_of(d);
        ASSERT_FALSE(now.empty());
        ASSERT_LT(now[0].start, c.long_line) << "the top row continues the long line";
        const auto numbered = std::find_if(now.begin(), now.end(), [](const Row& r) { return !r.number.empty() && std::isdigit(static_cast<unsigned char>(r.number[0])); });
        ASSERT_NE(numbered, now.end()) << d;
        EXPECT_EQ(numbered->text, "alpha 1 of the file");
        EXPECT_EQ(numbered->number, "2");
        // Wrapped text, with no bar under it, shows no cut row against the status bar.
        if (c.wrap) {
            EXPECT_EQ(now.size(), std::size_t(visible)) << d;
        }
        screenshot(std::string("input-line-numbers-") + (c.wrap ? "wrapped" : "wide"));
        stop();
        fs::remove(dump);  // the next case waits for its own program's dump
    }
}

TEST_F(InputWindowTest, CtrlTabShowsOnlyTheTabSwitcher) {
    std::ofstream(dir / "a.txt") << "alpha\n";
    std::ofstream(dir / "b.txt") << "beta\n";
    start({(dir / "a.txt").string(), (dir / "b.txt").string()});
    wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 b.txt"); }, "b.txt");
    xdo({"keydown", "ctrl"});
    xdo({"key", "Tab"});
    std::string d = wait_dump([](const std::string& t) { return t.find("\nswitcher ") != std::string::npos; }, "the switcher");
    // The toolkit's list shows a moment after its key; the dump is read again after a while.
    for (int i = 0; i < 10; ++i) {
        test::pause(std::chrono::milliseconds(100));
        d = wait_dump([](const std::string& t) { return t.find("\nswitcher ") != std::string::npos; }, "the switcher");
        EXPECT_EQ(d.find("\ntoolkit-window-list\n"), std::string::npos) << d;
    }
    screenshot("input-tab-switcher");
    xdo({"keyup", "ctrl"});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 a.txt") && t.find("\nswitcher ") == std::string::npos; },
              "switched on release");
}

TEST_F(InputWindowTest, TheTitleReachesTheWindowSystemInUtf8) {
    if (!test::tool_available("xprop")) GTEST_SKIP() << "xprop is not installed (Debian package x11-utils)";
    const std::string name = "Gr\xC3\xB6\xC3\x9F" "e \xD0\xB6.txt";  // Größe ж.txt
    std::ofstream(dir / name) << "text\n";
    start({(dir / name).string()});
    wait_dump([&](const std::string& t) { return t.starts_with("tab 1/1 " + name); }, "the file");
    const std::string title = name + " \xE2\x80\x94 Pendrasolve";
    auto property = [&](const std::string& which) {
        return test::run_tool({"env", "LC_ALL=C.UTF-8", "xprop", "-id", window, which}).out;
    };
    std::string net, wm;
    test::wait_until([&] {
        net = property("_NET_WM_NAME");
        wm = property("WM_NAME");
        return net.find(title) != std::string::npos && wm.find(title) != std::string::npos;
    }, std::chrono::seconds(10));
    EXPECT_EQ(net, "_NET_WM_NAME(UTF8_STRING) = \"" + title + "\"\n");
    EXPECT_EQ(wm, "WM_NAME(UTF8_STRING) = \"" + title + "\"\n");

    // A title after an edit follows.
    xdo({"type", "x"});
    const std::string edited = name + " \xE2\x97\x8F \xE2\x80\x94 Pendrasolve";
    test::wait_until([&] { return property("_NET_WM_NAME").find(edited) != std::string::npos; }, std::chrono::seconds(10));
    EXPECT_EQ(property("_NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) = \"" + edited + "\"\n");
}

}  // namespace
}  // namespace quorvel
