/*
 * Checks filter conditions on single cells first, then as a list applied to records walked out of
 * a piece tree. The first test is a table of operator, value, cell and expected answer. The second
 * reads each cell with read_field_text and hands it to conditions_hold, so it also pins down what
 * a missing field counts as.
 */
#include "table/conditions.h"

#include <gtest/gtest.h>

#include "table/table_fixture.h"

namespace quorvel {
namespace {

TEST(RowConditions, OneCellTests) {
    struct Case {
        ConditionOp op;
        const char* value;
        const char* cell;
        bool holds;
    };
    // Outer blanks and letter case are ignored, inner blanks are not: the doubled space in "error:
    // disk full" is enough to make Is fail. Greater and Less are both false when either side is no
    // number, so one is not the negation of the other. "1,5" reads as 1.5, which is why " 1.2 " is
    // less.
    const Case cases[] = {
        {ConditionOp::Contains, "error", "ERROR: disk full", true},
        {ConditionOp::Is, "  Error: Disk FULL ", "ERROR: disk full", true},
        {ConditionOp::Is, "error:  disk full", "ERROR: disk full", false},
        {ConditionOp::IsNot, "error: disk full", "ERROR: disk full ", false},
        {ConditionOp::Contains, "", "", true},
        {ConditionOp::Contains, "", "x", true},
        {ConditionOp::NotContains, "", "x", false},
        {ConditionOp::NotContains, "disk", "ERROR: DISK", false},
        {ConditionOp::NotContains, "cpu", "ERROR: DISK", true},
        {ConditionOp::Contains, "STRASSE", "Straße", false},  // lower-casing, not folding
        {ConditionOp::Contains, "ÀB", "xàbx", true},
        {ConditionOp::Is, "", "   ", true},
        {ConditionOp::Is, "", "x", false},
        {ConditionOp::Greater, "100", "150", true},
        {ConditionOp::Greater, "100", "100", false},
        {ConditionOp::Greater, "100", "n/a", false},
        {ConditionOp::Less, "100", "n/a", false},
        {ConditionOp::Greater, "many", "150", false},
        {ConditionOp::Less, "many", "1", false},
        {ConditionOp::Less, "1,5", " 1.2 ", true},
        {ConditionOp::IsEmpty, "ignored", " \t", true},
        {ConditionOp::IsEmpty, "", "x", false},
        {ConditionOp::IsNotEmpty, "", "x", true},
        {ConditionOp::IsNotEmpty, "", "\u00A0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kConditionLabels[static_cast<std::size_t>(c.op)]) + " '" + c.value + "' on '" + c.cell +
                     "'");
        // The inner parentheses keep the commas of the braced initializer from being taken as
        // macro argument separators.
        EXPECT_EQ((RowCondition{0, c.op, c.value}.holds(c.cell)), c.holds);
    }
}

TEST(RowConditions, ListsOverRecords) {
    // A quoted empty field is empty; a column past a short record reads as the empty text.
    const std::string bytes = "a,\"\",150\nb\nc, x ,50\n";
    test::Texts texts(bytes, test::kUtf8);
    const PieceTree& tree = texts.all.front().second;
    // Both conditions must hold. Record a has a quoted empty column 1 and b has no column 1, so
    // both pass; c has x there and is also named by the second condition.
    const std::vector<RowCondition> list = {{1, ConditionOp::IsEmpty, ""}, {0, ConditionOp::IsNot, "c"}};
    std::string passed;
    for_each_record(tree, Dialect{}, 0, tree.len(), CancelFlag(), nullptr, [&](const WalkRecord& r) {
        CellReads reads;
        if (conditions_hold(list, [&](std::uint64_t col) { return read_field_text(tree, Dialect{}, r.fields, col, reads).text; }))
            passed += read_field_text(tree, Dialect{}, r.fields, 0, reads).text;
        // Returning true keeps the walk going to the next record.
        return true;
    });
    EXPECT_EQ(passed, "ab");
    // An empty list lets any row through.
    EXPECT_TRUE(conditions_hold({}, [](std::uint64_t) { return std::string("x"); }));
    // holds judges the text it is given, so column 5 plays no part here.
    EXPECT_FALSE((RowCondition{5, ConditionOp::Contains, "x"}.holds("")));
}

}  // namespace
}  // namespace quorvel
