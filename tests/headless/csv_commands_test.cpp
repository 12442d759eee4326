// csv and convert run as a script would: the real quorvel-cli with argument vectors, checked by
// standard output bytes, standard error and exit code; outputs read back by Python's csv module,
// jq and openpyxl where those are installed.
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

namespace fs = std::filesystem;
using test::ScratchDir;

const std::string kCli = test::kCliProgram;

// The rows cover the awkward cases: Bob's price is not a number and his city is empty, Oslo occurs
// twice, and "Joanna" holds "anna", so a search for ANN that ignores case finds two names. Most
// expected outputs below are worked out from these five lines, so a change here has to be carried
// through both fixtures.
const char* const kData =
    "name,price,city\n"
    "Ann,10,Oslo\n"
    "Joanna,2.5,Bergen\n"
    "Bob,abc,\n"
    "Cy,5,Oslo\n";

// Runs the probe and goes by its exit code, so a Python that starts but cannot import the module
// counts as absent too.
bool have(const std::vector<std::string>& probe) { return test::run_tool(probe).exit_code == 0; }

// gtest builds a fresh fixture object for each TEST_F and calls SetUp before the body, so the
// inputs are written anew for each test.
class CsvCommands : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("data.csv", kData);
        dir_.write("semi.txt", "a;b\n1;2\n");
        // Three tenths whose running sum in doubles is off in the last digit, which shows whether
        // sums are accumulated exactly.
        dir_.write("tenths.csv", "k,p\na,0.1\na,0.2\na,0.3\n");
        // The first v cell holds doubled quotes, a comma and a line break, so the record spans two
        // lines and a reader that splits on line ends would count a row too many.
        dir_.write("q.csv", "k,v\nx,\"say \"\"hi\"\", then\nleave\"\ny,plain\n");
    }
    ScratchDir dir_{"csv-commands"};
};

