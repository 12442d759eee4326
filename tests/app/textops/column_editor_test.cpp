// The column editor: the values rows get from the fields, the fields' refusals, and a fill of a
// block's column as one undo step.
#include <gtest/gtest.h>

#include <string>

#include "../frame/frame_test_documents.h"
#include "app/textops/column_editor.h"

namespace quorvel {
namespace {

TEST(ColumnValues, NumbersHexPaddingSignsAndRefusals) {
    struct Case {
        const char* name;
        ColumnEditorFields fields;
        std::vector<std::string> values;  // empty: refused with `error`
        std::string error;
    };
    // The fields are, in order, first number, step, width, text, numbers on or off, and hex. The
    // width counts digits without the sign, so -2 at width 2 becomes "-02" while 0 becomes "00".
    // With " +5 " and a step of -2, the four rows count down through zero: 5, 3, 1, -1.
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
        // No case expects an empty list as a success, so empty values can stand for a refusal.
        if (c.values.empty()) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.error);
        } else {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, c.values);
        }
    }
    // Twenty digits do not fit into 64 bits; the number is clamped rather than refused.
    EXPECT_EQ(parse_whole_number("99999999999999999999"), INT64_MAX) << "beyond the range it stays at the bound";
}

TEST(ColumnEditorFill, AZeroWidthBlockGetsTheNumbersAsOneUndoStep) {
    App app([] {});
    Document& doc = add_text_tab(app, "ab\ncd\nef\ngh\n");
    // The block runs from the row starting at offset 3 to the one starting at offset 6. Both
    // columns are 1, so nothing is replaced and the values are inserted after c and e.
    doc.block = Block{3, 1, 6, 1};  // rows 2 and 3, column 1
    ColumnEditorFields fields;
    // Only the first number is set. The 7 and 8 expected below also rely on the defaults: numbers
    // on, counting up by one.
    fields.first = "7";
    ASSERT_TRUE(fill_block_column(doc, fields, nullptr));
    EXPECT_EQ(text_of(doc), "ab\nc7d\ne8f\ngh\n");
    // A single undo has to take back both rows.
    doc.undo();
    EXPECT_EQ(text_of(doc), "ab\ncd\nef\ngh\n");

    doc.block.reset();
    doc.set_caret(10);  // "g|h": without a block only the caret's row
    fields.numbers = false;
    fields.text = "XY";
    ASSERT_TRUE(fill_block_column(doc, fields, nullptr));
    EXPECT_EQ(text_of(doc), "ab\ncd\nef\ngXYh\n");
}

}  // namespace
}  // namespace quorvel
