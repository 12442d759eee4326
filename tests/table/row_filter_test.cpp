/*
 * Checks that filtering a table by conditions on its columns keeps the right records, byte for
 * byte, and counts them correctly, and that header names and column lists resolve to column
 * indexes. Most filter tests go through run_filter, which pairs the result with the text the sink
 * received. Random tables are compared with a filter written out over the cells in memory, while
 * the small cases state their output literally. The failure tests call the filter functions
 * directly, with sinks that discard the text or refuse it.
 */
#include "table/row_filter.h"

#include <gtest/gtest.h>

#include "table/column_names.h"
#include "table/table_fixture.h"

namespace quorvel {
namespace {

using test::Cells;

// `out` holds whatever reached the sink, even when `result` is a failure.
struct Filtered {
    RowFilterResult result;
    std::string out;
};

// The sink here accepts every chunk, so a failure in `result` cannot come from writing.
Filtered run_filter(const PieceTree& tree, const Dialect& d, const std::vector<RowCondition>& conds, bool header,
                    std::uint64_t window = kWalkWindow) {
    Filtered f;
    f.result = where_rows(tree, d, conds, header, [&](std::string_view b) -> IoStatus {
        f.out += b;
        return {};
    }, CancelFlag(), nullptr, window);
    return f;
}

// The expected text asks conditions_hold about each row, so this test is about finding, copying
// and counting records. What the operators mean is pinned by the literal results in EdgeCases.
TEST(RowFilter, RandomTablesAgreeWithTheInMemoryReference) {
    std::mt19937_64 rng(114);
    for (const test::TableForm& form : test::table_forms()) {
        SCOPED_TRACE(form.name);
        Cells rows = test::random_table(rng, form, 120, 4);
        rows.push_back({"z", "a"});  // the last record is never an empty line
        const bool final_break = rng() % 2 == 0;
        const std::string bytes = test::table_bytes(form, Dialect{}, rows, final_break);
        const std::vector<RowCondition> conds = {{1, ConditionOp::Contains, "A"}, {0, ConditionOp::IsNotEmpty, ""}};
        for (const bool header : {false, true}) {
            std::string want_text;
            RowFilterDone want;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                // A header passes without being tested and counts neither as a row nor as kept.
                const bool is_header = header && r == 0;
                if (!is_header) ++want.rows;
                const bool pass = is_header || conditions_hold(conds, [&](std::uint64_t c) { return test::cell_of(rows[r], c); });
                if (!pass) continue;
                if (!is_header) ++want.kept;
                for (std::size_t c = 0; c < rows[r].size(); ++c) {
                    if (c > 0) want_text += ',';
                    // The output is compared byte for byte, so the cells must be quoted here just
                    // as table_bytes quoted them in the input.
                    want_text += quote_field(rows[r][c], Dialect{});
                }
                const bool last = r + 1 == rows.size();
                // A kept last record without a break gains one: "\r" in a CR-only document and
                // "\n" otherwise, even where the other records end in "\r\n". If the last record
                // is dropped, nothing is added.
                want_text += last && !final_break ? (form.enc.cr_only ? "\r" : "\n") : form.brk;
            }
            const std::string want_bytes = test::encoded(form.enc, want_text);
            test::for_each_table_path(bytes, form.enc, [&](const PieceTree& tree, std::uint64_t window) {
                const Filtered f = run_filter(tree, Dialect{}, conds, header, window);
                ASSERT_TRUE(f.result);
                EXPECT_EQ(*f.result, want);
                EXPECT_EQ(f.out, want_bytes);
            });
        }
    }
}

TEST(RowFilter, EdgeCases) {
    struct Case {
        const char* name;
        std::string text;
        Encoding enc;
        std::vector<RowCondition> conds;
        bool header;
        std::string want;
        RowFilterDone counts;
    };
    // The counts are {kept, rows}, without the header. In the first case 1 > 1 fails and 2 > 1
    // holds, which gives {1, 2}; without a header "n,v" is tested as well, fails, and makes it {1,
    // 3}. An empty list of conditions keeps every record. The filter drops a sep line but keeps
    // the byte order mark.
    const std::vector<Case> cases = {
        {"header copied untested", "n,v\na,1\nb,2\n", test::kUtf8, {{1, ConditionOp::Greater, "1"}}, true, "n,v\nb,2\n", {1, 2}},
        {"no header: first record tested", "n,v\na,1\nb,2\n", test::kUtf8, {{1, ConditionOp::Greater, "1"}}, false, "b,2\n", {1, 3}},
        {"short record sees an empty cell", "a,1\nb\n", test::kUtf8, {{1, ConditionOp::IsEmpty, ""}}, false, "b\n", {1, 2}},
        {"blank line is a record", "a\n\nb\n", test::kUtf8, {{0, ConditionOp::IsEmpty, ""}}, false, "\n", {1, 3}},
        {"quoted cell tested unquoted", "\"x\"\"y\",1\nz,2\n", test::kUtf8, {{0, ConditionOp::Is, "x\"y"}}, false, "\"x\"\"y\",1\n", {1, 2}},
        {"crlf kept, last gets lf", "a,1\r\nb,1", test::kUtf8, {{1, ConditionOp::Is, "1"}}, false, "a,1\r\nb,1\n", {2, 2}},
        {"cr-only last gets cr", "a\rb", test::kCrOnly, {}, false, "a\rb\r", {2, 2}},
        {"sep line dropped, bom kept", "\xEF\xBB\xBFsep=;\nk;v\nx;1\n", test::kUtf8Bom, {{1, ConditionOp::Is, "2"}}, true,
         "\xEF\xBB\xBFk;v\n", {0, 1}},
        {"nothing kept", "h\na\n", test::kUtf8, {{0, ConditionOp::Is, "q"}}, true, "h\n", {0, 1}},
        {"empty table", "", test::kUtf8, {}, true, "", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialect d;
        if (c.text.find("sep=;") != std::string::npos) {
            d.delim = ';';
            // The mark takes 3 bytes and "sep=;\n" takes 6, so the table starts at offset 9, on
            // the k.
            d.start = 3 + 6;
        }
        const Filtered f = run_filter(test::tree_of_bytes(c.text, c.enc), d, c.conds, c.header);
        ASSERT_TRUE(f.result);
        EXPECT_EQ(f.out, c.want);
        EXPECT_EQ(*f.result, c.counts);
    }
}

// The source has no final break, so the one added to the kept last record has to be in the
// document's encoding too.
TEST(RowFilter, Utf16KeepsItsMarkAndEncoding) {
    const std::string text = "k,v\nx,1\ny,2";
    const std::string bytes = test::encoded(test::kLe, text);
    const Filtered f = run_filter(test::tree_of_bytes(bytes, test::kLe), Dialect{}, {{1, ConditionOp::Is, "2"}}, true);
    ASSERT_TRUE(f.result);
    EXPECT_EQ(f.out, test::encoded(test::kLe, "k,v\ny,2\n"));
}

TEST(RowFilter, FailuresAreKinds) {
    std::string big;
    // The rows come to 588,890 bytes, so the failing offset 300,000 used below lies about halfway.
    // Each row contains "val" and is kept, which guarantees that the sink gets called.
    for (int i = 0; i < 40000; ++i) big += "row" + std::to_string(i) + ",value\n";
    const std::vector<RowCondition> conds = {{1, ConditionOp::Contains, "val"}};

    CancelFlag cancel;
    cancel.set();
    const PieceTree tree = test::tree_of_bytes(big, test::kUtf8);
    const auto cancelled = where_rows(tree, Dialect{}, conds, false, [](std::string_view) -> IoStatus { return {}; }, cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, RowFilterFailureKind::Cancelled);

    test::FailingText failing(big, test::kUtf8, 300'000);
    const auto unread = where_rows(failing.text, Dialect{}, conds, false, [](std::string_view) -> IoStatus { return {}; },
                                   CancelFlag(), nullptr, 4096);
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error().kind, RowFilterFailureKind::ReadFailed);
    EXPECT_EQ(unread.error().message, "could not read the document");

    int writes = 0;
    // The sink refuses its first chunk. The filter must pass on that error's message and not call
    // the sink again, which the count of one write shows.
    const auto full = filter_rows_records(tree, Dialect{}, conds, false, [&](std::string_view) -> IoStatus {
        ++writes;
        return std::unexpected(IoError::other("No space left on device"));
    }, CancelFlag());
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, RowFilterFailureKind::WriteFailed);
    EXPECT_EQ(full.error().message, "No space left on device");
    EXPECT_EQ(writes, 1);
}

TEST(ColumnNames, HeaderNamesAndColumnLists) {
    const PieceTree tree = test::tree_of_bytes("\"id\", name ,\"a,b\"\n1,x,y\n", test::kUtf8);
    std::vector<std::string> names = {"old"};
    // Stopped means that a header was found and the walk ended there. The names replace the old
    // contents of the vector, and spaces around an unquoted name are kept.
    EXPECT_EQ(read_header_names(tree, Dialect{}, CancelFlag(), nullptr, names), WalkOutcome::Stopped);
    EXPECT_EQ(names, (std::vector<std::string>{"id", " name ", "a,b"}));
    const PieceTree empty = test::tree_of_bytes("", test::kUtf8);
    // Done means that the walk ran out without meeting a record; the vector keeps its three names
    // from the call before.
    EXPECT_EQ(read_header_names(empty, Dialect{}, CancelFlag(), nullptr, names), WalkOutcome::Done);
    EXPECT_EQ(names.size(), 3u);

    struct Case {
        const char* list;
        std::vector<std::uint64_t> want;
        std::string error;
    };
    // Numbers count from 1 and results from 0, so "+3, id ,name" gives {2, 0, 1}. Spaces around a
    // name are ignored in the list and in the header, but the error text shows header names as
    // they stand. Upper and lower case differ, duplicates stay, and an empty list gives no columns
    // and no error.
    const std::vector<Case> cases = {
        {"1", {0}, ""},
        {"+3, id ,name", {2, 0, 1}, ""},
        {"2,2", {1, 1}, ""},
        {"0", {}, "columns count from 1; the columns are id,  name , a,b"},
        {"id,nope", {}, "no column named nope; the columns are id,  name , a,b"},
        {"Id", {}, "no column named Id; the columns are id,  name , a,b"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const auto got = resolve_column_list(tree, Dialect{}, c.list);
        // An empty error text marks a case that has to succeed.
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, c.want);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.error);
        }
    }
    EXPECT_EQ(resolve_column_list(empty, Dialect{}, "x").error(), "no column named x; the columns are ");
}

TEST(ColumnNames, HeaderFieldSpan) {
    const PieceTree tree = test::tree_of_bytes("a,\"b,c\"\r\n1,2\r\n", test::kUtf8);
    // The span counts from 0, includes the quotes and excludes its end: the field starts at offset
    // 2, its closing quote is at 6, and the end is 7. The comma inside the quotes does not split
    // it.
    EXPECT_EQ(header_field_span(tree, Dialect{}, CancelFlag(), 1).span, (FieldSpan{2, 7}));
    EXPECT_EQ(header_field_span(tree, Dialect{}, CancelFlag(), 0).span, (FieldSpan{0, 1}));
    EXPECT_FALSE(header_field_span(tree, Dialect{}, CancelFlag(), 2).span);
    EXPECT_FALSE(header_field_span(test::tree_of_bytes("", test::kUtf8), Dialect{}, CancelFlag(), 0).span);
}

}  // namespace
}  // namespace quorvel
