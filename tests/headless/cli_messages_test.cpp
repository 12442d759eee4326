// The messages of command mode as a script sees them: every command word that cannot write its
// result (a full disk, a reader that went away) ends with the system's text and its number, and a
// pattern the engine refuses is reported on one line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "headless.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/source_paths.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// run() changes folder with env -C before this program starts, so a relative build path would be
// looked up inside the scratch folder and not found.
const std::string kCli = std::string(QUORVEL_BINARY_DIR) + "/quorvel-cli";

// Outputs larger than the output buffers, so that the failing write happens inside each command's
// own work and not only when the last buffer is written out.
constexpr int kRows = 3'000;

// Joins line(0) to line(kRows - 1) as they are, with nothing between them: each callback must end
// its own text with a line break.
std::string repeated(const std::function<std::string(int)>& line) {
    std::string text;
    for (int i = 0; i < kRows; ++i) text += line(i);
    return text;
}

// GoogleTest builds a new fixture object for every test, so SetUp writes the whole set of input
// files again each time. The command lines further down name these files, and their contents are
// chosen so that the commands have something to report.
class CliMessages : public ::testing::Test {
protected:
    void SetUp() override {
        // One minute per row: row 61 reads 01:01:00. The hour wraps at 24 while the date stays, so
        // row 1440 is back at 00:00:00. Neighbouring rows are 60 s apart, apart from that jump,
        // which is more than the 30 s asked for by the gaps command line.
        const auto stamp = [](int i) { return fmt::format("2024-05-01 {:02}:{:02}:00", i / 60 % 24, i % 60); };
        // Odd rows are ERROR and even rows INFO, so a search for ERROR keeps 1,500 of the 3,000
        // rows.
        dir_.write("app.log", repeated([&](int i) {
            return fmt::format("{} {} request {} took {} ms\n", stamp(i), i % 2 ? "ERROR" : "INFO", i, i % 7);
        }));
        // The stamps are those of app.log but no line is the same, so diff and only-in find a
        // difference in every row.
        dir_.write("other.log", repeated([&](int i) { return fmt::format("{} WARN other {}\n", stamp(i), i); }));
        // Both tables hold the same ids with different names (n5 against m5): join finds a partner
        // for each row, and diff-table sees each row changed. The group takes only three values,
        // which keeps the pivot to a few columns.
        dir_.write("t.csv", "id,name,group\n" + repeated([](int i) { return fmt::format("{},n{},g{}\n", i, i, i % 3); }));
        dir_.write("t2.csv", "id,name,group\n" + repeated([](int i) { return fmt::format("{},m{},g{}\n", i, i, i % 3); }));
        // The header names two columns and each row has one field, which gives validate something
        // to report.
        dir_.write("bad.csv", "id,name\n" + repeated([](int i) { return fmt::format("{}\n", i); }));
        // n starts at 1, not 0, so the query `.n > 0` keeps the first row too. Doubled braces are
        // how fmt writes a single one.
        dir_.write("j.jsonl", repeated([](int i) { return fmt::format("{{\"level\":\"l{}\",\"n\":{}}}\n", i % 5, i + 1); }));
        // The delta moves every value, so a.json and b.json differ at each index: element 0 is 0
        // in one and 1 in the other.
        const auto array = [](int delta) {
            std::string text = "[";
            for (int i = 0; i < kRows; ++i) text += fmt::format("{}{{\"v\":{}}}", i ? "," : "", i + delta);
            return text + "]\n";
        };
        dir_.write("a.json", array(0));
        dir_.write("b.json", array(1));
        // One request per second from 14:00:00; 3,000 rows end at 14:49:59, so the fixed hour is
        // enough. Rows divisible by 4 have status 500.
        dir_.write("access.log", repeated([](int i) {
            return fmt::format("127.0.0.1 - - [01/May/2024:14:{:02}:{:02} +0000] \"GET /p{} HTTP/1.1\" {} 12 \"-\" \"c\"\n",
                               i / 60 % 60, i % 60, i, i % 4 ? 200 : 500);
        }));
        dir_.write("dump.sql", "CREATE TABLE t (id int);\n" +
                                   repeated([](int i) { return fmt::format("INSERT INTO t VALUES ({});\n", i); }));
        dir_.write("saved.txt", "saved=errors|rc|0|0|ERROR\n");
    }

