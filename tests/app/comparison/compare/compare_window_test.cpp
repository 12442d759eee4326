// The file comparison in the real program with real input: two files of 480 MiB compared from
// the "Compare with…" command, the differences listed in the panel, the other file shown side
// by side, and Ctrl+F7 / Shift+F7 stepping the caret through the differences with wrap-around.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "support/program_window.h"

namespace quorvel {
namespace {

class CompareWindowTest : public ProgramWindowTest {
protected:
    static bool has(const std::string& d, const std::string& text) { return d.find(text) != std::string::npos; }
};

constexpr std::uint64_t kLineBytes = 64;

// Line `i` of the files: 63 bytes and its line break; `changed` lines of B say so.
std::string line_of(std::uint64_t i, bool changed) {
    std::string text = fmt::format("{} {:012} of the compared file", changed ? "CHANGED" : "line", i);
    text.resize(kLineBytes - 1, '.');
    return text + "\n";
}

void write_file(const fs::path& path, std::uint64_t lines, const std::vector<std::uint64_t>& changed) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    std::size_t next = 0;
    for (std::uint64_t i = 0; i < lines; ++i) {
        const bool c = next < changed.size() && changed[next] == i;
        if (c) ++next;
        block += line_of(i, c);
        if (block.size() >= (1 << 22)) {
            out << block;
            block.clear();
        }
    }
    out << block;
}

TEST_F(CompareWindowTest, TwoFilesOf480MiBSideBySideSteppedThroughTheirDifferences) {
    constexpr std::uint64_t kLines = (480ULL << 20) / kLineBytes;
    const std::vector<std::uint64_t> changed = {1000, 4'000'000, 7'000'000};
    const fs::path a = dir / "a.log", b = dir / "b.log";
    write_file(a, kLines, {});
    write_file(b, kLines, changed);
    const fs::path script = dir / "chooser.txt";
    std::ofstream(script) << b.string() << "\n";
    start({a.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    wait_dump([](const std::string& t) { return has(t, "\nindexed ") || has(t, "\n0\t64\t1\t"); }, "the file shown", 60);
    xdo({"key", "alt+F11"});
    std::string d = wait_dump([](const std::string& t) { return has(t, "text diff/status\t3 difference(s) in "); },
                              "the three differences", 240);
    for (std::size_t i = 0; i < changed.size(); ++i) {
        const std::string label = fmt::format("text diff/row/{}\tA {:>8} \xE2\x88\x92{:<5} B {:>8} +{:<5}", i, changed[i] + 1, 1,
                                              changed[i] + 1, 1);
        EXPECT_TRUE(has(d, label)) << label << "\n" << d;
    }
    press_item("diff/side-by-side");
    d = wait_dump([](const std::string& t) { return has(t, "\ncentral side-by-side"); }, "side by side", 60);
    screenshot("compare-side-by-side");

    const auto caret_is = [](std::uint64_t offset) {
        return [offset](const std::string& t) { return has(t, fmt::format("\ncaret {} ", offset)); };
    };
    xdo({"key", "ctrl+F7"});
    d = wait_dump(caret_is(changed[0] * kLineBytes), "the first difference", 30);
    EXPECT_TRUE(has(d, "status Difference 1 of 3")) << d;
    xdo({"key", "ctrl+F7"});
    d = wait_dump(caret_is(changed[1] * kLineBytes), "the second difference", 30);
    EXPECT_TRUE(has(d, "status Difference 2 of 3")) << d;
    screenshot("compare-second-difference");
    xdo({"key", "ctrl+F7"});
    wait_dump(caret_is(changed[2] * kLineBytes), "the third difference", 30);
    xdo({"key", "ctrl+F7"});
    d = wait_dump(caret_is(changed[0] * kLineBytes), "wrapped to the first", 30);
    EXPECT_TRUE(has(d, "status Difference 1 of 3")) << d;
    xdo({"key", "shift+F7"});
    d = wait_dump(caret_is(changed[2] * kLineBytes), "back to the last", 30);
    EXPECT_TRUE(has(d, "status Difference 3 of 3")) << d;
    fs::remove(a);
    fs::remove(b);
}

// A word changed in line 2 and line 6 turned into two lines: side by side, only the changed word
// of line 2 is coloured on each side (line 6's sides differ in line count); Swap A↔B opens the
// other file and compares it with the first, so A and B trade places.
TEST_F(CompareWindowTest, SideBySideColoursTheChangedWordAndSwapComparesTheOtherWayRound) {
    const fs::path a = dir / "a.txt", b = dir / "b.txt";
    const std::string same = "line three\nline four\nline five\n", end = "line seven\nline eight\nline nine\n";
    std::ofstream(a, std::ios::binary) << "line one\nthe quick brown fox\n" + same + "six\n" + end;
    std::ofstream(b, std::ios::binary) << "line one\nthe quick red fox\n" + same + "six six\nextra\n" + end;
    const fs::path script = dir / "chooser.txt";
    std::ofstream(script) << b.string() << "\n";
    start({a.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    wait_dump([](const std::string& t) { return has(t, "\n0\t8\t1\tline one"); }, "the file shown", 60);
    xdo({"key", "alt+F11"});
    std::string d = wait_dump([](const std::string& t) { return has(t, "text diff/status\t2 difference(s) in "); },
                              "the two differences", 60);
    EXPECT_TRUE(has(d, "text diff/row/1\tA        6 \xE2\x88\x92" "1     B        6 +2    ")) << d;
    press_item("diff/side-by-side");
    // "brown" at 19..24 of a.txt, "red" at 19..22 of b.txt.
    d = wait_dump([](const std::string& t) { return has(t, "\ntext side/changed-b\t19-22\n"); }, "the changed word", 60);
    EXPECT_TRUE(has(d, "\ncentral side-by-side")) << d;
    EXPECT_TRUE(has(d, "\ntext side/changed-a\t19-24\n")) << d;
    screenshot("compare-changed-characters");

    press_item("diff/swap");
    d = wait_dump([](const std::string& t) { return has(t, "text diff/row/1\tA        6 \xE2\x88\x92" "2     B        6 +1    "); },
                  "compared the other way round", 60);
    EXPECT_TRUE(has(d, "tab 2/2 b.txt")) << d;
    EXPECT_TRUE(has(d, "text diff/status\t2 difference(s) in ")) << d;
    d = wait_dump([](const std::string& t) { return has(t, "\ntext side/changed-a\t19-22\n"); }, "the sides swapped", 60);
    EXPECT_TRUE(has(d, "\ntext side/changed-b\t19-24\n")) << d;
    screenshot("compare-swapped");
}

// Side by side keeps equal lines level around lines one side has alone: B has two lines more
// after line 3, lacks line 7 and has three lines for line 13; every line of A that B also has is
// drawn at the height of its twin, filler rows standing opposite the others, and each pane
// carries its file's name.
TEST_F(CompareWindowTest, SideBySideKeepsEqualLinesLevel) {
    const fs::path a = dir / "a.txt", b = dir / "b.txt";
    std::string text_a, text_b;
    for (int i = 1; i <= 20; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        text_a += line;
        if (i == 7) continue;
        text_b += i == 13 ? "thirteen a\nthirteen b\nthirteen c\n" : line;
        if (i == 3) text_b += "new x\nnew y\n";
    }
    std::ofstream(a, std::ios::binary) << text_a;
    std::ofstream(b, std::ios::binary) << text_b;
    const fs::path script = dir / "chooser.txt";
    std::ofstream(script) << b.string() << "\n";
    start({a.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    wait_dump([](const std::string& t) { return has(t, "\n0\t6\t1\tline 1"); }, "the file shown", 60);
    xdo({"key", "alt+F11"});
    wait_dump([](const std::string& t) { return has(t, "text diff/status\t3 difference(s) in "); }, "the differences", 60);
    press_item("diff/side-by-side");
    std::string d = wait_dump([](const std::string& t) { return has(t, "\ncentral side-by-side") && has(t, "\ntext side/b/0\t"); },
                              "side by side", 60);
    screenshot("compare-side-by-side-level");
    EXPECT_EQ(text_of(d, "side/name-a"), a.string());
    EXPECT_EQ(text_of(d, "side/name-b"), b.string());
    // The height each side draws a line's text at.
    const auto heights = [&d](const std::string& side) {
        std::map<std::string, int> at;
        for (int i = 0; i < 40; ++i) {
            const std::string id = "side/" + side + "/" + std::to_string(i);
            const auto text = text_of(d, id);
            const auto where = item_at(d, id);
            if (!text || !where) break;
            // "{line number}\t{text}", the dump writing the TAB as "\t"; the empty row after the
            // last line break has no text.
            const std::size_t tab = text->find("\\t");
            if (tab == std::string::npos) continue;
            if (const std::string line = text->substr(tab + 2); !line.empty()) at[line] = where->second;
        }
        return at;
    };
    const std::map<std::string, int> left = heights("a"), right = heights("b");
    ASSERT_EQ(left.size(), 20u) << d;
    ASSERT_EQ(right.size(), 23u) << d;
    for (int i = 1; i <= 20; ++i) {
        const std::string line = "line " + std::to_string(i);
        if (i == 7 || i == 13) continue;
        EXPECT_EQ(left.at(line), right.at(line)) << line << "\n" << d;
    }
    // The rows only one side has stand opposite fillers: below line 3 of A come the two new
    // lines' rows, and B's line 8 sits a row below A's line 6 (A's line 7 is opposite a filler).
    const int row = right.at("new y") - right.at("new x");
    EXPECT_GT(row, 0);
    EXPECT_EQ(left.at("line 4") - left.at("line 3"), 3 * row);
    EXPECT_EQ(right.at("line 8") - right.at("line 6"), 2 * row);
    EXPECT_EQ(right.at("thirteen c") - right.at("thirteen a"), 2 * row);
    EXPECT_EQ(left.at("line 14") - left.at("line 13"), 3 * row);

    // The wheel over the other file's pane moves its top to "new x": the document's pane starts
    // with the two filler rows opposite the new lines, and its lines stay level.
    const auto over = item_at(d, "side/b/6");
    ASSERT_TRUE(over);
    xdo({"mousemove", "--window", window, std::to_string(over->first), std::to_string(over->second)});
    test::pause(std::chrono::milliseconds(200));
    xdo({"click", "5"});
    d = wait_dump([](const std::string& t) { return text_of(t, "side/b/0").value_or("").ends_with("new x"); },
                  "the other pane scrolled", 30);
    d = wait_dump([](const std::string& t) { return text_of(t, "side/a/0").value_or("").ends_with("line 4"); },
                  "the document's pane lined up", 30);
    screenshot("compare-side-by-side-scrolled");
    const std::map<std::string, int> left2 = heights("a"), right2 = heights("b");
    EXPECT_EQ(left2.at("line 4") - right2.at("new x"), 2 * row) << d;
    for (const char* line : {"line 4", "line 5", "line 6", "line 8", "line 12", "line 14"})
        EXPECT_EQ(left2.at(line), right2.at(line)) << line << "\n" << d;
}

// The comparison's panel belongs to the tab it compares: another tab shows without it, and the
// panel is back with its tab.
TEST_F(CompareWindowTest, ThePanelShowsOnlyUnderTheComparedTab) {
    const fs::path a = dir / "a.txt", b = dir / "b.txt", c = dir / "c.txt";
    std::ofstream(a, std::ios::binary) << "one\ntwo\nthree\n";
    std::ofstream(b, std::ios::binary) << "one\n2\nthree\n";
    std::ofstream(c, std::ios::binary) << "another file\n";
    const fs::path script = dir / "chooser.txt";
    std::ofstream(script) << b.string() << "\n" << c.string() << "\n";
    start({a.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    wait_dump([](const std::string& t) { return has(t, "\n0\t3\t1\tone"); }, "the file shown", 60);
    xdo({"key", "alt+F11"});
    std::string d = wait_dump([](const std::string& t) { return has(t, "text diff/status\t1 difference(s) in "); },
                              "the difference", 60);
    EXPECT_TRUE(has(d, "\npanel diff ")) << d;
    xdo({"key", "ctrl+o"});
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 c.txt") && has(t, "\tanother file"); },
                  "the other tab", 60);
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 2/2 c.txt") && !has(t, "\npanel diff "); },
                  "no comparison panel under the other tab", 30);
    screenshot("compare-panel-other-tab");
    xdo({"key", "alt+Up"});
    d = wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 a.txt") && has(t, "\npanel diff "); },
                  "the panel back with its tab", 30);
    EXPECT_TRUE(has(d, "text diff/status\t1 difference(s) in ")) << d;
}

}  // namespace
}  // namespace quorvel