// Rows in the stats and group reports come by falling count, then by text: prices list as 10, 2.5,
// 5, abc, because "10" sorts before "2.5" as text. In the city groups Oslo with 2 leads, then the
// empty value, then Bergen. The distinct figure of stats leaves empty cells out, so city gives 2,
// while group gives the empty value a row of its own.
TEST_F(CsvCommands, CommandLines) {
    // Starts with the semicolon because it is appended straight after the name that was asked for.
    // With "price," the part after the comma is an empty name, so the message reads "no column
    // named ; the columns are".
    const std::string cols = "; the columns are name, price, city\n";
    // A where that matches no row still prints this line, so those cases expect the bare header
    // together with exit code 1.
    const std::string header = "name,price,city\n";
    // Each entry is name, arguments, standard output, standard error, exit code. Code 1 means no
    // row matched and 2 means an error; with --json the error goes to standard output and standard
    // error stays empty. When two things are wrong, the earlier check wins: a missing file and a
    // bad delimiter are both reported ahead of an unknown operation. In "price>=5" the operator is
    // > and the value "=5", which no price exceeds, and "name=b=c" splits at its first equals
    // sign.
    const std::vector<CliCase> cases = {
        {"no operation", {"csv", "data.csv"}, "", "quorvel csv: needs FILE and an operation (cut, drop, sort, where, stats, group)\n", 2},
        {"missing file before the operation", {"csv", "nope.csv", "frobnicate"}, "",
         "quorvel csv: nope.csv: No such file or directory (os error 2)\n", 2},
        {"unknown operation", {"csv", "data.csv", "frobnicate"}, "",
         "quorvel csv: unknown csv operation frobnicate (cut, drop, sort, where, stats, group)\n", 2},
        {"unknown option", {"csv", "data.csv", "cut", "1", "--frob"}, "", "quorvel csv: unknown option --frob\n", 2},
        {"cut in the given order", {"csv", "data.csv", "cut", "3,1,3"},
         "city,name,city\nOslo,Ann,Oslo\nBergen,Joanna,Bergen\n,Bob,\nOslo,Cy,Oslo\n", "", 0},
        {"cut by name and +number", {"csv", "data.csv", "cut", " price ,+1"},
         "price,name\n10,Ann\n2.5,Joanna\nabc,Bob\n5,Cy\n", "", 0},
        {"drop repeats once", {"csv", "data.csv", "drop", "3,1,3"}, "price\n10\n2.5\nabc\n5\n", "", 0},
        {"cut 0", {"csv", "data.csv", "cut", "0"}, "", "quorvel csv: columns count from 1" + cols, 2},
        {"cut trailing comma", {"csv", "data.csv", "cut", "price,"}, "", "quorvel csv: no column named " + cols, 2},
        {"cut -2 is a name", {"csv", "data.csv", "cut", "--", "-2"}, "", "quorvel csv: no column named -2" + cols, 2},
        {"cut needs columns", {"csv", "data.csv", "cut"}, "", "quorvel csv: cut needs COLUMNS\n", 2},
        {"stats needs a column", {"csv", "data.csv", "stats"}, "", "quorvel csv: stats needs a COLUMN\n", 2},
        {"group needs a column", {"csv", "data.csv", "group"}, "", "quorvel csv: group needs a COLUMN\n", 2},
        {"sort needs a key", {"csv", "data.csv", "sort"}, "", "quorvel csv: sort needs --by COLUMN\n", 2},
        {"sort by a text column", {"csv", "data.csv", "sort", "--by", "name", "--desc"},
         header + "Joanna,2.5,Bergen\nCy,5,Oslo\nBob,abc,\nAnn,10,Oslo\n", "", 0},
        {"sort key as operand, --by wins", {"csv", "data.csv", "sort", "price", "--by", "city"},
         header + "Joanna,2.5,Bergen\nAnn,10,Oslo\nCy,5,Oslo\nBob,abc,\n", "", 0},
        {"sort unknown key", {"csv", "data.csv", "sort", "--by", "zz"}, "", "quorvel csv: no column named zz" + cols, 2},
        {"where greater", {"csv", "data.csv", "where", "price>4"}, header + "Ann,10,Oslo\nCy,5,Oslo\n", "", 0},
        {"where contains ignores case", {"csv", "data.csv", "where", "name~ANN"},
         header + "Ann,10,Oslo\nJoanna,2.5,Bergen\n", "", 0},
        {"where is not", {"csv", "data.csv", "where", "city!=oslo"}, header + "Joanna,2.5,Bergen\nBob,abc,\n", "", 0},
        {"where two conditions", {"csv", "data.csv", "where", "city", "eq", "Oslo", "price", "LT", "6"},
         header + "Cy,5,Oslo\n", "", 0},
        {"where empty word", {"csv", "data.csv", "where", "city", "EMPTY"}, header + "Bob,abc,\n", "", 0},
        {"where >= has no such operator", {"csv", "data.csv", "where", "price>=5"}, header, "", 1},
        {"where value holds =", {"csv", "data.csv", "where", "name=b=c"}, header, "", 1},
        {"where spaced operator", {"csv", "data.csv", "where", "price", ">=", "5"}, "",
         "quorvel csv: not a condition: price (col=v, col>n, col~v, or col eq v)\n", 2},
        {"where word needs a value", {"csv", "data.csv", "where", "price", "gt"}, "",
         "quorvel csv: price gt needs a value\n", 2},
        {"where column alone", {"csv", "data.csv", "where", "price"}, "",
         "quorvel csv: not a condition: price (col=v, col>n, col~v, or col eq v)\n", 2},
        {"where nothing", {"csv", "data.csv", "where"}, "", "quorvel csv: where needs a condition\n", 2},
        {"where unknown column", {"csv", "data.csv", "where", "zz=1"}, "", "quorvel csv: no column named zz" + cols, 2},
        {"stats of numbers", {"csv", "data.csv", "stats", "price"},
         "column: price\nrows: 4\nempty: 0\nnumbers: 3\nsum: 17.5\nmin: 2.5\nmax: 10\nmean: 5.833333333333333\n"
         "distinct: 4\n  10\t1\n  2.5\t1\n  5\t1\n  abc\t1\n",
         "", 0},
        // Plain addition gives 0.6000000000000001; the sum is the double nearest the exact one.
        {"stats sum correctly rounded", {"csv", "tenths.csv", "stats", "p"},
         "column: p\nrows: 3\nempty: 0\nnumbers: 3\nsum: 0.6\nmin: 0.1\nmax: 0.3\nmean: 0.19999999999999998\n"
         "distinct: 3\n  0.1\t1\n  0.2\t1\n  0.3\t1\n",
         "", 0},
        {"group sum correctly rounded", {"csv", "tenths.csv", "group", "k", "--sum", "p"},
         "k,rows,sum of p,mean of p,min of p,max of p\na,3,0.6,0.19999999999999998,0.1,0.3\n", "", 0},
        {"stats without numbers", {"csv", "data.csv", "stats", "city"},
         "column: city\nrows: 4\nempty: 1\ndistinct: 2\n  Oslo\t2\n  Bergen\t1\n", "", 0},
        {"stats json", {"csv", "--json", "data.csv", "stats", "name"},
         "{\"column\":\"name\",\"distinct\":4,\"empty\":0,\"max\":null,\"mean\":null,\"min\":null,\"numbers\":0,"
         "\"rows\":4,\"sum\":0.0,\"top\":[{\"count\":1,\"value\":\"Ann\"},{\"count\":1,\"value\":\"Bob\"},"
         "{\"count\":1,\"value\":\"Cy\"},{\"count\":1,\"value\":\"Joanna\"}]}\n",
         "", 0},
        {"json error record", {"csv", "--json", "data.csv", "stats", "zz"},
         "{\"error\":\"no column named zz; the columns are name, price, city\"}\n", "", 2},
        {"json leaves tables as CSV", {"csv", "--json", "data.csv", "cut", "1"}, "name\nAnn\nJoanna\nBob\nCy\n", "", 0},
        {"group with sums", {"csv", "data.csv", "group", "city", "--sum", "price"},
         "city,rows,sum of price,mean of price,min of price,max of price\nOslo,2,15,7.5,5,10\n,1,,,,\n"
         "Bergen,1,2.5,2.5,2.5,2.5\n",
         "", 0},
        {"group with sums and no header", {"csv", "data.csv", "group", "3", "--sum", "2", "--no-header"},
         "value,rows,sum of value,mean of value,min of value,max of value\nOslo,2,15,7.5,5,10\n,1,,,,\n"
         "Bergen,1,2.5,2.5,2.5,2.5\ncity,1,,,,\n",
         "", 0},
        {"group unknown sum column", {"csv", "data.csv", "group", "city", "--sum", "zz"}, "",
         "quorvel csv: no column named zz" + cols, 2},
        {"no header: names match the first row", {"csv", "data.csv", "stats", "price", "--no-header"},
         "column: \nrows: 5\nempty: 0\nnumbers: 3\nsum: 17.5\nmin: 2.5\nmax: 10\nmean: 5.833333333333333\n"
         "distinct: 5\n  10\t1\n  2.5\t1\n  5\t1\n  abc\t1\n  price\t1\n",
         "", 0},
        {"skip lines", {"csv", "data.csv", "where", "1~o", "--skip", "3", "--no-header"}, "Bob,abc,\n", "", 0},
        {"bad skip", {"csv", "data.csv", "cut", "1", "--skip", "x"}, "", "quorvel csv: not a line count: x\n", 2},
        {"bad quote", {"csv", "data.csv", "cut", "1", "--quote", "ab"}, "",
         "quorvel csv: the quote is one character, not ab\n", 2},
        {"delimiter ;", {"csv", "semi.txt", "cut", "2", "--delimiter", ";"}, "b\n2\n", "", 0},
        {"delimiter tab", {"csv", "data.csv", "cut", "1", "--delimiter", "tab"}, kData, "", 0},
        {"delimiter \\t", {"csv", "data.csv", "cut", "1", "--delimiter", "\\t"}, kData, "", 0},
        {"delimiter TAB", {"csv", "data.csv", "cut", "1", "--delimiter", "TAB"}, "",
         "quorvel csv: the delimiter is one character or tab, not TAB\n", 2},
        {"delimiter ::", {"csv", "data.csv", "cut", "1", "--delimiter", "::"}, "",
         "quorvel csv: the delimiter is one character or tab, not ::\n", 2},
        {"delimiter checked before the operation", {"csv", "data.csv", "frob", "--delimiter", "::"}, "",
         "quorvel csv: the delimiter is one character or tab, not ::\n", 2},
        {"quoted cells kept as stored", {"csv", "q.csv", "cut", "2,1"},
         "v,k\n\"say \"\"hi\"\", then\nleave\",x\nplain,y\n", "", 0},
    };
    // The cases share one directory, and none of them passes -o, so no case changes the input of a
    // later one. Two worked results: the prices 10, 2.5 and 5 add up to 17.5, and the mean divides
    // by the 3 numbers, not the 4 rows. With --skip 3 and --no-header the header, Ann and Joanna
    // are gone, and of Bob and Cy just Bob contains an o.
    expect_cases(dir_.path(), cases);
}

