// The column editor: the values rows get from the fields, the fields' refusals, a fill of a
// block's column as one undo step, and the fill of every line to the end of the file, rewritten
// on disk after a question.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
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
}

TEST(ColumnValues, WholeNumbersAreReadWithinTheRangeOrRefused) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;  // none: refused
    };
    const Case cases[] = {
        {" 12 ", 12},
        {"+7", 7},
        {"-0", 0},
        {"\u00A012\u3000", 12},  // Unicode White_Space around it
        {"\t\n5\r", 5},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},  // one beyond the range: refused, not capped
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {"\uFF11", std::nullopt},  // a full-width digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parse_whole_number(c.text, "The first number");
        if (c.value) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, *c.value);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), "The first number is not a whole number.");
        }
    }
}

TEST(ColumnValues, WidthIsCappedAtSixtyFourAndCheckedFirst) {
    struct Case {
        const char* digits;
        const char* first;
        std::optional<std::uint32_t> width;  // none: refused with `error`
        std::string error;
    };
    const Case cases[] = {
        {"", "1", 0u, ""},
        {"   ", "1", 0u, ""},
        {"8", "1", 8u, ""},
        {"+8", "1", 8u, ""},
        {"64", "1", 64u, ""},
        {"65", "1", 64u, ""},
        {"18446744073709551615", "1", 64u, ""},
        {"18446744073709551616", "1", std::nullopt, "The width is not a number."},
        {"-1", "1", std::nullopt, "The width is not a number."},
        {"-0", "1", std::nullopt, "The width is not a number."},
        {"ab", "1", std::nullopt, "The width is not a number."},
        {"ab", "x", std::nullopt, "The width is not a number."},  // hides the bad first number
        {"2", "x", std::nullopt, "The first number is not a whole number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.digits) + " / " + c.first);
        ColumnEditorFields fields{c.first, "y", c.digits, "", true, false};
        if (c.width) fields.step = "1";
        const auto got = parse_number_sequence_fields(fields);
        if (c.width) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(std::get<NumberSequence>(*got).width, *c.width);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.error);
        }
    }
    ColumnEditorFields text_mode{"x", "y", "-z", "  as typed  ", false, false};
    const auto fixed = parse_number_sequence_fields(text_mode);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(std::get<FixedText>(*fixed).text, "  as typed  ");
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
