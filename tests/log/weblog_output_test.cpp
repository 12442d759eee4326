/*
 * Checks what is written from a finished web log summary: the text report, the CSV tables for
 * URLs, minutes and slowest requests, and the files holding those tables. Most tests skip log
 * reading and fill a WebLogSummary by hand, so that expected output can be worked out from a few
 * known numbers. The last test goes the other way, from log lines through a LogFormat straight to
 * CSV rows. Output lands in a Capture, or in a sink that fails on purpose to see which error comes
 * back.
 */
#include "log/weblog_output.h"

#include <gtest/gtest.h>

#include "log/log_docs.h"
#include "log/log_samples.h"
#include "log/timestamp.h"
#include "support/scratch_dir.h"
#include "support/string_writer.h"

namespace quorvel {
namespace {

using namespace test;

// Each writer call gets a Capture of its own, so that text holds that one output and can be
// compared whole.
struct Capture {
    std::string text;
    ByteSink sink = test::into(text);
};

// The result of the detection is dereferenced unchecked, so kCombinedLine must stay a line the
// detector knows. The format has no duration, which is why the report made with it below ends
// without a section for slow requests.
LogFormat access_format() { return *detect_log_format({kCombinedLine}); }

TEST(ReportNumbers, Formatters) {
    EXPECT_EQ(format_thousands(0), "0");
    EXPECT_EQ(format_thousands(999), "999");
    EXPECT_EQ(format_thousands(1000), "1,000");
    EXPECT_EQ(format_thousands(1234567), "1,234,567");
    EXPECT_EQ(format_percent(1, 3), "33.3%");
    // A total of zero gives "0%" without dividing.
    EXPECT_EQ(format_percent(5, 0), "0%");
    EXPECT_EQ(human_size(1023), "1023 B");
    EXPECT_EQ(human_size(1024), "1.00 KB");
    EXPECT_EQ(human_size(1536 * 1024), "1.50 MB");
    // TB is the largest unit: 2^50 bytes are shown as 1024.00 TB, not as one of a higher unit.
    EXPECT_EQ(human_size(1ULL << 50), "1024.00 TB");
    // Status 0 stands for a request without a usable status code, and is shown as "-".
    EXPECT_EQ(status_item_text({0, 1234}, 2468), "- 1,234 (50.0%)");
    EXPECT_EQ(status_item_text({404, 1}, 8), "404 1 (12.5%)");
}

TEST(ReportText, EmptySummary) {
    Capture c;
    ASSERT_TRUE(write_report_text(WebLogSummary{}, access_format(), c.sink, 10));
    EXPECT_EQ(c.text,
              "nginx / Apache access log: 0 requests in 0 lines\n"
              "Status: \n"
              "4xx: 0 (0%), 5xx: 0 (0%), sent: 0 B\n"
              "\nTop URLs\n"
              "    requests       %       4xx       5xx  url\n"
              "\nMinutes with the most 5xx\n"
              "  none\n");
    // A load balancer log has a duration: the slowest section is there even when empty.
    Capture lb;
    ASSERT_TRUE(write_report_text(WebLogSummary{}, *detect_log_format({kAlbLine}), lb.sink, 10));
    EXPECT_TRUE(lb.text.ends_with(
        "\nSlowest requests\n   seconds  time                status  method  line       url\n"));
}

// The numbers are chosen to make ordering and limits visible: code 0 comes last in the list but
// has the second highest count, there are ten status entries where the text report prints eight,
// and the minute with the fewest requests has the most 5xx. Tests that change the summary work on
// their own copy.
WebLogSummary sample_summary() {
    WebLogSummary s;
    s.lines = 1300;
    s.requests = 1200;
    s.unparsed_lines = 100;
    for (std::uint16_t st : {200, 201, 204, 301, 302, 304, 400, 404, 500}) s.statuses.push_back({st, st == 200 ? 1000u : 20u});
    s.statuses.push_back({0, 30});
    s.total_4xx = 40;
    s.total_5xx = 20;
    s.bytes_sent = 1536;
    s.timed_requests = 2;
    // After the bytes come the timed requests, the sum of their seconds and the longest one. The
    // mean is 3.0 / 2 = 1.500, over the timed requests and not over all 1000; the second URL has
    // none, so its two cells stay empty in the CSV.
    s.urls = {{"/a,b", 1000, 10, 20, 5000, 2, 3.0, 2.5, 0}, {" \"q\"", 200, 0, 0, 10, 0, 0, 0, 50}};
    // Minutes are whole minutes since 1970-01-01: the milliseconds of the day's start plus
    // 36,000,000 for 10:00, divided by 60,000.
    const std::int64_t m = (days_from_civil(2024, 1, 15) * kMsPerDay + 36'000'000) / 60'000;
    s.minutes = {{m, 100, 1, 2, 0}, {m + 1, 50, 0, 0, 10}, {m + 2, 10, 0, 5, 20}};
    s.slowest = {{"2024-01-15 10:00:00", "500", "GET", "/a,b?x", "1.2.3.4", 2.5, 0, 1}};
    return s;
}

TEST(ReportText, Sections) {
    Capture c;
    LogFormat alb = *detect_log_format({kAlbLine});
    // The limit of 1 cuts the URLs and the minutes to one row each, but not the status list, which
    // goes by falling count and stops after eight entries. So 404 and 500 are not listed, though
    // the 4xx and 5xx totals include them. The minute shown is 10:02, with 5 errors in 10
    // requests.
    ASSERT_TRUE(write_report_text(sample_summary(), alb, c.sink, 1));
    EXPECT_EQ(c.text,
              "AWS Application Load Balancer log: 1,200 requests in 1,300 lines\n"
              "100 lines in another format\n"
              "Status: 200 1,000 (83.3%), - 30 (2.5%), 201 20 (1.7%), 204 20 (1.7%), 301 20 (1.7%), "
              "302 20 (1.7%), 304 20 (1.7%), 400 20 (1.7%)\n"
              "4xx: 40 (3.3%), 5xx: 20 (1.7%), sent: 1.50 KB\n"
              "\nTop URLs\n"
              "    requests       %       4xx       5xx    mean s     max s  url\n"
              "       1,000   83.3%        10        20     1.500     2.500  /a,b\n"
              "\nMinutes with the most 5xx\n"
              "minute              requests       5xx       %\n"
              "2024-01-15 10:02          10         5   50.0%\n"
              "\nSlowest requests\n"
              "   seconds  time                status  method  line       url\n"
              "     2.500  2024-01-15 10:00:00    500  GET     1          /a,b?x\n");
}

TEST(ReportTables, Csv) {
    WebLogSummary s = sample_summary();
    Capture urls;
    ASSERT_TRUE(write_urls_table(s, urls.sink));
    EXPECT_EQ(urls.text,
              "url,requests,percent,4xx,5xx,bytes,mean_seconds,max_seconds\n"
              "\"/a,b\",1000,83.33,10,20,5000,1.500,2.500\n"
              "\" \"\"q\"\"\",200,16.67,0,0,10,,\n");
    Capture limited;
    // A limit of 0 means no rows, not "no limit": the header is still written.
    ASSERT_TRUE(write_urls_table(s, limited.sink, 0));
    EXPECT_EQ(limited.text, "url,requests,percent,4xx,5xx,bytes,mean_seconds,max_seconds\n");
    // The summary's own timed_requests decides whether the two seconds columns exist, even though
    // the first URL still has times of its own.
    s.timed_requests = 0;
    Capture six;
    ASSERT_TRUE(write_urls_table(s, six.sink, 1));
    EXPECT_EQ(six.text, "url,requests,percent,4xx,5xx,bytes\n\"/a,b\",1000,83.33,10,20,5000\n");

    Capture minutes;
    // Unlike in the text report, the minutes stay in time order and those without a 5xx are kept.
    ASSERT_TRUE(write_minutes_table(s, minutes.sink));
    EXPECT_EQ(minutes.text,
              "minute,requests,4xx,5xx,5xx_percent\n2024-01-15 10:00,100,1,2,2.00\n2024-01-15 10:01,50,0,0,0.00\n"
              "2024-01-15 10:02,10,0,5,50.00\n");
    Capture slow;
    ASSERT_TRUE(write_slowest_table(s, slow.sink));
    EXPECT_EQ(slow.text, "seconds,time,status,method,url,client,line\n2.500,2024-01-15 10:00:00,500,GET,\"/a,b?x\",1.2.3.4,1\n");

    // The sink's error has to reach the caller with its message unchanged.
    ByteSink broken = [](std::string_view) -> IoStatus { return io_fail(IoError::other("disk full")); };
    EXPECT_EQ(write_minutes_table(s, broken).error().message, "disk full");

    // Only a space at either end adds quotes; a tab or a no-break space at an end is written as it is.
    WebLogSummary ends;
    // With four requests in all, the one request of each URL is 25.00 percent. timed_requests
    // stays 0, so the table has six columns.
    ends.requests = 4;
    for (const char* url : {"\t/tab", "/nbsp\u00a0", " /lead", "/trail "}) {
        UrlStats u;
        u.url = url;
        u.requests = 1;
        ends.urls.push_back(u);
    }
    Capture quoted;
    ASSERT_TRUE(write_urls_table(ends, quoted.sink));
    EXPECT_EQ(quoted.text,
              "url,requests,percent,4xx,5xx,bytes\n\t/tab,1,25.00,0,0,0\n/nbsp\u00a0,1,25.00,0,0,0\n"
              "\" /lead\",1,25.00,0,0,0\n\"/trail \",1,25.00,0,0,0\n");
}

// A table written to a file holds the bytes the CSV writer gives a sink; a place that cannot take
// the file reports why, and nothing is left there.
TEST(ReportTables, FileHoldsTheCsvOrTellsWhyNot) {
    const WebLogSummary s = sample_summary();
    test::ScratchDir dir("report-table-file");
    // The second number is the count of data rows expected back from the file writer; the header
    // line is not part of it.
    for (const auto& [table, rows] : {std::pair{ReportTable::Urls, 2}, {ReportTable::Minutes, 3}, {ReportTable::Slowest, 1}}) {
        SCOPED_TRACE(int(table));
        Capture want;
        ASSERT_TRUE(write_report_table_csv(s, table, want.sink));
        const std::filesystem::path path = dir / ("table-" + std::to_string(int(table)) + ".csv");
        const IoResult<std::uint64_t> wrote = write_report_table_file(s, table, path);
        ASSERT_TRUE(wrote) << wrote.error().message;
        EXPECT_EQ(*wrote, std::uint64_t(rows));
        EXPECT_EQ(test::read_file(path), want.text);
    }

    // The writer does not create missing parent folders.
    const std::filesystem::path missing = dir / "no-such-folder" / "urls.csv";
    const IoResult<std::uint64_t> no_folder = write_report_table_file(s, ReportTable::Urls, missing);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().kind, IoErrorKind::NotFound);
    EXPECT_FALSE(std::filesystem::exists(missing));

