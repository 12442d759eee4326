// The quick test before the level expression never turns away a line the expression matches,
// wherever the word lies (either side of a 16-byte seam, at either end, in a short line), and
// turns away lines without a level word.
#include "log/level_words.h"

#include <gtest/gtest.h>

#include <string>

#include "search/query.h"

namespace quorvel {
namespace {

bool expression_matches(const Matcher& m, std::string_view line) {
    bool found = false;
    LastMatch last;
    m.for_each_match(line, 0, 0, line.size(), line.size(), last, [&](std::uint64_t, std::uint64_t) {
        found = true;
        return false;
    });
    return found;
}

TEST(LevelWordTest, LetsThroughEveryLineTheExpressionMatches) {
    for (const Levels levels : {Levels::of({Level::Error}), Levels::of({Level::Warn, Level::Debug}), Levels::all()}) {
        auto m = Matcher::compile(SearchQuery{*level_regex(levels), true, true, false, false}, Encoding{});
        ASSERT_TRUE(m);
        const LevelWordTest test(levels);
        std::vector<std::string> lines;
        for (Level l : kAllLevels) {
            for (std::string_view w : level_words(l)) {
                std::string lower(w), mixed(w);
                for (char& c : lower) c = static_cast<char>(c | 0x20);
                mixed[0] = static_cast<char>(mixed[0] | 0x20);
                for (const std::string& form : {std::string(w), "[" + lower + "]", "<" + mixed + ">", "level=" + lower,
                                                "severity: \"" + std::string(w) + "\""}) {
                    // Every place from the line's start across two 16-byte seams to its end.
                    for (std::size_t pad = 0; pad < 36; ++pad) {
                        lines.push_back(std::string(pad, '.') + form);
                        lines.push_back(std::string(pad, ' ') + form + " tail of the line 0123456789");
                    }
                }
            }
        }
        std::size_t matched = 0;
        for (const std::string& line : lines) {
            if (!expression_matches(*m, line)) continue;
            ++matched;
            EXPECT_TRUE(test.may_match(line)) << line;
        }
        EXPECT_GT(matched, lines.size() / 4);
    }
    const LevelWordTest errors(Levels::of({Level::Error}));
    for (const char* line : {"", "e", "er", "INFO all fine", "10.0.0.1 - - [01/Dec/2026:10:00:00 +0000] \"GET /a HTTP/1.1\" 500 12",
                             "WARN horrible but no word of the level", "E R R O R spaced out"}) {
        EXPECT_FALSE(errors.may_match(line)) << line;
    }
    EXPECT_TRUE(errors.may_match("a line that ends with err"));
    EXPECT_TRUE(errors.may_match("0123456789abcdeERRor on a seam"));
}

}  // namespace
}  // namespace quorvel