    // split writes its parts into a folder that exists.
    void fresh_parts_folder() {
        // Clears the parts of an earlier run. A folder that does not exist yet is no error for
        // remove_all, so the first call works as well.
        fs::remove_all(dir_ / "parts");
        fs::create_directories(dir_ / "parts");
    }

    // Runs the console program in the scratch folder with standard output on `out_fd` (when not
    // negative) or on the file `out_file`.
    test::ChildRun run(const std::vector<std::string>& args, const fs::path& out_file, int out_fd = -1) {
        std::vector<std::string> argv{"env", "-C", dir_.path().string(), kCli};
        argv.insert(argv.end(), args.begin(), args.end());
        const ScratchDir logs("cli-messages-run");
        // LC_ALL=C keeps the system's error texts in the wording the tests compare byte for byte.
        // Standard error goes to a folder of its own, apart from the input files.
        test::ChildOptions options{{{"LC_ALL", "C"}}, out_file, logs / "err"};
        // Callers that pass a descriptor leave out_file empty; the descriptor stays theirs to
        // close.
        if (out_fd >= 0) options.descriptors.emplace_back(out_fd, STDOUT_FILENO);
        test::ChildRun result;
        {
            auto child = test::ChildProcess::start(argv, options);
            // The error text then stays as constructed, and the callers' comparison with a full
            // message fails.
            if (!child) return result;
            result.exit_code = child->wait_for(std::chrono::minutes(2));
        }
        // Read only after the wait, when the child has had its time to write the message.
        result.err = test::read_file(logs / "err");
        return result;
    }

    ScratchDir dir_{"cli-messages"};
};

// One command line per command word, each writing something to standard output.
const std::vector<std::vector<std::string>>& writing_command_lines() {
    // The first element must be the command word itself: the tests take it from there to build the
    // expected message. File names are relative to the scratch folder.
    static const std::vector<std::vector<std::string>> lines = {
        {"filter", "ERROR", "app.log"},
        {"levels", "ERROR", "app.log"},
        {"count", "ERROR", "app.log"},
        {"split", "--lines", "1000", "app.log", "--out-dir", "parts"},
        {"stats", "app.log"},
        {"merge", "app.log", "other.log"},
        {"convert", "t.csv", "--to", "json"},
        {"report", "access.log"},
        {"sqldump", "dump.sql", "extract", "t"},
        {"redact", "app.log"},
        {"values", "level", "j.jsonl"},
        {"gaps", "app.log", "--min", "30s"},
        {"patterns", "app.log"},
        {"extract", "ERROR", "app.log"},
        {"validate", "bad.csv"},
        {"join", "t.csv", "t2.csv", "--on", "id"},
        {"pivot", "t.csv", "--rows", "name", "--cols", "group"},
        {"derive", "t.csv", "--name", "x", "--expr", "{id}"},
        {"jsonl", "j.jsonl"},
        {"query", "j.jsonl", "-q", ".n > 0"},
        {"jsondiff", "a.json", "b.json"},
        {"diff", "app.log", "other.log"},
        {"only-in", "app.log", "other.log"},
        {"diff-table", "t.csv", "t2.csv", "--key", "id"},
        {"transform", "--op", "upper", "app.log"},
        {"format", "a.json", "--json", "pretty"},
        {"sort", "app.log"},
        {"uniq", "app.log"},
        {"head", "app.log"},
        {"tail", "app.log"},
        {"slice", "app.log", "--lines", "1-3000"},
        {"grep", "ERROR", "app.log"},
        {"replace", "ERROR", "FAIL", "app.log"},
        {"saved", "--settings", "saved.txt"},
        {"csv", "t.csv", "cut", "id"},
    };
    return lines;
}

// Guards the two loops below: a command word added to the program without a line in the table
// fails here instead of going untested.
TEST_F(CliMessages, TheTableNamesEveryCommandWordOnce) {
    std::vector<std::string> named;
    for (const auto& line : writing_command_lines()) named.push_back(line.front());
    std::vector<std::string> words(command_mode_words().begin(), command_mode_words().end());
    // The two lists may be in different orders. Sorting keeps duplicates, so a word listed twice
    // fails just as a missing one does.
    std::sort(named.begin(), named.end());
    std::sort(words.begin(), words.end());
    EXPECT_EQ(named, words);
}

