// The table commands and validate run as a script would: the real quorvel-cli with argument
// vectors, their standard output bytes, standard error and exit codes, over small tables the
// test writes; CSV results are read back by Python's csv module.
#include <gtest/gtest.h>

#include "support/cli_cases.h"
#include "support/child_process.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

using test::CliCase;
using test::expect_cases;
using test::run_in;
using test::utf16le;

namespace fs = std::filesystem;
using test::ScratchDir;

const std::string kCli = test::kCliProgram;

// Builds the whole expected standard error line, final line break included: err("join", "needs
// LEFT and RIGHT") gives "quorvel join: needs LEFT and RIGHT" and a newline.
std::string err(const std::string& word, const std::string& message) {
    return "quorvel " + word + ": " + message + "\n";
}

// GoogleTest builds a new fixture object for each TEST_F, so dir_ is constructed anew each time
// and a test has to write its own inputs first. Names such as a.csv and t.csv hold different
// tables in different tests.
class TableCommands : public ::testing::Test {
protected:
    ScratchDir dir_{"table-commands"};
};

TEST_F(TableCommands, JoinOptionsAndResults) {
    dir_.write("a.csv", "id,name\n1,ann\n2,bob\n3,cy\n");
    // Key 2 stands twice, once with a comma inside quotes, so bob must come out twice and the
    // quotes must survive. Key 3 is absent, which separates the outer join (cy with an empty city)
    // from the inner one. No key is found here alone, so these cases say nothing about unmatched
    // right rows.
    dir_.write("b.csv", "id,city\n2,Oslo\n1,Rome\n2,\"Bergen, N\"\n");
    // The keys run in another order than in a.csv, so matching by row position would give wrong
    // pairs.
    dir_.write("nohead.csv", "2,7\n1,8\n3,9\n");
    // Two misuses share this message: --on mixed with --left-on, and --left-on without its
    // partner.
    const std::string key_message = err("join", "give --on COL, or --left-on COL and --right-on COL");
    // Each case holds a label, the arguments, the expected standard output, the expected standard
    // error and the exit code. Misuse and unreadable input end with 2, a finished join with 0.
    const std::vector<CliCase> cases = {
        {"one file", {"join", "a.csv"}, "", err("join", "needs LEFT and RIGHT"), 2},
        {"three files", {"join", "a.csv", "b.csv", "a.csv"}, "", err("join", "needs LEFT and RIGHT"), 2},
        {"on mixed with left-on", {"join", "a.csv", "b.csv", "--on", "id", "--left-on", "id"}, "", key_message, 2},
        {"left-on alone", {"join", "a.csv", "b.csv", "--left-on", "id"}, "", key_message, 2},
        {"column zero", {"join", "a.csv", "b.csv", "--on", "0"}, "", err("join", "columns count from 1"), 2},
        {"unknown name", {"join", "a.csv", "b.csv", "--on", "nope"}, "", err("join", "no column named nope"), 2},
        {"delimiter is not an option here", {"join", "a.csv", "b.csv", "--on", "id", "--delimiter", ","}, "",
         err("join", "unknown option --delimiter"), 2},
        {"missing left", {"join", "missing.csv", "b.csv", "--on", "id"}, "",
         err("join", "missing.csv: No such file or directory (os error 2)"), 2},
        {"outer join keeps unmatched rows", {"join", "a.csv", "b.csv", "--on", "id"},
         "id,name,city\n1,ann,Rome\n2,bob,Oslo\n2,bob,\"Bergen, N\"\n3,cy,\n", "", 0},
        {"inner join by name and number", {"join", "a.csv", "b.csv", "--left-on", "id", "--right-on", "1", "--inner"},
         "id,name,city\n1,ann,Rome\n2,bob,Oslo\n2,bob,\"Bergen, N\"\n", "", 0},
    };
    expect_cases(dir_.path(), cases);

    // A right table without a header: its first row is data, so it must match too.
    const auto mixed = run_in(dir_.path(), {"join", "a.csv", "nohead.csv", "--on", "1", "--inner"});
    EXPECT_EQ(mixed.exit_code, 0) << mixed.err;
    // The rows follow the order of a.csv: key 1 takes 8 from the second row of nohead.csv. The
    // id,name line of a.csv is not expected in the output.
    EXPECT_EQ(mixed.out, "1,ann,8\n2,bob,7\n3,cy,9\n");
}

