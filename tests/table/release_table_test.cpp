// A release table whose header names 8 columns above rows of 4 to 8 fields (trailing empty fields
// left off), as distribution release tables are written: the header must stay the header, the
// column names must resolve, and short rows must read as rows with empty trailing fields.
#include <gtest/gtest.h>

#include "support/scratch_dir.h"
#include "support/source_paths.h"
#include "table/checks.h"
#include "table/dialect.h"
#include "table/expressions.h"
#include "table/statistics.h"
#include "table/table_fixture.h"

namespace quorvel {
namespace {

TEST(ReleaseTable, WideHeaderAboveShortRows) {
    const std::string bytes = test::read_file(std::filesystem::path(QUORVEL_FIXTURES) / "table" / "releases.csv");
    ASSERT_FALSE(bytes.empty());
    test::TextKinds texts(bytes, test::kUtf8);
    const PieceTree& tree = texts.reference();
    const auto guess = resolve_cli_dialect(tree, "releases.csv", {});
    ASSERT_TRUE(guess.has_value());
    EXPECT_EQ(guess->dialect, (Dialect{',', '"', 0}));
    EXPECT_EQ(guess->skip, 0u);
    EXPECT_TRUE(guess->header);

    std::vector<std::string> names;
    for_each_record(tree, guess->dialect, 0, tree.len(), CancelFlag(), nullptr, [&](const WalkRecord& r) {
        CellReads reads;
        names = *collect_field_texts(tree, guess->dialect, r.fields, reads);
        return false;
    });
    ASSERT_EQ(names.size(), 8u);
    const auto expr = compile_expr("{version} & \" \" & {eol-elts}", names);
    ASSERT_TRUE(expr.has_value()) << expr.error();
    EXPECT_EQ(eval_column_expr(**expr, {"3.1", "Grove"}), "3.1 ");

    // The last column is empty in every row that leaves it off.
    const auto stats = csv_column_stats(tree, guess->dialect, 7, true, CancelFlag());
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->name, "eol-elts");
    EXPECT_EQ(stats->rows, 22u);
    EXPECT_EQ(stats->empty, 16u);
    // The check reports the short rows against the header's count.
    const auto report = validate_table(tree, {guess->dialect, true, {}}, CancelFlag());
    EXPECT_EQ(report->expected, 8u);
    EXPECT_EQ(report->bad_rows.size(), 16u);
}

}  // namespace
}  // namespace quorvel
