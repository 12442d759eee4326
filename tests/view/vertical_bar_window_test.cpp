// The vertical bar right of the text in the real program, pressed and dragged with real pointer
// events: the top follows the pointer, the tooltip tells the line and position of the top, the
// caret stays where it was, and the marks of the bookmarks, Find All matches and filter lines
// are drawn on it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app/shell/screenshot.h"
#include "support/program_window.h"

namespace quorvel {
namespace {

class VerticalBarWindowTest : public ProgramWindowTest {
protected:
    // Opens a file of 2,000 numbered lines and waits for the bar; its centre and top edge.
    void open_lines() {
        text = numbered_lines("line", 2000);
        const fs::path file = dir / "lines.txt";
        std::ofstream(file, std::ios::binary) << text;
        start({file.string()});
        const std::string d = wait_dump(
            [](const std::string& t) { return t.find("central text") != std::string::npos && visible_item(t, "view/vbar"); },
            "the text view with its bar", 60);
        const auto at = item_at(d, "view/vbar");
        ASSERT_TRUE(at) << d;
        bar_x = at->first;
        bar_middle = at->second;
        bar_top = int(layout_of(d).top);
        ASSERT_GT(bar_middle, bar_top + 50) << d;
    }
    void pointer_to(int x, int y) { xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(y)}); }
    // The dump once the top is in [low, high] and the tooltip is shown.
    std::string wait_top(std::uint64_t low, std::uint64_t high, const char* what) {
        return wait_dump(
            [&](const std::string& t) {
                const std::uint64_t top = field(t, "top");
                return top >= low && top <= high && text_of(t, "view/vbar").has_value();
            },
            what, 30);
    }
    // The tooltip names the line the view now starts with, and where the top stands in percent;
    // the rows of the same frame start at that top (no frame shows the old top's rows under it).
    void expect_tip_matches_rows(const std::string& d) {
        const auto tip = text_of(d, "view/vbar");
        ASSERT_TRUE(tip) << d;
        const std::uint64_t top = field(d, "top");
        ASSERT_FALSE(rows_of(d).empty()) << d;
        EXPECT_EQ(rows_of(d).front().start, top) << d;
        const std::string line = text_of_line_at(top);
        const std::uint64_t percent = (top * 100 + text.size() / 2) / text.size();
        EXPECT_EQ(*tip, "Ln " + line + " \u00B7 " + std::to_string(percent) + " %") << d;
    }
    // Where the 1-based line `n` starts, and its text.
    std::uint64_t line_start(std::uint64_t n) const {
        std::uint64_t at = 0;
        for (std::uint64_t line = 1; line < n && at < text.size(); ++line) at = text.find('\n', at) + 1;
        return at;
    }
    std::string text_of_line(std::uint64_t n) const {
        const std::uint64_t at = line_start(n);
        return text.substr(at, text.find('\n', at) - at);
    }
    // The 1-based number, with thousands separators, of the line holding `offset`.
    std::string text_of_line_at(std::uint64_t offset) const {
        std::uint64_t n = 1;
        for (std::uint64_t i = 0; i < offset && i < text.size(); ++i) n += text[i] == '\n';
        std::string digits = std::to_string(n), out;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
            out += digits[i];
        }
        return out;
    }

    std::string text;
    int bar_x = 0, bar_middle = 0, bar_top = 0;
};

