// The quick test before the level expression never turns away a line the expression matches,
// wherever the word lies (either side of a 16-byte seam, at either end, in a short line), and
// turns away lines without a level word.
#include "log/level_words.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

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
    for (const auto& [levels, wide] : {std::pair{Levels::of({Level::Error}), true}, std::pair{Levels::of({Level::Error}), false},
                                       std::pair{Levels::of({Level::Warn, Level::Debug}), true}, std::pair{Levels::all(), true},
                                       std::pair{Levels::all(), false}}) {
        SCOPED_TRACE(fmt::format("levels={} wide={}", levels.bits(), wide));
        auto m = Matcher::compile(SearchQuery{*level_regex(levels), true, true, false, false}, Encoding{});
        ASSERT_TRUE(m);
        const LevelWordTest test(levels, wide);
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
    for (const bool wide : {true, false}) {
        const LevelWordTest errors(Levels::of({Level::Error}), wide);
        for (const char* line : {"", "e", "er", "INFO all fine", "10.0.0.1 - - [01/Dec/2026:10:00:00 +0000] \"GET /a HTTP/1.1\" 500 12",
                                 "WARN horrible but no word of the level", "E R R O R spaced out",
                                 "10.1.2.3 - - [01/Dec/2026:00:00:00 +0000] \"GET /app/page12/item?id=4 HTTP/1.1\" 200 5 "
                                 "\"https://example.com/ref7\" \"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36\"",
                                 "er_ fa_ cr_ se_ em_ al_ pa_ eR_r fatl crt sevre emrg alrt panc"}) {
            EXPECT_FALSE(errors.may_match(line)) << line;
        }
        EXPECT_TRUE(errors.may_match("a line that ends with err"));
        EXPECT_TRUE(errors.may_match("0123456789abcdeERRor on a seam"));
        EXPECT_TRUE(errors.may_match("0123456789abcdef0123456789abcdeERRor on a wider seam, and more bytes after"));
    }
}

// The reference: some word of the levels at some place, in any case, compared byte by byte.
bool holds_word(Levels levels, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (Level l : kAllLevels) {
            if (!levels.contains(l)) continue;
            for (std::string_view w : level_words(l)) {
                if (bytes.size() - at < w.size()) continue;
                std::size_t k = 0;
                while (k < w.size() && (bytes[at + k] | 0x20) == (w[k] | 0x20)) ++k;
                if (k == w.size()) return true;
            }
        }
    }
    return false;
}

// One pass over a block answers for each span what the test of the span's own bytes answers:
// words at a span's either end, words running past a span's end (cut mid-word), spans with
// gaps between them, and a pass that looks ahead by a few bytes or a whole block.
TEST(LevelWordLines, SameAsTheTestOfEachSpan) {
    const char* const pieces[] = {"ERROR", "err", "Fatal", "[crit]", "alert", "panicky", "severe", "EMERG", "warn",
                                  "page", "item", "e", "r", "..", "          ", "x", "0123456789abcdef", "\r\n", "\n"};
    for (const auto& [levels, wide] : {std::pair{Levels::of({Level::Error}), true}, std::pair{Levels::of({Level::Error}), false},
                                       std::pair{Levels::of({Level::Warn, Level::Debug}), true}, std::pair{Levels::all(), true},
                                       std::pair{Levels::all(), false}}) {
        const LevelWordTest test(levels, wide);
        unsigned r = 7;
        const auto next = [&](unsigned n) {
            r = r * 1103515245u + 12345u;
            return (r >> 8) % n;
        };
        std::string block;
        while (block.size() < 20'000) block += pieces[next(std::size(pieces))];
        block += "tail ending in ERR";
        // Spans: the lines of the block, and cuts at any place with gaps between them.
        std::vector<std::pair<std::size_t, std::size_t>> lines, cuts;
        for (std::size_t at = 0; at < block.size();) {
            const std::size_t brk = std::min(block.find('\n', at), block.size());
            const std::size_t end = brk > at && block[brk - 1] == '\r' ? brk - 1 : brk;
            lines.emplace_back(at, end);
            at = brk + 1;
        }
        for (std::size_t at = 0; at < block.size();) {
            const std::size_t end = std::min(block.size(), at + next(60));
            cuts.emplace_back(at, end);
            at = end + next(3);
        }
        for (const auto* spans : {&lines, &cuts}) {
            for (const std::size_t ahead : {0u, 1u, 5u, 16u, 17u, 100u, 16'384u, 1u << 20}) {
                SCOPED_TRACE(fmt::format("levels={} wide={} {} ahead={}", levels.bits(), wide,
                                         spans == &lines ? "lines" : "cuts", ahead));
                LevelWordLines pass(test, block, ahead);
                std::size_t lit = 0;
                for (const auto& [start, end] : *spans) {
                    const std::string_view span = std::string_view(block).substr(start, end - start);
                    const bool want = holds_word(levels, span);
                    ASSERT_EQ(test.may_match(span), want) << start << ".." << end;
                    ASSERT_EQ(pass.any_in(start, end), want) << start << ".." << end;
                    lit += want ? 1 : 0;
                }
                EXPECT_GT(lit, 10u);
                EXPECT_LT(lit, spans->size());
            }
        }
    }
    // A short block, below the sixteen places compared at once.
    const LevelWordTest errors(Levels::of({Level::Error}));
    LevelWordLines pass(errors, "ok\nerr\nERRO");
    EXPECT_FALSE(pass.any_in(0, 2));
    EXPECT_TRUE(pass.any_in(3, 6));
    EXPECT_TRUE(pass.any_in(7, 11));
}

}  // namespace
}  // namespace quorvel