TEST_F(TableCommands, PivotOptionsAndResults) {
    // The pair x,p occurs twice, with 1 and 5, so its cell tells the aggregates apart: count 2,
    // sum 6, max 5. The pair y,q never occurs: count shows 0, while sum and max leave the cell
    // empty. Total applies the aggregate to the row, so max gives 5 for x, not 5 + 2.
    dir_.write("t.csv", "a,b,n\nx,p,1\nx,q,2\ny,p,4\nx,p,5\n");
    // The two January rows have a February row between them, so grouping by month must gather rows
    // that are not neighbours: 2024-01 counts a twice.
    dir_.write("tm.csv", "t,v\n2024-01-05 10:00:00,a\n2024-02-01 11:00:00,b\n2024-01-09 12:00:00,a\n");
    // Several cases fix the order of the checks. A missing file is reported before the missing
    // --rows, and SUM in capitals gets as far as asking for --value, so it was recognised. The
    // messages also differ in case: an unknown --agg is repeated as typed, an unknown --by in
    // lower case. An empty --agg leaves two blanks in its message.
    const std::vector<CliCase> cases = {
        {"no file", {"pivot"}, "", err("pivot", "needs FILE"), 2},
        {"missing file before missing rows", {"pivot", "none.csv", "--cols", "b"}, "",
         err("pivot", "none.csv: No such file or directory (os error 2)"), 2},
        {"rows missing", {"pivot", "t.csv", "--cols", "b"}, "", err("pivot", "give --rows COL"), 2},
        {"cols missing", {"pivot", "t.csv", "--rows", "a"}, "", err("pivot", "give --cols COL"), 2},
        {"sum without value", {"pivot", "t.csv", "--rows", "a", "--cols", "b", "--agg", "SUM"}, "",
         err("pivot", "--agg needs --value COL"), 2},
        {"agg named as written", {"pivot", "t.csv", "--rows", "a", "--cols", "b", "--agg", "Total"}, "",
         err("pivot", "unknown --agg Total (count, sum, mean, min, max)"), 2},
        {"empty agg", {"pivot", "t.csv", "--rows", "a", "--cols", "b", "--agg", ""}, "",
         err("pivot", "unknown --agg  (count, sum, mean, min, max)"), 2},
        {"by named in lower case", {"pivot", "t.csv", "--rows", "a", "--cols", "b", "--by", "Week"}, "",
         err("pivot", "unknown --by week (hour, day, month)"), 2},
        {"value column zero", {"pivot", "t.csv", "--rows", "a", "--cols", "b", "--value", "0"}, "",
         err("pivot", "columns count from 1"), 2},
        {"count in any case", {"pivot", "t.csv", "--rows", "a", "--cols", "b", "--agg", "Count"},
         "a,p,q,Total\nx,2,1,3\ny,1,0,1\n", "", 0},
        {"value alone sums", {"pivot", "t.csv", "--rows", "a", "--cols", "b", "--value", "n"},
         "a,p,q,Total\nx,6,2,8\ny,4,,4\n", "", 0},
        {"month of a time, --by in any case",
         {"pivot", "tm.csv", "--rows", "t", "--cols", "v", "--by", "MONTH"},
         "t,a,b,Total\n2024-01,2,0,2\n2024-02,0,1,1\n", "", 0},
        {"max", {"pivot", "t.csv", "--rows", "1", "--cols", "2", "--value", "3", "--agg", "max"},
         "a,p,q,Total\nx,5,2,5\ny,4,,4\n", "", 0},
    };
    expect_cases(dir_.path(), cases);
}

