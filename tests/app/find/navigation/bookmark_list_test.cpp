// The bookmark list's rows and the move to a bookmark, also one past the end of a text that
// has shrunk.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/navigation/bookmark_list.h"

namespace quorvel {
namespace {

TEST(BookmarkListTest, RowsNameTheirLinesAndAClickMovesTheCaret) {
    auto doc = Document::new_untitled(1, 1);
    doc->tree.replace(0, 0, "one\ntwo\n\xD0\xAF\xD0\xAF three\nfour\n");
    doc->set_caret(8);
    doc->toggle_bookmark();
    EXPECT_EQ(doc->bookmarks, (std::vector<std::uint64_t>{8}));
    EXPECT_EQ(bookmark_row_label(*doc, 8), "Line 3");
    EXPECT_EQ(bookmark_row_label(*doc, 0), "Line 1");

    doc->set_caret(0);
    const std::uint64_t jumps = doc->jump_count;
    go_to_bookmark(*doc, 8);
    EXPECT_EQ(doc->caret(), 8u);
    EXPECT_EQ(doc->anchor(), 8u);
    EXPECT_TRUE(doc->scroll_to_caret);
    EXPECT_TRUE(doc->center_caret);
    EXPECT_EQ(doc->jump_count, jumps + 1);

    // Inside a character it moves on to the next character start; past the end it stops there.
    go_to_bookmark(*doc, 9);
    EXPECT_EQ(doc->caret(), 10u);
    go_to_bookmark(*doc, 999);
    EXPECT_EQ(doc->caret(), doc->text_length());
    EXPECT_EQ(bookmark_row_label(*doc, 999), "Line 5") << "the empty line after the last break";
}

}  // namespace
}  // namespace quorvel
