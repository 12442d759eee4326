// How a replace preview row writes a text that spans lines: one "↵" per line break.
#include "app/find/search/replace_preview_window.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(PreviewRowText, EachLineBreakIsOneMark) {
    const std::string mark = "\xE2\x86\xB5";
    const struct {
        const char* text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"B\n\n", "B" + mark + mark},
        {"a\r\nb", "a" + mark + "b"},
        {"\n", mark},
        {"a\rb", "a\rb"},  // a lone CR is not a line feed
    };
    for (const auto& c : cases) EXPECT_EQ(preview_row_text(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace quorvel
