/*
 * Checks the comma-separated text made from grouping results: titles, quoting, number form, and
 * what happens when the sink fails. Most cases build a GroupResult by hand and pass it to
 * written(), which runs write_group_by and write_group_table over it and expects the same bytes
 * from both. The last case starts from tab-separated bytes and goes through csv_group_by first, so
 * it covers reading and writing together.
 */
#include "table/group_output.h"

#include <gtest/gtest.h>

#include "table/number_text.h"
#include "table/table_fixture.h"

namespace quorvel {
namespace {

// Returns the text from write_group_by. The EXPECT checks inside do not stop it, so the caller
// still compares the text after a mismatch here.
std::string written(const GroupResult& r) {
    std::string out;
    std::size_t writes = 0;
    EXPECT_TRUE(write_group_by(r, [&](std::string_view b) -> IoStatus {
        out += b;
        ++writes;
        return {};
    }));
    std::string table;
    EXPECT_TRUE(write_group_table(r, [&](std::string_view b) -> IoStatus {
        table += b;
        return {};
    }));
    EXPECT_EQ(out, table);
    // The title line is a write of its own, so a result with no groups still makes exactly one
    // call.
    EXPECT_EQ(writes, r.groups.size() + 1);  // one write per line
    return out;
}

// A group with no sum column behind it: no numeric cells, a zero sum, and neither minimum nor
// maximum.
GroupRow counted(std::string key, std::uint64_t rows) { return {std::move(key), rows, 0, 0, {}, {}}; }

TEST(GroupOutput, TextsOfGroupings) {
    struct Case {
        const char* name;
        GroupResult result;
        std::string want;
    };
    // The mean divides by the numeric cells, not by the rows. Row w has 1 row but 2 numeric cells,
    // so 0.30000000000000004 / 2 gives 0.15000000000000002. Row z has no numeric cell, so its four
    // sum fields stay empty instead of showing 0.
    const std::vector<Case> cases = {
        {"empty table without header", {}, "value,rows\n"},
        {"empty table with header", {"city", std::nullopt, {}, 0, false, 0}, "city,rows\n"},
        {"spaces name kept", {"  ", std::nullopt, {}, 0, false, 0}, "  ,rows\n"},
        {"quoted title and keys",
         {"a,b", std::nullopt, {counted("x\"y", 2), counted("", 5)}, 7, false, 0},
         "\"a,b\",rows\n\"x\"\"y\",2\n,5\n"},
        {"capped leaves no trace", {"k", std::nullopt, {counted("B", 1), counted("a", 1)}, 9, true, 0}, "k,rows\nB,1\na,1\n"},
        {"sum titles", {"k", std::string("amount"), {}, 0, false, 0}, "k,rows,sum of amount,mean of amount,min of amount,max of amount\n"},
        {"empty sum name", {"", std::string(""), {}, 0, false, 0}, "value,rows,sum of value,mean of value,min of value,max of value\n"},
        {"sum title needing quotes", {"k", std::string("a,b"), {}, 0, false, 0},
         "k,rows,\"sum of a,b\",\"mean of a,b\",\"min of a,b\",\"max of a,b\"\n"},
        {"sums and means",
         {"k",
          std::string("v"),
          {{"x", 3, 3, 7.5, 1.0, 4.5}, {"y", 4, 4, 6, -1.0, 3.0}, {"z", 2, 0, 0, {}, {}}, {"w", 1, 2, 0.1 + 0.2, 0.1, 0.2}},
          10,
          false,
          0},
         "k,rows,sum of v,mean of v,min of v,max of v\nx,3,7.5,2.5,1,4.5\ny,4,6,1.5,-1,3\nz,2,,,,\n"
         "w,1,0.30000000000000004,0.15000000000000002,0.1,0.2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.result), c.want);
    }
}

TEST(GroupOutput, NumbersAreShortestWithoutExponent) {
    const std::vector<std::pair<double, std::string>> cases = {
        {3.0, "3"},        {2.5, "2.5"},    {-0.5, "-0.5"},         {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"}, {1.0 / 0.0, "inf"}, {-1.0 / 0.0, "-inf"}, {123456789.125, "123456789.125"},
    };
    for (const auto& [x, want] : cases) EXPECT_EQ(shortest_number_text(x), want) << x;
}

TEST(GroupOutput, FirstFailedWriteEndsTheText) {
    GroupResult r{"k", std::nullopt, {counted("a", 2), counted("b", 1)}, 3, false, 0};
    std::string out;
    int calls = 0;
    const IoStatus s = write_group_by(r, [&](std::string_view b) -> IoStatus {
        // The second call is the line for "a". It fails before appending, so out keeps just the
        // title line, and calls staying at 2 shows that the line for "b" was not tried.
        if (++calls == 2) return std::unexpected(IoError::other("disk full"));
        out += b;
        return {};
    });
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, "disk full");
    EXPECT_EQ(out, "k,rows\n");
    EXPECT_EQ(calls, 2);
}

TEST(GroupOutput, TabSeparatedTableGroupsIntoCommaText) {
    const std::string bytes = "name\tamount\nb\t1,5\na\t2\nb\tx\n\t4\n";
    const PieceTree tree = test::tree_over(test::SourceKinds(bytes).cases().front().source, test::kUtf8);
    Dialect d;
    d.delim = '\t';
    // With a tab as delimiter, "1,5" is one field and reads as 1.5. The "x" counts as a row but
    // not as a number, so b has 2 rows and a mean of 1.5 / 1.
    const auto groups = csv_group_by(tree, d, GroupSpec{0, 1}, true, CancelFlag());
    ASSERT_TRUE(groups);
    EXPECT_EQ(written(*groups),
              "name,rows,sum of amount,mean of amount,min of amount,max of amount\n"
              "b,2,1.5,1.5,1.5,1.5\n,1,4,4,4,4\na,1,2,2,2,2\n");
}

}  // namespace
}  // namespace quorvel