// The names given to -o are not among the fixture's inputs, so finding no such file afterwards
// shows that the run created none.
TEST_F(CsvCommands, OutputFiles) {
    // A report goes to standard output whatever -o says, and makes no file.
    auto stats = run_in(dir_.path(), {"csv", "data.csv", "stats", "city", "-o", "out.txt"});
    EXPECT_EQ(stats.exit_code, 0);
    EXPECT_TRUE(stats.out.starts_with("column: city\n"));
    EXPECT_FALSE(fs::exists(dir_ / "out.txt"));

    // Failures before the output starts leave no file.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"csv", "data.csv", "cut", "zz", "-o", "bad.csv"},
             {"csv", "data.csv", "where", "price", "-o", "bad.csv"},
             {"csv", "data.csv", "frob", "-o", "bad.csv"},
         }) {
        // The fourth word labels a failure: zz, price and -o for the three runs. A vector added
        // here needs at least four words, since operator[] does not check the index.
        EXPECT_EQ(run_in(dir_.path(), args).exit_code, 2) << args[3];
        // The three runs share the name bad.csv, so a file left by one would make the checks after
        // it fail as well.
        EXPECT_FALSE(fs::exists(dir_ / "bad.csv")) << args[3];
    }

    // A where that keeps nothing still writes the header, and says 1.
    auto none = run_in(dir_.path(), {"csv", "data.csv", "where", "price>100", "-o", "none.csv"});
    // The highest price is 10, so no row passes, and the exit code reports this even though the
    // file was written.
    EXPECT_EQ(none.exit_code, 1);
    // With -o the table goes to the file alone; nothing is echoed.
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(test::read_file(dir_ / "none.csv"), "name,price,city\n");

    // Compressed by the target's name.
    if (have({"gzip", "--version"})) {
        // Without gzip this block is passed over and the test still counts as passed, not skipped.
        auto cut = run_in(dir_.path(), {"csv", "data.csv", "cut", "2", "-o", "p.csv.gz"});
        EXPECT_EQ(cut.exit_code, 0) << cut.err;
        // The -c flag unpacks to standard output and leaves the archive as it is.
        auto unpacked = test::run_tool({"gzip", "-dc", (dir_ / "p.csv.gz").string()});
        EXPECT_EQ(unpacked.out, "price\n10\n2.5\nabc\n5\n");
    }
}

