// Command mode tried as a script would: the real programs with argument vectors, their standard
// output bytes, standard error and exit codes; GNU grep, head, tail and sed as oracles for the
// line commands, and the system's decompressors for compressed outputs.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <regex>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/run_tool.h"
#include "support/scratch_dir.h"
#include "support/source_paths.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

const std::string kCli = std::string(QUORVEL_BINARY_DIR) + "/quorvel-cli";
const std::string kWindowed = std::string(QUORVEL_BINARY_DIR) + "/quorvel";

const char* const kLog =
    "2024-05-01 14:29:59 INFO start\n"
    "2024-05-01 14:30:00 ERROR disk full\n"
    "  at frame 1\n"
    "2024-05-01 14:30:01 WARN retry -x\n"
    "2024-05-01 14:31:00 ERROR timeout\n"
    "2024-05-01 14:32:00 INFO done\n";

// Runs a program in `dir` (through env -C, so relative names stay as typed).
test::ChildRun run_in(const fs::path& dir, const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"env", "-C", dir.string(), program};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_child(argv, {{"LC_ALL", "C"}});
}

// The same through sh, for pipes and resource limits the test sets up itself.
test::ChildRun run_shell(const fs::path& dir, const std::string& script) {
    return test::run_child({"sh", "-c", "cd \"$1\" && " + script, "sh", dir.string()}, {{"Q", kCli}});
}

struct CliCase {
    const char* label;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int code;
};

class CommandMode : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.write("app.log", kLog);
        dir_.write("b.log", "nothing here\nERROR once\n");
        dir_.write("c.txt", "no match\n");
        fs::create_directories(dir_ / "logs/deep");
        dir_.write("logs/one.log", "ERROR in one\n");
        dir_.write("logs/deep/two.log", "ERROR in two\nERROR again\n");
        dir_.write("logs/skip.txt", "ERROR not a log\n");
    }
    ScratchDir dir_{"command-mode"};
};

