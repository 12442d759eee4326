// Fast substring search of one needle in byte buffers, exact or with ASCII letters matched in
// either case. Candidates are found 16 positions at a time by comparing three of the needle's
// rarest bytes at their distances, then verified; so text full of the needle's common letters
// does not slow the search down the way a first-byte scan would.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

class LiteralFinder {
public:
    LiteralFinder() = default;
    // `ascii_fold`: ASCII letters of the needle also match their other case; all other bytes
    // match exactly.
    LiteralFinder(std::string needle, bool ascii_fold);

    // Start of the first occurrence in `hay` at or after `pos`, or npos.
    std::size_t find(std::string_view hay, std::size_t pos) const;

    const std::string& needle() const { return needle_; }
    bool ascii_fold() const { return fold_; }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    bool matches_at(const char* p) const;

    std::string needle_;   // lower-cased where folding
    std::string masks_;    // 0x20 at folded letters, else 0
    bool fold_ = false;
    std::size_t rare1_ = 0;  // positions of the two bytes compared first
    std::size_t rare2_ = 0;
    std::size_t rare3_ = 0;
};

}  // namespace quorvel
