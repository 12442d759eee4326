// The log tools in the real program under Xvfb, driven with real keys and clicks: the message
// patterns of a log, a click on a template that filters the tab to its lines, the row menu's
// "hide these lines", and the CSV export equal to command-mode `patterns`; three logs ticked in
// the merge dialog and merged into a read-only tab whose file equals command-mode `merge`, and
// each merged file's labels painted through its own line selector; two tabs linked by time, the
// other one moved to the caret line's time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/cli_cases.h"
#include "support/program_window.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LogToolsWindowTest : public ProgramWindowTest {
protected:
    // The program with chords for the log tools, which have none by default.
    void start_bound(const std::vector<std::string>& files, const std::vector<std::pair<std::string, std::string>>& env) {
        keep_state = true;
        fs::create_directories(data_dir() / "Pendrasolve");
        std::ofstream(data_dir() / "Pendrasolve" / "state.txt")
            << "# Quorvel session state\nkey=patterns=ctrl+alt+Y\nkey=merge_logs=ctrl+alt+M\n";
        start(files, env);
    }
};

// A syslog-shaped log: three shapes of line, the disk one rarest.
std::string syslog_text() {
    std::string text;
    for (int i = 0; i < 6; ++i) {
        text += "Dec 19 10:00:0" + std::to_string(i) + " host sshd[" + std::to_string(100 + i) +
                "]: INFO Accepted publickey for alice from 10.0.0." + std::to_string(i) + "\n";
        if (i % 2 == 0) text += "Dec 19 10:00:0" + std::to_string(i) + " host cron[7]: WARN job " + std::to_string(i) + " late\n";
    }
    text += "Dec 19 10:00:09 host kernel: ERROR disk 3 full\n";
    return text;
}

