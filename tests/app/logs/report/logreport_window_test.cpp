// The web log report window in the real program under Xvfb, driven with real input: the report
// of an access log written by a real nginx (status codes, shares, top URLs), a click on a URL row
// filtering the log to its requests, the URL table exported and a minutes table opened as a tab,
// both equal to the command-mode report's tables; over a log that spans several minutes, a click
// on the minutes chart's bar moving the caret to that minute, the minute list's switches, and an
// edit making the result stale until "Run again"; a syslog refused by name; the time gaps of a
// log whose clock went back, largest first and in document order, and a click on a gap; the
// timeline of a log with its error lines, and a click on a bar.
#include <sys/types.h>

#include <fstream>
#include <string>

#include "support/program_window.h"
#include "support/scratch_dir.h"
#include "support/run_tool.h"
#include "support/wait.h"
#include "support/web_servers.h"
#include "support/source_paths.h"

namespace quorvel {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t line_count(const fs::path& path) {
    const std::string text = test::read_file(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class LogReportWindowTest : public ProgramWindowTest {
protected:
    // The program with chords for the report and the time gaps, which have none by default, and the file chooser's
    // test double answering from `chooser`.
    void start_bound(const std::vector<std::string>& files) {
        keep_state = true;
        fs::create_directories(data_dir() / "Pendrasolve");
        std::ofstream(data_dir() / "Pendrasolve" / "state.txt")
            << "# Quorvel session state\nkey=log_report=ctrl+alt+R\nkey=time_gaps=ctrl+alt+Y\n";
        start(files, {{"QUORVEL_TEST_FILE_CHOOSER", chooser().string()}});
    }
    fs::path chooser() const { return dir / "chooser.txt"; }
    static std::function<bool(const std::string&)> item_says(const std::string& id, const std::string& text) {
        return [id, text](const std::string& d) { return text_of(d, id) == text; };
    }
    static std::string status_of(const std::string& d) {
        const auto at = d.find("\nstatus ");
        if (at == std::string::npos) return {};
        return d.substr(at + 8, d.find('\n', at + 8) - at - 8);
    }
    // The command-mode report's output for `args`.
    static std::string cli_report(const std::vector<std::string>& args) {
        std::vector<std::string> argv{std::string(QUORVEL_BINARY_DIR) + "/quorvel-cli", "report"};
        argv.insert(argv.end(), args.begin(), args.end());
        const test::ToolRun run = test::run_tool(argv);
        EXPECT_EQ(run.exit_code, 0) << "quorvel-cli report";
        return run.out;
    }
};

TEST_F(LogReportWindowTest, NginxLogReportFilterAndExportsMatchCommandMode) {
    test::Nginx nginx;
    if (!nginx.available()) GTEST_SKIP() << nginx.why_not();
    std::ofstream(nginx.www() / "files" / "a.txt") << "hello\n";
    const struct {
        std::string path;
        int times;
    } requests[] = {{"/files/a.txt", 5}, {"/files/missing.txt", 2}, {"/fail/now", 3}, {"/redirect/a.txt", 1}};
    std::size_t sent = 0;
    for (const auto& r : requests) {
        for (int i = 0; i < r.times; ++i, ++sent) (void)test::run_tool({"curl", "-s", "-o", "/dev/null", nginx.http_url(r.path)});
    }
    ASSERT_TRUE(test::wait_until([&] { return line_count(nginx.access_log()) >= sent; })) << "nginx wrote its log";
    const fs::path log = dir / "access.log";
    fs::copy_file(nginx.access_log(), log);

    start_bound({log.string()});
    wait_dump([](const std::string& t) { return has(t, "tab 1/1 access.log"); }, "the log open");
    xdo({"key", "ctrl+alt+r"});
    std::string d = wait_dump(item_says("report/requests", "11 requests"), "the report", 30);
    EXPECT_EQ(text_of(d, "report/format"), "nginx / Apache access log");
    EXPECT_EQ(text_of(d, "report/4xx"), "4xx 18.2%");
    EXPECT_EQ(text_of(d, "report/5xx"), "5xx 27.3%");
    EXPECT_EQ(text_of(d, "report/status/0"), "200 5");
    EXPECT_EQ(text_of(d, "report/status/1"), "503 3");
    EXPECT_EQ(text_of(d, "report/status/2"), "404 2");
    EXPECT_EQ(text_of(d, "report/status/3"), "301 1");
    // The combined format has no request times.
    EXPECT_EQ(text_of(d, "report/table/slowest"), "disabled");
    const std::string top = text_of(d, "report/url/0").value_or("");
    EXPECT_TRUE(top.ends_with("  /files/a.txt")) << top;
    EXPECT_TRUE(top.starts_with("          5  45.5%")) << top;
    EXPECT_FALSE(has(d, "report/progress")) << "no progress once done";
    screenshot("logreport-urls");

    // A click on the URL row filters the log to that URL's requests.
    click_item("report/url/0");
    d = wait_dump([](const std::string& t) { return text_of(t, "filter/count").value_or("").starts_with("5 lines with"); },
                  "the URL's requests filtered", 30);

    // Export CSV… writes what the command mode's report writes for the table.
    const fs::path urls = dir / "urls.csv";
    std::ofstream(chooser()) << urls.string() << "\n";
    click_item("report/export");
    d = wait_dump([](const std::string& t) { return has(t, "\nstatus Saved 4 rows to "); }, "the export saved", 30);
    EXPECT_EQ(test::read_file(urls), cli_report({"--urls", log.string()}));
    EXPECT_TRUE(has(test::read_file(fs::path(chooser().string() + ".log")), "\taccess.urls.csv\t"))
        << test::read_file(fs::path(chooser().string() + ".log"));

    // The minutes table opened as a table tab, titled after the table and the log.
    click_item("report/table/minutes");
    wait_dump(item_says("report/table/minutes", "on"), "the minutes table");
    click_item("report/open-table");
    d = wait_dump([](const std::string& t) { return has(t, "tab 2/2 5xx per minute (access.log)"); }, "the table tab", 30);
    const std::string status = status_of(d);
    const std::string prefix = "Saved 1 rows to ";
    ASSERT_TRUE(status.starts_with(prefix)) << status;
    const fs::path written = status.substr(prefix.size(), status.size() - prefix.size() - 1);
    EXPECT_EQ(test::read_file(written), cli_report({"--minutes", log.string()})) << written;
    // The table tab holds no report of its own.
    d = wait_dump([](const std::string& t) { return has(t, "\nitem report/no-log "); }, "no report on the table tab");
}

// 2024-03-01 10:00, 10:01 and 10:05 with the 5xx at 10:05 (line starts noted).
struct MinutesLog {
    std::string text;
    std::uint64_t at_1005 = 0;
    std::uint64_t at_1001 = 0;
};
MinutesLog minutes_log() {
    MinutesLog log;
    const auto line = [&](const std::string& time, const std::string& url, int status) {
        log.text += "10.0.0.1 - - [01/Mar/2024:" + time + " +0000] \"GET " + url + " HTTP/1.1\" " +
                    std::to_string(status) + " 10 \"-\" \"curl/8.0\"\n";
    };
    for (int i = 0; i < 4; ++i) line("10:00:0" + std::to_string(i), "/a", 200);
    log.at_1001 = log.text.size();
    for (int i = 0; i < 3; ++i) line("10:01:1" + std::to_string(i), "/b", 200);
    log.at_1005 = log.text.size();
    line("10:05:00", "/c", 502);
    line("10:05:30", "/c", 200);
    return log;
}

TEST_F(LogReportWindowTest, MinuteChartClickGoesToTheMinuteAndEditsMakeItStale) {
    const MinutesLog content = minutes_log();
    const fs::path log = dir / "minutes.log";
    std::ofstream(log, std::ios::binary) << content.text;
    start_bound({log.string()});
    wait_dump([](const std::string& t) { return has(t, "tab 1/1 minutes.log"); }, "the log open");
    xdo({"key", "ctrl+alt+r"});
    wait_dump(item_says("report/requests", "9 requests"), "the report", 30);
    click_item("report/table/minutes");
    std::string d = wait_dump([](const std::string& t) { return has(t, "\nitem report/bar/"); }, "the chart");
    EXPECT_EQ(text_of(d, "report/chart"), "6 bars, 1 min per bar");
    EXPECT_EQ(text_of(d, "report/minute/0").value_or("").substr(0, 16), "2024-03-01 10:00");
    EXPECT_FALSE(has(d, "\nitem report/minute/3 "));
    screenshot("logreport-minutes");

    // The bar of 10:05 holds the caret's destination: that minute's first line.
    std::string bar;
    for (int i = 0; i < 6; ++i) {
        if (text_of(d, "report/bar/" + std::to_string(i)) == "2024-03-01 10:05") bar = "report/bar/" + std::to_string(i);
    }
    ASSERT_FALSE(bar.empty()) << d;
    click_item(bar);
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == content.at_1005; }, "the caret at 10:05");