// Exit code 0 means no differences, 1 means differences were found, and 2 means the comparison
// could not be made.
TEST_F(TableCommands, DiffTableExitCodes) {
    dir_.write("a.csv", "id,v\n1,x\n2,y\n3,z\n");
    dir_.write("same.csv", "id,v\n3,z\n1,x\n2,y\n");
    dir_.write("b.csv", "id,v\n1,x\n2,Y\n3,z\n");
    // The same data as a.csv under another key heading: --key id alone fails on this file, and
    // --key-b key makes the two tables equal.
    dir_.write("k.csv", "key,v\n1,x\n2,y\n3,z\n");
    dir_.write("dup.csv", "id,v,w,v\n1,a,x,b\n2,c,y,d\n");
    // Differs from dup.csv in the second v column alone, b against B. Pairing both v columns with
    // the first one would compare a with a and miss the change.
    dir_.write("dup2.csv", "id,v,w,v\n1,a,x,B\n2,c,y,d\n");
    // Neither none.csv nor gone.csv is written, so the --key message shows that the options are
    // checked first. Equal tables still print the heading line. In the last case the blank after
    // \x92 also ends the hex escape: without it the B, a hex digit, would be read as part of the
    // escape.
    const std::vector<CliCase> cases = {
        {"one file", {"diff-table", "a.csv", "--key", "id"}, "", err("diff-table", "needs A and B"), 2},
        {"key checked before files open", {"diff-table", "none.csv", "gone.csv"}, "",
         err("diff-table", "give --key COL (a header name or a 1-based number)"), 2},
        {"same file", {"diff-table", "a.csv", "a.csv", "--key", "id"}, "status,id,changed,v\n", "", 0},
        {"reordered rows are the same", {"diff-table", "a.csv", "same.csv", "--key", "id"}, "status,id,changed,v\n", "",
         0},
        {"unknown key in B", {"diff-table", "a.csv", "k.csv", "--key", "id"}, "", err("diff-table", "no column named id"),
         2},
        // A name heading two columns pairs them in order.
        {"repeated names, same file", {"diff-table", "dup.csv", "dup.csv", "--key", "id"}, "status,id,changed,v,w,v\n",
         "", 0},
        {"repeated names, second column changed", {"diff-table", "dup.csv", "dup2.csv", "--key", "id"},
         "status,id,changed,v,w,v\nchanged,1,v,a,x,b \xE2\x86\x92 B\n", "", 1},
    };
    expect_cases(dir_.path(), cases);

    const auto changed = run_in(dir_.path(), {"diff-table", "a.csv", "b.csv", "--key", "id"});
    EXPECT_EQ(changed.exit_code, 1) << changed.err;
    // Exit code 1 is a result here, not a failure, so standard error must stay empty.
    EXPECT_EQ(changed.err, "");
    // The changed cell shows the old and new values around a UTF-8 arrow. y against Y counts as a
    // change, so the comparison respects case. Rows 1 and 3 are equal and are left out.
    EXPECT_EQ(changed.out, "status,id,changed,v\nchanged,2,v,y \xE2\x86\x92 Y\n");

    const auto all = run_in(dir_.path(), {"diff-table", "a.csv", "k.csv", "--key", "id", "--key-b", "key", "--all"});
    EXPECT_EQ(all.exit_code, 0) << all.err;
    // With --all the equal rows appear too, with status same and an empty changed field, and the
    // exit code stays 0. The key column is headed id, as in the first table.
    EXPECT_EQ(all.out, "status,id,changed,v\nsame,1,,x\nsame,2,,y\nsame,3,,z\n");
}