// A second CSV parser reads the output, so the quoting is judged by something other than the tool
// itself. The notes need quotes for three different reasons: a comma, a line break and a quote
// character.
TEST_F(CsvCommands, PythonReadsTheTablesBack) {
    // GTEST_SKIP returns from the test body, so none of the steps below run without Python.
    if (!have({"/usr/bin/python3", "-c", "import csv"})) GTEST_SKIP() << "python3 is not installed";
    dir_.write("odd.csv", "id,note,n\n1,\"a, b\",3\n2,\"line\nbreak\",1\n3,\"q \"\"x\"\"\",2\n");
    // ASSERT stops the test here, since the script below could not open a file that was not
    // written.
    ASSERT_EQ(run_in(dir_.path(), {"csv", "odd.csv", "sort", "--by", "n", "-o", "sorted.csv"}).exit_code, 0);
    // Each note occurs once, so the three groups tie on their count and come out in text order,
    // and sum, mean, min and max are the same number in each row.
    ASSERT_EQ(run_in(dir_.path(), {"csv", "odd.csv", "group", "note", "--sum", "n", "-o", "groups.csv"}).exit_code, 0);
    // Opening with newline='' leaves line breaks to the csv module, which needs that to keep the
    // one inside a quoted cell as written. repr puts each table on a single output line.
    const std::string script =
        "import csv,sys\n"
        "for name in sys.argv[1:]:\n"
        "    with open(name, newline='') as f:\n"
        "        print(repr(list(csv.reader(f))))\n";
    // The order of the two paths fixes the order of the two printed lines compared below.
    auto read = test::run_tool({"/usr/bin/python3", "-c", script, (dir_ / "sorted.csv").string(), (dir_ / "groups.csv").string()});
    ASSERT_EQ(read.exit_code, 0);
    // The doubled backslash stands for the two characters \n that repr prints for a line break,
    // not for a break in the output. Sorting by n gives 1, 2, 3, which puts the rows with id 2, 3,
    // 1 in that order.
    EXPECT_EQ(read.out,
              "[['id', 'note', 'n'], ['2', 'line\\nbreak', '1'], ['3', 'q \"x\"', '2'], ['1', 'a, b', '3']]\n"
              "[['note', 'rows', 'sum of n', 'mean of n', 'min of n', 'max of n'], ['a, b', '1', '3', '3', '3', '3'], "
              "['line\\nbreak', '1', '1', '1', '1', '1'], ['q \"x\"', '1', '2', '2', '2', '2']]\n");
}

