/*
 * Pins the exact text produced for large numbers, file names, versions and JSON paths, mostly
 * through tables of inputs and expected strings. The loops use EXPECT_EQ, so one wrong row is
 * reported and the rest still run.
 */
#include "app/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(GroupThousands, CommaEveryThreeDigitsFromTheRight) {
    struct Case {
        std::uint64_t n;
        const char* text;
    };
    // 999 and 1000 straddle the first comma, 100000 must not gain a leading one, and the 20 digits
    // of UINT64_MAX take six.
    const std::vector<Case> cases = {
        {0, "0"},           {999, "999"},         {1000, "1,000"},
        {12345, "12,345"},  {100000, "100,000"},  {1234567, "1,234,567"},
        {UINT64_MAX, "18,446,744,073,709,551,615"},
    };
    for (const Case& c : cases) EXPECT_EQ(group_thousands(c.n), c.text) << c.n;
}

TEST(FileNameForDisplay, TheLastComponentElseTheWholePath) {
    // The byte 0xFF is never valid UTF-8, so it comes out as U+FFFD (EF BF BD). A path ending in
    // the root or in ".." has no file name to show and stays whole.
    const std::pair<std::string, std::string> cases[] = {
        {"/var/log/app.log", "app.log"},
        {"relative/notes.txt", "notes.txt"},
        {"plain", "plain"},
        {std::string("/tmp/bad\xFF.log"), "bad\xEF\xBF\xBD.log"},
        {"/", "/"},
        {"/var/log/..", "/var/log/.."},
    };
    for (const auto& [path, shown] : cases) EXPECT_EQ(file_name_for_display(path), shown) << path;
}

TEST(DisplayVersion, DottedDecimals) {
    EXPECT_EQ(display_version({1, 12, 3}), "1.12.3");
    EXPECT_EQ(display_version({0, 0, 0}), "0.0.0");
    // A part may use all 64 bits, and gets no thousands commas.
    EXPECT_EQ(display_version({UINT64_MAX, 1, 0}), "18446744073709551615.1.0");
}

TEST(JsonPathToText, PlainKeysDottedOthersQuoted) {
    struct Case {
        std::vector<JsonPathStep> steps;
        std::string text;
    };
    // An unquoted "a.b" would read as two steps, a then b, hence the brackets. Empty keys and keys
    // with spaces, quotes or backslashes take them too.
    const std::vector<Case> cases = {
        {{}, "$"},
        {{JsonPathStep::of_key("user"), JsonPathStep::of_index(0), JsonPathStep::of_key("two words")},
         "$.user[0][\"two words\"]"},
        {{JsonPathStep::of_key("a-b_c9")}, "$.a-b_c9"},
        {{JsonPathStep::of_key("")}, "$[\"\"]"},
        {{JsonPathStep::of_key("say \"hi\"")}, "$[\"say \\\"hi\\\"\"]"},
        {{JsonPathStep::of_key("back\\slash")}, "$[\"back\\slash\"]"},  // backslashes are not doubled
        {{JsonPathStep::of_key("a.b")}, "$[\"a.b\"]"},
        {{JsonPathStep::of_key("\xD0\xB8\xD0\xBC\xD1\x8F"), JsonPathStep::of_key("\xE5\x90\x8D\xE5\xAD\x97")},
         "$.\xD0\xB8\xD0\xBC\xD1\x8F.\xE5\x90\x8D\xE5\xAD\x97"},  // letters of any script
        {{JsonPathStep::of_key("\xD9\xA3")}, "$.\xD9\xA3"},             // an Arabic-Indic digit
        {{JsonPathStep::of_index(18446744073709551615ull)}, "$[18446744073709551615]"},
    };
    // The expected text labels a failure, as it identifies the row more readably than its steps.
    for (const Case& c : cases) EXPECT_EQ(json_path_to_text(c.steps), c.text) << c.text;
}

}  // namespace
}  // namespace quorvel