TEST_F(CliMessages, EveryCommandWordReportsAFullDiskWithTheSystemsText) {
    for (const auto& args : writing_command_lines()) {
        fresh_parts_folder();
        // Linux refuses every write to /dev/full with ENOSPC, number 28, so no disk has to be
        // filled.
        const auto done = run(args, "/dev/full");
        const std::string& word = args.front();
        // The write error must win over a command's ordinary result: diff, for example, ends with
        // 1 when the files differ.
        EXPECT_EQ(done.exit_code, 2) << word << ": " << done.err;
        // All of standard error is compared, so a second message or a summary such as redact's
        // count of hidden items would fail the test.
        EXPECT_EQ(done.err, "quorvel " + word + ": No space left on device (os error 28)\n") << word;
    }
}

TEST_F(CliMessages, EveryCommandWordReportsAClosedPipeWithTheSystemsText) {
    for (const auto& args : writing_command_lines()) {
        fresh_parts_folder();
        int ends[2];
        // O_CLOEXEC keeps the pipe's own descriptor numbers out of the child, which gets the write
        // end only as its standard output.
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);  // nobody will ever read: every write is refused with EPIPE
        const auto done = run(args, {}, ends[1]);
        ::close(ends[1]);
        const std::string& word = args.front();
        EXPECT_EQ(done.exit_code, 2) << word << ": " << done.err;
        // This text can appear only if the program outlives the refused write; ended by SIGPIPE,
        // it would print nothing.
        EXPECT_EQ(done.err, "quorvel " + word + ": Broken pipe (os error 32)\n") << word;
    }
}

TEST_F(CliMessages, ARefusedPatternIsReportedOnOneLine) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string open_class = "regex parse error in “[” at its end: missing terminating ] for character class";
    // What stands between the command word and the engine's text depends on where the pattern came
    // from: query puts "regex: ", a mask its option name, and redact the pattern itself.
    // Characters count from 1, so the parenthesis in "ab)c" is character 3.
    const std::vector<Case> cases = {
        {{"filter", "-E", "[", "app.log"}, "quorvel filter: " + open_class + "\n"},
        {{"count", "-E", "[", "app.log"}, "quorvel count: " + open_class + "\n"},
        // grep runs each file as a filter, under that word.
        {{"grep", "-E", "[", "app.log"}, "quorvel filter: " + open_class + "\n"},
        {{"extract", "-E", "[", "app.log"}, "quorvel extract: " + open_class + "\n"},
        {{"replace", "-E", "[", "x", "app.log"}, "quorvel replace: " + open_class + "\n"},
        {{"query", "j.jsonl", "-q", ".level ~ \"[\""}, "quorvel query: regex: " + open_class + "\n"},
        {{"only-in", "--mask", "[", "app.log", "other.log"}, "quorvel only-in: --mask: " + open_class + "\n"},
        {{"diff", "--mask", "[", "app.log", "other.log"}, "quorvel diff: --mask: " + open_class + "\n"},
        {{"redact", "--pattern", "[", "app.log"}, "quorvel redact: [: " + open_class + "\n"},
        // The fault inside the pattern is named by its character; control characters are escaped.
        {{"filter", "-E", "ab)c", "app.log"},
         "quorvel filter: regex parse error in “ab)c” at character 3: unmatched closing parenthesis\n"},
        {{"filter", "-E", "a\n(b", "app.log"},
         "quorvel filter: regex parse error in “a\\n(b” at its end: missing closing parenthesis\n"},
    };
    for (const Case& c : cases) {
        // Standard output is an ordinary file here, so the pattern is what makes the command fail.
        const auto done = run(c.args, dir_ / "out");
        EXPECT_EQ(done.exit_code, 2) << c.args.front();
        EXPECT_EQ(done.err, c.err) << c.args.front();
    }
    // The JSON error record holds the same one line.
    const auto json = run({"filter", "--json", "-E", "[", "app.log"}, dir_ / "out");
    EXPECT_EQ(json.exit_code, 2);
    // The record goes to standard output without the "quorvel filter: " prefix. The message holds
    // no straight quote or backslash, so it can stand in the JSON string unescaped.
    EXPECT_EQ(test::read_file(dir_ / "out"), "{\"error\":\"" + open_class + "\"}\n");
}

}  // namespace
}  // namespace quorvel
