// The "Add a column" window without a window: the preview rows (from the top row on screen, the
// header left out at the table's start), the row summary, and when the expression is compiled
// again and "Add the column" may be pressed.
#include "app/tables/derive_window.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "index.h"
#include "support/scratch_dir.h"
#include "support/text_kinds.h"
#include "text/tree.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(DeriveWindow, PreviewRowsStartAtTheTopRowAndSkipTheHeader) {
    test::ScratchDir dir("derive-preview");
    std::string csv = "sep=,\nprice,qty\n";
    for (int i = 1; i <= 30; ++i) csv += fmt::format("{},\"q,{}\"\n", i, i);
    const PieceTree tree = test::tree_of(dir.write("t.csv", csv));
    const Dialect dialect{',', '"', 6};
    auto rows = derive_preview_rows(tree, dialect, true, 0);
    ASSERT_EQ(rows.size(), kDerivePreviewRows);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "q,1"}));
    // Without a header the first record is a row.
    rows = derive_preview_rows(tree, dialect, false, 6);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"price", "qty"}));
    // Scrolled: from the top row on, whatever the header setting.
    const std::uint64_t row20 = csv.find("20,");
    rows = derive_preview_rows(tree, dialect, true, row20);
    ASSERT_EQ(rows.size(), kDerivePreviewRows);
    EXPECT_EQ(rows[0].at(0), "20");
    EXPECT_EQ(rows[9].at(0), "29");
    // Near the end fewer rows, the last one without its line break too.
    const PieceTree tail = test::tree_of(dir.write("u.csv", "a\n1\n2"));
    EXPECT_EQ(derive_preview_rows(tail, Dialect{}, true, 0), (std::vector<std::vector<std::string>>{{"1"}, {"2"}}));
}

TEST(DeriveWindow, RowSummaryShowsAtMostThreeCells) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"a", "b"}, "a, b"}, {{"1", "2", "3", "4", "5"}, "1, 2, 3"}, {{}, ""}, {{"x"}, "x"},
    };
    for (const auto& [cells, text] : cases) EXPECT_EQ(derive_row_summary(cells), text);
}

TEST(DeriveWindow, CompilesOnlyChangedTextAndNeedsANameToAdd) {
    DeriveWindowState s;
    s.name = "total";
    s.names = {"price", "qty"};
    s.expression = "{price} * {qty}";
    derive_compile(s);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const ExprNode>>(s.compiled));
    const auto first = std::get<std::shared_ptr<const ExprNode>>(s.compiled);
    EXPECT_EQ(eval_column_expr(*first, {"2.5", "4"}), "10");
    derive_compile(s);
    EXPECT_EQ(std::get<std::shared_ptr<const ExprNode>>(s.compiled), first);  // not compiled again
    EXPECT_TRUE(derive_can_add(s));
    s.expression = "{price} *";
    derive_compile(s);
    EXPECT_TRUE(std::holds_alternative<std::string>(s.compiled));
    EXPECT_FALSE(derive_can_add(s));
    s.expression = "";
    derive_compile(s);
    EXPECT_EQ(std::get<std::string>(s.compiled), "the expression is empty");
    s.expression = "{3}";
    derive_compile(s);
    EXPECT_TRUE(derive_can_add(s));
    for (const char* blank : {"", "   ", "\t "}) {
        s.name = blank;
        EXPECT_FALSE(derive_can_add(s)) << blank;
    }
}

}  // namespace
}  // namespace quorvel
