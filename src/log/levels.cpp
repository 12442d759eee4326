/*
 * One constant table feeds everything here: a level's value picks its row, and the row's words are
 * listed for callers or joined into the alternation that the level expression repeats in its three
 * forms.
 */
#include "log/levels.h"

namespace quorvel {
namespace {

struct LevelWords {
    std::string_view name;
    std::array<std::string_view, 10> words;
    // Places of `words` in use; the rest are empty views, and an empty alternative would match
    // without any word.
    std::size_t count;
};

// Rows follow the `Level` values, which `entry` uses as indexes.
constexpr std::array<LevelWords, 4> kLevelTable = {{
    {"ERROR", {"ERROR", "ERR", "FATAL", "CRITICAL", "CRIT", "SEVERE", "EMERG", "EMERGENCY", "ALERT", "PANIC"}, 10},
    {"WARN", {"WARN", "WARNING"}, 2},
    {"INFO", {"INFO", "NOTICE"}, 2},
    {"DEBUG", {"DEBUG", "TRACE", "VERBOSE", "FINE", "FINER", "FINEST"}, 6},
}};

const LevelWords& entry(Level level) { return kLevelTable[static_cast<std::size_t>(level)]; }

}  // namespace

std::string_view level_name(Level level) { return entry(level).name; }

std::vector<std::string_view> level_words(Level level) {
    const LevelWords& e = entry(level);
    return {e.words.begin(), e.words.begin() + static_cast<std::ptrdiff_t>(e.count)};
}

std::vector<std::string_view> level_names(Levels levels) {
    std::vector<std::string_view> names;
    for (Level l : kAllLevels) {
        if (levels.contains(l)) names.push_back(level_name(l));
    }
    return names;
}

std::optional<std::string> level_regex(Levels levels) {
    if (levels.empty()) return std::nullopt;
    std::string words;
    for (Level l : kAllLevels) {
        if (!levels.contains(l)) continue;
        for (std::string_view w : level_words(l)) {
            if (!words.empty()) words += '|';
            words += w;
        }
    }
    std::string re;
    re += "(?-u:\\b)(?:";
    re += words;
    re += ")(?-u:\\b)|[\\[<](?i-u:";
    re += words;
    // The optional quotes admit JSON such as "level":"warn".
    re += ")[\\]>]|(?i-u:\\b(?:level|severity|lvl|loglevel)\\b)[\"']?[ \\t]*[:=][ \\t]*[\"']?(?i-u:";
    re += words;
    re += ")(?-u:\\b)";
    return re;
}

}  // namespace quorvel
