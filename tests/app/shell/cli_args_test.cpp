/*
 * Table-driven checks of how the program's arguments become file targets, searches, switches and
 * test options. Most tests feed a list of strings through read_window_command_line together with
 * an existence predicate, then compare the parsed result field by field. That predicate decides
 * whether a ":digits" ending is a line number or part of a name, so each test supplies its own set
 * of paths and needs no real files. The remaining tests cover the bench scenario names, the choice
 * between command mode and the window, and the fixed usage text.
 */
#include "app/shell/cli_args.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvel {
namespace {

// Paths that "exist" in these tests.
PathExists exists_in(std::set<std::string> paths) {
    // The set is moved into the closure, so the predicate owns its paths and can outlive this
    // call. Lookup is by exact string, with no path normalisation.
    return [paths = std::move(paths)](const std::string& p) { return paths.count(p) > 0; };
}

// One row: the raw argument, and the path and line it must split into.
struct TargetCase {
    std::string argument;
    std::string path;
    // Empty means that no line was given. The type has to hold 64 bits, because one row expects
    // UINT64_MAX.
    std::optional<std::uint64_t> line;
};

// A row that keeps its argument whole must also lose no characters, so path then equals argument.
// For "a.log:120:7" both numbers come off, a.log exists, and the first number, 120, is the line.
TEST(FileTarget, LineSuffixIsTakenOnlyWhenThePathBeforeItExists) {
    // "x" is listed so that "x:1:2:3" tests the limit on numbers: taking two off leaves "x:1",
    // which is not in the set, and the argument stays whole although x itself exists. In the same
    // way a.log exists, so "a.log:12x" is refused for its suffix and not for a missing file.
    const auto exists = exists_in({"a.log", "C:\\logs\\b.txt", "name:12", "dir/with:colon", "x"});
    const std::vector<TargetCase> cases = {
        {"a.log", "a.log", std::nullopt},
        {"a.log:120", "a.log", 120},
        {"a.log:120:7", "a.log", 120},                           // FILE:LINE:COLUMN, column dropped
        {"C:\\logs\\b.txt:5", "C:\\logs\\b.txt", 5},             // drive colon never a line
        {"C:\\logs\\b.txt:5:9", "C:\\logs\\b.txt", 5},
        {"name:12", "name:12", std::nullopt},                    // an existing name ending in :digits
        {"missing.log:12", "missing.log:12", std::nullopt},      // no such file: stays whole
        {"user@host:/var/log/syslog", "user@host:/var/log/syslog", std::nullopt},
        {"a.log:", "a.log:", std::nullopt},
        {"a.log:12x", "a.log:12x", std::nullopt},
        {"a.log:99999999999999999999", "a.log:99999999999999999999", std::nullopt},  // above 64 bits
        {"a.log:18446744073709551615", "a.log", UINT64_MAX},
        {":5", ":5", std::nullopt},
        {"x:1:2:3", "x:1:2:3", std::nullopt},                    // only one or two numbers
        {"dir/with:colon:4", "dir/with:colon", 4},
        {"a.log:+5", "a.log:+5", std::nullopt},                  // the suffix is digits only
    };
    for (const auto& c : cases) {
        const FileTarget t = parse_file_target(c.argument, exists);
        EXPECT_EQ(t.path, c.path) << c.argument;
        EXPECT_EQ(t.line, c.line) << c.argument;
    }
}

// One row: the arguments, then the files and messages they must produce, both in order.
struct LineCommand {
    std::vector<std::string> args;
    std::vector<FileTarget> files;
    std::vector<std::string> errors;
};

// A line option applies to the nearest file before it and overrides that file's own suffix:
// "a.log:3 -n 9" gives 9. A rejected value leaves the file open without a line and adds a message.
// In "-n 5 a.log" the 5 is still consumed, so it doesn't turn up as a file.
TEST(WindowCommandLine, OrdinaryOptionsAndTheirMessages) {
    const auto exists = exists_in({"a.log", "b.log"});
    // The \xE2\x80\x9C and \xE2\x80\x9D bytes are curly quotes in UTF-8. One literal is split
    // before its 9s because a hex escape takes in every hex digit that follows it, and would
    // swallow them.
    const std::vector<LineCommand> cases = {
        {{"a.log", "-n", "7"}, {{"a.log", 7}}, {}},
        {{"a.log", "--line", "+7"}, {{"a.log", 7}}, {}},
        {{"a.log", "--goto", " 42 "}, {{"a.log", 42}}, {}},
        {{"a.log:3", "-n", "9"}, {{"a.log", 9}}, {}},
        {{"a.log", "-n", "5", "b.log"}, {{"a.log", 5}, {"b.log", std::nullopt}}, {}},
        {{"-n", "5", "a.log"}, {{"a.log", std::nullopt}}, {"-n goes after the file it applies to"}},
        {{"a.log", "-n", "-7"}, {{"a.log", std::nullopt}}, {"-n: \xE2\x80\x9C-7\xE2\x80\x9D is not a line number"}},
        {{"a.log", "--line", ""}, {{"a.log", std::nullopt}}, {"--line: \xE2\x80\x9C\xE2\x80\x9D is not a line number"}},
        {{"a.log", "-n", "+"}, {{"a.log", std::nullopt}}, {"-n: \xE2\x80\x9C+\xE2\x80\x9D is not a line number"}},
        {{"a.log", "-n", "99999999999999999999"}, {{"a.log", std::nullopt}},
         {"-n: \xE2\x80\x9C" "99999999999999999999\xE2\x80\x9D is not a line number"}},
        {{"a.log", "--goto"}, {{"a.log", std::nullopt}}, {"--goto needs a line number"}},
        {{"--find"}, {}, {"--find needs a pattern"}},
        {{"--regex"}, {}, {"--regex needs a pattern"}},
        {{"--bogus", "a.log"}, {{"a.log", std::nullopt}}, {"Unknown option --bogus. Run quorvel --help."}},
        {{"--"}, {}, {"Unknown option --. Run quorvel --help."}},
        {{"-x"}, {{"-x", std::nullopt}}, {}},  // a single dash that is no option is a file name
        {{"--Help"}, {}, {"Unknown option --Help. Run quorvel --help."}},
    };
    for (const auto& c : cases) {
        const WindowCommandLine line = read_window_command_line(c.args, exists);
        const std::string label = ::testing::PrintToString(c.args);
        // Mistakes in these rows are collected as errors and parsing goes on, as "--bogus a.log"
        // shows by still opening a.log.
        EXPECT_FALSE(line.stop_message) << label;
        EXPECT_EQ(line.args.files, c.files) << label;
        EXPECT_EQ(line.args.errors, c.errors) << label;
    }
}

TEST(WindowCommandLine, SwitchesAndSearches) {
    const auto exists = exists_in({"a.log"});
    // "-" asks for standard input and "/?" for help. "--find" and "--regex" fill the same field,
    // so only one search survives.
    auto line = read_window_command_line({"-", "-f", "--new-window", "/?", "a.log", "--find", " x ", "--regex", "a+b"}, exists);
    EXPECT_TRUE(line.args.read_stdin);
    EXPECT_TRUE(line.args.follow);
    EXPECT_TRUE(line.args.new_window);
    EXPECT_TRUE(line.args.show_help);
    ASSERT_TRUE(line.args.find);
    EXPECT_EQ(*line.args.find, (OpenSearch{"a+b", true}));  // the later one wins
    // The result is assigned afresh, so the switches seen above can't leak into these checks.
    line = read_window_command_line({"--find", " x ", "--follow", "-h"}, exists);
    // Asserted, not just expected, because the next check dereferences the optional.
    ASSERT_TRUE(line.args.find);
    EXPECT_EQ(*line.args.find, (OpenSearch{" x ", false}));  // not trimmed
    EXPECT_TRUE(line.args.follow);
    EXPECT_TRUE(line.args.show_help);
    // The value of --find is taken whatever it looks like.
    line = read_window_command_line({"--find", "--help"}, exists);
    EXPECT_FALSE(line.args.show_help);
    EXPECT_EQ(line.args.find->text, "--help");
}

TEST(WindowCommandLine, NonUnicodeArgumentsAreFileTargetsAsTheyStand) {
    // The byte FF never occurs in UTF-8. "bad\xFF" exists in the predicate, so a readable argument
    // of this shape would lose its ":12"; this one must keep it in the path.
    const std::string bad = "bad\xFF:12";
    const auto line = read_window_command_line({bad, "-n", "\xFE"}, exists_in({"bad\xFF"}));
    ASSERT_EQ(line.args.files.size(), 2u);
    EXPECT_EQ(line.args.files[0], (FileTarget{bad, std::nullopt}));
    // "\xFE" is not taken as the value of -n. It becomes a second file, and -n reports a missing
    // value instead of a bad one.
    EXPECT_EQ(line.args.files[1], (FileTarget{"\xFE", std::nullopt}));
    EXPECT_EQ(line.args.errors, std::vector<std::string>{"-n needs a line number"});
}

TEST(WindowCommandLine, TestAndDemoOptions) {
    const auto none = exists_in({});
    auto line = read_window_command_line({"--demo", "--self-test"}, none);
    // --demo takes the next argument whatever it looks like, so here "--self-test" is a directory
    // name and the self-test stays off.
    EXPECT_EQ(line.test.demo_dir, "--self-test");
    EXPECT_FALSE(line.test.self_test_report);
    EXPECT_FALSE(line.test.is_normal_run());

    line = read_window_command_line({"--demo"}, none);
    // Without a value --demo and --screenshots fall back to a default directory, while
    // --screenshot has no default and stays unset.
    EXPECT_EQ(line.test.demo_dir, "target/demo");
    line = read_window_command_line({"--screenshots"}, none);
    EXPECT_EQ(line.test.screenshots_dir, "docs/img");
    line = read_window_command_line({"--screenshot"}, none);
    EXPECT_FALSE(line.test.screenshot);
    line = read_window_command_line({"--screenshot", "s.png"}, none);
    EXPECT_EQ(line.test.screenshot, "s.png");

    // --report belongs to the mode named before it, so order matters: the mode option sets its
    // default report name, and only a later --report replaces that.
    line = read_window_command_line({"--report", "r.txt", "--self-test"}, none);
    EXPECT_EQ(line.test.self_test_report, "self-test-report.txt");  // --report before it is dropped
    line = read_window_command_line({"--self-test", "--report", "r.txt"}, none);
    EXPECT_EQ(line.test.self_test_report, "r.txt");
    line = read_window_command_line({"--self-test", "--report"}, none);
    EXPECT_FALSE(line.test.self_test_report);  // no value switches the self-test off again
    line = read_window_command_line({"--bench-ui", "big.txt", "--report", "b.txt"}, none);
    EXPECT_EQ(line.test.bench_file, "big.txt");
    EXPECT_EQ(line.test.bench_report, "b.txt");
    line = read_window_command_line({"--report", "b.txt", "--bench-ui", "big.txt"}, none);
    // The earlier "b.txt" is gone: --bench-ui sets its own default report.
    EXPECT_EQ(line.test.bench_report, "bench-ui-report.txt");

    // The target's name is matched without regard to case, unlike the options themselves, where
    // "--Help" is unknown.
    line = read_window_command_line({"--demo-for", "DevOps"}, none);
    EXPECT_EQ(line.test.demo_for, DemoTarget::Devops);
    line = read_window_command_line({"--demo-for", "SOC"}, none);
    EXPECT_EQ(line.test.demo_for, DemoTarget::Soc);
}

// These mistakes set stop_message instead of adding to the errors. The text ends in a line break,
// which the collected errors don't have. A later -h doesn't replace it.
TEST(WindowCommandLine, OptionsThatStopAtOnce) {
    const auto none = exists_in({});
    EXPECT_EQ(read_window_command_line({"--bench-ui"}, none).stop_message, "--bench-ui needs a file\n");
    EXPECT_EQ(read_window_command_line({"--demo-for"}, none).stop_message,
              "--demo-for takes devops, data, dba or soc\n");
    EXPECT_EQ(read_window_command_line({"--demo-for", "ops", "-h"}, none).stop_message,
              "--demo-for takes devops, data, dba or soc\n");
}

// The search text is everything after the first colon, so "search:a:b" looks for "a:b" and
// "search:" has an empty text, but "search" without a colon is refused. "hex" and "wrap" are the
// view scenario with one flag each, and "close-replace" is the close scenario with its last flag
// set.
TEST(BenchScenario, NamesAndSearchText) {
    struct Case {
        std::string value;
        std::optional<BenchScenario> expected;
    };
    using K = BenchScenario::Kind;
    const std::vector<Case> cases = {
        {"search:a:b", BenchScenario{K::Search, "a:b"}},
        {"search:", BenchScenario{K::Search, ""}},
        {"edit", BenchScenario{K::Edit}},
        {"view", BenchScenario{K::View}},
        {"hex", BenchScenario{K::View, "", true, false}},
        {"wrap", BenchScenario{K::View, "", false, true}},
        {"close-search", BenchScenario{K::Close}},
        {"close-replace", BenchScenario{K::Close, "", false, false, true}},
        {"Edit", std::nullopt},  // case-sensitive
        {"searches:x", std::nullopt},
        {"search", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_bench_scenario(c.value), c.expected) << c.value;
}

// Any number of leading dashes is dropped before the word is looked up, so "---csv" counts as
// "csv", while "--" leaves nothing and is no command. Only the first argument can choose the mode,
// but a non-UTF-8 argument further on still rules it out.
TEST(CommandMode, FirstArgumentWithItsDashesRemoved) {
    struct Case {
        std::vector<std::string> args;
        bool command;
    };
    const std::vector<Case> cases = {
        {{"filter", "x"}, true},   {{"-filter"}, true},  {{"--filter"}, true}, {{"---csv"}, true},
        {{"only-in", "a", "b"}, true}, {{"diff-table"}, true}, {{"-"}, false},   {{"--"}, false},
        {{"Filter"}, false},       {{"a.log", "filter"}, false}, {{}, false},
        {{"filter", "bad\xFF"}, false},  // an argument that is not UTF-8 keeps the window
    };
    for (const auto& c : cases) EXPECT_EQ(starts_command_mode(c.args), c.command) << ::testing::PrintToString(c.args);
    // Pins the size of the word list, so adding or removing a command means changing this number
    // too.
    EXPECT_EQ(command_words().size(), 35u);
}

TEST(Usage, IsTheFixedText) {
    // The size checked below is in bytes, so the dash in the title line, \xE2\x80\x94, counts as
    // three.
    const std::string_view usage = usage_text();
    // The script-commands paragraph says what runs here ("quorvel-cli runs the same"), not what
    // another platform's program file does.
    EXPECT_EQ(usage.size(), 1377u);
    EXPECT_NE(usage.find("quorvel-cli runs the same"), std::string_view::npos);
    EXPECT_EQ(usage.find(".exe"), std::string_view::npos);
    EXPECT_TRUE(usage.starts_with("Quorvel \xE2\x80\x94 fast text editor for huge files\n\nUsage: quorvel"));
    EXPECT_TRUE(usage.ends_with("                   see  quorvel-cli --help\n"));
}

}  // namespace
}  // namespace quorvel