TEST_F(CsvCommands, Utf16Table) {
    // FF FE is the byte order mark of little-endian UTF-16.
    std::string utf16 = "\xff\xfe";
    for (const char c : std::string("name,n\nAnn,1\nBo,2\n")) {
        // Low byte first, then a zero high byte: n becomes 6E 00. This holds for ASCII text only.
        // The zeros are appended one at a time because a string built from a plain literal would
        // end at the first of them.
        utf16 += c;
        utf16 += '\0';
    }
    dir_.write("u16.csv", utf16);
    // Standard output gets plain single-byte text with no mark here, unlike the -o file checked
    // further down.
    const std::vector<CliCase> cases = {
        {"cut decoded, no mark", {"csv", "u16.csv", "cut", "2"}, "n\n1\n2\n", "", 0},
        {"where decoded", {"csv", "u16.csv", "where", "n=2"}, "name,n\nBo,2\n", "", 0},
        {"stats", {"csv", "u16.csv", "stats", "name"}, "column: name\nrows: 2\nempty: 0\ndistinct: 2\n  Ann\t1\n  Bo\t1\n", "", 0},
        {"convert", {"convert", "u16.csv", "--to", "jsonl"}, "{\"name\": \"Ann\", \"n\": \"1\"}\n{\"name\": \"Bo\", \"n\": \"2\"}\n", "", 0},
    };
    expect_cases(dir_.path(), cases);
    // An output file keeps the input's encoding and mark.
    ASSERT_EQ(run_in(dir_.path(), {"csv", "u16.csv", "sort", "--by", "n", "--desc", "-o", "s.csv"}).exit_code, 0);
    // Built the same way as the input, with the two data rows swapped, because --desc puts n=2
    // ahead of n=1.
    std::string want = "\xff\xfe";
    for (const char c : std::string("name,n\nBo,2\nAnn,1\n")) {
        want += c;
        want += '\0';
    }
    EXPECT_EQ(test::read_file(dir_ / "s.csv"), want);
}

