// The log, web-log, JSON and SQL dump commands run as a script would: the real quorvel-cli with
// argument vectors, their standard output bytes, standard error and exit codes, over small files
// the test writes; sqlite3 writes the dump and reads the extracted statements back.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

#include <fmt/format.h>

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
// The separator between file label and line in merge output, as UTF-8 bytes between two spaces.
// The trailing space also ends the last hex escape, which would otherwise take in any hex digits
// that follow it.
const std::string kBar = " \xE2\x94\x82 ";  // " │ "
// U+2212, three bytes in UTF-8 and not the ASCII hyphen. The gaps command prints it in front of a
// backward step, while forward steps carry a plain plus sign.
const std::string kMinus = "\xE2\x88\x92";  // "−"

// GoogleTest builds a new fixture object for each TEST_F, so dir_ is constructed anew and no test
// relies on files of another. Several tests write an access.log with different contents.
class EngineCommands : public ::testing::Test {
protected:
    ScratchDir dir_{"engine-commands"};
};

TEST_F(EngineCommands, MergeGapsAndPatterns) {
    // Clock times without a date: 00:00:05 and 00:00:10 have to sort after 23:59:55, so the merge
    // must notice the day change inside each file. The trace line has no time and has to stay
    // directly under 23:59:50.
    dir_.write("n1.log", "23:59:50 one\n  trace line\n00:00:10 three\n");
    dir_.write("n2.log", "23:59:55 two\n00:00:05 four\n");
    // All three lines carry the same second, so only the argument order can separate them. Both
    // lines of s1.log come out before the one of s2.log, and s1.log given again as third argument
    // follows as its own source.
    dir_.write("s1.log", "2024-05-01 10:00:00 INFO a\n2024-05-01 10:00:00 INFO same\n");
    dir_.write("s2.log", "2024-05-01 10:00:00 INFO b\r\n");
    dir_.write("wide.log", utf16le("2024-05-01 10:00:00 INFO wide\r\n"));
    dir_.write("g.log",
               "2024-05-01 10:00:00 a\n2024-05-01 11:00:00 stray\n2024-05-01 10:00:10 b\n"
               "2024-05-01 09:00:00 back\n2024-05-01 09:00:05 c\n");
    dir_.write("fwd.log", "untimed\n2024-05-01 14:30:00 a\n2024-05-01 14:35:00 b\n");
    dir_.write("plain.txt", "no times\nat all\n");
    // This file's real name looks like a generated label. With the arguments x (2), x, x, d/x the
    // second x cannot become x (2) and gets x (3), and d/x, also labelled x, gets x (4).
    dir_.write("x (2)", "10:00:00 a\n");
    dir_.write("x", "10:00:01 b\n");
    fs::create_directory(dir_ / "d");
    dir_.write("d/x", "10:00:02 c\n");
    // The expected offsets are byte positions of line starts. The lines take 33, 11, 35 and 11
    // bytes with their newlines, so they start at 0, 33, 44, 79 and 90. Changing any text here
    // shifts the offsets below.
    dir_.write("p.log",
               "user 17 logged in, from 10.0.0.5\nsay \"hi\" 3\nuser 4711 logged in, from 10.1.2.3\nsay \"hi\" 4\n"
               "ERROR once\n");
    const std::string header = "lines,level,template,first offset,last offset\n";
    const std::string users = "2,,\"user <n> logged in, from <ip>\",0,44\n";
    // Quotes inside a quoted cell are doubled, so "hi" appears as ""hi"" in the output.
    const std::string says = "2,,\"say \"\"hi\"\" <n>\",33,79\n";
    // A pattern seen once has the same first and last offset. It is the only one here with a
    // level, the other rows leave that cell empty.
    const std::string once = "1,ERROR,ERROR once,90,90\n";
    // Each case holds a name, the arguments, the expected standard output, standard error and exit
    // code. In this table 2 goes with an error message and 1 with a gaps run that reports nothing.
    // Merge labels are padded to the widest one: s1.log (2) has ten characters, so s1.log gets
    // four spaces.
    const std::vector<CliCase> cases = {
        {"merge across midnight keeps traces under their line", {"merge", "n1.log", "n2.log"},
         "n1.log" + kBar + "23:59:50 one\n" + "n1.log" + kBar + "  trace line\n" + "n2.log" + kBar + "23:59:55 two\n" +
             "n2.log" + kBar + "00:00:05 four\n" + "n1.log" + kBar + "00:00:10 three\n",
         "", 0},
        {"merge equal times in argument order, repeated name numbered",
         {"merge", "s1.log", "s2.log", "s1.log"},
         "s1.log    " + kBar + "2024-05-01 10:00:00 INFO a\n" + "s1.log    " + kBar + "2024-05-01 10:00:00 INFO same\n" +
             "s2.log    " + kBar + "2024-05-01 10:00:00 INFO b\n" + "s1.log (2)" + kBar +
             "2024-05-01 10:00:00 INFO a\n" + "s1.log (2)" + kBar + "2024-05-01 10:00:00 INFO same\n",
         "", 0},
        // A numbered name that is a file's own name is not given out again; a path is labelled by
        // its file name.
        {"merge numbers past names already taken", {"merge", "x (2)", "x", "x", "d/x"},
         "x (2)" + kBar + "10:00:00 a\n" + "x    " + kBar + "10:00:01 b\n" + "x (3)" + kBar + "10:00:01 b\n" +
             "x (4)" + kBar + "10:00:02 c\n",
         "", 0},
        {"merge decodes UTF-16 and drops CR", {"merge", "wide.log", "s2.log"},
         "wide.log" + kBar + "2024-05-01 10:00:00 INFO wide\n" + "s2.log  " + kBar + "2024-05-01 10:00:00 INFO b\n", "",
         0},
        {"merge one file", {"merge", "n1.log"}, "", "quorvel merge: needs two or more files\n", 2},
        {"merge missing file", {"merge", "n1.log", "nope.log"}, "",
         "quorvel merge: nope.log: No such file or directory (os error 2)\n", 2},
        {"gaps: a stray line is no gap, a clock set back is one", {"gaps", "g.log", "--min", "30m"},
         "3-4: " + kMinus + "1 h 00 m 10 s (2024-05-01 10:00:10 -> 2024-05-01 09:00:00)\n", "", 0},
        {"gaps counts lines from the start", {"gaps", "fwd.log"},
         "2-3: +5 m 00.000 s (2024-05-01 14:30:00 -> 2024-05-01 14:35:00)\n", "", 0},
        {"gaps bare number is seconds", {"gaps", "fwd.log", "--min", "301"}, "", "", 1},
        {"gaps without times", {"gaps", "plain.txt"}, "", "", 1},
        {"gaps zero minimum", {"gaps", "g.log", "--min", "0"}, "", "quorvel gaps: not a duration: 0 (30s, 5m, 1h)\n", 2},
        {"gaps bad minimum", {"gaps", "g.log", "--min", "abc"}, "",
         "quorvel gaps: not a duration: abc (30s, 5m, 1h)\n", 2},
        {"gaps two files", {"gaps", "g.log", "fwd.log"}, "", "quorvel gaps: needs FILE\n", 2},
        {"gaps has no -o", {"gaps", "g.log", "-o", "x"}, "", "quorvel gaps: unknown option -o\n", 2},
        {"patterns quoted cells", {"patterns", "p.log"}, header + users + says + once, "", 0},
        {"patterns rare, equal counts by first line", {"patterns", "p.log", "--rare", "--top", "2"},
         header + once + users, "", 0},
        {"patterns top 0", {"patterns", "p.log", "--top", "0"}, header, "", 0},
        {"patterns top -1", {"patterns", "p.log", "--top", "-1"}, "", "quorvel patterns: not a number: -1\n", 2},
        {"patterns of UTF-16", {"patterns", "wide.log"}, "", "quorvel patterns: Message patterns need a UTF-8 file\n", 2},
    };
    expect_cases(dir_.path(), cases);

    // Outputs go through the one output routine: compressed by name, nothing left on failure.
    ASSERT_EQ(run_in(dir_.path(), {"patterns", "p.log", "-o", "p.csv.gz"}).exit_code, 0);
    // Unpacking must give the same bytes as the run to standard output, so the .gz name changes
    // only the wrapping.
    EXPECT_EQ(test::run_tool({"gzip", "-dc", (dir_ / "p.csv.gz").string()}).out, header + users + says + once);
    EXPECT_EQ(run_in(dir_.path(), {"merge", "n1.log", "nope.log", "-o", "m.txt"}).exit_code, 2);
    EXPECT_FALSE(fs::exists(dir_ / "m.txt"));
}

