// Fonts in the real program: a file holding a supplementary-plane symbol, Hebrew, Arabic and
// CJK lines is opened, and the screenshot must show glyphs where the view draws those
// characters, not the box a font draws for a character it lacks. The box is taken from the
// picture itself: one line holds a character that no installed font has.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/screenshot.h"
#include "support/program_window.h"

namespace quorvel {
namespace {

// The lit pixels of a rectangle of the picture, row by row (brightest channel above 110).
std::vector<bool> ink_of(const RgbaImage& img, int x0, int y0, int w, int h) {
    std::vector<bool> lit(std::size_t(w) * h, false);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int px = x0 + x, py = y0 + y;
            if (px < 0 || py < 0 || px >= img.width || py >= img.height) continue;
            const std::uint8_t* p = &img.pixels[(std::size_t(py) * img.width + px) * 4];
            lit[std::size_t(y) * w + x] = std::max({p[0], p[1], p[2]}) > 110;
        }
    }
    return lit;
}

std::size_t count(const std::vector<bool>& v) { return std::size_t(std::count(v.begin(), v.end(), true)); }

// Whether the cell at (x, y) shows `box` (a cell's ink), allowing the glyph to sit up to two
// pixels aside and one up or down: a box differs from itself by its thin outlines otherwise.
bool looks_like(const RgbaImage& img, int x, int y, const std::vector<bool>& box, int w, int h) {
    const std::size_t box_ink = count(box);
    std::size_t best = box_ink;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const std::vector<bool> cell = ink_of(img, x + dx, y + dy, w, h);
            std::size_t differ = 0;
            for (std::size_t i = 0; i < cell.size(); ++i) differ += cell[i] != box[i];
            best = std::min(best, differ);
        }
    }
    return best * 100 < box_ink * 35;
}

struct Sample {
    const char* what;
    int row;
    int column;   // of the first character
    int columns;  // the characters' columns
};

class FontsWindowTest : public ProgramWindowTest {};

TEST_F(FontsWindowTest, EveryScriptDrawsGlyphsNotBoxes) {
    const fs::path file = dir / "scripts.txt";
    {
        std::ofstream out(file, std::ios::binary);
        out << "ASCII: Hello\n"
            << "clef: \xF0\x9D\x84\x9E\n"                                // U+1D11E MUSICAL SYMBOL G CLEF
            << "Hebrew: \xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA\n"      // ivrit
            << "Arabic: \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7\n"      // marhaba
            << "CJK: \xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\n"             // kanji, kana
            << "none: \xF4\x8F\xBF\xBD\n";                               // U+10FFFD: no font has it
    }
    start({file.string()});
    const std::string shown = wait_dump([](const std::string& t) { return t.find("none: ") != std::string::npos; },
                                        "the six lines");
    const auto rows = rows_of(shown);
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[1].text, "clef: \xF0\x9D\x84\x9E");
    EXPECT_EQ(rows[3].text, "Arabic: \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7");
    const Layout l = layout_of(shown);
    ASSERT_GT(l.char_width, 2.0f);
    ASSERT_GT(l.row_height, 4.0f);

    const std::vector<Sample> samples = {
        {"ASCII", 0, 7, 5},
        {"U+1D11E", 1, 6, 1},
        {"Hebrew", 2, 8, 5},
        {"Arabic", 3, 8, 5},
        {"CJK", 4, 5, 6},
    };
    auto cell_x = [&](int column) { return int(std::lround(l.left + l.char_width * float(column))); };
    auto cell_y = [&](int row) { return int(std::lround(l.top + l.row_height * float(row))); };
    const int cw = int(std::lround(l.char_width)), rh = int(std::lround(l.row_height));

    // The fallback fonts arrive a few frames after the first one: look until every sample
    // differs from boxes or the time is up.
    std::vector<std::string> failures;
    for (const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(10));
         std::chrono::steady_clock::now() < until;) {
        screenshot("fonts-scripts");
        auto shot = read_png((shots / "fonts-scripts.png").string());
        ASSERT_TRUE(shot.has_value()) << shot.error().message;
        const std::vector<bool> box = ink_of(*shot, cell_x(6), cell_y(5), cw, rh);
        failures.clear();
        if (count(box) <= 4) {
            failures.push_back("the missing character draws nothing to compare with");
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            continue;
        }
        for (const Sample& s : samples) {
            const std::size_t lit = count(ink_of(*shot, cell_x(s.column), cell_y(s.row), cw * s.columns, rh));
            std::vector<int> boxed;
            for (int c = 0; c < s.columns; ++c) {
                if (looks_like(*shot, cell_x(s.column + c), cell_y(s.row), box, cw, rh)) boxed.push_back(s.column + c);
            }
            if (lit < std::size_t(3 * s.columns) || !boxed.empty()) {
                std::string columns;
                for (int c : boxed) columns += " " + std::to_string(c);
                failures.push_back(std::string(s.what) + ": " + std::to_string(lit) + " lit pixels, a box at column" +
                                   (columns.empty() ? " none" : columns));
            }
        }
        if (failures.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace quorvel