TEST_F(CsvCommands, SortSizeLimit) {
    // Sparse files: the size is what counts, and it is checked before the key is looked up.
    dir_.write("big.csv", "a,b\n1,2\n");
    // One byte more than 2 to the 30th, the smallest size that is refused. resize_file extends the
    // file with zero bytes, which take no disk space where the file system supports holes.
    fs::resize_file(dir_ / "big.csv", 1'073'741'825);
    auto over = run_in(dir_.path(), {"csv", "big.csv", "sort", "--by", "zz"});
    EXPECT_EQ(over.exit_code, 2);
    // The limit and the size print alike because one extra byte vanishes in two decimals. The
    // missing column zz is not mentioned, which shows that the size check comes first.
    EXPECT_EQ(over.err, "quorvel csv: sorting works on files up to 1.00 GB; this one is 1.00 GB\n");
    // Exactly the limit, which is still accepted. The unknown key then ends the run, so the
    // boundary is tested without sorting a gigabyte.
    fs::resize_file(dir_ / "big.csv", 1'073'741'824);
    auto at = run_in(dir_.path(), {"csv", "big.csv", "sort", "--by", "zz"});
    EXPECT_EQ(at.exit_code, 2);
    EXPECT_EQ(at.err, "quorvel csv: no column named zz; the columns are a, b\n");
    fs::remove(dir_ / "big.csv");
}

// Most cases on these files pass no --from, so the tool has to tell the format itself. The names
// alone do not settle it: f.log and access.log share an extension but hold logfmt and web log
// lines.
class ConvertCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("data.csv", kData);
        // The line break between the items and the space in [1, 2] are there to be dropped: JSON
        // Lines output is one compact object per line, ending in "c":[1,2].
        dir_.write("arr.json", "[{\"a\":1,\"b\":\"x\"},\n {\"a\":2,\"c\":[1, 2]}]\n");
        // The spacing matters, because an expected message names a byte offset. Counting from 0,
        // the items array ends at byte 26, the key "n" starts at 29 and its object opens at 34.
        dir_.write("obj.json", "{\"items\":[{\"k\":1}, {\"k\":2}], \"n\": {\"x\":1}}\n");
        // The comma inside b forces quotes in the CSV output.
        dir_.write("one.json", "{\"a\":1,\"b\":\"x,y\"}\n");
        // The two objects have different keys, so the CSV header is their union in order of first
        // appearance, a,b,c, and the gaps are left empty: "1,x," and "2,,true".
        dir_.write("l.jsonl", "{\"a\":1,\"b\":\"x\"}\n{\"a\":2,\"c\":true}\n");
        // The quoted msg holds a space, and the second line has no n, so its last CSV cell is
        // empty.
        dir_.write("f.log", "level=info msg=\"hi there\" n=1\nlevel=warn msg=bye\n");
        dir_.write("access.log",
                   "127.0.0.1 - - [10/Oct/2000:13:55:36 -0700] \"GET /a HTTP/1.0\" 200 2326 \"-\" \"curl\"\n"
                   "127.0.0.1 - - [10/Oct/2000:13:55:37 -0700] \"GET /b HTTP/1.0\" 404 10 \"-\" \"curl\"\n");
        // Matches no known log format, so even a forced --from LOG has to fail.
        dir_.write("plain.txt", "just words\nmore words\n");
    }
    ScratchDir dir_{"convert-command"};
};

