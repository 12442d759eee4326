/*
 * Checks the join of a main table with a lookup table, written as comma-separated UTF-8. The tests
 * share run_join, which gathers the outcome and the written text in a Joined. Random tables are
 * compared with reference_join, written here over plain vectors, and with SQLite run through
 * Python. Fixed cases cover blank records, short rows, dialects, limits and the kinds of failure.
 */
#include "table/join.h"

#include <gtest/gtest.h>

#include <map>

#include "codec.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "table/table_fixture.h"
#include "utf8.h"

namespace quorvel {
namespace {

using test::Cells;

// Holds the outcome next to the text, so that a test can also see what had been written before a
// failure.
struct Joined {
    std::expected<JoinCounts, JoinFailure> result;
    std::string out;
};

// Runs join_tables with a sink that never fails, so an error in the result comes from reading or
// from the limits, not from writing. Limits and window have defaults, and a test passes them just
// where they matter.
Joined run_join(const PieceTree& main, const Dialect& md, const PieceTree& lookup, const Dialect& ld,
                const JoinSettings& s, const JoinLimits& limits = {}, std::uint64_t window = kWalkWindow) {
    Joined j;
    j.result = join_tables(main, md, lookup, ld, s, [&](std::string_view b) -> IoStatus {
        j.out += b;
        return {};
    }, CancelFlag(), nullptr, limits, window);
    return j;
}

// An empty line is one empty cell. A line of spaces is not blank here, because the cell is not
// trimmed first.
bool is_blank(const std::vector<std::string>& row) { return row.size() == 1 && row[0].empty(); }

// Builds the expected text the direct way: index the lookup rows by key, then go through the main
// rows in order. It does not look at bytes, encodings or windows, so a mistake in those shows up
// as a difference.
std::string reference_join(const Cells& main, const Cells& lookup, const JoinSettings& s) {
    // Trimming applies to comparing alone. The output takes the main row's cells as they are, so a
    // key " k " matches "k" and is still written with its spaces.
    const auto key = [](const std::vector<std::string>& row, std::uint64_t c) {
        return std::string(utf8::trim_white_space(test::cell_of(row, c)));
    };
    // The lookup row without its key cell, each cell led by a comma so that it can be appended
    // straight to the main row. A row holding just the key gives an empty text.
    const auto others = [&](const std::vector<std::string>& row) {
        std::string t;
        for (std::size_t i = 0; i < row.size(); ++i)
            if (i != s.lookup_key) t += "," + csv_quote_comma(row[i]);
        return t;
    };
    // Holds a list per key, since a key may occur several times in the lookup table; each of those
    // rows gives an output line, in file order.
    std::map<std::string, std::vector<std::string>> by_key;
    std::optional<std::vector<std::string>> header;
    std::size_t widest = 0;
    for (std::size_t r = 0; r < lookup.size(); ++r) {
        // The header test comes before the blank test, so a blank first lookup record is the
        // header. The main loop below does it the other way round: leading blank records are
        // skipped and the first non-blank one is the header.
        if (s.header && r == 0) {
            header = lookup[r];
            widest = lookup[r].size();
            continue;
        }
        if (is_blank(lookup[r])) continue;
        // Counts the key column too, and a data row may be wider than the header.
        widest = std::max(widest, lookup[r].size());
        by_key[key(lookup[r], s.lookup_key)].push_back(others(lookup[r]));
    }
    std::string out;
    bool pending = s.header;
    for (const auto& row : main) {
        if (is_blank(row)) continue;
        std::string part;
        for (std::size_t i = 0; i < row.size(); ++i) part += (i ? "," : "") + csv_quote_comma(row[i]);
        // The main header is never looked up by key. If the lookup table had no record at all, it
        // is written without further columns.
        if (pending) {
            pending = false;
            out += part + (header ? others(*header) : "") + "\n";
            continue;
        }
        const auto it = by_key.find(key(row, s.main_key));
        if (it != by_key.end()) {
            for (const auto& t : it->second) out += part + t + "\n";
        } else if (!s.inner) {
            // An unmatched row is filled up to the widest lookup row: with lookup rows "1" and
            // "3,a,b" the widest is 3, so main row 2 becomes "2,,". The test for 0 keeps an empty
            // lookup table from wrapping the unsigned subtraction round to a huge count.
            out += part + std::string(widest ? widest - 1 : 0, ',') + "\n";
        }
    }
    return out;
}

TEST(Join, RandomTablesAgreeWithTheInMemoryReference) {
    std::mt19937_64 rng(115);
    for (const test::TableForm& form : test::table_forms()) {
        SCOPED_TRACE(form.name);
        Cells main = test::random_table(rng, form, 80, 4);
        Cells lookup = test::random_table(rng, form, 40, 4);
        // Main keys run from 0 to 11 and lookup keys from 0 to 14, few enough to repeat on both
        // sides. Some main keys end in a space, which matches only if keys are trimmed.
        for (auto& row : main) row.insert(row.begin(), std::to_string(rng() % 12) + (rng() % 5 == 0 ? " " : ""));
        for (auto& row : lookup) row.insert(row.begin(), std::to_string(rng() % 15));
        // One-cell rows on both sides: joined on column 0 they match and add nothing, and with
        // main key column 1 the main row has no key cell at all.
        main.push_back({"z"});
        lookup.push_back({"z"});
        const std::string main_bytes = test::table_bytes(form, Dialect{}, main, true);
        const std::string lookup_bytes = test::table_bytes(form, Dialect{}, lookup, rng() % 2 == 0);
        test::TextKinds lookups(lookup_bytes, form.enc);
        for (const JoinSettings s : {JoinSettings{0, 0, false, false}, JoinSettings{0, 0, true, true},
                                     JoinSettings{1, 0, false, true}}) {
            const std::string want = reference_join(main, lookup, s);
            test::for_each_table_path(main_bytes, form.enc, [&](const PieceTree& tree, std::uint64_t window) {
                // The main tree and the window vary from call to call, while the lookup table
                // stays in one and the same form.
                const Joined j = run_join(tree, Dialect{}, lookups.cases().back().text, Dialect{}, s, {}, window);
                ASSERT_TRUE(j.result) << j.result.error().message;
                EXPECT_EQ(j.out, want);
            });
        }
    }
}

// Outside oracle: SQLite's join of the same two tables (read by Python's csv module), ordered by
// the main row and then the lookup row, over random tables whose key cells are numbers padded with
// spaces. A left join keeps every main row; an inner join only those with a match.
TEST(Join, AgreesWithSqliteOverRandomTables) {
    if (!test::tool_available("python3")) GTEST_SKIP() << "python3 is not installed; the SQLite oracle is not run";
    // The script reads both inputs and the joined file and prints "ok" or the first differing row.
    // Column n keeps the file position, because SQL promises no order without it, and NULL from a
    // left join is turned into an empty text. SQLite's trim() strips spaces only, which is why the
    // keys are padded with nothing else. The inserts need exactly three cells in each row.
    static const char* const kOracle = R"(
import csv, sqlite3, sys
main_path, lookup_path, out_path, inner = sys.argv[1:5]
def rows(path):
    with open(path, newline='', encoding='utf-8') as f:
        return list(csv.reader(f))
m, l, got = rows(main_path), rows(lookup_path), rows(out_path)
db = sqlite3.connect(':memory:')
db.execute('create table m(n integer, k, a, b)')
db.execute('create table l(n integer, k, x, y)')
db.executemany('insert into m values(?, ?, ?, ?)', [(i, *r) for i, r in enumerate(m[1:])])
db.executemany('insert into l values(?, ?, ?, ?)', [(i, *r) for i, r in enumerate(l[1:])])
kind = 'join' if inner == '1' else 'left join'
query = f'select m.k, m.a, m.b, l.x, l.y from m {kind} l on trim(m.k) = trim(l.k) order by m.n, l.n'
want = [m[0] + l[0][1:]] + [['' if c is None else c for c in r] for r in db.execute(query)]
if want == got:
    print('ok')
else:
    at = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
    print(f'rows {len(want)} wanted, {len(got)} written; first difference at row {at}: '
          f'{want[at] if at < len(want) else None} != {got[at] if at < len(got) else None}')
)";
    std::mt19937_64 rng(15115);
    test::ScratchDir dir("join-oracle");
    const test::TableForm& form = test::table_forms()[0];
    // About a quarter of the keys get a space in front and, independently, about a quarter get two
    // behind, so equal numbers often differ as raw text.
    const auto key = [&](std::uint64_t values) {
        std::string k = std::to_string(rng() % values);
        if (rng() % 4 == 0) k = " " + k;
        if (rng() % 4 == 0) k += "  ";
        return k;
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        Cells main = {{"k", "a", "b"}};
        Cells lookup = {{"id", "x", "y"}};
        // Three cells in every row mean that no record is blank, so the rule about skipping blank
        // records, which the script does not know, never comes into play.
        for (int r = 0; r < 70; ++r) main.push_back({key(12), test::random_cell(rng, form), test::random_cell(rng, form)});
        for (int r = 0; r < 35; ++r) lookup.push_back({key(15), test::random_cell(rng, form), test::random_cell(rng, form)});
        const std::string main_bytes = test::table_bytes(form, Dialect{}, main, true);
        const std::string lookup_bytes = test::table_bytes(form, Dialect{}, lookup, round % 2 == 0);
        const auto main_path = dir.write("main.csv", main_bytes);
        const auto lookup_path = dir.write("lookup.csv", lookup_bytes);
        for (const bool inner : {false, true}) {
            // Both trees are temporaries that live until run_join has returned. That is long
            // enough, since j.out is a string of its own.
            const Joined j = run_join(test::tree_of_bytes(main_bytes), Dialect{}, test::tree_of_bytes(lookup_bytes),
                                      Dialect{}, JoinSettings{0, 0, inner, true});
            ASSERT_TRUE(j.result) << j.result.error().message;
            const auto out_path = dir.write("joined.csv", j.out);
            const test::ToolRun oracle = test::run_tool({"python3", "-c", kOracle, main_path.string(),
                                                         lookup_path.string(), out_path.string(), inner ? "1" : "0"});
            // The script ends with 0 for a difference too, so this check catches a script that
            // broke down, and the text compared below decides about the join.
            ASSERT_EQ(oracle.exit_code, 0) << oracle.out;
            EXPECT_EQ(oracle.out, "ok\n") << (inner ? "inner" : "left");
        }
    }
}

TEST(Join, EdgeCases) {
    // The counts can be read off the cases as main records, lookup records, main records with a
    // match, and rows written, headers left out. The first case gives 2, 2, 1, 3: key 1 matches
    // twice and key 2 is kept unmatched.
    struct Case {
        const char* name;
        std::string main, lookup;
        JoinSettings s;
        std::string want;
        JoinCounts counts;
    };
    // In the short-row case the key is column 1 on both sides. Main row "b" and lookup row "x"
    // both lack it, so both have the empty key and match, giving "b,x".
    const std::vector<Case> cases = {
        {"left join, duplicate keys in file order", "id,name\n1,a\n2,b\n", "id,score\n1,10\n1,11\n", {0, 0, false, true},
         "id,name,score\n1,a,10\n1,a,11\n2,b,\n", {2, 2, 1, 3}},
        {"inner", "id,name\n1,a\n2,b\n", "id,score\n1,10\n1,11\n", {0, 0, true, true}, "id,name,score\n1,a,10\n1,a,11\n",
         {2, 2, 1, 2}},
        {"keys trimmed, case kept", " k ,1\nK,2\n", "k,x\n", {0, 0, false, false}, "\" k \",1,x\nK,2,\n", {2, 1, 1, 2}},
        {"short main row has the empty key", "a,1\nb\n", "x\nq,p\n", {1, 1, true, false}, "b,x\n", {2, 2, 1, 1}},
        {"quoting of output cells", "\"a,b\",\"q\"\"\",\"l\nm\"\n", "\"a,b\",v\n", {0, 0, false, false},
         "\"a,b\",\"q\"\"\",\"l\nm\",v\n", {1, 1, 1, 1}},
        {"blank lines count nothing", "1\n\n2\n", "\n1,x\n\n", {0, 0, false, false}, "1,x\n2,\n", {2, 1, 1, 2}},
        {"blank first lookup record is the header", "h\n1\n", "\n1,x\n", {0, 0, false, true}, "h\n1,x\n", {1, 1, 1, 1}},
        {"narrow lookup row, widest empties", "1\n2\n", "1\n3,a,b\n", {0, 0, false, false}, "1\n2,,\n", {2, 2, 1, 2}},
        {"no header: first records are data", "id\n1\n", "id,v\n1,x\n", {0, 0, false, false}, "id,v\n1,x\n", {2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Joined j = run_join(test::tree_of_bytes(c.main), Dialect{}, test::tree_of_bytes(c.lookup), Dialect{}, c.s);
        ASSERT_TRUE(j.result) << j.result.error().message;
        EXPECT_EQ(j.out, c.want);
        EXPECT_EQ(*j.result, c.counts);
    }
}

TEST(Join, DialectsAndEncodingsGiveUtf8CommaOutput) {
    Dialect semi;
    semi.delim = ';';
    Dialect tab;
    tab.delim = '\t';
    // The main table differs from the lookup table in encoding, delimiter and line ends, and none
    // of that may reach the output. "x,y" is a plain cell between semicolons but needs quotes once
    // the delimiter is a comma.
    const PieceTree main = test::tree_of_bytes(test::encoded(test::kLe, "k;é\r\n1;x,y\r\n"), test::kLe);
    const PieceTree lookup = test::tree_of_bytes("k\tv\n1\tw\n");
    const Joined j = run_join(main, semi, lookup, tab, {0, 0, false, true});
    ASSERT_TRUE(j.result);
    EXPECT_EQ(j.out, "k,é,v\n1,\"x,y\",w\n");
}

TEST(Join, FailuresWriteNothingOrStop) {
    const PieceTree main = test::tree_of_bytes("1\n2\n");
    const PieceTree lookup = test::tree_of_bytes("1,a\n2,b\n3,c\n");
    // Three lookup records against a limit of 2 rows. The message names the limits in force, with
    // 268435456 bytes shown as 256 MB.
    const Joined rows = run_join(main, Dialect{}, lookup, Dialect{}, {}, JoinLimits{268'435'456, 2});
    ASSERT_FALSE(rows.result);
    EXPECT_EQ(rows.result.error().kind, JoinFailureKind::TooLarge);
    EXPECT_EQ(rows.result.error().message,
              "The lookup table is too large to hold in memory (more than 256 MB of values or 2 rows); join the other "
              "way round.");
    EXPECT_EQ(rows.out, "");
    EXPECT_EQ(join_too_large_text({}),
              "The lookup table is too large to hold in memory (more than 256 MB of values or 5000000 rows); join the "
              "other way round.");
    // The whole lookup text is 12 bytes long and still exceeds a limit of 70, so the limit counts
    // more than the bytes of the cells.
    const Joined bytes = run_join(main, Dialect{}, lookup, Dialect{}, {}, JoinLimits{70, 10});
    ASSERT_FALSE(bytes.result);
    EXPECT_EQ(bytes.result.error().kind, JoinFailureKind::TooLarge);

    // Makes about 309,000 bytes, more than the 200,000 given to FailingText, and the window of
    // 4096 has the walk read them in many steps.
    std::string big;
    for (int i = 0; i < 40000; ++i) big += std::to_string(i) + ",v\n";
    test::FailingText failing(big, test::kUtf8, 200'000);
    const Joined unread = run_join(failing.text, Dialect{}, lookup, Dialect{}, {}, {}, 4096);
    ASSERT_FALSE(unread.result);
    EXPECT_EQ(unread.result.error().message, "Could not read the document");
    const Joined unread_lookup = run_join(main, Dialect{}, failing.text, Dialect{}, {}, {}, 4096);
    ASSERT_FALSE(unread_lookup.result);
    EXPECT_EQ(unread_lookup.result.error().kind, JoinFailureKind::ReadFailed);
    // The lookup table is read before anything is written, so a failure there leaves the output
    // empty. No such check is made above for the main table.
    EXPECT_EQ(unread_lookup.out, "");

    // Grouping cuts a cell over the read cap and counts it; a join gives up instead.
    const std::string open_quote = "1,\"" + std::string(kCellReadCap + 10, 'x') + "\n";
    const Joined long_cell = run_join(main, Dialect{}, test::tree_of_bytes(open_quote), Dialect{}, {});
    ASSERT_FALSE(long_cell.result);
    EXPECT_EQ(long_cell.result.error().kind, JoinFailureKind::CellTooLong);

    // Calls join_output directly, because the sink in run_join cannot fail. The sink's own message
    // has to come back unchanged.
    const auto full = join_output(main, Dialect{}, lookup, Dialect{}, {}, [](std::string_view) -> IoStatus {
        return std::unexpected(IoError::other("No space left on device"));
    });
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, JoinFailureKind::WriteFailed);
    EXPECT_EQ(full.error().message, "No space left on device");
}

}  // namespace
}  // namespace quorvel
