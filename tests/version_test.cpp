// Version texts as release headings and feeds write them.
#include "version.h"

#include <gtest/gtest.h>

#include <regex>

namespace quorvel {
namespace {

// Checks which texts parse_version accepts and the shape of build_version_text. Parts left out
// become 0, so "V7" gives 7, 0, 0. The largest 64-bit number is still read, while one more gives
// nullopt instead of wrapping round to 0.
TEST(ParseVersion, ReadsOneToThreePartsAndNothingElse) {
    const struct {
        const char* text;
        std::optional<Version> version;
    } cases[] = {
        {"v1.2", Version{1, 2, 0}},
        {"  1.4.0  ", Version{1, 4, 0}},
        {"V7", Version{7, 0, 0}},
        {"0.13.0", Version{0, 13, 0}},
        {"+1.+2.3", Version{1, 2, 3}},
        {"18446744073709551615.0.1", Version{18446744073709551615ull, 0, 1}},
        {"1..2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2-beta", std::nullopt},
        {"", std::nullopt},
        {"v", std::nullopt},
        {"1.", std::nullopt},
        {"vv1", std::nullopt},
        {"-1.0", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"Unreleased", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.version) << '"' << c.text << '"';
}

TEST(BuildVersionText, IsADateAndABuildNumber) {
    const std::string text = build_version_text();
    // regex_match needs the whole text to fit, so nothing may stand before the year or after the
    // closing parenthesis.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}\.\d\d\.\d\d \(build \d+\))"))) << text;
}

}  // namespace
}  // namespace quorvel
