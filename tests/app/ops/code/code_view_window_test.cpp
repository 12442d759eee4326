// The code view in the real program: source, JSON and log files are drawn in the colours of
// their spans (sampled from screenshots), and the interface and code themes chosen change them.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/screenshot.h"
#include "support/program_window.h"

namespace quorvel {
namespace {

struct Colour {
    int r = 0, g = 0, b = 0;
};
Colour hex(unsigned v) { return {int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255}; }

// Whether a pixel of the rectangle is within a few steps of the colour: the strokes of glyphs
// reach the full text colour where they cover whole pixels.
bool has_colour(const RgbaImage& img, int x0, int y0, int w, int h, Colour c) {
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
            const std::uint8_t* p = &img.pixels[(std::size_t(y) * img.width + x) * 4];
            if (std::abs(p[0] - c.r) <= 12 && std::abs(p[1] - c.g) <= 12 && std::abs(p[2] - c.b) <= 12) return true;
        }
    }
    return false;
}

// A stretch of one row expected in one colour.
struct Expect {
    const char* what;
    int row;
    int column;
    int columns;
    Colour colour;
};

class CodeViewWindowTest : public ProgramWindowTest {
protected:
    void write_state(const std::string& lines) {
        keep_state = true;
        fs::create_directories(data_dir() / "Pendrasolve");
        std::ofstream(data_dir() / "Pendrasolve" / "state.txt") << "# Quorvel settings\n" << lines;
    }
    // Opens the file and checks every stretch in a screenshot, waiting for the frame that shows
    // them all.
    void expect_colours(const std::string& name, const std::string& text, const std::vector<Expect>& expects,
                        const std::string& shot) {
        const fs::path file = dir / name;
        std::ofstream(file, std::ios::binary) << text;
        start({file.string()});
        const std::string first_line = text.substr(0, text.find('\n'));
        const std::string shown = wait_dump(
            [&](const std::string& t) { return t.find(first_line) != std::string::npos && t.find("layout ") != std::string::npos; },
            "the file's first line");
        const Layout l = layout_of(shown);
        ASSERT_GT(l.char_width, 2.0f);
        std::vector<std::string> missing;
        for (const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(10));;) {
            screenshot(shot);
            auto img = read_png((shots / (shot + ".png")).string());
            ASSERT_TRUE(img.has_value()) << img.error().message;
            missing.clear();
            for (const Expect& e : expects) {
                const int x = int(l.left + l.char_width * float(e.column));
                const int y = int(l.top + l.row_height * float(e.row));
                if (!has_colour(*img, x, y, int(l.char_width * float(e.columns)), int(l.row_height), e.colour))
                    missing.push_back(e.what);
            }
            if (missing.empty() || std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        for (const std::string& m : missing) ADD_FAILURE() << name << ": " << m << " not drawn in its colour";
        stop();
    }
};

// The default interface theme is dark: code follows One Dark, the other files the interface's
// own colours.
TEST_F(CodeViewWindowTest, SourceJsonAndLogFilesAreDrawnInTheirColours) {
    expect_colours("main.cpp", "int main() { return 0; } // done\n/* a\n   b */ x = \"s\";\n",
                   {{"the keyword return", 0, 13, 6, hex(0xC678DD)},
                    {"the type int", 0, 0, 3, hex(0xE5C07B)},
                    {"the comment", 0, 25, 7, hex(0x7F848E)},
                    {"the block comment's second line", 2, 3, 4, hex(0x7F848E)},
                    {"the string", 2, 13, 3, hex(0x98C379)}},
                   "code-cpp");
    expect_colours("tool.py", "def run():\n    return \"text\"  # note\n",
                   {{"the keyword def", 0, 0, 3, hex(0xC678DD)},
                    {"the function name", 0, 4, 3, hex(0x61AFEF)},
                    {"the string", 1, 11, 6, hex(0x98C379)},
                    {"the comment", 1, 19, 6, hex(0x7F848E)}},
                   "code-python");
    expect_colours("data.json", "{\"name\": \"x\", \"count\": 12, \"ok\": true}\n",
                   {{"the key", 0, 1, 6, {97, 175, 239}},
                    {"the string value", 0, 9, 3, {152, 195, 121}},
                    {"the number", 0, 23, 2, {209, 154, 102}},
                    {"the literal", 0, 32, 4, {198, 120, 221}}},
                   "code-json");
    expect_colours("app.log", "2024-05-01 12:00:00 ERROR disk full\n2024-05-01 12:00:01 WARN slow\n",
                   {{"the time", 0, 0, 19, {86, 182, 194}},
                    {"the error level", 0, 20, 5, {240, 90, 90}},
                    {"the warning level", 1, 20, 4, {229, 192, 123}}},
                   "code-log");
}

TEST_F(CodeViewWindowTest, ThemesChangeTheColours) {
    // A light interface: code follows One Light, on its own background.
    write_state("dark=0\ntheme=light\n");
    expect_colours("light.cpp", "int main() { return 0; }\n",
                   {{"the keyword in One Light", 0, 13, 6, hex(0x9818A0)}, {"the background", 0, 30, 4, hex(0xFAFAFA)}},
                   "code-light");
    // The interface itself is light from the first frame: a plain text file on its background.
    expect_colours("light.txt", "plain words\n", {{"the light interface's background", 0, 30, 4, hex(0xF0F0F0)}},
                   "code-light-plain");
    // Monokai is kept whatever the interface theme.
    write_state("dark=0\ntheme=light\ncode_theme=monokai\n");
    expect_colours("monokai.cpp", "int main() { return 0; }\n",
                   {{"the keyword in Monokai", 0, 13, 6, hex(0xF92672)}, {"the background", 0, 30, 4, hex(0x272822)}},
                   "code-monokai");
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The hex view of a binary file: Ctrl+H shows it, its keys move the caret byte by byte and row
// by row, its scroll bar scrolls, and Ctrl+H again shows the text with the caret on that byte.
TEST_F(CodeViewWindowTest, HexViewKeysAndScrollBar) {
    const fs::path file = dir / "data.bin";
    {
        std::string bytes;
        for (int i = 0; i < 10'000; ++i) bytes += char(i % 256);
        std::ofstream(file, std::ios::binary) << bytes;
    }
    start({file.string()});
    wait_dump([](const std::string& t) { return t.find("central text") != std::string::npos; }, "the text view");
    xdo({"key", "ctrl+h"});
    wait_dump([](const std::string& t) { return t.find("\nhex 0 625 10\n") != std::string::npos; }, "the hex view");
    const auto caret_is = [](std::uint64_t at) {
        return [at](const std::string& t) { return field(t, "caret") == at && field(t, "anchor") == at; };
    };
    xdo({"key", "Right"});
    wait_dump(caret_is(1), "one byte on");
    xdo({"key", "Down"});
    wait_dump(caret_is(17), "one row down");
    xdo({"key", "ctrl+End"});
    const std::string at_end = wait_dump(caret_is(9'999), "the last byte");
    EXPECT_GT(field(at_end, "hex"), 500u) << "the view follows the caret to the end";
    xdo({"key", "ctrl+Home"});
    wait_dump([](const std::string& t) { return field(t, "caret") == 0 && field(t, "hex") == 0; }, "the first byte");
    screenshot("hex-view");
    // A press on the middle of the scroll bar brings the middle rows into view.
    const test::ToolRun geometry = test::run_tool({"xdotool", "getwindowgeometry", window});
    int width = 0, height = 0;
    const auto size_at = geometry.out.find("Geometry: ");
    ASSERT_NE(size_at, std::string::npos) << geometry.out;
    std::sscanf(geometry.out.c_str() + size_at + 10, "%dx%d", &width, &height);
    const Layout l = layout_of(at_end);
    xdo({"mousemove", "--window", window, std::to_string(width - 7), std::to_string(int(l.top + (height - l.top) / 2 - 20))});
    xdo({"click", "1"});
    const std::string scrolled = wait_dump(
        [](const std::string& t) { return field(t, "hex") > 150 && field(t, "hex") < 450; }, "the middle rows");
    screenshot("hex-view-scrolled");
    xdo({"key", "ctrl+h"});
    const std::string text = wait_dump([](const std::string& t) { return t.find("central text") != std::string::npos; },
                                       "the text view again");
    EXPECT_EQ(field(text, "caret"), 0u);
    EXPECT_EQ(field(text, "anchor"), 0u);
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// Folding a JSON object with the keyboard: its inner lines go, its first and closing lines stay
// with a marker between, and Unfold brings the lines back.
TEST_F(CodeViewWindowTest, FoldAndUnfoldAJsonObject) {
    std::string json = "{\n  \"items\": {\n";
    for (int i = 0; i < 30; ++i) json += "    \"k" + std::to_string(i) + "\": " + std::to_string(i) + (i < 29 ? ",\n" : "\n");
    json += "  },\n  \"after\": true\n}\n";
    const fs::path file = dir / "fold.json";
    std::ofstream(file, std::ios::binary) << json;
    start({file.string()});
    const std::string first = wait_dump([](const std::string& t) { return t.find("\"after\"") != std::string::npos ||
                                                                          t.find("\"k20\"") != std::string::npos; },
                                        "the object");
    // The caret on the line that opens "items".
    point_at(first, 1, 14);
    xdo({"click", "1"});
    wait_dump([](const std::string& t) { return field(t, "caret") > 2 && field(t, "caret") < 20; }, "the caret on line 2");
    xdo({"key", "ctrl+shift+bracketleft"});
    const std::string folded = wait_dump(
        [](const std::string& t) {
            const auto rows = rows_of(t);
            return rows.size() > 3 && rows[1].number == "2" && rows[2].number == "33";
        },
        "lines 3 to 32 hidden");
    const auto rows = rows_of(folded);
    EXPECT_EQ(rows[2].text, "  },");
    EXPECT_EQ(rows[3].text, "  \"after\": true");
    screenshot("fold-json");
    xdo({"key", "ctrl+shift+bracketright"});
    wait_dump(
        [](const std::string& t) {
            const auto r = rows_of(t);
            return r.size() > 3 && r[2].number == "3" && r[2].text == "    \"k0\": 0,";
        },
        "the lines back");
}

}  // namespace
}  // namespace quorvel
