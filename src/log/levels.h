// Log levels: the set of levels (ERROR, WARN, INFO, DEBUG), their canonical names, the words
// that count as each level, and the one regular expression that finds the lines of chosen
// levels. Every tool that speaks of severity finds the lines of a level only through
// `level_regex`; there is no other per-line classifier. Constant data and one text builder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

enum class Level : std::uint8_t { Error = 0, Warn = 1, Info = 2, Debug = 3 };
inline constexpr std::array<Level, 4> kAllLevels = {Level::Error, Level::Warn, Level::Info, Level::Debug};

// A set of levels, bit i for level i; only the four low bits are ever set.
class Levels {
public:
    constexpr Levels() = default;
    static constexpr Levels from_bits(std::uint8_t bits) { return Levels(static_cast<std::uint8_t>(bits & 0x0F)); }
    static constexpr Levels all() { return Levels(0x0F); }
    static constexpr Levels of(std::initializer_list<Level> levels) {
        std::uint8_t bits = 0;
        for (Level l : levels) bits |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(l));
        return Levels(bits);
    }
    constexpr bool contains(Level l) const { return (bits_ >> static_cast<unsigned>(l)) & 1u; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr std::uint8_t bits() const { return bits_; }
    friend constexpr bool operator==(Levels, Levels) = default;

private:
    constexpr explicit Levels(std::uint8_t bits) : bits_(bits) {}
    std::uint8_t bits_ = 0;
};

std::string_view level_name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG"

// The words that count as each level, in the order they appear in the expression.
std::vector<std::string_view> level_words(Level level);

// The canonical names of the set, in level order.
std::vector<std::string_view> level_names(Levels levels);

// The expression that matches a place in a line marking one of the levels: the upper-case word
// alone, any case between brackets, or any case after a level key ("level=", "severity:");
// none for the empty set. Compiled case-sensitive, not whole-word, not multi-line.
std::optional<std::string> level_regex(Levels levels);

}  // namespace quorvel