TEST_F(CommandMode, CommandLines) {
    const std::string e1 = "2024-05-01 14:30:00 ERROR disk full\n";
    const std::string e2 = "2024-05-01 14:31:00 ERROR timeout\n";
    const std::vector<CliCase> cases = {
        {"count", {"count", "ERROR", "app.log"}, "2\n", "", 0},
        {"dashes before the word", {"---count", "ERROR", "app.log"}, "2\n", "", 0},
        {"count of nothing", {"count", "FATAL", "app.log"}, "0\n", "", 1},
        {"count json", {"count", "--json", "ERROR", "app.log"}, "{\"count\":2,\"file\":\"app.log\"}\n", "", 0},
        {"filter", {"filter", "ERROR", "app.log"}, e1 + e2, "", 0},
        {"filter nothing", {"filter", "FATAL", "app.log"}, "", "", 1},
        {"line numbers", {"filter", "-n", "ERROR", "app.log"}, "2:" + e1 + "5:" + e2, "", 0},
        {"context with separator", {"filter", "-n", "-A", "1", "ERROR", "app.log"},
         "2:" + e1 + "3-  at frame 1\n--\n5:" + e2 + "6-2024-05-01 14:32:00 INFO done\n", "", 0},
        {"whole entries", {"filter", "--entries", "disk", "app.log"}, e1 + "  at frame 1\n", "", 0},
        {"every pattern must match", {"filter", "-e", "ERROR", "-e", "disk", "app.log"}, e1, "", 0},
        {"any pattern", {"filter", "--any", "-e", "disk", "-e", "WARN", "app.log"},
         e1 + "2024-05-01 14:30:01 WARN retry -x\n", "", 0},
        {"not", {"filter", "ERROR", "--not", "disk", "app.log"}, e2, "", 0},
        {"json records in name order", {"filter", "--json", "timeout", "app.log"},
         "{\"context\":false,\"file\":\"app.log\",\"line\":5,\"offset\":114,\"text\":\"2024-05-01 14:31:00 ERROR "
         "timeout\"}\n",
         "", 0},
        {"json after --", {"filter", "--", "--json", "timeout", "app.log"},
         "{\"context\":false,\"file\":\"app.log\",\"line\":5,\"offset\":114,\"text\":\"2024-05-01 14:31:00 ERROR "
         "timeout\"}\n",
         "", 0},
        {"pattern after --", {"filter", "--", "-x", "app.log"}, "2024-05-01 14:30:01 WARN retry -x\n", "", 0},
        {"negative number is a pattern", {"count", "-5", "app.log"}, "0\n", "", 1},
        {"unknown option", {"filter", "--frob", "x", "app.log"}, "", "quorvel filter: unknown option --frob\n", 2},
        {"unknown option as json", {"filter", "--json", "--frob", "x", "app.log"},
         "{\"error\":\"unknown option --frob\"}\n", "", 2},
        {"value missing", {"filter", "x", "app.log", "-o"}, "", "quorvel filter: -o needs a value\n", 2},
        {"count refuses -o", {"count", "ERROR", "app.log", "-o", "n.txt"}, "",
         "quorvel count: count prints a number and writes no file; redirect it instead (> FILE)\n", 2},
        {"not a line count", {"filter", "-C", "1000", "x", "app.log"}, "",
         "quorvel filter: not a line count (0-999): 1000\n", 2},
        {"positionals", {"filter", "app.log"}, "", "quorvel filter: needs PATTERN (or -e PATTERN) and FILE\n", 2},
        {"time range", {"filter", "--from", "14:30:00", "--to", "14:31:00", "ERROR", "app.log"}, e1 + e2, "", 0},
        {"time without seconds", {"filter", "--from", "14:30", "x", "app.log"}, "",
         "quorvel filter: not a time: 14:30\n", 2},
        {"no timestamps", {"filter", "--from", "14:30:00", "x", "c.txt"}, "",
         "quorvel filter: the file has no timestamps\n", 2},
        {"levels", {"levels", "error,Warning", "app.log"}, e1 + "2024-05-01 14:30:01 WARN retry -x\n" + e2, "", 0},
        {"unknown level", {"levels", "fatal", "app.log"}, "",
         "quorvel levels: unknown level fatal (ERROR, WARN, INFO, DEBUG)\n", 2},
        {"no levels", {"levels", " , ", "app.log"}, "", "quorvel levels: no levels\n", 2},
        {"grep one file", {"grep", "timeout", "app.log"}, "app.log:5:" + e2, "", 0},
        {"grep several", {"grep", "ERROR", "app.log", "b.log"}, "app.log:2:" + e1 + "app.log:5:" + e2 + "b.log:2:ERROR once\n",
         "", 0},
        {"grep with -n adds no second", {"grep", "-n", "once", "b.log", "c.txt"}, "b.log:2:ERROR once\n", "", 0},
        {"count several", {"count", "ERROR", "app.log", "b.log", "c.txt"}, "app.log: 2\nb.log: 1\nc.txt: 0\ntotal: 3\n",
         "", 0},
        {"count several json", {"count", "--json", "ERROR", "app.log", "c.txt"},
         "{\"count\":2,\"file\":\"app.log\"}\n{\"count\":0,\"file\":\"c.txt\"}\n{\"total\":2}\n", "", 0},
        {"several with a missing file", {"filter", "once", "b.log", "missing.log"}, "b.log:ERROR once\n",
         "quorvel filter: missing.log: No such file or directory (os error 2)\n", 2},
        {"no file matches", {"filter", "x", "*.nothing"}, "", "quorvel filter: no files match *.nothing\n", 2},
        {"one file matches", {"filter", "once", "b.*"}, "ERROR once\n", "", 0},
        {"-o with several", {"filter", "x", "app.log", "b.log", "-o", "out.txt"}, "",
         "quorvel filter: -o writes one file; with several input files use --out-dir DIR (a NAME.filtered.EXT per "
         "file)\n",
         2},
        {"folder walk with names", {"count", "ERROR", "-r", "logs", "--names", "*.log"},
         "logs/deep/two.log: 2\nlogs/one.log: 1\ntotal: 3\n", "", 0},
        {"empty folder walk", {"count", "ERROR", "-r", "logs", "--names", "*.none"}, "total: 0\n", "", 1},
        {"head", {"head", "-n", "2", "app.log"}, "2024-05-01 14:29:59 INFO start\n" + e1, "", 0},
        {"head of nothing", {"head", "-n", "0", "app.log"}, "", "", 1},
        {"head last -n counts", {"head", "-n", "5", "--lines", "1", "app.log"}, "2024-05-01 14:29:59 INFO start\n", "", 0},
        {"head bad count", {"head", "-n", "-3", "app.log"}, "", "quorvel head: -n needs a number of lines, not -3\n", 2},
        {"tail", {"tail", "-n", "1", "b.log"}, "ERROR once\n", "", 0},
        {"tail of more than there is", {"tail", "-n", "10", "b.log"}, "nothing here\nERROR once\n", "", 0},
        {"slice lines with header", {"slice", "--lines", "4-5", "--header", "app.log"},
         "2024-05-01 14:29:59 INFO start\n2024-05-01 14:30:01 WARN retry -x\n" + e2, "", 0},
        {"slice 0-0 is line 1", {"slice", "--lines", "0-0", "b.log"}, "nothing here\n", "", 0},
        {"slice reversed", {"slice", "--lines", "5-3", "app.log"}, "", "quorvel slice: --lines: 5 is after 3\n", 2},
        {"slice underscores", {"slice", "--lines", "1_0-2_0", "app.log"}, "", "", 1},
        {"slice not a number", {"slice", "--lines", "a-2", "app.log"}, "", "quorvel slice: --lines: “a” is not a number\n", 2},
        {"slice bytes", {"slice", "--bytes", "40-41", "app.log"}, e1, "", 0},
        {"slice two kinds", {"slice", "--lines", "1-2", "--bytes", "1-2", "app.log"}, "",
         "quorvel slice: give one of --lines A-B, --bytes A-B, or --from (and --to)\n", 2},
        {"slice time", {"slice", "--from", "2024-05-01 14:30:01", "--to", "14:31:00", "app.log"},
         "2024-05-01 14:30:01 WARN retry -x\n" + e2, "", 0},
        {"extract", {"extract", "-E", "ERROR (\\w+)", "app.log", "-g", "1"}, "disk\ntimeout\n", "", 0},
        {"extract counted", {"extract", "--count", "-E", "[A-Z]{4,5}", "app.log"}, "2\tINFO\n2\tERROR\n1\tWARN\n", "", 0},
        {"extract no group", {"extract", "-g", "1", "ERROR", "app.log"}, "", "quorvel extract: the pattern has no group 1\n", 2},
        {"extract nothing", {"extract", "FATAL", "app.log"}, "", "", 1},
        {"stats", {"stats", "b.log"},
         "file: b.log\nsize: 24 B (24 bytes)\nlines: 2\nencoding: UTF-8\nline endings: LF (LF 2, CRLF 0, CR 0)\n"
         "final line break: yes\nlongest line: 12 bytes (line 1)\n",
         "", 0},
        {"stats json", {"stats", "--json", "app.log"},
         "{\"bytes\":178,\"cr\":0,\"crlf\":0,\"encoding\":\"UTF-8\",\"file\":\"app.log\",\"final_line_break\":true,"
         "\"first_time\":\"2024-05-01 14:29:59\",\"last_time\":\"2024-05-01 14:32:00\",\"lf\":6,\"lines\":6,"
         "\"longest_line\":{\"bytes\":35,\"line\":2},\"not_utf8\":0,\"nul\":0}\n",
         "", 0},
        {"stats of two", {"stats", "c.txt", "c.txt"},
         "file: c.txt\nsize: 9 B (9 bytes)\nlines: 1\nencoding: UTF-8\nline endings: LF (LF 1, CRLF 0, CR 0)\n"
         "final line break: yes\nlongest line: 8 bytes (line 1)\n\n"
         "file: c.txt\nsize: 9 B (9 bytes)\nlines: 1\nencoding: UTF-8\nline endings: LF (LF 1, CRLF 0, CR 0)\n"
         "final line break: yes\nlongest line: 8 bytes (line 1)\n\n",
         "", 0},
        {"stats needs a file", {"stats"}, "", "quorvel stats: needs FILE\n", 2},
        {"unknown command", {"nosuch", "x"}, "", "quorvel nosuch: unknown command nosuch\n", 2},
    };
    for (const auto& c : cases) {
        const auto run = run_in(dir_.path(), kCli, c.args);
        EXPECT_EQ(run.exit_code, c.code) << c.label;
        EXPECT_EQ(run.out, c.out) << c.label;
        EXPECT_EQ(run.err, c.err) << c.label;
    }
}

