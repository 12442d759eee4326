// Release notes read from their Markdown: blocks, inline spans, links and the shapes the notes
// of a release take (tables, nested items, continued lines), each against what a reader sees.
#include "update/notes_markdown.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using note::Bold;
using note::Code;
using note::CodeBlock;
using note::Heading;
using note::Item;
using note::Link;
using note::Paragraph;
using note::Text;
using Spans = std::vector<NoteSpan>;
using Blocks = std::vector<NoteBlock>;

// Runs tables of Markdown texts through parse_inline_markdown and parse_notes_markdown and
// compares the spans and blocks that come back with the expected ones. The inline cases fix how
// one stretch of text splits into spans, and the block cases then use the same span types inside
// headings, paragraphs and items. Each table row stands alone, and a mismatch lets the following
// rows run.
TEST(InlineMarkdown, SpansOfTheCases) {
    const struct {
        const char* name;
        const char* text;
        // Neighbouring plain characters must come back as one Text. The image case shows it: the
        // space on each side of the dropped picture stays, so the result is a single "a  b" with
        // two spaces.
        Spans spans;
    } cases[] = {
        {"bold then text", "**Faster** search for all", {Bold{"Faster"}, Text{" search for all"}}},
        {"unclosed bold runs to the end", "a **b c", {Text{"a "}, Bold{"b c"}}},
        {"code", "run `make test` now", {Text{"run "}, Code{"make test"}, Text{" now"}}},
        {"empty code", "``", {Code{""}}},
        {"unclosed backquote stays", "a `b", {Text{"a `b"}}},
        {"escaped punctuation", "\\*not bold\\* \\q", {Text{"*not bold* \\q"}}},
        {"link, label without markers", "see [**the** `page`](https://x.org/p \"title\")!",
         {Text{"see "}, Link{"the page", "https://x.org/p"}, Text{"!"}}},
        {"image shows nothing", "a ![pic](https://x.org/a.png) b", {Text{"a  b"}}},
        {"brackets without a link stay text", "[not a link] here", {Text{"[not a link] here"}}},
        {"angle address", "<https://x.org/a>", {Link{"https://x.org/a", "https://x.org/a"}}},
        {"bare address ending a sentence", "go to https://x.org/a.", {Text{"go to "}, Link{"https://x.org/a", "https://x.org/a"}, Text{"."}}},
        {"bare address before a parenthesis", "(https://x.org/b)", {Text{"("}, Link{"https://x.org/b", "https://x.org/b"}, Text{")"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_inline_markdown(c.text), c.spans) << c.name;
}

// The number after an item's spans is its nesting: the four spaces before "- inner" give 2, and
// items at the margin give 0. Joined table cells keep their own padding, so " 1 " and " 2 " with a
// spaced middle dot between them have two spaces on each side of the dot. In code, "\r\n" becomes
// "\n" and the last line gets a break even where the text ends without one.
TEST(NotesMarkdown, BlocksOfTheCases) {
    const struct {
        const char* name;
        const char* text;
        Blocks blocks;
    } cases[] = {
        {"headings, trailing hashes dropped", "### Fixed ##\n#no heading\n\n####### seven",
         {Heading{{Text{"Fixed"}}}, Paragraph{{Text{"#no heading"}}}, Paragraph{{Text{"####### seven"}}}}},
        {"table: header row dropped, cells joined", "| a | b |\n|---|:-:|\n| 1 | 2 |\n| 3 | 4 |",
         {Item{{Text{" 1  \xC2\xB7  2 "}}, 0}, Item{{Text{" 3  \xC2\xB7  4 "}}, 0}}},
        {"a separator after a paragraph removes nothing", "text\n|---|", {Paragraph{{Text{"text"}}}}},
        {"numbered and bulleted items", "1. first\n- second", {Item{{Text{"1. first"}}, 0}, Item{{Text{"second"}}, 0}}},
        {"nested item and a continued line", "- top\n    - inner\n    more words",
         {Item{{Text{"top"}}, 0}, Item{{Text{"inner more words"}}, 2}}},
        {"a blank line starts a new paragraph", "- item\nsame item\n\nnew", {Item{{Text{"item same item"}}, 0}, Paragraph{{Text{"new"}}}}},
        {"quote marks and rules dropped", "> quoted\n\n---\n***", {Paragraph{{Text{"quoted"}}}}},
        {"code block kept as written", "```cpp\n  int x;\n```\nafter", {CodeBlock{"  int x;\n"}, Paragraph{{Text{"after"}}}}},
        {"an unclosed fence keeps the rest as code", "```\na\r\nb", {CodeBlock{"a\nb\n"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_notes_markdown(c.text), c.blocks) << c.name;
}

// Only digits and a dot at the very start of a leading plain Text count: "12. step" passes, "step
// 1. a" has them too late, and a Bold "1. b" is refused because its first span is not Text.
TEST(NotesMarkdown, NumberedItemsShowTheirNumberInsteadOfABullet) {
    EXPECT_TRUE(is_numbered_item(Item{{Text{"12. step"}}, 0}));
    EXPECT_FALSE(is_numbered_item(Item{{Text{"step 1. a"}}, 0}));
    EXPECT_FALSE(is_numbered_item(Item{{Bold{"1. b"}}, 0}));
}

}  // namespace
}  // namespace quorvel