TEST_F(EngineCommands, ReportAndValues) {
    std::string access;
    // Three requests of 512 bytes in minutes 10:01 to 10:03, differing in their query strings. The
    // report cuts the query, so they count as one URL, /a/b.
    for (int i = 1; i <= 3; ++i) {
        access += "10.0.0." + std::to_string(i) + " - - [01/May/2024:10:0" + std::to_string(i) +
                  ":00 +0000] \"GET /a/b?x=" + std::to_string(i) + " HTTP/1.1\" 200 512 \"-\" \"curl\"\n";
    }
    // An absolute request target: scheme, host and query are removed, which makes this the fourth
    // hit on /a/b, 4 of 5 or 80.0%. The bytes add up to 3 * 512 + 10 = 1546, shown as 1.51 KB in
    // the text report.
    access += "10.0.0.9 - - [01/May/2024:10:05:00 +0000] \"GET http://h.example/a/b?q HTTP/1.1\" 503 10 \"-\" \"curl\"\n";
    // Shares minute 10:05 with the 503 above, giving that minute 2 requests and 50% 5xx. Nothing
    // falls in 10:04, and the minutes table has no row for it.
    access += "10.0.0.9 - - [01/May/2024:10:05:30 +0000] \"GET /c HTTP/1.1\" 404 0 \"-\" \"curl\"\n";
    dir_.write("access.log", access);
    dir_.write("ok.log", "10.0.0.1 - - [01/May/2024:10:01:00 +0000] \"GET / HTTP/1.1\" 200 5 \"-\" \"curl\"\n");
    dir_.write("sys.log", "May  1 10:00:00 host sshd[12]: Accepted key\nMay  1 10:00:01 host cron[3]: run\n");
    // The leading blank line is not counted: x,1 is on 2 of 3 lines, 66.67%. The object with id 2
    // has no time, so its first and last cells stay empty.
    dir_.write("j.jsonl",
               "\n{\"user\":{\"id\":\"x,1\"},\"t\":\"2024-05-01T10:00:00Z\"}\n{\"user\":{\"id\":2}}\n"
               "{\"user\":{\"id\":\"x,1\"},\"t\":\"2024-05-01T10:00:09Z\"}\n");
    dir_.write("l.txt", "a=1 b=2\nb=3\n");
    const std::string long_value(250, 'v');
    dir_.write("long.jsonl", "{\"k\":\"" + long_value + "\"}\n");
    // Percentages have one decimal in the text report and two in CSV. --top limits the URL rows,
    // with 0 leaving just the heading, but not the minute rows. A values run for a key that is
    // never found still prints its header and exits with 1.
    const std::vector<CliCase> cases = {
        {"report text", {"report", "access.log"},
         "nginx / Apache access log: 5 requests in 5 lines\n"
         "Status: 200 3 (60.0%), 404 1 (20.0%), 503 1 (20.0%)\n"
         "4xx: 1 (20.0%), 5xx: 1 (20.0%), sent: 1.51 KB\n\nTop URLs\n"
         "    requests       %       4xx       5xx  url\n"
         "           4   80.0%         0         1  /a/b\n"
         "           1   20.0%         1         0  /c\n\n"
         "Minutes with the most 5xx\n"
         "minute              requests       5xx       %\n"
         "2024-05-01 10:05           2         1   50.0%\n",
         "", 0},
        {"report without 5xx", {"report", "ok.log", "--top", "0"},
         "nginx / Apache access log: 1 requests in 1 lines\nStatus: 200 1 (100.0%)\n"
         "4xx: 0 (0.0%), 5xx: 0 (0.0%), sent: 5 B\n\nTop URLs\n"
         "    requests       %       4xx       5xx  url\n\nMinutes with the most 5xx\n  none\n",
         "", 0},
        {"report urls wins over slow", {"report", "access.log", "--slow", "--urls", "--top", "1"},
         "url,requests,percent,4xx,5xx,bytes\n/a/b,4,80.00,0,1,1546\n", "", 0},
        {"report minutes ignores top", {"report", "access.log", "--minutes", "--top", "1"},
         "minute,requests,4xx,5xx,5xx_percent\n2024-05-01 10:01,1,0,0,0.00\n2024-05-01 10:02,1,0,0,0.00\n"
         "2024-05-01 10:03,1,0,0,0.00\n2024-05-01 10:05,2,1,1,50.00\n",
         "", 0},
        {"report of syslog", {"report", "./sys.log"}, "",
         "quorvel report: ./sys.log: not a web server log (nginx / Apache, AWS ALB or Classic ELB, IIS)\n", 2},
        {"report of JSON Lines", {"report", "j.jsonl"}, "",
         "quorvel report: j.jsonl: not a web server log (nginx / Apache, AWS ALB or Classic ELB, IIS)\n", 2},
        {"report bad top", {"report", "access.log", "--top", "x"}, "", "quorvel report: not a number: x\n", 2},
        {"values of a nested key", {"values", "user.id", "j.jsonl"},
         "user.id,lines,percent,first,last\n\"x,1\",2,66.67,2024-05-01 10:00:00,2024-05-01 10:00:09\n2,1,33.33,,\n", "",
         0},
        {"values of a missing key", {"values", "nope", "j.jsonl"}, "nope,lines,percent,first,last\n", "", 1},
        {"values of logfmt", {"values", "b", "l.txt"}, "b,lines,percent,first,last\n2,1,50.00,,\n3,1,50.00,,\n", "", 0},
        {"values cut to 200 characters", {"values", "k", "long.jsonl"},
         "k,lines,percent,first,last\n" + long_value.substr(0, 200) + ",1,100.00,,\n", "", 0},
        {"values needs two", {"values", "j.jsonl"}, "", "quorvel values: needs FIELD and FILE\n", 2},
    };
    expect_cases(dir_.path(), cases);
}