TEST_F(TableCommands, DeriveAndOutputFiles) {
    // Both products are 6 (2 * 3 and 1.5 * 4), which also fixes that a whole result is written
    // without a decimal part. The quoted comma must survive the rewrite.
    dir_.write("h.csv", "item,price,qty\npen,2,3\n\"ink, blue\",1.5,4\n");
    dir_.write("t.csv", "a,b,2,3\nc,d,1.5,4\n");
    dir_.write("w.csv", utf16le("price,qty\r\n2,3\r\n"));
    const std::vector<CliCase> cases = {
        {"no name", {"derive", "h.csv", "--expr", "1"}, "", err("derive", "give --name NAME and --expr EXPR"), 2},
        {"no file", {"derive", "--name", "x", "--expr", "1"}, "", err("derive", "needs FILE"), 2},
        {"by header name", {"derive", "h.csv", "--name", "total", "--expr", "{price} * {qty}"},
         "item,price,qty,total\npen,2,3,6\n\"ink, blue\",1.5,4,6\n", "", 0},
        {"by number without a header", {"derive", "t.csv", "--name", "total", "--expr", "{3} * {4}", "--no-header"},
         "a,b,2,3,6\nc,d,1.5,4,6\n", "", 0},
    };
    expect_cases(dir_.path(), cases);

    // Names are unknown without a header: the expression fails and no output file is made.
    const auto unnamed =
        run_in(dir_.path(), {"derive", "t.csv", "--no-header", "--name", "total", "--expr", "{price} * {qty}", "-o",
                             "out.csv"});
    EXPECT_EQ(unnamed.exit_code, 2);
    EXPECT_EQ(unnamed.out, "");
    // Just the prefix is compared, which leaves the wording of the expression error free to
    // change.
    EXPECT_TRUE(unnamed.err.starts_with("quorvel derive: ")) << unnamed.err;
    EXPECT_FALSE(fs::exists(dir_.path() / "out.csv"));

    // UTF-16 input: the rewrite keeps the document's encoding in the output file.
    const auto wide = run_in(dir_.path(), {"derive", "w.csv", "--name", "t", "--expr", "{price} * {qty}", "-o", "w-out.csv"});
    EXPECT_EQ(wide.exit_code, 0) << wide.err;
    // Both sides are compared as whole files, so the \r\n line breaks must be kept as well as the
    // encoding.
    EXPECT_EQ(test::read_file(dir_.path() / "w-out.csv"), utf16le("price,qty,t\r\n2,3,6\r\n"));

    // An output that cannot be created: the writer's error, and nothing left in the folder.
    const auto no_dir = run_in(dir_.path(), {"diff-table", "h.csv", "t.csv", "--key", "1", "-o", "nodir/d.csv"});
    // These two tables do differ, as the next run shows by ending with 1. The 2 here proves that a
    // failed write takes precedence over the result of the comparison.
    EXPECT_EQ(no_dir.exit_code, 2);
    EXPECT_TRUE(no_dir.err.starts_with("quorvel diff-table: nodir/")) << no_dir.err;
    EXPECT_TRUE(no_dir.err.ends_with("No such file or directory (os error 2)\n")) << no_dir.err;
    // The missing parent folder must not be created on the way.
    EXPECT_FALSE(fs::exists(dir_.path() / "nodir"));

    // A difference written to a file still ends with 1.
    const auto to_file = run_in(dir_.path(), {"diff-table", "h.csv", "t.csv", "--key", "1", "-o", "d.csv"});
    EXPECT_EQ(to_file.exit_code, 1) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    EXPECT_TRUE(test::read_file(dir_.path() / "d.csv").starts_with("status,")) << test::read_file(dir_.path() / "d.csv");

    // A compressed output, read back by the system's gzip and Python's csv module.
    const auto gz = run_in(dir_.path(), {"join", "h.csv", "h.csv", "--on", "item", "-o", "j.csv.gz"});
    // Stops the test on failure, because the check below needs the file to exist.
    ASSERT_EQ(gz.exit_code, 0) << gz.err;
    // Without Python the content check is skipped, and the exit code above is all that is tested.
    if (test::tool_available("python3")) {
        const auto rows = test::run_tool(
            {"python3", "-c",
             "import csv,gzip,sys\nr=list(csv.reader(gzip.open(sys.argv[1],'rt',newline='')))\n"
             "print(len(r), r[2][0], r[2][-1])",
             (dir_.path() / "j.csv.gz").string()});
        // Three rows are the heading and two records. r[2] is the second record: its first field
        // keeps the comma, and its last is the qty 4 that came from the right-hand copy of the
        // table.
        EXPECT_EQ(rows.out, "3 ink, blue 4\n");
    }
}

