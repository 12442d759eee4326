/*
 * Checks the regular expression that level_regex builds for a set of levels, first its exact text
 * and then the lines it finds. A word counts in three settings: upper case on its own, any case in
 * brackets, or any case after a key such as level or severity. The last test covers the names and
 * the bit form of a level set.
 */
#include "log/levels.h"

#include <gtest/gtest.h>

#include "search/regex.h"

namespace quorvel {
namespace {

bool matches(Levels levels, std::string_view line) {
    auto source = level_regex(levels);
    EXPECT_TRUE(source);
    RegexOptions options;
    options.multi_line = false;
    auto re = Regex::compile(*source, options);
    EXPECT_TRUE(re) << re.error();
    // The search result has two layers: the outer one tells whether the search ran, the inner one
    // whether it found something.
    auto hit = re->find(line, 0);
    EXPECT_TRUE(hit);
    return hit && hit->has_value();
}

TEST(LevelRegex, TextOfTheExpression) {
    // An empty set has no expression, so callers must handle the missing value.
    EXPECT_FALSE(level_regex(Levels{}));
    // Error words come first although Warn is passed first: the order is that of the levels, not
    // of the arguments.
    std::string ew = "ERROR|ERR|FATAL|CRITICAL|CRIT|SEVERE|EMERG|EMERGENCY|ALERT|PANIC|WARN|WARNING";
    EXPECT_EQ(*level_regex(Levels::of({Level::Warn, Level::Error})),
              "(?-u:\\b)(?:" + ew + ")(?-u:\\b)|[\\[<](?i-u:" + ew +
                  ")[\\]>]|(?i-u:\\b(?:level|severity|lvl|loglevel)\\b)[\"']?[ \\t]*[:=][ \\t]*[\"']?(?i-u:" + ew +
                  ")(?-u:\\b)");
    std::string all = *level_regex(Levels::all());
    // The opening boundary and group take 11 characters, so the word list starts at index 11 and
    // ends before the closing boundary.
    std::string words = all.substr(11, all.find(")(?-u", 11) - 11);
    EXPECT_EQ(words,
              "ERROR|ERR|FATAL|CRITICAL|CRIT|SEVERE|EMERG|EMERGENCY|ALERT|PANIC|WARN|WARNING|INFO|NOTICE|"
              "DEBUG|TRACE|VERBOSE|FINE|FINER|FINEST");
}

TEST(LevelRegex, WhichLinesMatch) {
    const Levels error = Levels::of({Level::Error});
    const Levels info = Levels::of({Level::Info});
    const Levels warn = Levels::of({Level::Warn});
    struct Case {
        Levels levels;
        const char* line;
        bool match;
    };
    // The trailing boundary rejects "errors" but accepts "ERR-42", as a hyphen is no word
    // character. The opening and closing brackets are not paired, hence "[error>". Boundaries are
    // ASCII, so the bytes of an accented letter before TRACE do not hide it.
    const Case cases[] = {
        {error, "2024-05-01 10:00:03 ERROR db timeout", true},
        {error, "2024-05-01 10:00:04 INFO no error here", false},
        {error, "2024-05-01 10:00:05 [error] nginx style", true},
        {error, "only ERRORS here", false},
        {error, "an errorlog line", false},
        {error, "code ERR-42 failed", true},
        {error, "level=errors x", false},
        {error, "lvl=ERR x", true},
        {error, "[Emergency] power", true},
        {error, "<panic> now", true},
        {error, "[error> mismatched brackets", true},
        {error, "[ error] space inside", false},
        {error, "Error mixed case alone", false},
        {error, R"({"level": "error", "msg": "x"})", true},
        {error, "SEVERITY : Fatal", true},
        {error, "loglevel='crit'", true},
        {info, "a lower-case notice only", false},
        {info, "NOTICE: upper case", true},
        {info, "severity: Info", true},
        {warn, "DEBUG WARN: both", true},
        {Levels::of({Level::Debug}), "DEBUG WARN: both", true},
        {Levels::of({Level::Debug}), "LOGLEVEL = debug", true},
        {Levels::of({Level::Debug}), "\xC3\xA9TRACE next to a non-ASCII letter", true},
    };
    for (const auto& c : cases) EXPECT_EQ(matches(c.levels, c.line), c.match) << c.line;
}

TEST(LevelNames, LevelOrder) {
    auto names = level_names(Levels::of({Level::Debug, Level::Error, Level::Info}));
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "ERROR");
    EXPECT_EQ(names[1], "INFO");
    EXPECT_EQ(names[2], "DEBUG");
    EXPECT_TRUE(level_names(Levels{}).empty());
    // Setting all eight low bits gives the same set as all().
    EXPECT_EQ(Levels::from_bits(0xFF), Levels::all());
    EXPECT_EQ(level_words(Level::Error).size(), 10u);
}

}  // namespace
}  // namespace quorvel
