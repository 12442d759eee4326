/*
 * Checks the pivot table in two stages: build_pivot collects row keys, column keys, cells and
 * totals from a text, and write_pivot or write_pivot_file turns them into comma-separated text for
 * a chosen aggregate. Random tables are checked against a small reference kept inside the test,
 * with limits low enough to leave records out. The fixed cases deal mostly with the written form:
 * the order of rows and columns, empty keys, missing pairs, and grouping by day or hour.
 */
#include "table/pivot.h"

#include <gtest/gtest.h>

#include <map>

#include "support/scratch_dir.h"
#include "table/table_fixture.h"
#include "utf8.h"

namespace quorvel {
namespace {

using test::Cells;

// The aggregate is passed apart from the spec, since it is chosen when writing; one built table
// can be written as sums and again as counts.
std::string pivot_text(const std::string& csv, const PivotSpec& spec, PivotAgg agg) {
    const auto table = build_pivot(test::tree_of_bytes(csv), Dialect{}, spec, CancelFlag());
    EXPECT_TRUE(table);
    // ASSERT cannot be used in a function that returns a value, so this return keeps a failed
    // build from being dereferenced below.
    if (!table) return {};
    std::string out;
    EXPECT_TRUE(write_pivot(*table, agg, [&](std::string_view b) -> IoStatus {
        out += b;
        return {};
    }));
    return out;
}

TEST(Pivot, RandomTablesAgreeWithTheInMemoryReference) {
    std::mt19937_64 rng(122);
    for (const test::TableForm& form : test::table_forms()) {
        SCOPED_TRACE(form.name);
        Cells rows = test::random_table(rng, form, 200, 3);
        for (auto& row : rows) {
            // Puts three known columns in front: a row key from 0 to 8 with up to two leading
            // spaces, a column key from c0 to c5, and a value that is no number in about a quarter
            // of the rows. The values end in .25, which a double holds exactly, so the sums can be
            // compared for equality.
            row.insert(row.begin(), {std::string(rng() % 3, ' ') + std::to_string(rng() % 9), "c" + std::to_string(rng() % 6),
                                     rng() % 4 == 0 ? "x" : std::to_string(static_cast<int>(rng() % 50)) + ".25"});
        }
        const std::string bytes = test::table_bytes(form, Dialect{}, rows, rng() % 2 == 0);
        for (const bool header : {false, true}) {
            const PivotSpec spec{2, 0, 1, header, PivotBy::EachValue, PivotAgg::Sum};
            // Reference with limits low enough that keys are left out.
            const std::size_t row_limit = 6, col_limit = 4;
            // Keys are kept in order of first appearance, and a key's position serves as its index
            // into cells and totals. Nine possible row keys meet a limit of 6, and six column keys
            // a limit of 4.
            std::vector<std::string> row_keys, col_keys;
            std::map<std::pair<std::size_t, std::size_t>, PivotCell> cells;
            std::vector<PivotCell> totals;
            std::uint64_t records = 0, left_out = 0;
            for (std::size_t r = header ? 1 : 0; r < rows.size(); ++r) {
                ++records;
                const std::string rk(utf8::trim_white_space(rows[r][0]));
                const std::string ck(utf8::trim_white_space(rows[r][1]));
                const auto value = parse_number_field(rows[r][2]);
                auto ri = std::find(row_keys.begin(), row_keys.end(), rk) - row_keys.begin();
                if (ri == static_cast<std::ptrdiff_t>(row_keys.size())) {
                    // The row key is tested before the column key, so a record refused here does
                    // not bring in a new column.
                    if (row_keys.size() >= row_limit) { ++left_out; continue; }
                    row_keys.push_back(rk);
                    totals.emplace_back();
                }
                auto ci = std::find(col_keys.begin(), col_keys.end(), ck) - col_keys.begin();
                if (ci == static_cast<std::ptrdiff_t>(col_keys.size())) {
                    // By now the row key has been added with an empty total, and it stays even
                    // though the record is left out. Swapping the two tests would change which
                    // keys the table holds.
                    if (col_keys.size() >= col_limit) { ++left_out; continue; }
                    col_keys.push_back(ck);
                }
                cells[{ri, ci}].add(value);
                // Cell and total are updated together, after both tests, so a record that was left
                // out counts in neither.
                totals[ri].add(value);
            }
            test::for_each_table_path(bytes, form.enc, [&](const PieceTree& tree, std::uint64_t window) {
                const auto got = build_pivot(tree, Dialect{}, spec, CancelFlag(), nullptr, window, row_limit, col_limit);
                ASSERT_TRUE(got);
                EXPECT_EQ(got->records, records);
                EXPECT_EQ(got->left_out, left_out);
                EXPECT_EQ(got->row_keys, row_keys);
                EXPECT_EQ(got->col_keys, col_keys);
                EXPECT_EQ(got->row_totals, totals);
                // Equal sizes, together with finding each expected cell below, rule out extra
                // pairs in the built table.
                EXPECT_EQ(got->cells.size(), cells.size());
                for (const auto& [at, cell] : cells) {
                    const PivotCell* c = got->cell(static_cast<std::uint32_t>(at.first), static_cast<std::uint32_t>(at.second));
                    ASSERT_TRUE(c);
                    EXPECT_EQ(*c, cell);
                }
                EXPECT_FALSE(got->rows_are_times);
            });
        }
    }
}

TEST(Pivot, WrittenTables) {
    struct Case {
        const char* name;
        std::string csv;
        PivotSpec spec;
        std::string want;
    };
    // Without a value column the records themselves are counted. A pair that never occurs is then
    // written as 0, but with a sum it is left empty, because no number was added.
    const PivotSpec count{std::nullopt, 0, 1, true, PivotBy::EachValue, PivotAgg::Count};
    const PivotSpec sum{2, 0, 1, true, PivotBy::EachValue, PivotAgg::Sum};
    // The total of a mean covers all numbers of the row. Row a has 1 under x and 2 and 1.5 under
    // y, so y shows 1.75 and the total is 4.5 / 3 = 1.5, not the mean of 1 and 1.75.
    const PivotSpec mean{2, 0, 1, true, PivotBy::EachValue, PivotAgg::Mean};
    // Grouping by day needs a date: 14:30 and 14:59:59 have none, so their texts stay as keys.
    // Grouping by hour needs just the time and puts both under 14:00.
    const PivotSpec by_day{std::nullopt, 0, 1, false, PivotBy::Day, PivotAgg::Count};
    const PivotSpec by_hour{std::nullopt, 0, 1, false, PivotBy::Hour, PivotAgg::Count};
    // Columns follow their numeric value, 9, 10, 100, but a single key such as n/a switches them
    // all to text order, 10, 100, 9, n/a. Rows go by falling total, ties in order of appearance,
    // and a row without numbers comes last. When all row keys are times the rows go by time
    // instead; one "soon" among them brings back the order by totals. The empty key is written as
    // (empty) in a column title but as an empty cell in a row.
    const std::vector<Case> cases = {
        {"header only", "city,k\n", count, "city,Total\n"},
        {"no header gives value", "a,x\n", {std::nullopt, 0, 1, false, PivotBy::EachValue, PivotAgg::Count}, "value,x,Total\na,1,1\n"},
        {"spaces header gives value", "  ,k\na,x\n", count, "value,x,Total\na,1,1\n"},
        {"spaced header kept", " City ,k\na,x\n", count, " City ,x,Total\na,1,1\n"},
        {"numeric column order", "r,k\na,100\na,9\na,10\n", count, "r,9,10,100,Total\na,1,1,1,3\n"},
        {"text column order", "r,k\na,100\na,9\na,10\na,n/a\n", count, "r,10,100,9,n/a,Total\na,1,1,1,1,4\n"},
        {"empty key first as (empty)", "r,k\na,9\na, \n", count, "r,(empty),9,Total\na,1,1,2\n"},
        {"missing pair: 0 or empty", "r,k,v\na,x,1\nb,y,2\n", count, "r,x,y,Total\na,1,0,1\nb,0,1,1\n"},
        {"missing pair with sum", "r,k,v\na,x,1\nb,y,2\n", sum, "r,x,y,Total\nb,,2,2\na,1,,1\n"},
        {"sums", "r,k,v\na,x,2.5\na,x,2.5\nb,x,0.1\nb,x,0.2\n", sum, "r,x,Total\na,5,5\nb,0.30000000000000004,0.30000000000000004\n"},
        {"mean, decimal comma", "r,k,v\na,x,1\na,y,\"2\"\na,y,\"1,5\"\n", mean, "r,x,y,Total\na,1,1.75,1.5\n"},
        {"rows by totals, ties in order", "r,k\nb,x\nc,x\nc,x\na,x\n", count, "r,x,Total\nc,2,2\nb,1,1\na,1,1\n"},
        {"no numbers last", "r,k,v\nq,x,t\np,x,3\n", sum, "r,x,Total\np,3,3\nq,,\n"},
        {"by day in time order", "2024-03-06 01:00:00,x\n2024-03-06 02:00:00,x\n2024-03-05 09:10:00,x\n", by_day,
         "value,x,Total\n2024-03-05,1,1\n2024-03-06,2,2\n"},
        {"by hour without dates", "14:30,x\n14:59:59,x\n", by_hour, "value,x,Total\n14:00,2,2\n"},
        {"by day without dates keeps texts", "14:30,x\n14:59:59,x\n14:59:59,x\n", by_day,
         "value,x,Total\n14:59:59,2,2\n14:30,1,1\n"},
        {"one untimed row orders by totals", "2024-03-05 09:00,x\nsoon,x\nsoon,x\n", by_day,
         "value,x,Total\nsoon,2,2\n2024-03-05,1,1\n"},
        {"quoted keys", "r,k\n\"a,b\",\"q\"\"\"\n", count, "r,\"q\"\"\",Total\n\"a,b\",1,1\n"},
        {"empty lines skipped, spaces line counts", "r,k\n\n  \n", count, "r,(empty),Total\n,1,1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pivot_text(c.csv, c.spec, c.spec.agg), c.want);
    }
}

// The file holds the bytes the writer gives; a place that cannot take it reports why.
TEST(Pivot, FileHoldsTheTableOrTellsWhyNot) {
    const PivotSpec sum{2, 0, 1, true, PivotBy::EachValue, PivotAgg::Sum};
    const std::string csv = "r,k,v\na,x,1\nb,y,2\na,y,3\n";
    const auto table = build_pivot(test::tree_of_bytes(csv), Dialect{}, sum, CancelFlag());
    ASSERT_TRUE(table);
    test::ScratchDir dir("pivot-file");
    const std::filesystem::path path = dir / "pivot.csv";
    const IoStatus wrote = write_pivot_file(*table, PivotAgg::Sum, path);
    ASSERT_TRUE(wrote) << wrote.error().message;
    // The file must match the sink's text byte for byte.
    EXPECT_EQ(test::read_file(path), pivot_text(csv, sum, PivotAgg::Sum));

    const std::filesystem::path missing = dir / "no-such-folder" / "pivot.csv";
    const IoStatus no_folder = write_pivot_file(*table, PivotAgg::Count, missing);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().kind, IoErrorKind::NotFound);
    // The failed call must not have created the folder or the file on its way.
    EXPECT_FALSE(std::filesystem::exists(missing));
    // An existing file is refused, not replaced. The call asks for counts while the file holds
    // sums, so the comparison at the end would notice even a partial overwrite.
    const IoStatus again = write_pivot_file(*table, PivotAgg::Count, path);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, IoErrorKind::AlreadyExists);
    EXPECT_EQ(test::read_file(path), pivot_text(csv, sum, PivotAgg::Sum));
}

TEST(Pivot, NumbersAndLimits) {
    // Negative zero loses its sign, large and small numbers are written without an exponent, and
    // values that are not finite have fixed names.
    EXPECT_EQ(pivot_number_text(-0.0), "0");
    EXPECT_EQ(pivot_number_text(1e15), "1000000000000000");
    EXPECT_EQ(pivot_number_text(0.000001), "0.000001");
    EXPECT_EQ(pivot_number_text(0.0 / 0.0), "NaN");
    EXPECT_EQ(pivot_number_text(-1.0 / 0.0), "-inf");

    // A new column key past the limit leaves its record out; a row key it brought stays empty.
    const auto t = build_pivot(test::tree_of_bytes("a,x\na,y\nb,z\n"), Dialect{}, {std::nullopt, 0, 1, false, PivotBy::EachValue, PivotAgg::Count},
                               CancelFlag(), nullptr, kWalkWindow, 10, 2);
    // The limits were 10 rows and 2 columns. Columns x and y fill the limit, so z is refused, but
    // row b had been added by then. Records counts all three, the one left out included.
    ASSERT_TRUE(t);
    EXPECT_EQ(t->left_out, 1u);
    EXPECT_EQ(t->records, 3u);
    std::string out;
    ASSERT_TRUE(write_pivot(*t, PivotAgg::Count, [&](std::string_view b) -> IoStatus {
        out += b;
        return {};
    }));
    // Row b has no cell and is still written, with zeros, and it counts in the summary's 2 rows;
    // the Total column does not count among the 2 columns.
    EXPECT_EQ(out, "value,x,y,Total\na,1,1,2\nb,0,0,0\n");
    EXPECT_EQ(pivot_summary(*t), "2 rows × 2 columns from 3 records.");
    EXPECT_EQ(pivot_left_out_text(*t, 10, 2), "1 records were left out (more than 2 columns or 10 rows).");

    CancelFlag cancel;
    cancel.set();
    EXPECT_EQ(build_pivot(test::tree_of_bytes("a,b\n"), Dialect{}, {}, cancel).error(), PivotError::Cancelled);
    std::string big;
    // Each line is 4 bytes, 160,000 in all, which is more than the 100,000 given to FailingText.
    for (int i = 0; i < 40000; ++i) big += std::to_string(i % 7) + ",v\n";
    test::FailingText failing(big, test::kUtf8, 100'000);
    EXPECT_EQ(build_pivot(failing.text, Dialect{}, {}, CancelFlag(), nullptr, 4096).error(), PivotError::ReadFailed);
    int writes = 0;
    const IoStatus s = write_pivot(*t, PivotAgg::Count, [&](std::string_view) -> IoStatus {
        if (++writes == 2) return std::unexpected(IoError::other("disk full"));
        return {};
    });
    ASSERT_FALSE(s);
    // The table has three lines, so a count of 2 shows that the writer stopped at the failure.
    EXPECT_EQ(writes, 2);
}

}  // namespace
}  // namespace quorvel
