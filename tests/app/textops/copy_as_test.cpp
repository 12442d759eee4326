// Copying the selection as a Markdown block and the caret's place as path:line.
#include <gtest/gtest.h>

#include <string>

#include "../frame/frame_test_documents.h"
#include "app/textops/copy_as.h"

namespace quorvel {
namespace {

TEST(MarkdownBlock, FenceLongerThanTheTextsBackticksCaptionAndLanguageWord) {
    struct Case {
        const char* name;
        std::string text;
        Language language;
        std::string expected;
    };
    // The fence has at least three backticks and always one more than the longest run in the text,
    // so that the text cannot close it: a run of five gives six. Line breaks at the end, "\r\n"
    // included, shrink to one before the closing fence. A default Language adds no word after the
    // fence.
    const Case cases[] = {
        {"log lines with their caption", "a\nb\nc\n\n", Language::of(LanguageTag::Log),
         "app.log:41\n```log\na\nb\nc\n```\n"},
        {"five backticks need six", "x `````y", Language{}, "app.log:41\n``````\nx `````y\n``````\n"},
        {"a tab-separated table", "a\tb\r\n", Language::csv('\t'), "app.log:41\n```tsv\na\tb\n```\n"},
        {"a comma-separated table", "a,b", Language::csv(','), "app.log:41\n```csv\na,b\n```\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markdown_fenced_block(c.text, c.language, "app.log:41"), c.expected);
    }
}

TEST(CopyFileLocation, NeedsAFileAndSaysWhatItCopied) {
    App app([] {});
    Document& doc = add_text_tab(app, "one\ntwo\nthree\n");
    copy_file_location(app);
    EXPECT_EQ(app.status.message->text, "Save the document first: it has no file.");
    doc.set_path("/var/log/app.log");
    // Offset 9 is just after the t of "three" (its line starts at 8), and lines are counted from
    // one, hence the 3.
    doc.set_caret(9);
    copy_file_location(app);
    EXPECT_EQ(app.status.message->text, "Copied /var/log/app.log:3");
    // Both ends at 4 make an empty selection, which is refused even though the document now has a
    // path.
    doc.set_selection(4, 4);
    copy_selection_as_markdown(app);
    EXPECT_EQ(app.status.message->text, "Select the text to copy.");
}

}  // namespace
}  // namespace quorvel