TEST_F(ConvertCommand, CommandLines) {
    // The tail of each "cannot convert" message. A target that is no known route for a table, such
    // as csv to csv, gets the shorter "unknown format" message instead.
    const std::string routes =
        " (json → jsonl, jsonl → json or csv, logfmt or log → csv, csv → json, jsonl, md, xlsx)\n";
    // Cells of a table stay strings, so the price is "10" and not 10, and an empty cell becomes ""
    // and not null. These lines have a space after colons and commas, while objects taken from
    // JSON input come out compact.
    const std::string jsonl =
        "{\"name\": \"Ann\", \"price\": \"10\", \"city\": \"Oslo\"}\n"
        "{\"name\": \"Joanna\", \"price\": \"2.5\", \"city\": \"Bergen\"}\n"
        "{\"name\": \"Bob\", \"price\": \"abc\", \"city\": \"\"}\n"
        "{\"name\": \"Cy\", \"price\": \"5\", \"city\": \"Oslo\"}\n";
    // Same entry layout as in the csv table. In the case with --skip 4 and --no-header, four of
    // the five lines of data.csv are dropped, which leaves Cy, and the keys become column1 to
    // column3 for lack of a header.
    const std::vector<CliCase> cases = {
        {"no file", {"convert", "--to", "json"}, "", "quorvel convert: needs FILE\n", 2},
        {"two files", {"convert", "data.csv", "l.jsonl", "--to", "json"}, "", "quorvel convert: needs FILE\n", 2},
        {"no --to, even for a missing file", {"convert", "nope.csv"}, "",
         "quorvel convert: give --to json, jsonl, md, xlsx or csv\n", 2},
        {"--to needs a value", {"convert", "data.csv", "--to"}, "", "quorvel convert: --to needs a value\n", 2},
        {"table to JSON Lines, --to in capitals", {"convert", "data.csv", "--to", "JSONL"}, jsonl, "", 0},
        {"table to markdown", {"convert", "data.csv", "--to", "markdown"},
         "| name | price | city |\n| --- | --- | --- |\n| Ann | 10 | Oslo |\n| Joanna | 2.5 | Bergen |\n"
         "| Bob | abc |  |\n| Cy | 5 | Oslo |\n",
         "", 0},
        {"table options", {"convert", "data.csv", "--to", "jsonl", "--skip", "4", "--no-header"},
         "{\"column1\": \"Cy\", \"column2\": \"5\", \"column3\": \"Oslo\"}\n", "", 0},
        {"table to csv", {"convert", "data.csv", "--to", "csv"}, "", "quorvel convert: unknown format csv\n", 2},
        {"xlsx needs -o", {"convert", "data.csv", "--to", "xlsx"}, "", "quorvel convert: an .xlsx workbook needs -o FILE\n", 2},
        {"jsonl to markdown", {"convert", "l.jsonl", "--to", "markdown"}, "",
         "quorvel convert: cannot convert jsonl to markdown" + routes, 2},
        {"jsonl to json", {"convert", "l.jsonl", "--to", "json"}, "[\n{\"a\":1,\"b\":\"x\"},\n{\"a\":2,\"c\":true}\n]\n", "", 0},
        {"jsonl to csv", {"convert", "l.jsonl", "--to", "csv"}, "a,b,c\n1,x,\n2,,true\n", "", 0},
        {"array to jsonl", {"convert", "arr.json", "--to", "jsonl"}, "{\"a\":1,\"b\":\"x\"}\n{\"a\":2,\"c\":[1,2]}\n", "", 0},
        {"first array of an object", {"convert", "obj.json", "--to", "jsonl"}, "{\"k\":1}\n{\"k\":2}\n", "", 0},
        {"array at a path", {"convert", "obj.json", "--to", "jsonl", "--path", "$.items"}, "{\"k\":1}\n{\"k\":2}\n", "", 0},
        {"path to an object", {"convert", "obj.json", "--to", "jsonl", "--path", "$.n"}, "",
         "quorvel convert: expected '[' at byte 34, found '{'\n", 2},
        {"path not found", {"convert", "obj.json", "--to", "jsonl", "--path", "$.zz"}, "",
         "quorvel convert: $.zz not found\n", 2},
        {"bad path", {"convert", "obj.json", "--to", "jsonl", "--path", "$.a[x]"}, "",
         "quorvel convert: not an index: [x]\n", 2},
        {"one object is json, read as lines", {"convert", "one.json", "--to", "csv"}, "a,b\n1,\"x,y\"\n", "", 0},
        {"json to json", {"convert", "one.json", "--to", "json"}, "", "quorvel convert: cannot convert json to json" + routes, 2},
        {"logfmt to csv", {"convert", "f.log", "--to", "csv"}, "level,msg,n\ninfo,hi there,1\nwarn,bye,\n", "", 0},
        {"logfmt to json", {"convert", "f.log", "--from", "logfmt", "--to", "json"}, "",
         "quorvel convert: cannot convert logfmt to json" + routes, 2},
        {"web log to csv", {"convert", "access.log", "--to", "csv"},
         "client,ident,user,time,method,url,protocol,status,bytes,referer,user_agent\n"
         "127.0.0.1,-,-,2000-10-10T13:55:36-07:00,GET,/a,HTTP/1.0,200,2326,-,curl\n"
         "127.0.0.1,-,-,2000-10-10T13:55:37-07:00,GET,/b,HTTP/1.0,404,10,-,curl\n",
         "", 0},
        {"not a known log", {"convert", "plain.txt", "--from", "LOG", "--to", "csv"}, "",
         "quorvel convert: plain.txt: not an nginx / Apache, AWS load balancer, IIS or syslog log\n", 2},
        {"table options ignored for JSON", {"convert", "l.jsonl", "--to", "csv", "--skip", "3", "--header"},
         "a,b,c\n1,x,\n2,,true\n", "", 0},
    };
    expect_cases(dir_.path(), cases);
}