    // The minute list's switches: most 5xx first, then only the minutes with 5xx.
    click_item("report/most-5xx");
    d = wait_dump([](const std::string& t) { return text_of(t, "report/minute/0").value_or("").starts_with("2024-03-01 10:05"); },
                  "10:05 first");
    EXPECT_TRUE(text_of(d, "report/minute/1").value_or("").starts_with("2024-03-01 10:00")) << "ties in time order";
    click_item("report/only-5xx");
    d = wait_dump(item_says("report/only-5xx", "on"), "only minutes with 5xx");
    d = wait_dump([](const std::string& t) { return !has(t, "\nitem report/minute/1 "); }, "one minute left");
    EXPECT_TRUE(has(d, "\nitem report/minute/0 "));

    // An edit: the result is stale, a row click no longer moves the caret, Run again reads anew.
    // The keys follow the click at once, as a quick hand's do.
    point_item("report/minute/0");
    xdo({"click", "1", "key", "--delay", "0", "ctrl+Home", "type", "--delay", "0", "junk "});
    // The window may draw between the typed keys: stale shows from the first one, so wait for all five.
    d = wait_dump([](const std::string& t) { return has(t, "\nitem report/stale ") && field(t, "caret") == 5; }, "stale", 30);
    click_item("report/minute/0");
    click_item("report/run-again");
    d = wait_dump([](const std::string& t) { return !has(t, "\nitem report/stale ") && has(t, "\nitem report/minute/0 "); },
                  "the new run", 30);
    EXPECT_EQ(field(d, "caret"), 5u) << "a stale row's click does nothing";
    EXPECT_EQ(text_of(d, "report/requests"), "8 requests") << "the edited first line is another format now";
    EXPECT_EQ(text_of(d, "report/unparsed"), "1 lines in another format");
}

TEST_F(LogReportWindowTest, SyslogIsRefusedByItsName) {
    const fs::path log = dir / "messages";
    std::ofstream(log) << "Mar  1 10:00:00 host sshd[42]: Accepted password for bob\n"
                          "Mar  1 10:00:01 host sshd[42]: session opened for user bob\n"
                          "Mar  1 10:00:02 host cron[7]: job started\n";
    start_bound({log.string()});
    wait_dump([](const std::string& t) { return has(t, "tab 1/1 messages"); }, "the log open");
    xdo({"key", "ctrl+alt+r"});
    const std::string d = wait_dump([](const std::string& t) { return has(t, "\nitem report/error "); }, "the refusal", 30);
    EXPECT_EQ(text_of(d, "report/error"),
              "This is a syslog: it has no web requests. File \u2192 Open log as table splits it into columns.");
    EXPECT_FALSE(has(d, "\nitem report/format ")) << "no format for a log without web requests";
    EXPECT_FALSE(has(d, "\nitem report/reading "));
    screenshot("logreport-syslog");
}

TEST_F(LogReportWindowTest, TimeGapsLargestFirstWithTheClockGoingBack) {
    const std::string text =
        "2024-03-01T10:00:00Z INFO start\n"
        "2024-03-01T10:00:40Z INFO after 40 s\n"
        "2024-03-01T10:05:40Z INFO after 5 min\n"
        "2024-03-01T10:03:40Z WARN clock set back\n"
        "2024-03-01T10:03:45Z INFO steady again\n";
    const std::uint64_t back_line = text.find("2024-03-01T10:03:40");
    const fs::path log = dir / "clock.log";
    std::ofstream(log, std::ios::binary) << text;
    start_bound({log.string()});
    wait_dump([](const std::string& t) { return has(t, "tab 1/1 clock.log"); }, "the log open");
    xdo({"key", "ctrl+alt+y"});
    std::string d = wait_dump(item_says("gaps/count", "3 time gaps"), "the gaps", 30);
    EXPECT_EQ(text_of(d, "gaps/minimum"), "30");
    const std::string first = text_of(d, "gaps/row/0").value_or("");
    const std::string second = text_of(d, "gaps/row/1").value_or("");
    const std::string third = text_of(d, "gaps/row/2").value_or("");
    EXPECT_TRUE(first.starts_with("     +5 m 00.000 s")) << first;
    EXPECT_TRUE(second.ends_with("  (clock went back)")) << second;
    EXPECT_TRUE(has(second, "2024-03-01 10:05:40 \u2192 2024-03-01 10:03:40   line 4")) << second;
    EXPECT_TRUE(third.starts_with("         +40.000 s")) << third;
    screenshot("gaps-largest-first");

    // A click on the clock's jump goes to the line after it.
    click_item("gaps/row/1");
    d = wait_dump([&](const std::string& t) { return field(t, "caret") == back_line; }, "the caret after the jump back");
    // The status bar tells the caret line's time from the timestamped line above it.
    d = wait_dump(item_says("status/dt", "\u0394 \u22122 m 00.000 s"), "the caret's time gap");

    // Document order.
    click_item("gaps/largest-first");
    d = wait_dump(item_says("gaps/largest-first", "off"), "largest first off");
    d = wait_dump([](const std::string& t) { return text_of(t, "gaps/row/0").value_or("").starts_with("         +40.000 s"); },
                  "document order");
    EXPECT_TRUE(text_of(d, "gaps/row/2").value_or("").ends_with("(clock went back)"));
}

TEST_F(LogReportWindowTest, TimelineCountsErrorsAndABarClickGoesToItsFirstLine) {
    const std::string text =
        "2024-03-01T10:00:00Z INFO start\n"
        "2024-03-01T10:00:01Z INFO working\n"
        "2024-03-01T10:00:02Z INFO working\n"
        "2024-03-01T10:05:00Z ERROR broken pipe\n"
        "2024-03-01T10:05:00Z INFO retrying\n"
        "2024-03-01T10:09:00Z INFO done\n";
    const std::uint64_t at_1005 = text.find("2024-03-01T10:05:00Z");
    const fs::path log = dir / "times.log";
    std::ofstream(log, std::ios::binary) << text;
    start_bound({log.string()});
    wait_dump([](const std::string& t) { return has(t, "tab 1/1 times.log"); }, "the log open");
    xdo({"key", "ctrl+shift+h"});
    std::string d = wait_dump(item_says("timeline/summary", "6 lines \u00b7 1 errors"), "the timeline", 30);
    EXPECT_EQ(text_of(d, "timeline/count"), "Errors");
    std::string bar;
    const std::string key = "\ntext timeline/bar/";
    for (auto at = d.find(key); at != std::string::npos; at = d.find(key, at + 1)) {
        const auto tab = d.find('\t', at);
        if (d.substr(tab + 1, d.find('\n', tab) - tab - 1) == "2024-03-01 10:05:00 2 1") bar = d.substr(at + 6, tab - at - 6);
    }
    ASSERT_FALSE(bar.empty()) << d;
    screenshot("timeline-errors");
    click_item(bar);
    wait_dump([&](const std::string& t) { return field(t, "caret") == at_1005; }, "the caret on the bar's first line");

    // The command again hides the panel; once more shows the same result.
    xdo({"key", "ctrl+shift+h"});
    wait_dump([](const std::string& t) { return !has(t, "\npanel timeline "); }, "the timeline hidden");
    xdo({"key", "ctrl+shift+h"});
    d = wait_dump(item_says("timeline/summary", "6 lines \u00b7 1 errors"), "the timeline again");
}

// A NUL or a line feed inside a request path ends no URL row early: each distinct URL is drawn
// whole, its control characters as escapes; the filter a row's click asks for still holds the
// URL's own bytes.
TEST_F(LogReportWindowTest, UrlsWithControlCharactersAreDrawnWhole) {
    const auto line = [](const std::string& path, int second) {
        return "10.0.0.1 - - [01/Mar/2024:10:00:0" + std::to_string(second) + " +0000] \"GET " + path +
               " HTTP/1.1\" 200 5 \"-\" \"curl/8\"\n";
    };
    const fs::path log = dir / "nul.log";
    std::ofstream(log, std::ios::binary) << line(std::string("/p\0first", 8), 1) + line(std::string("/p\0first", 8), 2) +
                                                line(std::string("/p\0second", 9), 3) + line("/p\x1b[2J", 4);
    start_bound({log.string()});
    wait_dump([](const std::string& t) { return has(t, "tab 1/1 nul.log"); }, "the log open");
    xdo({"key", "ctrl+alt+r"});
    // The report may arrive while the window still fits itself to it: its last row shows once it has.
    const auto says_four = item_says("report/requests", "4 requests");
    const std::string d = wait_dump([&](const std::string& t) { return says_four(t) && text_of(t, "report/url/2").has_value(); },
                                    "the report with its three rows", 30);
    // The dump writes a backslash as two: the rows show the escapes "\0" and "\x1b".
    const std::string first = text_of(d, "report/url/0").value_or("");
    EXPECT_TRUE(first.starts_with("          2 ")) << first;
    EXPECT_TRUE(first.ends_with("  /p\\\\0first")) << first;
    EXPECT_TRUE(text_of(d, "report/url/1").value_or("").ends_with("  /p\\\\0second")) << d;
    EXPECT_TRUE(text_of(d, "report/url/2").value_or("").ends_with("  /p\\\\x1b[2J")) << d;
    screenshot("logreport-control-characters");
}

}  // namespace
}  // namespace quorvel