    // An existing file is never replaced: the call fails and the old content must still be there,
    // byte for byte.
    const std::filesystem::path taken = dir.write("taken.csv", "someone's");
    const IoResult<std::uint64_t> exists = write_report_table_file(s, ReportTable::Minutes, taken);
    ASSERT_FALSE(exists);
    EXPECT_EQ(exists.error().kind, IoErrorKind::AlreadyExists);
    EXPECT_EQ(test::read_file(taken), "someone's");

    const std::filesystem::path shut = dir / "shut";
    std::filesystem::create_directory(shut);
    const test::LockedFolder locked(shut);
    // GTEST_SKIP leaves the test at this point, so the locked folder has to come last: the checks
    // above have run by then on every system.
    if (!locked.locked()) GTEST_SKIP() << "this system cannot make a folder refuse new files";
    const IoResult<std::uint64_t> refused = write_report_table_file(s, ReportTable::Slowest, shut / "slowest.csv");
    ASSERT_FALSE(refused);
    // Only a message is asked for here, not an error kind as in the two cases above.
    EXPECT_FALSE(refused.error().message.empty());
    EXPECT_FALSE(std::filesystem::exists(shut / "slowest.csv"));
}

TEST(ExportLogFields, RecordsAndSkips) {
    LogFormat f = access_format();
    // Four lines, two rows: the blank line is passed over without counting as skipped. The last
    // line has no referer or user agent, so those cells are empty, while a "-" that stands in the
    // log is copied as it is.
    LogDoc doc(kCombinedLine + "\nnot a log line\n\n" + kCommonLine + "\n", log_encodings()[1]);
    Capture c;
    auto done = export_log_fields(doc.first(), f, c.sink, CancelFlag());
    ASSERT_TRUE(done);
    EXPECT_EQ(done->rows, 2u);
    EXPECT_EQ(done->skipped, 1u);
    EXPECT_EQ(c.text,
              "client,ident,user,time,method,url,protocol,status,bytes,referer,user_agent\n"
              "203.0.113.7,-,frank,2000-10-10T13:55:36-07:00,GET,/index.html,HTTP/1.1,200,2326,"
              "http://example.com/start,Mozilla/5.0 (X11; Linux)\n"
              "203.0.113.8,-,-,2000-10-10T13:55:37Z,POST,/api,HTTP/1.0,404,-,,\n");

    LogDoc other("a\nb\n", log_encodings()[0]);
    Capture h;
    // A text without a single matching line is no failure: the result has zero rows, and the
    // header is written all the same.
    auto none = export_log_fields(other.first(), f, h.sink, CancelFlag());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->rows, 0u);
    EXPECT_EQ(none->skipped, 2u);
    EXPECT_EQ(h.text, "client,ident,user,time,method,url,protocol,status,bytes,referer,user_agent\n");

    // A space at an end quotes a cell; a tab there does not.
    LogDoc ends("203.0.113.9 - - [10/Oct/2000:13:55:38 +0000] \"GET /e HTTP/1.1\" 200 5 \" ref\" \"\tbot\"\n",
                log_encodings()[0]);
    Capture e;
    ASSERT_TRUE(export_log_fields(ends.first(), f, e.sink, CancelFlag()));
    EXPECT_TRUE(e.text.ends_with(",200,5,\" ref\",\tbot\n")) << e.text;

    ByteSink broken = [](std::string_view) -> IoStatus { return io_fail(IoError::other("disk full")); };
    // A failing sink is reported as WriteError, which keeps it apart from cancelling and from read
    // errors.
    auto failed = export_log_fields(doc.first(), f, broken, CancelFlag());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, WalkFailureKind::WriteError);
}

}  // namespace
}  // namespace quorvel
