/*
 * Compares two tables by a key column and checks the CSV report, the counts and the failures of
 * the comparison. run_diff() collects the report as text. For random tables without headers the
 * expected report comes from reference(), a plain version that keeps all rows in memory. Fixed
 * cases cover header names, repeated keys, short rows and quoting, and the last tests cover very
 * wide tables. The report follows the order of A for changed, removed and same rows, and then
 * lists the added rows in the order of B.
 */
#include "table/compare_by_key.h"

#include <gtest/gtest.h>

#include <map>

#include "table/table_fixture.h"
#include "utf8.h"

namespace quorvel {
namespace {

using test::Cells;

// The counts or the failure of one comparison, together with the report bytes written up to that
// point.
struct Compared {
    std::expected<TableDiffCounts, TableDiffFailure> result;
    std::string out;
};

// The sink accepts everything. A test that needs the sink itself to fail calls table_diff_output()
// directly.
Compared run_diff(const PieceTree& a, const Dialect& da, const PieceTree& b, const Dialect& db, const TableDiffOptions& o,
                  const TableDiffTuning& tuning = {}, std::uint64_t window = kWalkWindow,
                  const CancelFlag& cancel = CancelFlag()) {
    Compared c;
    c.result = table_diff({a, da}, {b, db}, o, [&](std::string_view bytes) -> IoStatus {
        c.out += bytes;
        return {};
    }, cancel, nullptr, tuning, window);
    return c;
}

// Expected cells are quoted by the default dialect, since the report is comma-separated whatever
// the dialects of the inputs are.
std::string q(const std::string& s) { return quote_field(s, Dialect{}); }

// Rows without headers, columns paired by position: the plain in-memory comparison.
std::string reference(const Cells& a, const Cells& b, const TableDiffOptions& o, TableDiffCounts& counts) {
    // The first row sets the number of columns, so an empty table has none. With an empty A, the
    // report has no value columns.
    const std::size_t a_cols = a.empty() ? 0 : a[0].size();
    const std::size_t b_cols = b.empty() ? 0 : b[0].size();
    // Each value column of A with its partner in B, or no partner when B has fewer columns. Keys
    // are left out on both sides before pairing: with the key of B at 1 of 3 columns, bn is 0, 2
    // and the first value column of A pairs with 0.
    std::vector<std::pair<std::size_t, std::optional<std::size_t>>> pairs;
    std::vector<std::size_t> bn;
    for (std::size_t c = 0; c < b_cols; ++c)
        if (c != o.key_b) bn.push_back(c);
    std::size_t pos = 0;
    for (std::size_t c = 0; c < a_cols; ++c) {
        if (c == o.key_a) continue;
        pairs.push_back({c, pos < bn.size() ? std::optional<std::size_t>(bn[pos]) : std::nullopt});
        ++pos;
    }
    std::string out = "status,key,changed";
    for (const auto& p : pairs) out += ",column " + std::to_string(p.first + 1);
    out += "\n";
    // White space around a key is ignored for matching. The report prints the cell itself, so " 1
    // " pairs with "1" but is shown with its spaces.
    const auto key = [](const std::vector<std::string>& row, std::size_t c) {
        return std::string(utf8::trim_white_space(test::cell_of(row, c)));
    };
    // Rows with one key are kept in table order. Together with `used`, this pairs the first such
    // row of A with the first of B, the second with the second, and so on.
    std::map<std::string, std::vector<std::size_t>> b_by_key;
    for (std::size_t r = 0; r < b.size(); ++r) b_by_key[key(b[r], o.key_b)].push_back(r);
    std::map<std::string, std::size_t> used;
    std::vector<bool> b_matched(b.size(), false);
    std::string added;
    for (std::size_t r = 0; r < a.size(); ++r) {
        const std::string k = key(a[r], o.key_a);
        // A key that B lacks gets an empty list here, which leads to the removed branch below, as
        // does a key whose rows in B are all used up.
        auto& list = b_by_key[k];
        std::size_t& u = used[k];
        std::string line;
        if (u < list.size()) {
            const auto& br = b[list[u]];
            b_matched[list[u]] = true;
            ++u;
            std::string changed, cells;
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                std::string v = test::cell_of(a[r], pairs[i].first);
                // Values are compared exactly, with no trimming. A column without a partner in B
                // can't count as a change.
                if (pairs[i].second && test::cell_of(br, *pairs[i].second) != v) {
                    v += " \u2192 " + test::cell_of(br, *pairs[i].second);
                    // Changed columns are named by their place in A, counted from 1 with the key
                    // column included.
                    changed += (changed.empty() ? "" : "; ") + std::string("column ") + std::to_string(pairs[i].first + 1);
                }
                cells += "," + q(v);
            }
            if (!changed.empty()) {
                ++counts.changed;
                out += "changed," + q(test::cell_of(a[r], o.key_a)) + "," + q(changed) + cells + "\n";
            } else {
                // Equal rows are counted even when they are not written.
                ++counts.same;
                // Each cell brings its own leading comma, so the extra comma here leaves the
                // "changed" field empty: key 1 and value a give "same,1,,a".
                if (o.all) out += "same," + q(test::cell_of(a[r], o.key_a)) + "," + cells + "\n";
            }
        } else {
            ++counts.removed;
            out += "removed," + q(test::cell_of(a[r], o.key_a)) + ",";
            for (const auto& p : pairs) out += "," + q(test::cell_of(a[r], p.first));
            out += "\n";
        }
    }
    // What no row of A took is new in B. These rows come last, in their order in B.
    for (std::size_t r = 0; r < b.size(); ++r) {
        if (b_matched[r]) continue;
        ++counts.added;
        out += "added," + q(test::cell_of(b[r], o.key_b)) + ",";
        // The columns are those of A, so a column without a partner stays empty, and a column
        // found just in B does not appear.
        for (const auto& p : pairs) out += "," + (p.second ? q(test::cell_of(b[r], *p.second)) : std::string());
        out += "\n";
    }
    return out;
}

TEST(TableDiff, RandomTablesAgreeWithTheInMemoryReference) {
    std::mt19937_64 rng(121);
    for (const test::TableForm& form : test::table_forms()) {
        SCOPED_TRACE(form.name);
        Cells a, b;
        for (int r = 0; r < 150; ++r) {
            // 150 rows share 60 possible keys, so repeated keys are certain. About one key in
            // seven has a trailing space, which must not stop it from pairing.
            std::vector<std::string> row = {std::to_string(rng() % 60) + (rng() % 7 == 0 ? " " : ""), test::random_cell(rng, form),
                                            std::to_string(rng() % 3)};
            a.push_back(row);
            // About a quarter of A's rows have no copy in B and tend to show up as removed. In a
            // third of the copies the last value is drawn again, and it may come out the same.
            if (rng() % 4 != 0) {
                if (rng() % 3 == 0) row[2] = std::to_string(rng() % 3);
                b.push_back(row);
            }
        }
        // B's order must not matter for rows with different keys; for repeated keys it decides
        // which rows are paired, so the reference is run on the shuffled table.
        std::shuffle(b.begin(), b.end(), rng);
        // Keys from 60 to 89 never occur in A, so these 20 rows must all be reported as added.
        for (int r = 0; r < 20; ++r) b.push_back({std::to_string(60 + rng() % 30), "new", "1"});
        // No key in B is "z", so there is at least one removed row, and it is the last row of A.
        a.push_back({"z", "a", "b"});
        const std::string a_bytes = test::table_bytes(form, Dialect{}, a, rng() % 2 == 0);
        const std::string b_bytes = test::table_bytes(form, Dialect{}, b, true);
        const PieceTree b_tree = test::tree_of_bytes(b_bytes, form.enc);
        for (const bool all : {false, true}) {
            const TableDiffOptions o{0, 0, false, all};
            // Declared anew for each pass, because reference() adds to the counts it is given.
            TableDiffCounts want_counts;
            const std::string want = reference(a, b, o, want_counts);
            // The form and the read window of A vary here while B stays the same tree; neither may
            // change the report.
            test::for_each_table_path(a_bytes, form.enc, [&](const PieceTree& tree, std::uint64_t window) {
                const Compared c = run_diff(tree, Dialect{}, b_tree, Dialect{}, o, {}, window);
                ASSERT_TRUE(c.result) << c.result.error().message;
                EXPECT_EQ(*c.result, want_counts);
                EXPECT_EQ(c.out, want);
            });
        }
    }
}

TEST(TableDiff, ExampleAndEdgeCases) {
    struct Case {
        const char* name;
        std::string a, b;
        // The options are, in order, the key column of A, the key column of B, whether the first
        // row is a header, and whether equal rows are written too.
        TableDiffOptions o;
        std::string want;
        // The counts are same, changed, removed, added. In the first case row 3 is the same, 1
        // changed, 2 removed and 4 added.
        TableDiffCounts counts;
    };
    // With headers, columns pair by name without regard to case; without headers, by position. A
    // column of A that has no partner is still printed but never makes a row "changed": "only"
    // shows q, and the second v of A shows no difference. Empty lines are rows with an empty key
    // and pair with each other, and a field that a short row lacks equals an empty one.
    const std::vector<Case> cases = {
        {"example", "id,name,qty\n1,apple,5\n2,banana,7\n3,cherry,9\n", "id,qty,name\n3,9,cherry\n1,6,apple\n4,1,date\n",
         {0, 0, true, false}, "status,id,changed,name,qty\nchanged,1,qty,apple,5 → 6\nremoved,2,,banana,7\nadded,4,,date,1\n",
         {1, 1, 1, 1}},
        {"reordered equal rows", "k,v\n1,a\n2,b\n", "k,v\n2,b\n1,a\n", {0, 0, true, false}, "status,k,changed,v\n", {2, 0, 0, 0}},
        {"key twice in A", "1,a\n1,b\n", "1,a\n", {0, 0, false, false}, "status,key,changed,column 2\nremoved,1,,b\n", {1, 0, 1, 0}},
        {"key spaces pair, value spaces change", " 1 ,a\n", "1,a \n", {0, 0, false, false},
         "status,key,changed,column 2\nchanged,\" 1 \",column 2,\"a → a \"\n", {0, 1, 0, 0}},
        {"header names by case, unshared column", "ID,Name,only\n1,x,q\n", "extra,name,id\nz,y,1\n", {0, 2, true, false},
         "status,ID,changed,Name,only\nchanged,1,Name,x → y,q\n", {0, 1, 0, 0}},
        // A name heading several columns pairs them in order: the k-th with the k-th.
        {"two A columns with one name, one in B", "k,v,v\n1,a,b\n", "k,v\n1,a\n", {0, 0, true, false},
         "status,k,changed,v,v\n", {1, 0, 0, 0}},
        {"a repeated name compared with itself", "k,v,w,v\n1,a,x,b\n2,c,y,d\n", "k,v,w,v\n1,a,x,b\n2,c,y,d\n",
         {0, 0, true, false}, "status,k,changed,v,w,v\n", {2, 0, 0, 0}},
        {"a change in the second column of a name", "k,v,v\n1,a,b\n", "v,k,v\na,1,c\n", {0, 1, true, false},
         "status,k,changed,v,v\nchanged,1,v,a,b → c\n", {0, 1, 0, 0}},
        {"empty A", "", "1,a\n", {0, 0, false, false}, "status,key,changed\nadded,1,\n", {0, 0, 0, 1}},
        {"empty B", "1,a\n", "", {0, 0, false, false}, "status,key,changed,column 2\nremoved,1,,a\n", {0, 0, 1, 0}},
        {"empty lines pair", "1,a\n\n", "\n1,a\n", {0, 0, false, true},
         "status,key,changed,column 2\nsame,1,,a\nsame,,,\n", {2, 0, 0, 0}},
        {"short B row against empty A value", "1,\n", "1\n", {0, 0, false, false}, "status,key,changed,column 2\n", {1, 0, 0, 0}},
        {"quoted result cells", "1,\"a,b\"\n", "1,\"c\"\"\"\n", {0, 0, false, false},
         "status,key,changed,column 2\nchanged,1,column 2,\"a,b → c\"\"\"\n", {0, 1, 0, 0}},
        {"bom in header name", "\xEF\xBB\xBFid,v\n1,a\n", "id,v\n1,b\n", {0, 0, true, false},
         "status,id,changed,v\nchanged,1,v,a → b\n", {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The encoding has to match the bytes: a document that starts with the mark is opened as
        // such, and the mark must not become part of the first header name.
        const Encoding enc = c.a.starts_with("\xEF\xBB\xBF") ? test::kUtf8Bom : test::kUtf8;
        const Compared got = run_diff(test::tree_of_bytes(c.a, enc), Dialect{}, test::tree_of_bytes(c.b), Dialect{}, c.o);
        ASSERT_TRUE(got.result) << got.result.error().message;
        EXPECT_EQ(got.out, c.want);
        EXPECT_EQ(*got.result, c.counts);
    }
}

TEST(TableDiff, DialectsAndEncodingsCompareByValue) {
    Dialect semi;
    semi.delim = ';';
    // A differs from B in encoding, delimiter, line breaks, quoting and row order, yet the decoded
    // values are equal, so both rows must count as the same.
    const PieceTree a = test::tree_of_bytes(test::encoded(test::kBe, "k;v\r\n1;\"x\"\r\n2;é\r\n"), test::kBe);
    const PieceTree b = test::tree_of_bytes("k,v\n2,é\n1,x\n");
    const Compared c = run_diff(a, semi, b, Dialect{}, {0, 0, true, false});
    ASSERT_TRUE(c.result);
    EXPECT_EQ(*c.result, (TableDiffCounts{2, 0, 0, 0}));
}

TEST(TableDiff, Failures) {
    const PieceTree a = test::tree_of_bytes("1,a\n1,b\n1,c\n");
    const PieceTree b = test::tree_of_bytes("1,a\n");
    // All three rows of A have the key 1, which is over the limit of 2 set here.
    const Compared many = run_diff(a, Dialect{}, b, Dialect{}, {}, {2, std::nullopt});
    ASSERT_FALSE(many.result);
    EXPECT_EQ(many.result.error().kind, TableDiffFailureKind::TooManyEqualKeys);
    EXPECT_EQ(many.result.error().message, "more than 2 rows share keys of one kind (many empty or equal keys?)");
    // The number is printed without separators between the thousands.
    EXPECT_EQ(too_many_equal_keys_text(20'000'000), "more than 20000000 rows share keys of one kind (many empty or equal keys?)");

    // The limit on equal keys is now far above three rows, so the failure comes from the second
    // tuning value and is reported as Io.
    const Compared full = run_diff(a, Dialect{}, b, Dialect{}, {}, {20'000'000, 40});
    ASSERT_FALSE(full.result);
    EXPECT_EQ(full.result.error().kind, TableDiffFailureKind::Io);

    CancelFlag cancel;
    cancel.set();
    const Compared cancelled = run_diff(a, Dialect{}, b, Dialect{}, {}, {}, kWalkWindow, cancel);
    ASSERT_FALSE(cancelled.result);
    EXPECT_EQ(cancelled.result.error().kind, TableDiffFailureKind::Cancelled);

    std::string big;
    // The rows add up to about 309,000 bytes, so offset 100,000 lies well inside the table and the
    // reads before it can succeed with the 4,096-byte window.
    for (int i = 0; i < 40000; ++i) big += std::to_string(i) + ",v\n";
    test::FailingText failing(big, test::kUtf8, 100'000);
    const Compared unread = run_diff(failing.text, Dialect{}, b, Dialect{}, {}, {}, 4096);
    ASSERT_FALSE(unread.result);
    EXPECT_EQ(unread.result.error().message, "Could not read the document");

    TableDiffCounts counts;
    // The sink's message must come back unchanged, so that the user sees the real cause.
    const auto out = table_diff_output({a, Dialect{}}, {b, Dialect{}}, {}, [](std::string_view) -> IoStatus {
        return std::unexpected(IoError::other("No space left on device"));
    }, counts);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "No space left on device");
}

// Columns pair by name through a hash of B's header: 400,000 columns took many minutes when
// each column of A searched B's header.
TEST(TableDiff, ManyColumnsPairByName) {
    constexpr std::size_t kColumns = 400'000;
    std::string head_a = "k", row_a = "1", head_b = "k", row_b = "1";
    for (std::size_t c = 0; c < kColumns; ++c) {
        head_a += ",c" + std::to_string(c);
        row_a += ",0";
        // B holds the same columns in the opposite order, with one value changed.
        head_b += ",c" + std::to_string(kColumns - 1 - c);
        // The name at place c in B is c followed by kColumns - 1 - c, so the 9 belongs to column
        // c123456, at loop index 276,543. Pairing by position instead of by name would report
        // another column.
        row_b += kColumns - 1 - c == 123'456 ? ",9" : ",0";
    }
    const Compared got = run_diff(test::tree_of_bytes(head_a + "\n" + row_a + "\n"), Dialect{}, test::tree_of_bytes(head_b + "\n" + row_b + "\n"),
                                  Dialect{}, {0, 0, true, false});
    ASSERT_TRUE(got.result) << got.result.error().message;
    EXPECT_EQ(*got.result, (TableDiffCounts{0, 1, 0, 0}));
    // The leading newline ties the match to the start of a row, and the search for the changed
    // value starts from there, past the long header.
    const std::size_t line = got.out.find("\nchanged,1,c123456,");
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(got.out.find(",0 → 9,", line), std::string::npos);
}

// A record with more fields than a record may have is refused with a message, in either table
// and in the header as in the data, instead of costing gigabytes of cells.
TEST(TableDiff, RecordsPastTheFieldCapAreRefused) {
    // This many commas separate one field more than the cap allows.
    const std::string wide(kRecordFieldCap, ',');
    const std::string small = "k,v\n1,a\n";
    // The first pair has the wide record as the header of A, the second as a data row of B.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {wide + "\n1,a\n", small},
        {small, "k,v\n" + wide + "\n"},
    };
    for (const auto& [a, b] : cases) {
        const Compared got = run_diff(test::tree_of_bytes(a), Dialect{}, test::tree_of_bytes(b), Dialect{}, {0, 0, true, false});
        ASSERT_FALSE(got.result);
        EXPECT_EQ(got.result.error().kind, TableDiffFailureKind::TooManyFields);
        EXPECT_EQ(got.result.error().message,
                  "A record has more than 1,048,576 fields, so the tables were not compared; check the table with validate");
    }
}

}  // namespace
}  // namespace quorvel
