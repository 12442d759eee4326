// Default chords pressed in the real program run their commands: tab by number, word wrap,
// go to line, zoom, bookmarks, undo, the tab switcher and closing a tab.
#include "support/program_window.h"

namespace quorvel {
namespace {

std::string lines(const std::string& word, int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) out += word + " " + std::to_string(i) + "\n";
    return out;
}

TEST_F(ProgramWindowTest, DefaultChordsRunTheirCommands) {
    // a.txt's first line is longer than the window is wide, so wrapping shows on screen.
    const std::string long_line(600, 'w');
    std::ofstream(dir / "a.txt") << long_line << "\n" << lines("alpha", 30);
    std::ofstream(dir / "b.txt") << lines("beta", 30);
    start({(dir / "a.txt").string(), (dir / "b.txt").string()});
    wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 b.txt") && t.find("\n0\t") != std::string::npos; },
              "b.txt shown");

    // Ctrl+Alt+1: the first tab.
    xdo({"key", "ctrl+alt+1"});
    std::string d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 a.txt"); }, "Ctrl+Alt+1");
    EXPECT_EQ(field(d, "wrap"), 0u);
    EXPECT_EQ(rows_of(d).at(1).text, "alpha 1");

    // Ctrl+W: word wrap; the long line takes several rows and the file's next line moves down.
    xdo({"key", "ctrl+w"});
    d = wait_dump([](const std::string& t) { return field(t, "wrap") == 1; }, "Ctrl+W wraps");
    auto rows = rows_of(d);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_NE(rows[1].text, "alpha 1") << "the long line continues on the second row";
    EXPECT_EQ(field(d, "length"), long_line.size() + 1 + lines("alpha", 30).size()) << "no w typed";
    screenshot("commands-word-wrap");
    xdo({"key", "ctrl+w"});
    d = wait_dump([](const std::string& t) { return field(t, "wrap") == 0; }, "Ctrl+W again");
    EXPECT_EQ(rows_of(d).at(1).text, "alpha 1");

    // Ctrl+Equals and Ctrl+Minus zoom the text; Ctrl+Alt+0 resets it.
    xdo({"key", "ctrl+equal"});
    d = wait_dump([](const std::string& t) { return field(t, "font") == 15; }, "Ctrl+= zooms in");
    xdo({"key", "ctrl+minus"});
    xdo({"key", "ctrl+minus"});
    wait_dump([](const std::string& t) { return field(t, "font") == 13; }, "Ctrl+- zooms out");
    xdo({"key", "ctrl+alt+0"});
    wait_dump([](const std::string& t) { return field(t, "font") == 14; }, "Ctrl+Alt+0 resets");

    // Ctrl+F2 sets a bookmark on the caret's line; F2 comes back to it from elsewhere.
    xdo({"key", "ctrl+Home"});
    xdo({"key", "Down"});
    xdo({"key", "Down"});
    const std::uint64_t line3 = long_line.size() + 1 + std::string("alpha 1\n").size();
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == line3; }, "caret on line 3");
    xdo({"key", "ctrl+F2"});
    wait_dump([](const std::string& t) { return field(t, "bookmarks") == 1; }, "Ctrl+F2 bookmark");
    xdo({"key", "ctrl+End"});
    wait_dump([&](const std::string& t) { return field(t, "caret") != line3; }, "caret at the end");
    xdo({"key", "F2"});
    wait_dump([&](const std::string& t) { return field(t, "caret") == line3; }, "F2 back to the bookmark");

    // Typing, then Ctrl+Z undoes it.
    xdo({"type", "--delay", "30", "XY"});
    d = wait_dump([](const std::string& t) { return field(t, "modified") == 1; }, "typed");
    xdo({"key", "ctrl+z"});
    d = wait_dump([](const std::string& t) { return field(t, "modified") == 0; }, "Ctrl+Z undoes the typing");
    EXPECT_EQ(rows_of(d).at(2).text, "alpha 2");

    // The go-to keys open their window in its three modes; Escape closes it and nothing typed
    // reaches the text.
    const std::uint64_t length = field(d, "length");
    for (const auto& [keys, title] : {std::pair{"ctrl+g", "goto/mode/line"}, std::pair{"ctrl+shift+g", "goto/mode/offset"},
                                      std::pair{"ctrl+shift+t", "goto/mode/time"}}) {
        xdo({"key", keys});
        d = wait_dump([&](const std::string& t) { return field(t, "goto") == 1 && t.find("\nitem goto/text ") != std::string::npos; },
                      keys);
        EXPECT_NE(d.find(std::string("\nitem ") + title + " "), std::string::npos) << keys;
        xdo({"key", "Escape"});
        d = wait_dump([&](const std::string& t) { return field(t, "goto") == 0; }, keys);
        EXPECT_EQ(field(d, "length"), length) << keys;
        EXPECT_EQ(field(d, "modified"), 0u) << keys;
    }
    // Ctrl+Shift+F12 shows the performance overlay in the bottom-right corner; again, it goes.
    xdo({"key", "ctrl+shift+F12"});
    // The overlay fits itself to its lines, so in its first frame it is not yet in its corner:
    // wait for it to get there.
    d = wait_dump(
        [](const std::string& t) {
            const auto at = item_at(t, "perf/stats");
            return at && at->first > 600 && at->second > 700;
        },
        "performance overlay in the bottom-right corner");
    const auto stats = item_at(d, "perf/stats");
    ASSERT_TRUE(stats);
    EXPECT_GT(stats->first, 600);
    EXPECT_GT(stats->second, 700);
    EXPECT_EQ(field(d, "length"), length);
    screenshot("commands-perf-overlay");
    xdo({"key", "ctrl+shift+F12"});
    wait_dump([](const std::string& t) { return !item_at(t, "perf/stats").has_value(); }, "overlay gone");

    // Ctrl+Tab with Ctrl released switches to the tab used before; Ctrl+F4 closes it.
    xdo({"key", "ctrl+Tab"});
    wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 b.txt"); }, "Ctrl+Tab");
    xdo({"key", "ctrl+F6"});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 a.txt"); }, "Ctrl+F6 back");
    xdo({"key", "ctrl+F4"});
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/1 b.txt"); }, "Ctrl+F4 closed a.txt");
    screenshot("commands-after-close");
}

}  // namespace
}  // namespace quorvel