TEST_F(VerticalBarWindowTest, PressAndDragMoveTheTopAndShowWhereItIs) {
    open_lines();
    ASSERT_FALSE(HasFailure());
    const std::uint64_t length = text.size();
    // A press halfway down the bar brings the middle of the text to the top of the view.
    pointer_to(bar_x, bar_middle);
    xdo({"mousedown", "1"});
    std::string d = wait_top(length * 4 / 10, length * 6 / 10, "the middle of the text");
    expect_tip_matches_rows(d);
    EXPECT_EQ(field(d, "caret"), 0u) << "the bar moves the view, not the caret";
    // Dragged below the bar (and off it sideways): the last screenful, which ends with the empty
    // line after the last line break, as Ctrl+End shows it; not that empty line alone at the top.
    pointer_to(bar_x - 200, 2 * bar_middle - bar_top + 20);
    const std::uint64_t end_top = line_start(2002 - std::uint64_t(rows_visible(d)));
    d = wait_top(end_top, end_top, "the last screenful");
    expect_tip_matches_rows(d);
    ASSERT_FALSE(rows_of(d).empty()) << d;
    EXPECT_EQ(rows_of(d).front().text, text_of_line(2002 - std::uint64_t(rows_visible(d)))) << d;
    screenshot("vertical-bar-drag-end");
    // Back up to the very top of the bar.
    pointer_to(bar_x, bar_top + 1);
    d = wait_top(0, 0, "the start of the text");
    EXPECT_EQ(text_of(d, "view/vbar"), "Ln 1 \u00B7 0 %") << d;
    expect_tip_matches_rows(d);
    // Released, the tooltip goes; the pointer moving on no longer scrolls.
    xdo({"mouseup", "1"});
    wait_dump([](const std::string& t) { return !text_of(t, "view/vbar").has_value(); }, "the tooltip gone");
    pointer_to(bar_x, bar_middle);
    d = wait_dump([](const std::string& t) { return t.find("central text") != std::string::npos; }, "the view");
    EXPECT_EQ(field(d, "top"), 0u) << "a bar no longer held does not follow the pointer";

    // A click on the track three quarters down jumps there, to the start of a line.
    pointer_to(bar_x, bar_top + (bar_middle - bar_top) * 3 / 2);
    xdo({"click", "1"});
    d = wait_dump([&](const std::string& t) { return field(t, "top") > length * 6 / 10 && field(t, "top") < length * 9 / 10; },
                  "three quarters down", 30);
    const std::uint64_t top = field(d, "top");
    EXPECT_EQ(text[top - 1], '\n') << "the top is a line start";
    EXPECT_EQ(field(d, "caret"), 0u);
}

// The lines the filter keeps are marked in their lane at their height in the whole file, over
// the track and the thumb alike; the rest of the lane stays bare.
TEST_F(VerticalBarWindowTest, TheFiltersLinesAreMarkedInTheirLane) {
    if (!test::tool_available("import")) GTEST_SKIP() << "ImageMagick takes the screenshots";
    text.clear();
    for (int i = 1; i <= 3000; ++i) text += i == 1500 || i == 2700 ? "an ERROR here\n" : "line " + std::to_string(i) + " of the file\n";
    const fs::path file = dir / "log.txt";
    std::ofstream(file, std::ios::binary) << text;
    start({file.string()});
    wait_dump([](const std::string& t) { return visible_item(t, "view/vbar"); }, "the bar", 60);
    xdo({"key", "ctrl+f"});
    wait_focus("search/field");
    xdo({"type", "--delay", "40", "ERROR"});
    wait_dump([](const std::string& t) { return text_of(t, "search/field") == "ERROR"; }, "the pattern typed");
    press_item("search/filter");
    std::string d = wait_dump(item_says("filter/count", "2 lines with \u201CERROR\u201D"), "the two lines kept", 30);
    // The filter's panel takes a part of the window: the bar is measured once it has.
    d = settled_dump();
    const auto centre = item_at(d, "view/vbar");
    ASSERT_TRUE(centre) << d;
    const int top = int(layout_of(d).top), bottom = 2 * centre->second - top;
    const auto height_of = [&](std::size_t offset) { return top + int(double(offset) / double(text.size()) * (bottom - top)); };
    const int first = height_of(text.find("an ERROR")), second = height_of(text.rfind("an ERROR"));
    // The lane's colour is blue: its blue channel well above its red one.
    const auto blue_near = [&](const RgbaImage& img, int y) {
        for (int dy = -1; dy <= 2; ++dy) {
            const int yy = y + dy;
            if (yy < 0 || yy >= img.height) continue;
            const std::uint8_t* p = &img.pixels[(std::size_t(yy) * img.width + centre->first) * 4];
            if (p[2] > p[0] + 80) return true;
        }
        return false;
    };
    bool shown = false;
    for (const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(10));
         !shown && std::chrono::steady_clock::now() < until;) {
        screenshot("vertical-bar-filter-marks");
        auto img = read_png((shots / "vertical-bar-filter-marks.png").string());
        ASSERT_TRUE(img.has_value()) << img.error().message;
        shown = blue_near(*img, first) && blue_near(*img, second);
        if (shown) {
            EXPECT_FALSE(blue_near(*img, (first + second) / 2)) << "no mark between the kept lines";
            EXPECT_FALSE(blue_near(*img, top + 10)) << "no mark at the start";
        }
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(shown) << "marks at " << first << " and " << second << " of the lane at x " << centre->first << "\n" << d;
}

}  // namespace
}  // namespace quorvel
