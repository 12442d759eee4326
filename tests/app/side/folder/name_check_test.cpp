// The check of typed names and the first selection of a rename.
#include <gtest/gtest.h>

#include "app/side/folder/name_check.h"

namespace quorvel {
namespace {

TEST(NameCheck, RefusesEmptyDotsSeparatorsAndReservedCharacters) {
    // An empty optional means the name is accepted; otherwise it holds the sentence to show.
    const std::optional<std::string_view> ok;
    const std::optional<std::string_view> empty = "Type a name.";
    const std::optional<std::string_view> bad = "This name cannot be used for a file.";
    struct Case {
        // A std::string built with an explicit length keeps the NUL inside "a\0b"; a plain C
        // string would end at "a" and pass.
        std::string name;
        std::optional<std::string_view> expected;
    } cases[] = {
        {"", empty},          {"   ", empty},         {"\xE2\x80\x83\t", empty},   {"  notes.txt  ", ok},
        {".", bad},           {"..", bad},            {" .. ", bad},               {"...", ok},
        {"a/b", bad},         {"../x", bad},          {"a\\b", bad},               {"a:b", bad},
        {"a|b", bad},         {"a?b", bad},           {"a*b", bad},                {"a<b>", bad},
        {"say \"hi\"", bad},  {std::string("a\0b", 3), bad}, {"CON", ok},          {"trailing.", ok},
        {"r\xC3\xA9sum\xC3\xA9.txt", ok},
    };
    // White space is trimmed before the check, so " .. " is refused as "..", while "..." is an
    // ordinary name.
    for (const Case& c : cases) EXPECT_EQ(validate_file_name(c.name), c.expected) << '"' << c.name << '"';
}

TEST(NameCheck, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim_white_space("\xC2\xA0 a b \xE3\x80\x80"), "a b");
    EXPECT_EQ(trim_white_space("x"), "x");
}

// The count is in characters, not bytes: the accented name has five bytes before its dot but gives
// 3. A leading dot starts no extension, so ".gitignore" is selected whole.
TEST(NameCheck, RenameSelectsBeforeTheLastDot) {
    struct Case {
        const char* name;
        std::size_t chars;
    } cases[] = {
        {"report.csv", 6}, {"data.tar.gz", 8}, {".gitignore", 10}, {"README", 6}, {"\xC3\xA9t\xC3\xA9.md", 3}, {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(rename_selection_chars(c.name), c.chars) << c.name;
}

}  // namespace
}  // namespace quorvel
