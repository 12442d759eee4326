// The column editor: the values rows get from the fields, the fields' refusals, a fill of a
// block's column as one undo step, and the fill of every line to the end of the file, rewritten
// on disk after a question.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/frame/frame_test_documents.h"
#include "app/find/textops/column_editor.h"
#include "app/ui/error.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

TEST(ColumnValues, NumbersHexPaddingSignsAndRefusals) {
    struct Case {
        const char* name;
        ColumnEditorFields fields;
        std::vector<std::string> values;  // empty: refused with `error`
        std::string error;
    };
    const Case cases[] = {
        {"one by one", {"1", "1", "", "", true, false}, {"1", "2", "3", "4"}, ""},
        {"hex with three digits", {"8", "1", "3", "", true, true}, {"008", "009", "00a", "00b"}, ""},
        {"the sign is not a digit", {"-2", "1", "2", "", true, false}, {"-02", "-01", "00", "01"}, ""},
        {"blanks and a plus sign", {" +5 ", "-2", "", "", true, false}, {"5", "3", "1", "-1"}, ""},
        {"the same text", {"", "", "", "abc", false, false}, {"abc", "abc", "abc", "abc"}, ""},
        {"a step of 1.5", {"1", "1.5", "", "", true, false}, {}, "The step is not a whole number."},
        {"no first number", {"x", "1", "", "", true, false}, {}, "The first number is not a whole number."},
        {"negative digits", {"1", "1", "-1", "", true, false}, {}, "The width is not a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = column_values(c.fields, 4);
        if (c.values.empty()) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.error);
        } else {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, c.values);
        }
    }
    EXPECT_EQ(parse_whole_number("99999999999999999999"), INT64_MAX) << "beyond the range it stays at the bound";
}

TEST(ColumnEditorFill, AZeroWidthBlockGetsTheNumbersAsOneUndoStep) {
    App app([] {});
    Document& doc = add_text_tab(app, "ab\ncd\nef\ngh\n");
    doc.block = Block{3, 1, 6, 1};  // rows 2 and 3, column 1
    ColumnEditorFields fields;
    fields.first = "7";
    ASSERT_TRUE(fill_block_column(doc, fields, nullptr));
    EXPECT_EQ(text_of(doc), "ab\nc7d\ne8f\ngh\n");
    doc.undo();
    EXPECT_EQ(text_of(doc), "ab\ncd\nef\ngh\n");

    doc.block.reset();
    doc.set_caret(10);  // "g|h": without a block only the caret's row
    fields.numbers = false;
    fields.text = "XY";
    ASSERT_TRUE(fill_block_column(doc, fields, nullptr));
    EXPECT_EQ(text_of(doc), "ab\ncd\nef\ngXYh\n");
}

TEST(ColumnEditorFill, ToTheEndOfTheFileAsksThenRewritesEveryLineFromTheCaretsRowOnDisk) {
    test::ScratchDir dir("column-to-end");
    const std::filesystem::path file = dir.write("cols.txt", "aaaa\nbbbb\ncccc\ndddd\n");
    App app([] {});
    app.open_path(file);
    Document& doc = *app.active_document();
    ASSERT_TRUE(drain_until(app, [&] { return doc.ready(); }));
    doc.replace_range(0, 0, "01", EditKind::Typing);  // an unsaved edit, written with the rest
    doc.set_caret(8);  // "b|bbb" on the second line
    ColumnEditorFields fields;
    fields.numbers = false;
    fields.text = ">";
    ASSERT_TRUE(apply_column_editor(app, fields, true)) << "the fill waits for the answer";
    ASSERT_TRUE(pending_confirm(app));
    EXPECT_EQ(pending_confirm(app)->title, "Column editor");
    EXPECT_EQ(pending_confirm(app)->message,
              "Every line from the block's first row to the end of \xE2\x80\x9C" "cols.txt\xE2\x80\x9D gets the column; the "
              "result atomically replaces the file and undo will not be available. Your unsaved edits are included.");
    EXPECT_EQ(confirm_button_text(pending_confirm(app)->action), "Fill on disk");
    EXPECT_EQ(text_of(doc), "01aaaa\nbbbb\ncccc\ndddd\n") << "nothing changes before the answer";

    pending_confirm(app)->checked = false;  // no backup
    accept_pending_confirm(app);
    const auto on_disk = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ASSERT_TRUE(drain_until(app, [&] { return !doc.disk_op_running() && on_disk() != "aaaa\nbbbb\ncccc\ndddd\n"; }));
    EXPECT_EQ(on_disk(), "01aaaa\nb>bbb\nc>ccc\nd>ddd\n") << "the caret's column from its row to the last line";
    EXPECT_FALSE(std::filesystem::exists(dir / "cols.txt.bak"));
}

TEST(ColumnEditorFill, ToTheEndOfTheFileNeedsAFileAndReadableFields) {
    App app([] {});
    Document& doc = add_text_tab(app, "ab\ncd\n");
    ColumnEditorFields fields;
    EXPECT_FALSE(apply_column_editor(app, fields, true));
    EXPECT_EQ(error_text(app), "Save the document to a file first; then the column is filled on disk.");
    EXPECT_FALSE(pending_confirm(app));

    clear_error(app);
    doc.set_path("/nowhere/ab.txt");
    fields.step = "x";
    EXPECT_FALSE(apply_column_editor(app, fields, true)) << "fields that cannot be read fill nothing";
    EXPECT_FALSE(pending_confirm(app));
    fields.step = "1";
    doc.block = Block{3, 2, 0, 1};  // rows 1 and 2, columns 1 to 2
    ASSERT_TRUE(apply_column_editor(app, fields, true));
    const auto* fill = pending_confirm(app)->action.get_if<confirm::FillColumnOnDisk>();
    ASSERT_TRUE(fill && fill->edit);
    EXPECT_EQ(fill->document_id, doc.id());
    EXPECT_EQ(fill->edit->start, 0u) << "from the block's upper row";
    EXPECT_EQ(fill->edit->from, 1u);
    EXPECT_EQ(fill->edit->to, 2u);
    EXPECT_EQ(text_of(doc), "ab\ncd\n");
}

}  // namespace
}  // namespace quorvel
