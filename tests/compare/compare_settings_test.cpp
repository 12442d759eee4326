/*
 * Checks how the settings a user enters become a compiled mask with its flags, or an error text,
 * and how the same settings are put into words.
 */
#include "compare/compare_settings.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(CompareSettings, BuildMaskRegex) {
    CompareSettings s;
    s.ignore_case = true;
    s.mask = "   ";
    auto blank = build_mask_regex(s);
    ASSERT_TRUE(blank.has_value());
    EXPECT_FALSE(blank->mask.has_value()) << "a mask of spaces is no mask";
    EXPECT_TRUE(blank->ignore_case);
    EXPECT_FALSE(blank->ignore_white_space);

    // The same settings object is reused, so ignore_case is still on here.
    s.mask = "  id=[0-9]+ ";
    auto spaced = build_mask_regex(s);
    ASSERT_TRUE(spaced.has_value());
    ASSERT_TRUE(spaced->mask.has_value());
    EXPECT_EQ(spaced->mask->source(), "id=[0-9]+");
    // Only "id=22" is cut, leaving the spaces on both sides of it; "ID=1" misses the mask and is
    // lowercased afterwards. Folding first would have cut both.
    EXPECT_EQ(normalize_line(*spaced, "ID=1 id=22 x"), "id=1  x") << "ignore case does not make the mask fold";

    s.mask = "(unbalanced";
    auto bad = build_mask_regex(s);
    ASSERT_FALSE(bad.has_value());
    // rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(bad.error().rfind("Mask: ", 0), 0u) << bad.error();
    EXPECT_GT(bad.error().size(), 6u) << "the engine's own description follows";
}

TEST(CompareSettings, OptionsTextTable) {
    struct Case {
        const char* name;
        // Initialised as mask, white space, case, timestamps, though the text names the mask last.
        CompareSettings settings;
        std::optional<std::string> expected;
    } cases[] = {
        {"nothing", {}, std::nullopt},
        {"spaces only", {"  ", false, false, false}, std::nullopt},
        {"case alone", {"", false, true, false}, "case"},
        {"all four", {"req=[0-9a-f]+", true, true, true}, "white space, case, timestamps, mask req=[0-9a-f]+"},
        {"spaced mask", {"  id=\\d+  ", true, false, true}, "white space, timestamps, mask id=\\d+"},
    };
    for (const auto& c : cases) EXPECT_EQ(compare_options_text(c.settings), c.expected) << c.name;
}

}  // namespace
}  // namespace quorvel
