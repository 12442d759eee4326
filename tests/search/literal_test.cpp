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

// One needle at every offset of a haystack that spans several wide steps, behind a decoy that
// differs from it in one byte the wide scan does not compare, or only in bit 0x20 (at letters
// for an exact needle, at other bytes for a folding one). The needles take each kind of compared
// bytes: all letters, letters and others, and none (a folding needle whose compared bytes are
// not letters). A folding needle is placed in the other case.
TEST(LiteralFinder, FindsTheNeedleAtEveryOffsetPastItsDecoy) {
    struct Case {
        const char* needle;
        bool fold;
        const char* decoy;
    };
    const Case cases[] = {
        {"TimeOut", false, "timeout"}, {"timeout", true, "rimeout"}, {"user=alice", true, "user}alice"},
        {"12:34", true, "12\x1a" "34"}, {"a@b", true, "a`b"},        {"x{q}z", false, "X{q}Z"},
    };
    const auto other_case = [](std::string s) {
        for (char& c : s) {
            if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') c = static_cast<char>(c ^ 0x20);
        }
        return s;
    };
    for (const Case& c : cases) {
        const std::string needle = c.needle;
        const std::string decoy = c.decoy;
        ASSERT_EQ(decoy.size(), needle.size());
        const LiteralFinder f(needle, c.fold);
        const std::string placed = c.fold ? other_case(needle) : needle;
        for (std::size_t at = 0; at + needle.size() <= 400; ++at) {
            std::string hay(400, '.');
            if (at >= needle.size() + 1) hay.replace(at - needle.size() - 1, needle.size(), decoy);
            hay.replace(at, needle.size(), placed);
            ASSERT_EQ(f.find(hay, 0), at) << c.needle << " at " << at;
            ASSERT_EQ(f.find(hay, at + 1), LiteralFinder::npos) << c.needle << " at " << at;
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
