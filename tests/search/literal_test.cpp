#include "search/literal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quorvel {
namespace {

std::size_t naive_find(std::string_view hay, std::string_view needle, std::size_t pos, bool fold) {
    const auto lower = [&](char c) { return fold && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::size_t p = pos; p + needle.size() <= hay.size(); ++p) {
        bool ok = true;
        for (std::size_t i = 0; i < needle.size() && ok; ++i) ok = lower(hay[p + i]) == lower(needle[i]);
        if (ok) return p;
    }
    return LiteralFinder::npos;
}

// Every position of every needle, against a plain search, over haystacks long enough to run the
// vector loops and their tails. The small alphabet makes near-misses common; the bytes @ and `
// differ from letters only in the case bit, so a sloppy fold would show.
TEST(LiteralFinder, AgreesWithPlainSearch) {
    std::mt19937 rng(3);
    const std::string alphabet = "aAbB@`\xC1\xE1 ";
    for (int round = 0; round < 300; ++round) {
        std::string hay(rng() % 300, ' ');
        for (char& c : hay) c = alphabet[rng() % alphabet.size()];
        // Mostly short needles; some long enough that their rare bytes lie a vector apart.
        std::string needle(1 + rng() % (round % 4 == 1 ? 40 : 6), ' ');
        for (char& c : needle) c = alphabet[rng() % alphabet.size()];
        if (round % 3 == 0 && hay.size() > needle.size()) hay.replace(rng() % (hay.size() - needle.size()), needle.size(), needle);
        for (bool fold : {false, true}) {
            const LiteralFinder f(needle, fold);
            std::size_t pos = 0;
            while (true) {
                const std::size_t want = naive_find(hay, needle, pos, fold);
                ASSERT_EQ(f.find(hay, pos), want) << "needle '" << needle << "' fold " << fold << " round " << round;
                if (want == LiteralFinder::npos) break;
                pos = want + 1;
            }
        }
    }
}

TEST(LiteralFinder, Bounds) {
    const LiteralFinder f("abc", false);
    EXPECT_EQ(f.find("abc", 0), 0u);
    EXPECT_EQ(f.find("abc", 1), LiteralFinder::npos);
    EXPECT_EQ(f.find("ab", 0), LiteralFinder::npos);
    EXPECT_EQ(f.find("abc", 9), LiteralFinder::npos);
    const std::string long_hay = std::string(1000, 'x') + "ABC";
    EXPECT_EQ(LiteralFinder("abc", true).find(long_hay, 0), 1000u);
    EXPECT_EQ(LiteralFinder("abc", false).find(long_hay, 0), LiteralFinder::npos);
}

}  // namespace
}  // namespace quorvel
