// A quick test that runs before the level expression over every line of a log: a line can
// only match `level_regex(levels)` when it holds one of the levels' words in some case, and
// most lines of most logs hold none. The test costs a few operations a byte; the expression
// runs only on the lines it lets through. Sixteen places are compared at once where the
// processor can, thirty-two with AVX2 (there the first three letters of every word are
// looked up at once through tables of their half-bytes). The lines of one block are best
// asked through `LevelWordLines`, which runs the test once over the block's bytes instead of
// setting it up again for every line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/levels.h"

namespace quorvel {

class LevelWordTest {
public:
    static constexpr std::size_t npos = std::string_view::npos;

    // `wide` takes the 32-place loop where the processor has it; false keeps the 16-place
    // one (both answer alike).
    explicit LevelWordTest(Levels levels, bool wide = true);
    // Whether ASCII-compatible `bytes` (UTF-8 or an 8-bit code page) hold a word of the levels
    // in any case: false means the expression cannot match them, true that it may.
    bool may_match(std::string_view bytes) const;
    // The first place in [from, until) of `bytes` where a word of the levels begins in any
    // case and ends within `bytes` (npos for none); its length goes to `length`. At most one
    // word begins at a place, since none starts with another.
    std::size_t find(std::string_view bytes, std::size_t from, std::size_t until, std::size_t& length) const;

    // Half-byte tables of the words' first three letters: a bit per group of words, set in
    // entry `b & 15` of `low[k]` and entry `b >> 4` of `high[k]` when letter k of a word of the
    // group may be byte `b` (every entry past a word's end).
    struct HeadTables {
        std::array<std::array<unsigned char, 16>, 3> low{};
        std::array<std::array<unsigned char, 16>, 3> high{};
    };

private:
    std::size_t word_at(std::string_view bytes, std::size_t at) const;  // the length of the word there, or 0
    bool pair_at(std::string_view bytes, std::size_t at) const;

    std::vector<std::string> words_;         // lower case; a word starting with a shorter one is left out
    std::vector<std::array<char, 2>> pairs_;  // the words' distinct first two letters, lower case
    bool short_word_ = false;                 // a word of one letter: every place is compared
    bool wide_ = false;                       // the 32-place loop over `heads_`
    HeadTables heads_;
};

// The lines of one block asked in document order: `any_in(start, end)` says what
// `may_match(block.substr(start, end - start))` says, while the test itself runs once over the
// block, at most `ahead` bytes past the spans asked so far (so that the bytes are still in the
// cache when the lines are read), and never twice at a place. Each span starts at or after
// the end of the one before.
class LevelWordLines {
public:
    LevelWordLines(const LevelWordTest& test, std::string_view block, std::size_t ahead = 16'384)
        : test_(test), block_(block), ahead_(ahead == 0 ? 1 : ahead) {}
    bool any_in(std::size_t start, std::size_t end);

private:
    const LevelWordTest& test_;
    std::string_view block_;
    std::size_t ahead_;
    std::size_t from_ = 0;                       // the test has not looked at places from here on
    std::size_t hit_ = LevelWordTest::npos;      // the first word below `from_` not yet passed
    std::size_t hit_length_ = 0;
};

}  // namespace quorvel
