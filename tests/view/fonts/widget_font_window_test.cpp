// The widgets' own font in the real program: a file whose name holds Hebrew, a Han character
// that no interface text uses and U+1D11E (above the toolkit's 16-bit characters) is opened, and
// the tab label in the screenshot must show glyphs for them, not the glyph of a character that
// no font has. That glyph is taken from the same label: the name ends with U+10FFFD.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/screenshot.h"
#include "support/program_window.h"

namespace quorvel {
namespace {

// The pixels of text drawn in the interface's text colour (white in the dark theme): all
// channels bright, unlike the blue tab behind it.
bool is_ink(const RgbaImage& img, int x, int y) {
    const std::uint8_t* p = &img.pixels[(std::size_t(y) * img.width + x) * 4];
    return std::min({p[0], p[1], p[2]}) > 150;
}

// One word of the label: the columns [left, right) of a run of ink separated from the next by
// at least four empty columns (a space), and its ink over rows [top, bottom).
struct Word {
    int left = 0, right = 0;
    std::vector<bool> ink;  // row by row, right - left wide
    std::size_t lit() const { return std::size_t(std::count(ink.begin(), ink.end(), true)); }
};

std::vector<Word> words_of(const RgbaImage& img, int top, int bottom) {
    std::vector<bool> column(std::size_t(img.width), false);
    for (int x = 0; x < img.width; ++x) {
        for (int y = top; y < bottom && !column[std::size_t(x)]; ++y) column[std::size_t(x)] = is_ink(img, x, y);
    }
    std::vector<Word> words;
    int x = 0;
    while (x < img.width) {
        if (!column[std::size_t(x)]) {
            ++x;
            continue;
        }
        Word w;
        w.left = x;
        int gap = 0, last = x;
        for (; x < img.width && gap < 4; ++x) {
            if (column[std::size_t(x)]) {
                last = x;
                gap = 0;
            } else {
                ++gap;
            }
        }
        w.right = last + 1;
        for (int y = top; y < bottom; ++y) {
            for (int c = w.left; c < w.right; ++c) w.ink.push_back(is_ink(img, c, y));
        }
        words.push_back(std::move(w));
    }
    return words;
}

// Whether two words show the same glyph: about as wide, and their ink differs in less than a
// third of the pixels for some shift of a column either way.
bool same_glyph(const Word& a, const Word& b, int rows) {
    const int wa = a.right - a.left, wb = b.right - b.left;
    if (std::abs(wa - wb) > 2) return false;
    const std::size_t ink = std::max(a.lit(), b.lit());
    std::size_t best = ink;
    for (int dx = -1; dx <= 1; ++dx) {
        std::size_t differ = 0;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < std::max(wa, wb); ++x) {
                const int xb = x + dx;
                const bool pa = x < wa && a.ink[std::size_t(y * wa + x)];
                const bool pb = xb >= 0 && xb < wb && b.ink[std::size_t(y * wb + xb)];
                differ += pa != pb;
            }
        }
        best = std::min(best, differ);
    }
    return best * 3 < ink;
}

class WidgetFontWindowTest : public ProgramWindowTest {};

TEST_F(WidgetFontWindowTest, TabLabelDrawsEveryScriptNotBoxes) {
    const std::string name = "\xD7\xA9 "                             // U+05E9 shin
                             "\xE9\xAC\xB1 "                      // U+9B31, in no interface text
                             "\xF0\x9D\x84\x9E "                  // U+1D11E MUSICAL SYMBOL G CLEF
                             "\xF4\x8F\xBF\xBD .txt";             // U+10FFFD: no font has it
    const fs::path file = dir / name;
    std::ofstream(file, std::ios::binary) << "a tab with a name in several scripts\n";
    start({file.string()});
    const std::string shown = wait_dump([&](const std::string& t) { return t.find(name) != std::string::npos; },
                                        "the tab of the file");
    const Layout l = layout_of(shown);
    ASSERT_GT(l.top, 8.0f) << "the tab bar lies above the text";
    const int bottom = int(l.top) - 2;

    const char* const what[] = {"Hebrew", "U+9B31", "U+1D11E"};
    // The fallback fonts and the rebuilt atlas arrive some frames after the first one.
    std::vector<std::string> failures;
    for (const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(10));
         std::chrono::steady_clock::now() < until;) {
        xdo({"mousemove", "--window", window, "400", "300"});  // a repaint, away from the tabs
        screenshot("widget-font-tab");
        auto shot = read_png((shots / "widget-font-tab.png").string());
        ASSERT_TRUE(shot.has_value()) << shot.error().message;
        const std::vector<Word> words = words_of(*shot, 0, bottom);
        failures.clear();
        if (words.size() < 5) {
            failures.push_back("the label shows " + std::to_string(words.size()) + " words, not five");
        } else {
            const Word& box = words[3];
            if (box.lit() < 6) failures.push_back("the missing character draws nothing to compare with");
            for (int i = 0; i < 3 && failures.empty(); ++i) {
                if (words[std::size_t(i)].lit() < 6) failures.push_back(std::string(what[i]) + " draws nothing");
                else if (same_glyph(words[std::size_t(i)], box, bottom)) failures.push_back(std::string(what[i]) + " draws a box");
            }
        }
        if (failures.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace quorvel