TEST_F(TableCommands, Validate) {
    dir_.write("good.csv", "a,b,c\n1,2,3\n4,5,6\n");
    dir_.write("bad.csv", "a,b,c\n1,2,3\n4,5,6\n7,8,9,10\n");
    dir_.write("span.csv", "a,b\n\"two\nlines\",1\n1,2,3\n");
    // Column 3 holds a number and column 5 holds y, so checking 3 and 5 must report column 5
    // alone.
    dir_.write("num.csv", "a,b,c,d,e\n1,x,3,4,y\n");
    dir_.write("cr.csv", "a,b\r1,2\r3,4,5\r");
    dir_.write("wide.csv", utf16le("a,b\r\n1,2\r\n3,4,5\r\n"));
    dir_.write("two.jsonl", "{\"a\":1}\n{\"b\":2}\n");
    dir_.write("joined.json", "{\"a\":1}{\"b\":2}\n");
    dir_.write("bad.jsonl", "{\"a\":1}\n{\"b\":\n{\"c\":3}\n");
    // The open quote takes in the rest of the file, so there is no usable heading row and the
    // quote itself is reported.
    dir_.write("open.csv", "\"id,name\n1,a\n2,b\n");
    dir_.write("open-row.csv", "id,name\n\"1,a\n2,b\n");
    // Problems found in the document go to standard output with exit code 1. Wrong usage goes to
    // standard error with 2, and a valid document prints nothing.
    const std::vector<CliCase> cases = {
        {"no file", {"validate"}, "", err("validate", "needs FILE"), 2},
        {"two files", {"validate", "good.csv", "bad.csv"}, "", err("validate", "needs FILE"), 2},
        {"no -o", {"validate", "good.csv", "-o", "out.txt"}, "", err("validate", "unknown option -o"), 2},
        {"valid table", {"validate", "good.csv"}, "", "", 0},
        {"one field too many", {"validate", "bad.csv"}, "4: 4 fields instead of 3\n", "", 1},
        {"record after a two-line field", {"validate", "span.csv"}, "4: 3 fields instead of 2\n", "", 1},
        {"a first field whose quote never closes", {"validate", "open.csv"}, "1: column 1: a quote that is never closed\n",
         "", 1},
        {"the same quote in a later row", {"validate", "open-row.csv"}, "2: 1 fields instead of 2\n", "", 1},
        {"numeric columns", {"validate", "num.csv", "--numeric", "3,5"}, "2: column 5: not a number\n", "", 1},
        {"numeric list with blanks", {"validate", "num.csv", "--numeric", " 3 , ,5"}, "2: column 5: not a number\n", "",
         1},
        {"numeric zero", {"validate", "num.csv", "--numeric", "0"}, "", err("validate", "not a column number: 0"), 2},
        {"numeric plus", {"validate", "num.csv", "--numeric", "+"}, "", err("validate", "not a column number: +"), 2},
        {"numeric name", {"validate", "num.csv", "--numeric", " price "}, "",
         err("validate", "not a column number: price"), 2},
        {"CR-only line breaks", {"validate", "cr.csv"}, "3: 3 fields instead of 2\n", "", 1},
        {"UTF-16 lines", {"validate", "wide.csv"}, "3: 3 fields instead of 2\n", "", 1},
        {"bad --skip passes through", {"validate", "good.csv", "--skip", "x"}, "",
         err("validate", "not a line count: x"), 2},
        {"lines detected", {"validate", "two.jsonl"}, "", "", 0},
    };
    expect_cases(dir_.path(), cases);

    // Two values: one document problem, at line 2 where the second value starts.
    const auto as_document = run_in(dir_.path(), {"validate", "two.jsonl", "--json"});
    EXPECT_EQ(as_document.exit_code, 1);
    // Offsets count from 0: the first value fills bytes 0 to 6 and the line break is byte 7, so
    // the second value starts at byte 8.
    EXPECT_TRUE(as_document.out.starts_with("2: byte 8: ")) << as_document.out;
    EXPECT_NE(as_document.out.find("line"), std::string::npos) << as_document.out;

    const auto joined = run_in(dir_.path(), {"validate", "joined.json"});
    EXPECT_EQ(joined.exit_code, 1);
    EXPECT_TRUE(joined.out.starts_with("1: byte 7: ")) << joined.out;
    const auto joined_lines = run_in(dir_.path(), {"validate", "joined.json", "--lines", "--json"});
    EXPECT_EQ(joined_lines.exit_code, 1);
    // Reading by lines does not excuse two values on one line, even with --json given as well. The
    // offset is left open here.
    EXPECT_TRUE(joined_lines.out.starts_with("1: byte ")) << joined_lines.out;

    const auto bad_lines = run_in(dir_.path(), {"validate", "bad.jsonl"});
    EXPECT_EQ(bad_lines.exit_code, 1);
    EXPECT_TRUE(bad_lines.out.starts_with("2: byte ")) << bad_lines.out;
}

}  // namespace
}  // namespace quorvel
