// A quick test that runs before the level expression over every line of a log: a line can
// only match `level_regex(levels)` when it holds one of the levels' words in some case, and
// most lines of most logs hold none. The test costs a few operations a byte; the expression
// runs only on the lines it lets through. Sixteen places are compared at once where the
// processor can.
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
    explicit LevelWordTest(Levels levels);
    // Whether ASCII-compatible `bytes` (UTF-8 or an 8-bit code page) hold a word of the levels
    // in any case: false means the expression cannot match them, true that it may.
    bool may_match(std::string_view bytes) const;

private:
    bool word_at(std::string_view bytes, std::size_t at) const;
    bool pair_at(std::string_view bytes, std::size_t at) const;

    std::vector<std::string> words_;         // lower case; a word starting with a shorter one is left out
    std::vector<std::array<char, 2>> pairs_;  // the words' distinct first two letters, lower case
    bool short_word_ = false;                 // a word of one letter: every place is compared
};

}  // namespace quorvel