// Outside oracle: GoAccess over a random access log, its query strings, methods and protocols
// left out of its request keys. Per URL the requests (its "requests" and "not found" panels
// together) and the bytes sent agree with the URL table, and the count of each status code with
// the status line of the text report.
TEST_F(EngineCommands, ReportAgreesWithGoAccessOverARandomLog) {
    if (!test::tool_available("goaccess") || !test::tool_available("jq"))
        GTEST_SKIP() << "goaccess or jq is not installed; the web-log report is not checked against them";
    // The fixed seed repeats the same number sequence on each run. The order in which the rng()
    // arguments of one format call are evaluated is up to the compiler, so the log may differ
    // between builds, but both tools read the same file.
    std::mt19937_64 rng(22113);
    // Seven distinct paths without commas or quotes; the plain comma split of the CSV below
    // depends on that, and the row count check expects one row per path.
    static const char* const kPaths[] = {"/", "/a", "/a/b", "/api/items", "/api/items/7", "/login", "/x-y_z"};
    // Includes the empty query and a bare question mark; all four forms have to fold into the same
    // URL.
    static const char* const kQueries[] = {"", "?q=1", "?z=2&w=3", "?"};
    // Ten entries but eight distinct codes, the number checked further down. 200 is listed three
    // times, so it is drawn more often.
    static const int kStatuses[] = {200, 200, 200, 204, 301, 304, 400, 404, 500, 503};
    std::string log;
    for (int i = 0; i < 400; ++i) {
        log += fmt::format("10.0.{}.{} - - [01/May/2024:{:02}:{:02}:{:02} +0000] \"{} {}{} HTTP/1.1\" {} {} \"-\" \"curl/8\"\n",
                           rng() % 4, 1 + rng() % 250, 8 + rng() % 3, rng() % 60, rng() % 60,
                           rng() % 5 == 0 ? "POST" : "GET", kPaths[rng() % std::size(kPaths)],
                           kQueries[rng() % std::size(kQueries)], kStatuses[rng() % std::size(kStatuses)], rng() % 20000);
    }
    dir_.write("access.log", log);

    const auto table = run_in(dir_.path(), {"report", "access.log", "--urls"});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    std::map<std::string, std::string> ours;  // url -> "requests bytes"
    std::istringstream rows(table.out);
    std::string row;
    // The header row is taken off and checked first, so that the column positions used below, 1
    // for requests and 5 for bytes, are known to hold.
    std::getline(rows, row);
    ASSERT_EQ(row, "url,requests,percent,4xx,5xx,bytes");
    while (std::getline(rows, row)) {
        std::vector<std::string> cells;
        std::istringstream split(row);
        // Splitting at bare commas works only while no cell is quoted. The check for six cells
        // stops the test if a path ever brings in a comma.
        for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
        ASSERT_EQ(cells.size(), 6u) << row;
        ours[cells[0]] = cells[1] + " " + cells[5];
    }

    const fs::path json = dir_ / "goaccess.json";
    // GoAccess picks JSON output from the .json ending. Without method and protocol in the key,
    // GET and POST of one path become one entry, as in the URL table. --no-global-config keeps
    // settings of the machine out of the comparison.
    const auto goaccess = test::run_tool({"goaccess", (dir_ / "access.log").string(), "--log-format=COMBINED",
                                          "--no-query-string", "--http-method=no", "--http-protocol=no",
                                          "--no-global-config", "-o", json.string()});
    ASSERT_EQ(goaccess.exit_code, 0);
    // One URL can appear in several GoAccess panels, for instance with its 404 answers under
    // not_found. Grouping by URL and adding hits and bytes gives one line per URL: the URL, a tab,
    // then "hits bytes".
    const auto urls = test::run_tool(
        {"jq", "-r",
         "[.requests.data[], .not_found.data[], .static_requests.data[]] | group_by(.data)[] | "
         "\"\\(.[0].data)\\t\\(map(.hits.count) | add) \\(map(.bytes.count) | add)\"",
         json.string()});
    ASSERT_EQ(urls.exit_code, 0);
    std::map<std::string, std::string> theirs;
    std::istringstream lines(urls.out);
    // Cuts at the tab, which leaves the value in the same "requests bytes" form as in ours, so the
    // maps can be compared as text.
    for (std::string line; std::getline(lines, line);) theirs[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
    // Checked before the comparison because two empty maps would also be equal.
    ASSERT_EQ(ours.size(), std::size(kPaths)) << table.out;
    EXPECT_EQ(ours, theirs);

    // GoAccess nests the codes under their classes and follows each code with a description, so
    // the text before the first space is taken. Sorting goes by falling count, then by code; as
    // text this equals numeric order because the codes all have three digits.
    const auto statuses = test::run_tool(
        {"jq", "-r", "[.status_codes.data[].items[] | {code: (.data | split(\" \")[0]), n: .hits.count}] | "
                     "sort_by(-.n, .code)[] | \"\\(.code) \\(.n)\"", json.string()});
    ASSERT_EQ(statuses.exit_code, 0);
    const auto text = run_in(dir_.path(), {"report", "access.log"});
    ASSERT_EQ(text.exit_code, 0);
    // The newline in the search text ties the match to the start of a line. It is 9 characters
    // long, so the value starts at + 9, and the search for the line's end starts at + 1 to pass
    // over this first newline.
    const std::size_t at = text.out.find("\nStatus: ");
    ASSERT_NE(at, std::string::npos) << text.out;
    const std::string status_line = text.out.substr(at + 9, text.out.find('\n', at + 1) - at - 9);
    // A vector and not a map, since the order delivered by jq is part of what is compared.
    std::vector<std::pair<std::string, std::uint64_t>> counted;
    std::uint64_t total = 0;
    std::istringstream codes(statuses.out);
    std::string code;
    std::uint64_t n = 0;
    while (codes >> code >> n) {
        counted.emplace_back(code, n);
        total += n;
    }
    ASSERT_EQ(counted.size(), 8u) << statuses.out;
    std::string want;
    // Rebuilds the report's own wording from the GoAccess counts: 120 of 400 requests with status
    // 200 would give "200 120 (30.0%)", with a comma and space between entries.
    for (const auto& [status, count] : counted)
        want += fmt::format("{}{} {} ({:.1f}%)", want.empty() ? "" : ", ", status, count, double(count) * 100.0 / double(total));
    EXPECT_EQ(status_line, want) << "every code, most frequent first, lower code first on ties";
}

TEST_F(EngineCommands, JsonLinesQueryAndJsonDiff) {
    // The first line ends in CR LF, the second is blank and the third has no user. The missing
    // field shows up as null in projected JSON and as an empty cell in CSV.
    dir_.write("q.jsonl",
               "{\"status\":500,\"user\":{\"id\":\"a\\\"b\"},\"msg\":\"x\"}\r\n\n{\"status\":200,\"msg\":\"y, z\"}\n");
    dir_.write("lf.txt", "a=1 b=x\nb=2\n");
    dir_.write("access.log",
               "10.0.0.1 - - [01/May/2024:10:01:00 +0000] \"GET /a HTTP/1.1\" 200 5 \"-\" \"curl\"\n"
               "10.0.0.2 - - [01/May/2024:10:02:00 +0000] \"GET /b HTTP/1.1\" 503 5 \"-\" \"curl\"\n");
    // Kept lines next to each other, one with CR LF, one lacking its status, a long one, and
    // the last one without a break: each kept line is read back to its own end.
    const std::string long_url = "/" + std::string(70'000, 'u');
    // Only the line with "-" as status fails the query. The URL of 70,000 characters makes its
    // line longer than 64 KiB, and the last line gains a newline in the output that the file does
    // not have.
    dir_.write("ends.log",
               "10.0.0.3 - - [01/May/2024:10:01:00 +0000] \"GET /c HTTP/1.1\" 500 5 \"-\" \"curl\"\r\n"
               "10.0.0.4 - - [01/May/2024:10:01:00 +0000] \"GET /d HTTP/1.1\" - 5 \"-\" \"curl\"\n"
               "10.0.0.5 - - [01/May/2024:10:01:00 +0000] \"GET " + long_url + " HTTP/1.1\" 502 5 \"-\" \"x\"\n"
               "10.0.0.6 - - [01/May/2024:10:01:00 +0000] \"GET /e HTTP/1.1\" 504 5 \"-\" \"a \\\" b\"");
    dir_.write("wide.jsonl", utf16le("{\"a\":1}\n"));
    // Against B.json, a is gone, b[1] changes from 2 to 3 and d is new with the value null, which
    // still counts as added. Spacing and key order are not differences, so A2.json equals A.json.
    dir_.write("A.json", "{\"a\":1,\"b\":[1,2],\"c\":\"x\"}");
    dir_.write("B.json", "{\n  \"c\": \"x\",\n  \"b\": [1, 3],\n  \"d\": null\n}\n");
    dir_.write("A2.json", "{ \"c\":\"x\", \"b\":[1,2], \"a\":1 }");
    dir_.write("bad.json", "{");
    const std::string first = "{\"status\":500,\"user\":{\"id\":\"a\\\"b\"},\"msg\":\"x\"}\n";
    // A blank line is dropped without a query but fails .status >= 500, so -v keeps it and the
    // inverted count is 2. Field lists accept a leading dot, spaces and empty pieces. Logfmt
    // values match as numbers yet are projected as strings. jsondiff exits with 0 for equal, 1 for
    // different and 2 for an error.
    const std::vector<CliCase> cases = {
        {"query keeps matching lines, CR LF to LF", {"query", "q.jsonl", "-q", ".status >= 500"}, first, "", 0},
        {"jsonl without a query drops blank lines", {"jsonl", "q.jsonl"},
         first + "{\"status\":200,\"msg\":\"y, z\"}\n", "", 0},
        {"invert keeps the blank line too", {"jsonl", "q.jsonl", "-q", ".status >= 500", "-v"},
         "\n{\"status\":200,\"msg\":\"y, z\"}\n", "", 0},
        {"invert without a query keeps nothing", {"jsonl", "q.jsonl", "-v"}, "", "", 1},
        {"count with invert", {"jsonl", "q.jsonl", "-q", ".status >= 500", "-v", "--count"}, "2\n", "", 0},
        {"count of nothing", {"jsonl", "q.jsonl", "-q", ".status > 900", "--count"}, "0\n", "", 1},
        {"projected fields keep JSON text", {"jsonl", "q.jsonl", "-q", ".msg exists", "--fields", ".user.id, msg,,"},
         "{\"user.id\": \"a\\\"b\", \"msg\": \"x\"}\n{\"user.id\": null, \"msg\": \"y, z\"}\n", "", 0},
        {"csv rows", {"jsonl", "q.jsonl", "--fields", "user.id,msg", "--to", "CSV"},
         "user.id,msg\n\"a\"\"b\",x\n,\"y, z\"\n", "", 0},
        {"csv header also with count", {"jsonl", "q.jsonl", "--fields", "msg", "--to", "csv", "--count"},
         "msg\n2\n", "", 0},
        {"logfmt lines", {"jsonl", "lf.txt", "-q", ".b = 2", "--fields", "b,a"}, "{\"b\": \"2\", \"a\": null}\n", "", 0},
        {"log columns", {"jsonl", "access.log", "-q", ".status = 503", "--fields", "status,url"},
         "{\"status\": \"503\", \"url\": \"/b\"}\n", "", 0},
        {"kept lines end where they end", {"query", "ends.log", "-q", ".status >= 500"},
         "10.0.0.3 - - [01/May/2024:10:01:00 +0000] \"GET /c HTTP/1.1\" 500 5 \"-\" \"curl\"\n"
         "10.0.0.5 - - [01/May/2024:10:01:00 +0000] \"GET " + long_url + " HTTP/1.1\" 502 5 \"-\" \"x\"\n"
         "10.0.0.6 - - [01/May/2024:10:01:00 +0000] \"GET /e HTTP/1.1\" 504 5 \"-\" \"a \\\" b\"\n", "", 0},
        {"csv needs fields", {"jsonl", "q.jsonl", "--to", "csv"}, "", "quorvel jsonl: --to csv needs --fields\n", 2},
        {"unknown output kind", {"jsonl", "q.jsonl", "--to", "XML"}, "", "quorvel jsonl: unknown --to xml (jsonl, csv)\n",
         2},
        {"needs one file", {"query", "q.jsonl", "lf.txt"}, "", "quorvel query: needs FILE\n", 2},
        {"UTF-16 refused", {"jsonl", "wide.jsonl"}, "", "quorvel jsonl: JSON Lines must be UTF-8\n", 2},
        {"jsondiff lists changes", {"jsondiff", "A.json", "B.json"},
         "$.a: removed 1\n$.b[1]: 2 -> 3\n$.d: added null\n", "", 1},
        {"jsondiff same structure", {"jsondiff", "A.json", "A2.json"}, "", "", 0},
        {"jsondiff takes no options", {"jsondiff", "-o", "out", "A.json", "B.json"}, "",
         "quorvel jsondiff: unknown option -o\n", 2},
        {"jsondiff needs two", {"jsondiff", "A.json"}, "", "quorvel jsondiff: needs A and B\n", 2},
        {"jsondiff broken input", {"jsondiff", "A.json", "bad.json"}, "",
         "quorvel jsondiff: unexpected end of the file inside a value\n", 2},
    };
    expect_cases(dir_.path(), cases);

    ASSERT_EQ(run_in(dir_.path(), {"jsonl", "lf.txt", "-q", ".b = 2", "-o", "kept.jsonl.gz"}).exit_code, 0);
    // Without --fields the source line itself is written, so logfmt input stays logfmt and is not
    // turned into JSON.
    EXPECT_EQ(test::run_tool({"gzip", "-dc", (dir_ / "kept.jsonl.gz").string()}).out, "b=2\n");
    // A line beyond the reader's 16 MiB limit is cut, not counted again for its rest.
    dir_.write("huge.jsonl", "{\"k\":\"" + std::string(17u << 20, 'x') + "\"}\n{\"k\":2}\n");
    // The first line holds 17 MiB of x, more than the limit. If its rest were taken as another
    // line, the count would be 3.
    EXPECT_EQ(run_in(dir_.path(), {"jsonl", "huge.jsonl", "--count"}).out, "2\n");
    // A query error comes before any output: -o is left as it was.
    dir_.write("old.txt", "old\n");
    EXPECT_EQ(run_in(dir_.path(), {"jsonl", "q.jsonl", "-q", ".status >=", "-o", "old.txt"}).exit_code, 2);
    EXPECT_EQ(test::read_file(dir_ / "old.txt"), "old\n");
}

TEST_F(EngineCommands, SqlDumpTablesExtractAndSplit) {
    if (!test::tool_available("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
    // The value 'a,b' has a comma inside an SQL string, and the table "we,ird" has one in its name
    // and holds no rows. The name must come out as a quoted CSV cell with 0 rows.
    const auto made = test::run_tool(
        {"sqlite3", (dir_ / "d.db").string(),
         "create table orders(id integer primary key, note text); insert into orders values(1,'a,b'),(2,'c');"
         "create table customers(id int); insert into customers values(7); create table \"we,ird\"(x);"});
    ASSERT_EQ(made.exit_code, 0);
    const auto dump = test::run_tool({"sqlite3", (dir_ / "d.db").string(), ".dump"});
    ASSERT_EQ(dump.exit_code, 0);
    dir_.write("dump.sql", dump.out);
    // Holds a setting but no table, so the table list is just its header and the exit code is 1.
    dir_.write("empty.sql", "PRAGMA foreign_keys=OFF;\n");
    // These are the 126 bytes listed for orders: 56 + 36 + 34, newlines included. The 40 bytes of
    // "we,ird" include the IF NOT EXISTS that sqlite3 writes into its dump for quoted table names.
    const std::string orders =
        "CREATE TABLE orders(id integer primary key, note text);\nINSERT INTO orders VALUES(1,'a,b');\n"
        "INSERT INTO orders VALUES(2,'c');\n";
    const std::string usage = "quorvel sqldump: needs tables, extract TABLE[,TABLE...] or split\n";
    const std::vector<CliCase> cases = {
        {"tables", {"sqldump", "dump.sql"},
         "table,rows,bytes,created\norders,2,126,yes\ncustomers,1,65,yes\n\"we,ird\",0,40,yes\n", "", 0},
        {"tables by word", {"sqldump", "dump.sql", "tables"},
         "table,rows,bytes,created\norders,2,126,yes\ncustomers,1,65,yes\n\"we,ird\",0,40,yes\n", "", 0},
        {"no tables", {"sqldump", "empty.sql"}, "table,rows,bytes,created\n", "", 1},
        {"extract without settings", {"sqldump", "dump.sql", "extract", "orders", "--no-settings"}, "\n" + orders, "", 0},
        {"extract with an empty piece", {"sqldump", "dump.sql", "extract", "orders, ,customers"},
         "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n" + orders +
             "CREATE TABLE customers(id int);\nINSERT INTO customers VALUES(7);\nCOMMIT;\n",
         "", 0},
        {"extract unknown table", {"sqldump", "dump.sql", "extract", "nosuch"}, "",
         "quorvel sqldump: no table nosuch in dump.sql (quorvel-cli sqldump dump.sql tables lists them)\n", 2},
        {"extract without tables", {"sqldump", "dump.sql", "extract"}, "", usage, 2},
        {"tables with an operand", {"sqldump", "dump.sql", "tables", "x"}, "", usage, 2},
        {"no file", {"sqldump"}, "", "quorvel sqldump: needs FILE [tables | extract TABLE | split]\n", 2},
    };
    expect_cases(dir_.path(), cases);

    // The extract restores on its own; a failed name leaves -o untouched.
    ASSERT_EQ(run_in(dir_.path(), {"sqldump", "dump.sql", "extract", "orders", "-o", "o.sql"}).exit_code, 0);
    // e.db is a new database, so the read succeeds only if the extract brings its own CREATE TABLE
    // ahead of the inserts.
    ASSERT_EQ(test::run_tool({"sqlite3", (dir_ / "e.db").string(), ".read " + (dir_ / "o.sql").string()}).exit_code, 0);
    EXPECT_EQ(test::run_tool({"sqlite3", (dir_ / "e.db").string(), "select * from orders"}).out, "1|a,b\n2|c\n");
    EXPECT_EQ(run_in(dir_.path(), {"sqldump", "dump.sql", "extract", "nosuch", "-o", "n.sql"}).exit_code, 2);
    EXPECT_FALSE(fs::exists(dir_ / "n.sql"));

    // split of a compressed dump: named from the base name, the folder created first.
    ASSERT_EQ(test::run_tool({"gzip", "-k", (dir_ / "dump.sql").string()}).exit_code, 0);
    // Both .gz and .sql are taken off the name, leaving dump as the stem of the parts. Neither out
    // nor out/parts exists before this run.
    const auto split = run_in(dir_.path(), {"sqldump", "dump.sql.gz", "split", "--out-dir", "out/parts"});
    EXPECT_EQ(split.exit_code, 0) << split.err;
    // The listing prints the path of a part followed by a tab; the tab in the search text makes
    // sure the file name ends there.
    EXPECT_NE(split.out.find("out/parts/dump.1-orders.sql\t"), std::string::npos) << split.out;
    EXPECT_TRUE(fs::exists(dir_ / "out/parts/dump.1-customers.sql"));
}

}  // namespace
}  // namespace quorvel