TEST_F(LogToolsWindowTest, PatternsOfALogFilterByATemplateAndExportAsTheCommandModeDoes) {
    const fs::path log = dir / "sys.log";
    std::ofstream(log, std::ios::binary) << syslog_text();
    const fs::path script = dir / "chooser.txt";
    start_bound({log.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    std::string d = wait_dump([](const std::string& t) { return !rows_of(t).empty(); }, "the log shown");

    xdo({"key", "ctrl+alt+y"});
    d = wait_dump([](const std::string& t) { return visible_item(t, "patterns/export"); }, "the patterns listed", 60);
    EXPECT_EQ(text_of(d, "patterns/counts"), "3 templates in 10 lines");
    ASSERT_TRUE(text_of(d, "patterns/row/0"));
    EXPECT_TRUE(has(*text_of(d, "patterns/row/0"), "         6  INFO   ")) << d;
    EXPECT_TRUE(has(*text_of(d, "patterns/row/1"), "         3  WARN   ")) << d;
    EXPECT_TRUE(has(*text_of(d, "patterns/row/2"), "         1  ERROR  ")) << d;
    EXPECT_EQ(text_of(d, "patterns/only-filtered"), "off");
    screenshot("patterns-window");

    // A click on the WARN template keeps its three lines.
    click_item("patterns/row/1");
    d = wait_dump([](const std::string& t) { return text_of(t, "filter/count").has_value() && has(t, "\ntext filter/row/2\t"); },
                  "the WARN lines kept", 60);
    EXPECT_TRUE(has(*text_of(d, "filter/row/0"), "WARN job 0 late")) << d;
    EXPECT_FALSE(text_of(d, "filter/row/3")) << d;

    // The row menu hides the INFO lines: the four others stay.
    click_item("patterns/row/0", 3);
    d = wait_dump([](const std::string& t) { return visible_item(t, "patterns/menu/hide"); }, "the row menu");
    click_item("patterns/menu/hide");
    d = wait_dump([](const std::string& t) { return has(t, "\ntext filter/row/3\t") && !has(t, "\ntext filter/row/4\t"); },
                  "the INFO lines hidden", 60);
    EXPECT_TRUE(has(*text_of(d, "filter/row/3"), "ERROR disk 3 full")) << d;

    // Only the filtered lines: the four kept lines give two templates.
    d = wait_dump([](const std::string& t) { return has(t, "\nitem patterns/only-filtered ") && text_of(t, "patterns/only-filtered") == "off"; },
                  "the box");
    click_item("patterns/only-filtered");
    d = wait_dump([](const std::string& t) { return text_of(t, "patterns/counts") == "2 templates in 4 lines" &&
                                                    visible_item(t, "patterns/export"); },
                  "the filtered lines mined", 60);
    screenshot("patterns-only-filtered");
    click_item("patterns/only-filtered");
    d = wait_dump([](const std::string& t) { return text_of(t, "patterns/counts") == "3 templates in 10 lines" &&
                                                    visible_item(t, "patterns/export"); },
                  "the whole log again", 60);

    // The export proposes sys.log.patterns.csv and writes what command mode writes.
    const fs::path csv = dir / "out.csv";
    std::ofstream(script) << csv.string() << "\n";
    click_item("patterns/export");
    d = wait_dump([](const std::string& t) { return has(t, "Saved 3 templates to "); }, "the export reported", 60);
    EXPECT_TRUE(has(test::read_file(fs::path(script.string() + ".log")), "sys.log.patterns.csv"));
    const test::ChildRun cli = test::run_in(dir, {"patterns", "sys.log"});
    ASSERT_EQ(cli.exit_code, 0) << cli.err;
    EXPECT_EQ(test::read_file(csv), cli.out);
}

TEST_F(LogToolsWindowTest, ThreeLogsMergedInTheDialogEqualTheCommandModeMerge) {
    std::ofstream(dir / "web.log", std::ios::binary)
        << "2026-12-19T10:00:01Z GET / 200\n2026-12-19T10:00:04Z GET /a 404\n";
    std::ofstream(dir / "app.log", std::ios::binary)
        << "2026-12-19T10:00:02Z ERROR boom\n    at trace (x.c:1)\n2026-12-19T10:00:06Z INFO fine\n";
    std::ofstream(dir / "db.log", std::ios::binary) << "2026-12-19T10:00:03Z slow query\n2026-12-19T10:00:05Z vacuum\n";
    const fs::path temp = dir / "tmp";
    fs::create_directories(temp);
    start_bound({(dir / "web.log").string(), (dir / "app.log").string(), (dir / "db.log").string()},
                {{"TMPDIR", temp.string()}});
    std::string d = wait_dump([](const std::string& t) { return has(t, "tab 3/3 "); }, "three tabs");

    xdo({"key", "ctrl+alt+m"});
    d = wait_dump([](const std::string& t) { return visible_item(t, "merge-logs/merge"); }, "the merge dialog", 60);
    std::size_t ticked = 0;
    for (std::size_t at = 0; (at = d.find("\ntext merge-logs/tab/", at)) != std::string::npos; ++at) {
        if (d.substr(d.find('\t', at) + 1, 2) == "on") ++ticked;
    }
    EXPECT_EQ(ticked, 3u) << d;
    screenshot("merge-logs-dialog");
    click_item("merge-logs/merge");
    d = wait_dump([](const std::string& t) { return has(t, "tab 4/4 Merged: web.log + app.log + db.log"); }, "the merged tab", 60);
    d = wait_dump([](const std::string& t) { return !rows_of(t).empty(); }, "the merged lines shown", 60);
    screenshot("merge-logs-merged");

    fs::path merged;
    for (const auto& entry : fs::recursive_directory_iterator(temp)) {
        if (entry.path().filename() == "merged.log") merged = entry.path();
    }
    ASSERT_FALSE(merged.empty()) << "no merged.log under the temporary folder";
    const test::ChildRun cli = test::run_in(dir, {"merge", "web.log", "app.log", "db.log"});
    ASSERT_EQ(cli.exit_code, 0) << cli.err;
    EXPECT_EQ(test::read_file(merged), cli.out);
    EXPECT_TRUE(has(cli.out, "app.log │ "));
}

TEST_F(LogToolsWindowTest, TwoMergedLogsPaintEachFilesLabelsThroughItsOwnSelector) {
    // Labels of two widths: a.log is padded to the ten characters of server.log. A server line
    // that holds a.log's whole prefix in its middle is not an a.log line.
    std::ofstream(dir / "a.log", std::ios::binary)
        << "2026-12-19T10:00:01Z start\n2026-12-19T10:00:03Z ERROR boom\n    at trace (x.c:1)\n";
    std::ofstream(dir / "server.log", std::ios::binary)
        << "2026-12-19T10:00:02Z GET / 200\n2026-12-19T10:00:04Z echo a.log      \xE2\x94\x82 quoted\n";
    const fs::path temp = dir / "tmp";
    fs::create_directories(temp);
    start_bound({(dir / "a.log").string(), (dir / "server.log").string()}, {{"TMPDIR", temp.string()}});
    std::string d = wait_dump([](const std::string& t) { return has(t, "tab 2/2 "); }, "two tabs");
    xdo({"key", "ctrl+alt+m"});
    d = wait_dump([](const std::string& t) { return visible_item(t, "merge-logs/merge"); }, "the merge dialog", 60);
    click_item("merge-logs/merge");
    d = wait_dump([](const std::string& t) { return has(t, "tab 3/3 Merged: a.log + server.log") && has(t, "\nmerge-labels "); },
                  "the merged tab with its labels", 60);
    screenshot("merge-logs-two-labels");

    const std::string merged =
        "a.log      \xE2\x94\x82 2026-12-19T10:00:01Z start\n"
        "server.log \xE2\x94\x82 2026-12-19T10:00:02Z GET / 200\n"
        "a.log      \xE2\x94\x82 2026-12-19T10:00:03Z ERROR boom\n"
        "a.log      \xE2\x94\x82     at trace (x.c:1)\n"
        "server.log \xE2\x94\x82 2026-12-19T10:00:04Z echo a.log      \xE2\x94\x82 quoted\n";
    ASSERT_EQ(field(d, "length"), merged.size()) << d;
    // Each line's own label, without its padding, in its file's colour; nothing in the middle of
    // the last line.
    std::string want = "merge-labels";
    for (std::size_t at = 0; at < merged.size(); at = merged.find('\n', at) + 1) {
        const bool a = merged.compare(at, 5, "a.log") == 0;
        want += " " + std::to_string(at) + "-" + std::to_string(at + (a ? 5 : 10)) + (a ? ":0" : ":1");
    }
    const auto line_at = d.find("\nmerge-labels ");
    EXPECT_EQ(d.substr(line_at + 1, d.find('\n', line_at + 1) - line_at - 1), want) << d;
}

TEST_F(LogToolsWindowTest, GoToThisTimeInAllTabsMovesTheOtherTabToTheCaretLinesTime) {
    const std::string other = "2026-12-19T09:00:00Z boot\n2026-12-19T10:00:03Z early\n2026-12-19T10:00:08Z later\n"
                              "2026-12-19T10:00:20Z last\n";
    // The same incident written two hours east: 12:00:07 there is 10:00:07 UTC.
    const std::string active = "2026-12-19T11:59:00+02:00 begin\n2026-12-19T12:00:07+02:00 the moment\n";
    std::ofstream(dir / "other.log", std::ios::binary) << other;
    std::ofstream(dir / "east.log", std::ios::binary) << active;
    start({(dir / "other.log").string(), (dir / "east.log").string()});
    std::string d = wait_dump([](const std::string& t) { return has(t, "tab 2/2 east.log") && !rows_of(t).empty(); }, "east.log shown");

    // The caret on the second line, then the command's own keys.
    xdo({"key", "ctrl+End"});
    xdo({"key", "Up"});
    const std::uint64_t moment = active.find("2026-12-19T12:00:07");
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == moment; }, "the caret on the moment");
    xdo({"key", "ctrl+alt+t"});
    d = wait_dump([](const std::string& t) { return has(t, "status Moving 1 other tabs to "); }, "the move announced", 30);

    xdo({"key", "ctrl+F6"});
    d = wait_dump([](const std::string& t) { return has(t, "tab 1/2 other.log"); }, "the other tab");
    const std::uint64_t later = other.find("2026-12-19T10:00:08Z");
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == later; }, "its caret on the first line after the time", 30);
    screenshot("time-all-tabs");
}

}  // namespace
}  // namespace quorvel