TEST_F(CommandMode, HelpAndBothPrograms) {
    const auto none = run_in(dir_.path(), kCli, {});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_TRUE(none.out.empty());
    EXPECT_TRUE(none.err.starts_with("quorvel-cli: Quorvel's tools for scripts (quorvel --COMMAND works too)\n"));
    EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 190);
    // Where an option means something else than in the GNU tool of the same name, a line says so.
    for (const char* note : {"-w is \\b…\\b round PATTERN (grep -w differs", "(grep writes the bytes as read)",
                             "file:13-text, where grep writes file-13-text", "+N counts like N (tail -n +5",
                             "-c is accepted and ignored: it does not check the order",
                             "-u is accepted and changes nothing"}) {
        EXPECT_NE(none.err.find(note), std::string::npos) << note;
    }
    const auto help = run_in(dir_.path(), kCli, {"help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out, none.err);
    const auto windowed = run_in(dir_.path(), kWindowed, {"--count", "ERROR", "app.log"});
    EXPECT_EQ(windowed.exit_code, 0);
    EXPECT_EQ(windowed.out, "2\n");
}

TEST_F(CommandMode, OutDirNamesAndFiles) {
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
    dir_.write("a/app.log", "ERROR a\n");
    dir_.write("b/app.log", "ERROR b\n");
    ASSERT_EQ(test::run_tool({"sh", "-c", "printf 'ERROR c\\n' | gzip > \"$0\"", (dir_ / "c.log.gz").string()}).exit_code, 0);
    const auto run = run_in(dir_.path(), kCli, {"filter", "ERROR", "a/app.log", "b/app.log", "c.log.gz", "--out-dir", "out"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(test::read_file(dir_ / "out/app.filtered.log"), "ERROR a\n");
    EXPECT_EQ(test::read_file(dir_ / "out/app.filtered-2.log"), "ERROR b\n");
    EXPECT_EQ(test::read_file(dir_ / "out/c.filtered.log"), "ERROR c\n");
}

// A file of random lines for the oracles: words that match now and then, empty lines, no
// final break.
std::string random_text(unsigned seed) {
    std::mt19937 rng(seed);
    const char* words[] = {"alpha", "Beta", "gamma", "ERROR", "error", "delta", "x", ""};
    std::string text;
    for (int line = 0; line < 3000; ++line) {
        const int n = static_cast<int>(rng() % 5);
        for (int w = 0; w < n; ++w) text += std::string(w ? " " : "") + words[rng() % 8];
        text += '\n';
    }
    text += "last line without a break";
    return text;
}

TEST_F(CommandMode, LineCommandsAgreeWithGnuTools) {
    const std::string text = random_text(5);
    const fs::path file = dir_.write("random.txt", text);
    struct Oracle {
        std::vector<std::string> ours;
        std::vector<std::string> theirs;
    };
    const std::string f = file.string();
    const std::vector<Oracle> oracles = {
        {{"filter", "ERROR", f}, {"grep", "-F", "ERROR", f}},
        {{"count", "ERROR", f}, {"grep", "-c", "-F", "ERROR", f}},
        {{"filter", "-n", "gamma", f}, {"grep", "-n", "-F", "gamma", f}},
        {{"filter", "-C", "2", "delta alpha", f}, {"grep", "-C", "2", "-F", "delta alpha", f}},
        {{"filter", "-i", "error", f}, {"grep", "-i", "-F", "error", f}},
        {{"filter", "-v", "a", f}, {"grep", "-v", "-F", "a", f}},
        {{"filter", "-E", "^(x|Beta)$", f}, {"grep", "-E", "^(x|Beta)$", f}},
        {{"filter", "-w", "x", f}, {"grep", "-w", "-F", "x", f}},
        {{"head", "-n", "17", f}, {"head", "-n", "17", f}},
        {{"tail", "-n", "23", f}, {"tail", "-n", "23", f}},
        {{"tail", "-n", "1", f}, {"tail", "-n", "1", f}},
        {{"slice", "--lines", "100-250", f}, {"sed", "-n", "100,250p", f}},
    };
    for (const auto& o : oracles) {
        const auto ours = test::run_child([&] {
            std::vector<std::string> v{kCli};
            v.insert(v.end(), o.ours.begin(), o.ours.end());
            return v;
        }(), {});
        const auto theirs = test::run_tool(o.theirs);
        EXPECT_EQ(ours.out, theirs.out) << o.ours[0] << " " << o.ours[1];
        EXPECT_EQ(ours.exit_code, theirs.exit_code) << o.ours[0] << " " << o.ours[1];
    }
}

// A file-name pattern that finds one file is replaced by that file where it stands, also when
// the search pattern is the same text: `count '*.txt' '*.txt'` counts the lines holding `*.txt`
// in the one .txt file, as GNU grep does.
TEST(CommandModeNamePatterns, TheFilePatternIsReplacedWhereItStands) {
    ScratchDir dir("command-mode-names");
    dir.write("a.txt", "*.txt\nplain\nb*\n*.txt twice\n");
    dir.write("b.log", "b*\nnone\n");
    struct Oracle {
        std::vector<std::string> ours;
        std::vector<std::string> grep;
    };
    const std::vector<Oracle> oracles = {
        {{"count", "*.txt", "*.txt"}, {"grep", "-c", "-F", "*.txt", "a.txt"}},
        {{"filter", "*.txt", "*.txt"}, {"grep", "-F", "*.txt", "a.txt"}},
        {{"filter", "-n", "*.txt", "*.txt"}, {"grep", "-n", "-F", "*.txt", "a.txt"}},
        {{"filter", "-v", "--", "*.txt", "*.txt"}, {"grep", "-v", "-F", "*.txt", "a.txt"}},
        {{"count", "b*", "b*"}, {"grep", "-c", "-F", "b*", "b.log"}},
        {{"count", "-e", "*.txt", "*.txt"}, {"grep", "-c", "-F", "*.txt", "a.txt"}},
        {{"grep", "*.txt", "*.txt"}, {"grep", "-n", "-H", "-F", "*.txt", "a.txt"}},
        // With -e a second positional is a second pattern, as before, while a file follows.
        {{"count", "-e", "*", "b*", "a.txt"}, {"grep", "-c", "-F", "b*", "a.txt"}},
    };
    for (const auto& o : oracles) {
        const auto ours = run_in(dir.path(), kCli, o.ours);
        std::vector<std::string> theirs_args{"env", "-C", dir.path().string()};
        theirs_args.insert(theirs_args.end(), o.grep.begin(), o.grep.end());
        const auto theirs = test::run_tool(theirs_args);
        std::string label;
        for (const auto& a : o.ours) label += a + " ";
        EXPECT_EQ(ours.out, theirs.out) << label;
        EXPECT_EQ(ours.err, "") << label;
        EXPECT_EQ(ours.exit_code, theirs.exit_code) << label;
    }
}

// head looks for the end of its lines window by window from the start: the n-th break in the
// first window, just past it, in a later one, at the very end, or past the last line (with and
// without a final break, LF and CR LF) must give what GNU head gives.
TEST_F(CommandMode, HeadEndsWhereverItsLastBreakLies) {
    std::string lf;
    for (int i = 0; lf.size() < 400'000; ++i) lf += "line " + std::to_string(i) + (i % 7 ? " of text\n" : "\n");
    std::string crlf;
    for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::size_t first_window = 65'536;
    const auto lines_before = [](const std::string& text, std::size_t end) {
        return static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(end), '\n'));
    };
    for (const auto& [name, text] : {std::pair{"lf", lf}, std::pair{"crlf", crlf}, std::pair{"cut", lf + "no break"}}) {
        SCOPED_TRACE(name);
        const fs::path file = dir_.write(std::string(name) + ".txt", text);
        const std::size_t in_first = lines_before(text, first_window);
        const std::size_t all = lines_before(text, text.size());
        for (const std::size_t n : {std::size_t{1}, in_first, in_first + 1, all - 1, all, all + 1, all + 1000}) {
            const std::vector<std::string> args{"head", "-n", std::to_string(n), file.string()};
            const auto ours = test::run_child([&] {
                std::vector<std::string> v{kCli};
                v.insert(v.end(), args.begin(), args.end());
                return v;
            }(), {});
            const auto theirs = test::run_tool(args);
            EXPECT_EQ(ours.out, theirs.out) << "head -n " << n;
            EXPECT_EQ(ours.exit_code, 0) << "head -n " << n;
        }
    }
}

// Patterns that can match the empty string, over small texts of every line-end shape: empty
// files, a byte-order mark alone, no final break, CR LF. GNU grep answers over the same lines
// (the text after the byte-order mark, CR LF as LF, since the console gets decoded lines); a
// text with nothing in it has no line, and the empty match at the end of a last line without a
// break belongs to that line. extract writes no empty match, as grep -o writes none.
TEST_F(CommandMode, EmptyMatchesAndEmptyFilesAgreeWithGnuGrep) {
    std::mt19937 rng(11);
    const char* pieces[] = {"", "a", "ab", "x", " b", "cab"};
    struct Text {
        std::string bytes;   // the file
        std::string oracle;  // what grep reads
    };
    std::vector<Text> texts = {{"", ""}, {"\xEF\xBB\xBF", ""}, {"ab", "ab"}, {"a\r\nab", "a\nab"}};
    for (int i = 0; i < 24; ++i) {
        const bool bom = rng() % 4 == 0;
        const bool crlf = rng() % 3 == 0;
        const bool final_break = rng() % 2 == 0;
        const int lines = static_cast<int>(rng() % 4);
        Text t{bom ? "\xEF\xBB\xBF" : "", ""};
        for (int l = 0; l < lines; ++l) {
            const std::string piece = pieces[rng() % 6];
            const bool last = l + 1 == lines;
            t.bytes += piece;
            t.oracle += piece;
            if (!last || final_break) {
                t.bytes += crlf ? "\r\n" : "\n";
                t.oracle += "\n";
            }
        }
        texts.push_back(t);
    }
    struct Oracle {
        std::vector<std::string> ours;    // options and pattern, before the file
        std::vector<std::string> theirs;  // grep's
        bool exit_code = true;            // whether the exit codes must agree too
    };
    const std::vector<Oracle> oracles = {
        {{"count", "-E", "x*"}, {"-c", "-E", "x*"}},
        {{"filter", "-n", "-E", "x*"}, {"-n", "-E", "x*"}},
        {{"filter", "-n", "-E", "c?"}, {"-n", "-E", "c?"}},
        {{"filter", "-n", "-E", "(?:)"}, {"-n", "-P", "(?:)"}},
        {{"count", "-E", "\\b"}, {"-c", "-E", "\\b"}},
        {{"filter", "-n", "-E", "^"}, {"-n", "-E", "^"}},
        {{"count", "-i", "-E", "^"}, {"-c", "-i", "-E", "^"}},
        {{"filter", "-n", "-E", "^$"}, {"-n", "-E", "^$"}},
        {{"filter", "-n", "-E", "b$"}, {"-n", "-E", "b$"}},
        {{"filter", "-n", "-A", "1", "-E", "a|x*"}, {"-n", "-A", "1", "-E", "a|x*"}},
        {{"filter", "-n", "-v", "x"}, {"-n", "-v", "-F", "x"}},
        {{"count", "-v", "-E", "x*"}, {"-c", "-v", "-E", "x*"}},
        {{"filter", "a"}, {"-F", "a"}},
        {{"extract", "-E", "a|x*"}, {"-o", "-E", "a|x*"}, false},
        {{"extract", "-E", "b?"}, {"-o", "-E", "b?"}, false},
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string file = dir_.write("t" + std::to_string(i), texts[i].bytes).string();
        const std::string oracle = dir_.write("o" + std::to_string(i), texts[i].oracle).string();
        for (const Oracle& o : oracles) {
            std::vector<std::string> ours{kCli};
            ours.insert(ours.end(), o.ours.begin(), o.ours.end());
            ours.push_back(file);
            std::vector<std::string> theirs{"grep", "-a"};
            theirs.insert(theirs.end(), o.theirs.begin(), o.theirs.end());
            theirs.push_back(oracle);
            const auto got = test::run_child(ours, {});
            const auto want = test::run_tool(theirs);
            SCOPED_TRACE(::testing::PrintToString(texts[i].bytes) + " " + ::testing::PrintToString(o.ours));
            EXPECT_EQ(got.out, want.out);
            if (o.exit_code) {
                EXPECT_EQ(got.exit_code, want.exit_code) << got.err;
            }
        }
    }
    // The same on standard input and in a compressed file, with -w and -i, and counted.
    dir_.write("ab", "ab");
    ASSERT_EQ(test::run_tool({"sh", "-c", "printf ab | gzip > \"$0\"", (dir_ / "ab.gz").string()}).exit_code, 0);
    struct Once {
        const char* script;
        std::string out;
    };
    const Once once[] = {
        {"printf ab | \"$Q\" filter -n -E 'x*' -", "1:ab\n"},
        {"\"$Q\" filter -n -E 'x*' ab.gz", "1:ab\n"},
        {"\"$Q\" count -E 'x*' ab.gz", "1\n"},
        {"\"$Q\" count -w -E 'x*' ab", "1\n"},
        {"\"$Q\" filter -i -n -E 'X*' ab", "1:ab\n"},
        {"printf 'ab\\n' | \"$Q\" extract -E 'a|x*' -", "a\n"},
        {"printf 'ab\\n' | \"$Q\" extract --count -E 'a|x*' -", "1\ta\n"},
    };
    for (const Once& o : once) {
        const auto run = run_shell(dir_.path(), o.script);
        EXPECT_EQ(run.out, o.out) << o.script << "\n" << run.err;
        EXPECT_EQ(run.exit_code, 0) << o.script;
    }
}

// The diff command's output, normalised or not, turns A into B with GNU patch, also next to a
// last line without a break.
TEST_F(CommandMode, NormalisedDiffsPatchAIntoB) {
    struct Pair {
        const char* a;
        const char* b;
    };
    const Pair pairs[] = {
        {"L", "L\nNEW"}, {"x\ny\n", "x"}, {"a\nL", "a\nL\nNEW"}, {"a\r\nb\r\n", "a\r\nc\r\nd"}, {"", "x"}, {"x\n", ""},
    };
    for (const char* option : {"-i", "-w", "-t", "--mask=[0-9]+", ""}) {
        for (const Pair& p : pairs) {
            SCOPED_TRACE(std::string(option) + " " + ::testing::PrintToString(p.a) + " -> " + ::testing::PrintToString(p.b));
            dir_.write("A", p.a);
            dir_.write("B", p.b);
            std::string opt = option;
            if (opt.starts_with("--mask=")) opt = "--mask '" + opt.substr(7) + "'";
            const auto run = run_shell(dir_.path(), "rm -f out; \"$Q\" diff " + opt +
                                                         " A B > p.diff; test $? = 1 && patch -s -o out A < p.diff");
            ASSERT_EQ(run.exit_code, 0) << run.out << run.err << test::read_file(dir_ / "p.diff");
            EXPECT_EQ(test::read_file(dir_ / "out"), p.b) << test::read_file(dir_ / "p.diff");
        }
    }
}

// A run over several files holds each file's output until the file is done; an output past the
// part held in memory (8 MiB) comes back from its spill file, with the path in front of every
// line, also of the lines cut where the spill file is read in pieces.
TEST_F(CommandMode, SeveralFilesWithOutputsBeyondMemoryAgreeWithGnuGrep) {
    std::string big;
    for (int i = 0; big.size() < (12u << 20); ++i) {
        big += std::to_string(i) + " INFO request " + std::to_string(i * 7) + " served" +
               std::string(static_cast<std::size_t>(i % 61), 'x') + "\n";
    }
    const std::string a = dir_.write("big.log", big).string();
    const std::string b = dir_.write("tail.log", "INFO first\nnone\nlast INFO without a break").string();
    struct Oracle {
        std::vector<std::string> ours;
        std::vector<std::string> theirs;
    };
    const std::vector<Oracle> oracles = {
        {{"grep", "INFO", a, b}, {"grep", "-n", "-F", "INFO", a, b}},
        {{"filter", "INFO", a, b}, {"grep", "-F", "INFO", a, b}},
        {{"grep", "-w", "served", b, a}, {"grep", "-n", "-w", "-F", "served", b, a}},
    };
    // Each run writes a 12 MiB output (twice that as JSON) that is held back and spilled: a
    // sanitizer build on a busy machine can take longer for it than the usual half minute, so
    // the runs are waited for to their end with a bound of their own.
    const auto generous = std::chrono::minutes(4);
    for (const auto& o : oracles) {
        std::vector<std::string> argv{kCli};
        argv.insert(argv.end(), o.ours.begin(), o.ours.end());
        const auto ours = test::run_child(argv, {}, generous);
        const auto theirs = test::run_tool(o.theirs);
        EXPECT_EQ(ours.out.size(), theirs.out.size()) << o.ours[0];
        EXPECT_TRUE(ours.out == theirs.out) << o.ours[0];
        EXPECT_EQ(ours.exit_code, theirs.exit_code) << o.ours[0];
    }
    // JSON records pass unchanged: one per kept line of both files.
    const auto json = test::run_child({kCli, "grep", "--json", "INFO", a, b}, {}, generous);
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(static_cast<std::size_t>(std::count(json.out.begin(), json.out.end(), '\n')),
              static_cast<std::size_t>(std::count(big.begin(), big.end(), '\n')) + 2);
    EXPECT_NE(json.out.find("\"text\":\"last INFO without a break\""), std::string::npos);
}

// grep and filter -n over a file searched in parallel chunks (16 MiB each) write what GNU grep
// writes: millions of kept lines, a match across the first chunk seam, context lines and
// inverted runs. grep's context lines and group separators carry the path with ":" like its
// other lines. A reader that leaves after the first line gets exactly that line, and the
// command ends with the pipe's error.
TEST_F(CommandMode, GrepOfALargeFileAgreesWithGnuGrepAcrossChunks) {
    constexpr std::size_t kSeam = 16u << 20;
    std::string text;
    const auto add_lines = [&](std::size_t until) {
        for (int i = 0; text.size() < until; ++i) {
            text += "2026-12-19T07:00:00Z worker-" + std::to_string(i % 16) +
                    (i % 997 == 5 ? " ERROR quota" : i % 6 == 5 ? " DEBUG" : " INFO") + " request " +
                    std::to_string(i) + "\n";
        }
    };
    add_lines(kSeam - 200);
    // "ERROR" and "INFO" across the seam.
    text += std::string(kSeam - 2 - text.size(), 'y') + "ERROR INFO at the seam\n";
    add_lines(kSeam * 2 + (5u << 20));
    text += "INFO last line without a break";
    dir_.write("big.log", text);

    const auto prefixed = [](const std::string& lines, const std::string& prefix) {
        std::string out;
        std::size_t at = 0;
        while (at < lines.size()) {
            const std::size_t nl = lines.find('\n', at);
            const std::size_t end = nl == std::string::npos ? lines.size() : nl + 1;
            out += prefix + lines.substr(at, end - at);
            at = end;
        }
        return out;
    };
    // GNU grep in the scratch folder, so that it names the file as ours does.
    const auto gnu = [&](const std::string& options) {
        return test::run_child({"bash", "-c", "cd \"$1\" && grep " + options + " big.log", "bash", dir_.path().string()},
                               {}, std::chrono::minutes(4))
            .out;
    };
    struct Oracle {
        std::vector<std::string> ours;  // run in the scratch folder
        std::string theirs;
    };
    const std::vector<Oracle> oracles = {
        {{"grep", "INFO", "big.log"}, gnu("-Hn -F INFO")},
        {{"filter", "-n", "INFO", "big.log"}, gnu("-n -F INFO")},
        {{"grep", "-C", "1", "ERROR", "big.log"}, prefixed(gnu("-n -C 1 -F ERROR"), "big.log:")},
        {{"grep", "-v", "INFO", "big.log"}, gnu("-Hn -v -F INFO")},
    };
    for (const auto& o : oracles) {
        std::vector<std::string> argv{"env", "-C", dir_.path().string(), kCli};
        argv.insert(argv.end(), o.ours.begin(), o.ours.end());
        const auto ours = test::run_child(argv, {}, std::chrono::minutes(4));
        ASSERT_FALSE(o.theirs.empty());
        EXPECT_EQ(ours.out.size(), o.theirs.size()) << o.ours[0] << " " << o.ours[1];
        EXPECT_TRUE(ours.out == o.theirs) << o.ours[0] << " " << o.ours[1];
        EXPECT_EQ(ours.exit_code, 0) << ours.err;
    }

    const auto first = test::run_child(
        {"bash", "-c", "cd \"$1\" && \"$Q\" grep INFO big.log 2>err.txt | head -1; echo ${PIPESTATUS[0]}", "bash",
         dir_.path().string()},
        {{"Q", kCli}}, std::chrono::minutes(4));
    EXPECT_EQ(first.out, "big.log:1:2026-12-19T07:00:00Z worker-0 INFO request 0\n2\n");
    EXPECT_EQ(test::read_file(dir_ / "err.txt"), "quorvel grep: Broken pipe (os error 32)\n");
}

// Lines of every length for the line numbers: words with a sparse "needle", empty lines, and
// now and then a line longer than the blocks the writer looks at, some with a needle far in.
std::string numbered_text(unsigned seed, const char* line_break) {
    std::mt19937 rng(seed);
    const char* words[] = {"alpha", "Beta", "gamma", "delta", "x", "needles", "needle"};
    std::string text;
    for (int line = 0; line < 60'000; ++line) {
        const unsigned r = rng();
        if (r % 2'000 == 0) {
            text += std::string(70'000 + rng() % 140'000, 'y');
            if (r % 3 == 0) text += " needle";
        } else if (r % 500 < 450) {
            const int n = static_cast<int>(r % 4);
            for (int w = 0; w < n; ++w) text += std::string(w ? " " : "") + words[rng() % (r % 97 == 0 ? 7 : 6)];
        }
        text += line_break;
    }
    return text + "needle at the end without a break";
}

// Line numbers are counted forward from the last numbered line: dense and sparse matches, long
// lines between them, context lines and inverted runs number their lines as GNU grep does.
TEST_F(CommandMode, LineNumbersAgreeWithGnuGrep) {
    const std::string f = dir_.write("numbered.txt", numbered_text(3, "\n")).string();
    struct Oracle {
        std::vector<std::string> ours;
        std::vector<std::string> theirs;
    };
    const std::vector<Oracle> oracles = {
        {{"filter", "-n", "needle", f}, {"grep", "-n", "-F", "needle", f}},
        {{"filter", "-n", "a", f}, {"grep", "-n", "-F", "a", f}},
        {{"filter", "-n", "-v", "e", f}, {"grep", "-n", "-v", "-F", "e", f}},
        {{"filter", "-n", "-C", "3", "needle", f}, {"grep", "-n", "-C", "3", "-F", "needle", f}},
        {{"filter", "-n", "-w", "needle", f}, {"grep", "-n", "-w", "-F", "needle", f}},
        {{"grep", "needle", f}, {"grep", "-Hn", "-F", "needle", f}},
    };
    for (const auto& o : oracles) {
        std::vector<std::string> argv{kCli};
        argv.insert(argv.end(), o.ours.begin(), o.ours.end());
        const auto ours = test::run_child(argv, {}, std::chrono::minutes(4));
        const auto theirs = test::run_tool(o.theirs);
        EXPECT_EQ(ours.out.size(), theirs.out.size()) << o.ours[1] << " " << o.ours[2];
        EXPECT_TRUE(ours.out == theirs.out) << o.ours[1] << " " << o.ours[2];
        EXPECT_EQ(ours.exit_code, theirs.exit_code) << o.ours[1] << " " << o.ours[2];
    }
    // Into a file the lines keep their own breaks (CR LF here), as grep writes them (the text
    // ends with a break: a last line without one stays without one in the file).
    const std::string crlf = dir_.write("numbered-crlf.txt", numbered_text(4, "\r\n") + "\r\n").string();
    const fs::path out = dir_ / "numbered.out";
    const auto ours = test::run_child({kCli, "filter", "-n", "needle", crlf, "-o", out.string()}, {}, std::chrono::minutes(4));
    ASSERT_EQ(ours.exit_code, 0) << ours.err;
    EXPECT_TRUE(test::read_file(out) == test::run_tool({"grep", "-n", "-F", "needle", crlf}).out);
}

// grep with one input file passes its lines on as they come instead of holding them until the
// file is done: the first lines reach the pipe while the command is still working through a
// 2 GiB stretch without a line break (a hole), before the line after that stretch can be written.
TEST_F(CommandMode, GrepOfOneFileWritesItsLinesAsTheyCome) {
    std::string head;
    for (int i = 0; i < 1'000; ++i) head += "INFO " + std::to_string(i) + "\n";
    const fs::path file = dir_.write("hole.log", head);
    fs::resize_file(file, 2ull << 30);
    std::ofstream(file, std::ios::binary | std::ios::app) << "\nINFO after the hole\n";
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    test::ChildOptions options;
    options.descriptors = {{fds[1], 1}};
    std::optional<test::ChildProcess> child =
        test::ChildProcess::start({"env", "-C", dir_.path().string(), kCli, "grep", "INFO", "hole.log"}, options);
    ::close(fds[1]);
    ASSERT_TRUE(child);
    // Whatever has arrived, waiting at most `wait` for more, until a line is complete.
    std::string got;
    const auto read_available = [&](int wait_ms) {
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, wait_ms) <= 0) return;
            char buffer[65'536];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) return;
            got.append(buffer, static_cast<std::size_t>(n));
            wait_ms = 0;
        }
    };
    // The bound is for a sanitizer build on a busy machine; a held output comes only after the
    // whole stretch has been read.
    const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::minutes(4));
    // Two lines: the first result is written on its own, the next ones follow in a block.
    const auto lines = [&] { return std::count(got.begin(), got.end(), '\n'); };
    while (lines() < 2 && child->running() && std::chrono::steady_clock::now() < until) {
        read_available(1'000);
    }
    read_available(0);
    ::close(fds[0]);
    EXPECT_TRUE(got.starts_with("hole.log:1:INFO 0\nhole.log:2:INFO 1\n")) << got.substr(0, 200);
    EXPECT_EQ(got.find("after the hole"), std::string::npos);
    EXPECT_TRUE(child->running());
}

TEST_F(CommandMode, CompressedOutputsReadBackByTheSystemTools) {
    const auto plain = run_in(dir_.path(), kCli, {"filter", "ERROR", "app.log"});
    const struct {
        const char* name;
        std::vector<std::string> reader;
    } kinds[] = {{"out.log.gz", {"gzip", "-dc"}},
                 {"OUT.LOG.GZ", {"gzip", "-dc"}},
                 {"out.log.zst", {"zstd", "-dcq"}},
                 {"out.log.xz", {"xz", "-dc"}},
                 {"out.log.bz2", {"bzip2", "-dc"}}};
    for (const auto& k : kinds) {
        const auto run = run_in(dir_.path(), kCli, {"filter", "ERROR", "app.log", "-o", k.name});
        ASSERT_EQ(run.exit_code, 0) << k.name << run.err;
        std::vector<std::string> argv = k.reader;
        argv.push_back((dir_ / k.name).string());
        EXPECT_EQ(test::run_tool(argv).out, plain.out) << k.name;
    }
    EXPECT_EQ(run_in(dir_.path(), kCli, {"filter", "ERROR", "app.log", "-o", "same.tar.gz"}).exit_code, 0);
    EXPECT_EQ(test::read_file(dir_ / "same.tar.gz"), plain.out);
}

TEST_F(CommandMode, EncodingsAndCompressedInput) {
    // UTF-16 LE with its mark: the console gets UTF-8; -o keeps the mark and the encoding.
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("one ERROR\ntwo\nthree ERROR\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    dir_.write("wide.log", utf16);
    const auto console = run_in(dir_.path(), kCli, {"filter", "ERROR", "wide.log"});
    EXPECT_EQ(console.out, "one ERROR\nthree ERROR\n");
    ASSERT_EQ(run_in(dir_.path(), kCli, {"tail", "-n", "2", "wide.log", "-o", "tail.txt"}).exit_code, 0);
    std::string expected = "\xFF\xFE";
    for (const char c : std::string("two\nthree ERROR\n")) {
        expected += c;
        expected += '\0';
    }
    EXPECT_EQ(test::read_file(dir_ / "tail.txt"), expected);
    ASSERT_EQ(run_in(dir_.path(), kCli, {"filter", "ERROR", "wide.log", "-o", "kept.txt"}).exit_code, 0);
    EXPECT_EQ(test::read_file(dir_ / "kept.txt").substr(0, 2), "\xFF\xFE");

    ASSERT_EQ(test::run_tool({"sh", "-c", "gzip -c \"$0\" > \"$0.gz\"", (dir_ / "app.log").string()}).exit_code, 0);
    const auto unpacked = run_in(dir_.path(), kCli, {"count", "ERROR", "app.log.gz"});
    EXPECT_EQ(unpacked.out, "2\n");
    EXPECT_EQ(unpacked.exit_code, 0);
}

TEST_F(CommandMode, FailedOutputsLeaveNoFile) {
    // Missing folder: nothing is created.
    const auto missing = run_in(dir_.path(), kCli, {"filter", "ERROR", "app.log", "-o", "nofolder/out.txt"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_TRUE(missing.err.starts_with("quorvel filter: nofolder/.out.txt.")) << missing.err;
    EXPECT_FALSE(fs::exists(dir_ / "nofolder"));

    // A write that fails part-way (the file-size limit stands in for a full disk): the old
    // output stays, and no temporary file is left beside it.
    std::string big;
    for (int i = 0; i < 200000; ++i) big += "ERROR line " + std::to_string(i) + "\n";
    dir_.write("big.log", big);
    dir_.write("kept.txt", "old content\n");
    const auto full = run_shell(dir_.path(), "trap '' XFSZ; ulimit -f 64; exec \"$Q\" filter ERROR big.log -o kept.txt");
    EXPECT_EQ(full.exit_code, 2);
    EXPECT_NE(full.err.find("quorvel filter: kept.txt: File too large (os error 27)"), std::string::npos) << full.err;
    EXPECT_EQ(test::read_file(dir_ / "kept.txt"), "old content\n");
    for (const auto& name : dir_.names()) EXPECT_EQ(name.find(".quorvel.tmp"), std::string::npos) << name;

    // A closed pipe ends the run with the write error, not with a signal.
    const auto status = test::run_child(
        {"bash", "-c", "cd \"$1\" && \"$Q\" filter ERROR big.log 2>err.txt | head -1 >/dev/null; echo ${PIPESTATUS[0]}",
         "bash", dir_.path().string()},
        {{"Q", kCli}});
    EXPECT_EQ(status.out, "2\n");
    EXPECT_EQ(test::read_file(dir_ / "err.txt"), "quorvel filter: Broken pipe (os error 32)\n");
}

TEST_F(CommandMode, CompareSortAndReplaceCommands) {
    dir_.write("a.txt", "one\ntwo\nthree\nfour\n");
    dir_.write("b.txt", "one\n2\nthree\nfour\nfive\n");
    dir_.write("ws.txt", "one\ntwo \nthree\nfour\n");
    dir_.write("lines.txt", "b\na\nb\nc\nb\na\n");
    dir_.write("crlf.txt", "b\r\na\r\nc");
    dir_.write("kv.txt", "x=1 y=2\nplain\n");
    dir_.write("obj.json", "{\"b\":[1, 2.50], \"a\" :\"x\"}\n");
    const std::vector<CliCase> cases = {
        {"diff of the same file", {"diff", "a.txt", "a.txt"}, "", "", 0},
        {"diff -q", {"diff", "-q", "a.txt", "b.txt", "-o", "never.txt"}, "Files a.txt and b.txt differ\n", "", 1},
        {"white space ignored", {"diff", "-w", "a.txt", "ws.txt"}, "", "", 0},
        {"white space seen", {"diff", "-q", "a.txt", "ws.txt"}, "Files a.txt and ws.txt differ\n", "", 1},
        {"bad -U", {"diff", "-U", "-2", "a.txt", "b.txt"}, "", "quorvel diff: -U needs a number of lines, not -2\n", 2},
        {"bad mask", {"diff", "--mask", "[", "a.txt", "b.txt"}, "", "", 2},
        {"diff needs two", {"diff", "a.txt"}, "", "quorvel diff: needs A and B\n", 2},
        {"only-in", {"only-in", "a.txt", "b.txt"}, "two\n", "", 1},
        {"only-in count", {"only-in", "--count", "b.txt", "a.txt"}, "2\n", "", 1},
        {"only-in of itself", {"only-in", "a.txt", "a.txt"}, "", "", 0},
        {"uniq -c", {"uniq", "-c", "lines.txt"}, "3\tb\n2\ta\n1\tc\n", "", 0},
        {"uniq", {"uniq", "lines.txt"}, "a\nb\nc\n", "", 0},
        {"sort -c is sort", {"sort", "-c", "lines.txt"}, "a\na\nb\nb\nb\nc\n", "", 0},
        {"sort keeps CR LF and ends the last line", {"sort", "crlf.txt"}, "a\r\nb\r\nc\r\n", "", 0},
        {"sort needs a file", {"sort"}, "", "quorvel sort: needs FILE\n", 2},
        {"replace to the console", {"replace", "two", "2", "a.txt"}, "one\n2\nthree\nfour\n", "", 0},
        {"replace nothing", {"replace", "zzz", "2", "a.txt"}, "one\ntwo\nthree\nfour\n", "", 1},
        {"replace groups", {"replace", "-E", "(\\w+)=(\\w+)", "$2=$1", "kv.txt"}, "1=x 2=y\nplain\n", "", 0},
        {"replace literal backslash n", {"replace", "\\n", "x", "kv.txt"}, "x=1 y=2\nplain\n", "", 1},
        {"replace json needs an output", {"replace", "--json", "a", "b", "a.txt"},
         "{\"error\":\"--json needs -o OUT or --in-place: the replaced text would mix with the record\"}\n", "", 2},
        {"format pretty", {"format", "obj.json"}, "{\n  \"b\": [\n    1,\n    2.50\n  ],\n  \"a\": \"x\"\n}\n", "", 0},
        {"format minify", {"format", "obj.json", "--json", "minify"}, "{\"b\":[1,2.50],\"a\":\"x\"}\n", "", 0},
        {"format bad mode", {"format", "obj.json", "--json", "Pretty"}, "",
         "quorvel format: unknown --json Pretty (pretty, minify)\n", 2},
        {"transform upper", {"transform", "--op", "upper", "kv.txt"}, "X=1 Y=2\nPLAIN\n", "", 0},
        {"transform without op", {"transform", "missing.txt"}, "",
         "quorvel transform: give --op upper|lower|trim|tabs|untabs\n", 2},
        {"transform bad op", {"transform", "--op", "shout", "kv.txt"}, "",
         "quorvel transform: unknown --op shout (upper, lower, trim, tabs, untabs)\n", 2},
        {"replace needs three", {"replace", "a", "b"}, "", "quorvel replace: needs PATTERN, REPLACEMENT and FILE\n", 2},
    };
    for (const auto& c : cases) {
        const auto run = run_in(dir_.path(), kCli, c.args);
        EXPECT_EQ(run.exit_code, c.code) << c.label;
        EXPECT_EQ(run.out, c.out) << c.label;
        if (!c.err.empty() || c.code != 2) {
            EXPECT_EQ(run.err, c.err) << c.label;
        }
    }
    EXPECT_FALSE(fs::exists(dir_ / "never.txt"));

    // GNU patch turns A into B with our diff.
    const auto diff = run_in(dir_.path(), kCli, {"diff", "a.txt", "b.txt", "-o", "ab.diff"});
    ASSERT_EQ(diff.exit_code, 1) << diff.err;
    fs::copy_file(dir_ / "a.txt", dir_ / "patched.txt");
    ASSERT_EQ(test::run_tool({"patch", "-s", (dir_ / "patched.txt").string(), (dir_ / "ab.diff").string()}).exit_code, 0);
    EXPECT_EQ(test::read_file(dir_ / "patched.txt"), test::read_file(dir_ / "b.txt"));

    // In place: the file is rewritten with a backup, and left alone when nothing matches.
    const auto in_place = run_in(dir_.path(), kCli, {"replace", "--in-place", "--bak", "o", "0", "a.txt"});
    EXPECT_EQ(in_place.exit_code, 0) << in_place.err;
    EXPECT_EQ(in_place.out, "3 replaced\n");
    EXPECT_EQ(test::read_file(dir_ / "a.txt"), "0ne\ntw0\nthree\nf0ur\n");
    EXPECT_EQ(test::read_file(dir_ / "a.txt.bak"), "one\ntwo\nthree\nfour\n");
    const auto json = run_in(dir_.path(), kCli, {"replace", "--json", "--in-place", "zzz", "y", "kv.txt"});
    EXPECT_EQ(json.exit_code, 1);
    EXPECT_EQ(json.out, "{\"file\":\"kv.txt\",\"replaced\":0}\n");
    EXPECT_FALSE(fs::exists(dir_ / "kv.txt.bak"));
    for (const auto& name : dir_.names()) EXPECT_EQ(name.find(".quorvel.tmp"), std::string::npos) << name;
}

TEST_F(CommandMode, SortAndUniqAgreeWithGnuSort) {
    const fs::path file = dir_.write("random.txt", random_text(9));
    const std::string f = file.string();
    auto ours = [&](std::vector<std::string> args) {
        args.insert(args.begin(), kCli);
        return test::run_child(args, {}).out;
    };
    auto gnu = [&](const std::string& script) {
        return test::run_tool({"sh", "-c", "LC_ALL=C " + script, "sh", f}).out;
    };
    EXPECT_EQ(ours({"sort", f}), gnu("sort \"$1\""));
    EXPECT_EQ(ours({"sort", "-u", f}), gnu("sort -u \"$1\""));
    EXPECT_EQ(ours({"sort", "-r", f}), gnu("sort -r \"$1\""));
    EXPECT_EQ(ours({"uniq", f}), gnu("sort -u \"$1\""));
}

TEST_F(CommandMode, RedactHidesAndCounts) {
    dir_.write("secrets.log",
               "Authorization: Bearer abc.def.ghi\n"
               "mail ann@example.org and ann@example.org\n"
               "from 10.1.2.3\n");
    const auto run = run_in(dir_.path(), kCli, {"redact", "secrets.log"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "hidden: token 1, email 2\n");
    const std::regex shape("Authorization: <token-[0-9a-f]{6}>\n"
                           "mail (<email-[0-9a-f]{6}>) and \\1\n"
                           "from 10\\.1\\.2\\.3\n");
    EXPECT_TRUE(std::regex_match(run.out, shape)) << run.out;
    const auto again = run_in(dir_.path(), kCli, {"redact", "secrets.log"});
    EXPECT_NE(again.out, run.out);  // another run, another salt

    const auto ips = run_in(dir_.path(), kCli, {"redact", "--ips", "--no-emails", "secrets.log"});
    EXPECT_EQ(ips.err, "hidden: token 1, ip 1\n");
    EXPECT_NE(ips.out.find("ann@example.org"), std::string::npos);

    const auto bad = run_in(dir_.path(), kCli, {"redact", "--pattern", "a(b", "secrets.log"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_TRUE(bad.err.starts_with("quorvel redact: a(b: ")) << bad.err;

    const auto clean = run_in(dir_.path(), kCli, {"redact", "c.txt"});
    EXPECT_EQ(clean.out, "no match\n");
    EXPECT_EQ(clean.err, "hidden: nothing\n");
}

}  // namespace
}  // namespace quorvel
