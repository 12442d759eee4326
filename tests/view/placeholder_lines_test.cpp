// The text view's placeholder broken into lines: at spaces, and inside a word too wide for a line
// of its own, never between the bytes of one character; each line within the width.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "view/text_view.h"

namespace quorvel {
namespace {

// Ten points a character.
float measure(std::string_view s) {
    float w = 0;
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) w += 10;
    return w;
}

TEST(PlaceholderLines, BreakAtSpacesThenInsideLongWords) {
    struct Case {
        const char* what;
        std::string text;
        float width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"fits on one line", "Opening a.log…", 200, {"Opening a.log…"}},
        {"at spaces", "Cannot open the file here", 120, {"Cannot open", "the file", "here"}},
        {"a path longer than a line", "Opening /srv/logs/abcdefghij.log", 100,
         {"Opening", "/srv/logs/", "abcdefghij", ".log"}},
        {"letters beyond ASCII are never split", "données日本語ünï", 40, {"donn", "ées日", "本語ün", "ï"}},
        {"a line too narrow for one character", "ab", 5, {"a", "b"}},
        {"empty", "", 100, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = placeholder_lines(c.text, c.width, measure);
        EXPECT_EQ(lines, c.lines);
        for (const std::string& line : lines) {
            if (measure(line) > 10) {
                EXPECT_LE(measure(line), c.width) << line;
            }
        }
    }
}

}  // namespace
}  // namespace quorvel