TEST_F(ConvertCommand, OutputsReadBack) {
    // A workbook is not sent to standard output, so leaving out -o is an error.
    EXPECT_EQ(run_in(dir_.path(), {"convert", "data.csv", "--to", "xlsx"}).exit_code, 2);
    // A converter that fails midway leaves no output.
    EXPECT_EQ(run_in(dir_.path(), {"convert", "obj.json", "--to", "jsonl", "--path", "$.n", "-o", "o.jsonl"}).exit_code, 2);
    EXPECT_FALSE(fs::exists(dir_ / "o.jsonl"));

    // The three conversions come before the jq check, so their exit codes are tested even where jq
    // is not installed.
    ASSERT_EQ(run_in(dir_.path(), {"convert", "data.csv", "--to", "json", "-o", "t.json"}).exit_code, 0);
    ASSERT_EQ(run_in(dir_.path(), {"convert", "data.csv", "--to", "jsonl", "-o", "t.jsonl.gz"}).exit_code, 0);
    ASSERT_EQ(run_in(dir_.path(), {"convert", "l.jsonl", "--to", "json", "-o", "l.json"}).exit_code, 0);
    if (test::tool_available("jq")) {
        auto array = test::run_tool({"jq", "-c", "map(.name)", (dir_ / "t.json").string()});
        EXPECT_EQ(array.out, "[\"Ann\",\"Joanna\",\"Bob\",\"Cy\"]\n");
        // The word after the script becomes $0 and the path becomes $1. Passing the path as an
        // argument, in quotes, keeps the shell from splitting or expanding it.
        auto lines = test::run_tool({"sh", "-c", "gzip -dc \"$1\" | jq -c .price", "sh", (dir_ / "t.jsonl.gz").string()});
        // jq prints strings with their quotes, which shows that table prices were written as
        // strings.
        EXPECT_EQ(lines.out, "\"10\"\n\"2.5\"\n\"abc\"\n\"5\"\n");
        auto back = test::run_tool({"jq", "-c", "map(.a)", (dir_ / "l.json").string()});
        // No quotes here: numbers that were numbers in the JSON Lines input remain so.
        EXPECT_EQ(back.out, "[1,2]\n");
    }

    auto xlsx = run_in(dir_.path(), {"convert", "data.csv", "--to", "xlsx", "-o", "t.xlsx"});
    ASSERT_EQ(xlsx.exit_code, 0) << xlsx.err;
    EXPECT_EQ(xlsx.out, "");
    // Placed after the jq checks, so those have already run when this ends the test and marks it
    // skipped.
    if (!have({"/usr/bin/python3", "-c", "import openpyxl"})) {
        GTEST_SKIP() << "python3-openpyxl is not installed (apt-get install python3-openpyxl); workbook not read back";
    }
    // openpyxl returns None for an empty cell; the script turns it into '' so that Bob's missing
    // city compares as empty text.
    auto sheet = test::run_tool({"/usr/bin/python3", "-c",
                                 "import openpyxl,sys\n"
                                 "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                 "print([[c if c is not None else '' for c in r] for r in ws.iter_rows(values_only=True)])\n",
                                 (dir_ / "t.xlsx").string()});
    ASSERT_EQ(sheet.exit_code, 0);
    // Unlike in the JSON output, cells that look like numbers are stored as numbers: 10 and 2.5
    // print without quotes, while abc stays text.
    EXPECT_EQ(sheet.out,
              "[['name', 'price', 'city'], ['Ann', 10, 'Oslo'], ['Joanna', 2.5, 'Bergen'], ['Bob', 'abc', ''], "
              "['Cy', 5, 'Oslo']]\n");
}

// Tests convert but uses the csv fixture, whose data.csv serves as the table that fits.
TEST_F(CsvCommands, AWorkbookThatLeavesColumnsOutSaysSo) {
    // A sheet holds 16,384 columns: the 16,385th of each row has no place in the workbook.
    std::string header, row;
    // Runs to exactly one column past the limit, the smallest table that loses something.
    for (int c = 1; c <= 16'385; ++c) {
        // The inner parentheses are needed: without them the comma and "c" would be two character
        // pointers, which C++ cannot add.
        header += (c > 1 ? "," : "") + ("c" + std::to_string(c));
        row += (c > 1 ? "," : "") + std::to_string(c);
    }
    dir_.write("wide.csv", header + "\n" + row + "\n");
    const auto wide = run_in(dir_.path(), {"convert", "wide.csv", "--to", "xlsx", "-o", "wide.xlsx"});
    // Leaving columns out is a notice and not a failure: the code stays 0, the message goes to
    // standard error and the workbook is still written.
    EXPECT_EQ(wide.exit_code, 0);
    EXPECT_EQ(wide.out, "");
    EXPECT_EQ(wide.err, "Rows or columns past Excel's limits were left out.\n");
    EXPECT_TRUE(fs::exists(dir_ / "wide.xlsx"));

    // The counterpart run: three columns fit, so the notice must not appear.
    const auto fits = run_in(dir_.path(), {"convert", "data.csv", "--to", "xlsx", "-o", "fits.xlsx"});
    EXPECT_EQ(fits.exit_code, 0);
    EXPECT_EQ(fits.err, "");
}

}  // namespace
}  // namespace quorvel
