/*
 * Checks how the lines of a web log become a WebLogSummary. Requests are added to a WebLogReport
 * one by one in line order, and report_finish turns the state so far into a summary without using
 * it up, so more requests can follow. Some tests run build_log_report over a whole document;
 * others add hand-made values through Direct to reach single field rules and caps. The largest
 * test compares build_log_report, for several block sizes and thread counts, with a plain loop
 * over the lines, which serves as the reference. The last one covers cancelling and failing reads.
 */
#include "log/weblog_report.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "log/log_docs.h"
#include "lines.h"
#include "log/log_samples.h"
#include "log/parse.h"
#include "log/timestamp.h"

namespace quorvel {
namespace {

using namespace test;

// Gives a combined access log line with one more value at its end, the request's seconds. "-" can
// be passed for status, bytes or seconds to leave that value out of the sums.
std::string access(std::string_view time, std::string_view request, std::string_view status, std::string_view bytes,
                   std::string_view seconds) {
    return fmt::format(R"(10.0.0.1 - - [{}] "{}" {} {} "-" "ua" {})", time, request, status, bytes, seconds);
}

TEST(WebLogReport, AccessLogTables) {
    std::vector<std::string> lines = {
        access("10/Oct/2000:13:55:36 -0700", "GET http://example.com/a?x=1 HTTP/1.1", "200", "100", "0.500"),
        access("10/Oct/2000:13:55:40 -0700", "GET /a?y=2 HTTP/1.1", "404", "-", "1.500"),
        access("10/Oct/2000:13:56:10 -0700", "GET /b HTTP/1.1", "-", "7", "-"),
        "garbage line",
        "",
        access("10/Oct/2000:13:55:50 -0700", "POST /a HTTP/1.1", "503", "50", "2.000"),
    };
    std::string text;
    std::vector<std::uint64_t> offsets;
    for (const auto& l : lines) {
        // Taken before the line is added, so offsets[i] is where line i starts; the checks below
        // compare positions with it.
        offsets.push_back(text.size());
        text += l + "\n";
    }
    LogFormat format = *detect_log_format(lines);
    // If the last column were not recognised as seconds, every check on times further down would
    // fail for a reason hard to see, so the test stops here.
    ASSERT_EQ(format.duration.kind, DurationColumn::Kind::Seconds);
    LogDoc doc(text, log_encodings()[0]);
    auto s = build_log_report(doc.first(), format, CancelFlag());
    ASSERT_TRUE(s);
    // The blank line counts here but is neither a request nor unparsed: 4 + 1 + 1 blank = 6.
    EXPECT_EQ(s->lines, 6u);
    EXPECT_EQ(s->requests, 4u);
    EXPECT_EQ(s->unparsed_lines, 1u);
    EXPECT_EQ(s->first_unparsed_offset, offsets[3]);
    // The "-" status of /b is counted under code 0, and the list goes by rising code.
    EXPECT_EQ(s->statuses, (std::vector<StatusCount>{{0, 1}, {200, 1}, {404, 1}, {503, 1}}));
    EXPECT_EQ(s->total_4xx, 1u);
    EXPECT_EQ(s->total_5xx, 1u);
    // 100 + 7 + 50; the "-" of the second request adds nothing.
    EXPECT_EQ(s->bytes_sent, 157u);
    EXPECT_EQ(s->timed_requests, 3u);
    ASSERT_EQ(s->urls.size(), 2u);
    // Scheme, host and query are cut from the key and the method plays no part, so three lines
    // meet under /a: bytes 100 + 50 = 150, seconds 0.5 + 1.5 + 2.0 = 4.0, longest 2.0, first seen
    // at offset 0.
    EXPECT_EQ(s->urls[0], (UrlStats{"/a", 3, 1, 1, 150, 3, 4.0, 2.0, 0}));
    EXPECT_EQ(s->urls[1], (UrlStats{"/b", 1, 0, 0, 7, 0, 0, 0, offsets[2]}));
    // The minute is built from 13:55 as written in the log; the -0700 is not applied to it.
    const std::int64_t minute = (days_from_civil(2000, 10, 10) * kMsPerDay + (13 * 3600 + 55 * 60) * 1000LL) / 60'000;
    ASSERT_EQ(s->minutes.size(), 2u);
    // The minute met again later continues its counts.
    EXPECT_EQ(s->minutes[0], (MinuteStats{minute, 3, 1, 1, 0}));
    EXPECT_EQ(s->minutes[1], (MinuteStats{minute + 1, 1, 0, 0, offsets[2]}));
    // /b has no time and is not in this list.
    ASSERT_EQ(s->slowest.size(), 3u);
    EXPECT_EQ(s->slowest[0].seconds, 2.0);
    // Line numbers start at 1 and count the garbage and blank lines too.
    EXPECT_EQ(s->slowest[0].line, 6u);
    EXPECT_EQ(s->slowest[0].time, "2000-10-10 13:55:50");
    EXPECT_EQ(s->slowest[0].method, "POST");
    EXPECT_EQ(s->slowest[0].client, "10.0.0.1");
    EXPECT_EQ(s->slowest[1].url, "/a?y=2");
    // The list of slow requests keeps the URL as logged, with host and query, unlike the keys of
    // the URL table.
    EXPECT_EQ(s->slowest[2].url, "http://example.com/a?x=1");

    LogDoc empty("", log_encodings()[0]);
    auto e = build_log_report(empty.first(), format, CancelFlag());
    ASSERT_TRUE(e);
    // An empty document is a success, with a summary equal to a default one.
    EXPECT_EQ(*e, WebLogSummary{});
}

// A hand-made format over values built per request, to reach every field rule directly.
struct Direct {
    LogFormat format;
    WebLogReport report;
    // Goes up by one for each request and is passed as its offset, with offset + 1 as its line. An
    // offset in a result therefore tells which add() call it came from, counted from 0.
    std::uint64_t offset = 0;

    Direct() {
        format.kind = LogKind::Elb;
        format.columns = {"time", "url", "status", "bytes", "a", "b", "c"};
        format.time_column = 0;
        format.url_column = 1;
        format.status_column = 2;
        format.bytes_column = 3;
        // The duration is the sum of three neighbouring columns starting at index 4, which are a,
        // b and c.
        format.duration = {DurationColumn::Kind::SecondsSum3, 4};
    }
    // With the default "-" for a, a request has no time; tests about slow requests pass a number.
    void add(std::string time, std::string url, std::string status, std::string bytes, std::string a = "-",
             std::string b = "0", std::string c = "0") {
        std::string line;
        std::vector<LogValue> values;
        for (const std::string* f : {&time, &url, &status, &bytes, &a, &b, &c}) {
            // Each value is a range of positions in line, taken just before its text is added. The
            // texts stand next to each other without separators, which works because nothing
            // parses this line again. line and values end with this call, so the report has to
            // keep its own copies.
            values.push_back(LogValue::span(line.size(), line.size() + f->size()));
            line += *f;
        }
        report_add_request(report, format, line, values, offset, offset + 1);
        ++offset;
    }
};

TEST(WebLogReport, FieldRules) {
    Direct d;
    // Neither "abc" nor "1000" is a status code, so both count under 0 and in neither the 4xx nor
    // the 5xx total.
    d.add("2024-01-15T10:00:00Z", "/x", "abc", "5");
    d.add("2024-01-15T10:00:01Z", "/x", "1000", "-");
    d.add("bad time", "/x", "200", "1");
    WebLogSummary s = report_finish(d.report);
    EXPECT_EQ(s.statuses, (std::vector<StatusCount>{{0, 2}, {200, 1}}));
    EXPECT_EQ(s.total_4xx + s.total_5xx, 0u);
    EXPECT_EQ(s.bytes_sent, 6u);
    ASSERT_EQ(s.minutes.size(), 1u);
    // The request with the bad time is missing here but still counts in the statuses and the
    // bytes: 5 + 0 + 1 = 6.
    EXPECT_EQ(s.minutes[0].requests, 2u);
    EXPECT_EQ(s.timed_requests, 0u);  // "-" in a load balancer time column

    Direct urls;
    // Each pair is a logged URL and its key. A bare host becomes "/". Twelve letters before "://"
    // are not taken for a scheme, so that URL keeps its front and loses only the query. The cut is
    // made at the first "?", so a "#" before it stays in the key. Long keys end after 1000
    // characters.
    const std::pair<std::string, std::string> keys[] = {
        {"http://host", "/"},
        {"https://h.example/p/q?x=1", "/p/q"},
        {"abcdefghijkl://x/y?z", "abcdefghijkl://x/y"},
        {"/path?query#frag", "/path"},
        {"/page#frag?x", "/page#frag"},
        {std::string(1500, 'u'), std::string(1000, 'u')},
    };
    for (const auto& [url, key] : keys) {
        // A new report for each URL, so that its key is the only one in the table.
        Direct one;
        one.add("2024-01-15T10:00:00Z", url, "200", "1");
        WebLogSummary r = report_finish(one.report);
        ASSERT_EQ(r.urls.size(), 1u);
        EXPECT_EQ(r.urls[0].url, key) << url;
    }
}

TEST(WebLogReport, CapsAndSlowest) {
    Direct d;
    // Two more different URLs than the table holds. They get no row, only a count in
    // other_url_requests, while the totals and the minute count every request.
    for (int i = 0; i < 100'002; ++i) d.add("2024-01-15T10:00:00Z", fmt::format("/u{}", i), "500", "1");
    WebLogSummary s = report_finish(d.report);
    EXPECT_EQ(s.urls.size(), 100'000u);
    EXPECT_EQ(s.other_url_requests, 2u);
    EXPECT_EQ(s.requests, 100'002u);
    EXPECT_EQ(s.total_5xx, 100'002u);
    EXPECT_EQ(s.minutes[0].count_5xx, 100'002u);

    Direct slow;
    for (int i = 0; i < 1001; ++i) slow.add("2024-01-15T10:00:00Z", "/s", "200", "1", "1.0");
    WebLogSummary a = report_finish(slow.report);
    ASSERT_EQ(a.slowest.size(), 1000u);
    EXPECT_EQ(a.slowest.front().offset, 0u);
    EXPECT_EQ(a.slowest.back().offset, 999u);  // the equally slow 1001st line was dropped
    // 1.0 + 0.5 + 0 = 1.5 seconds puts this request, number 1001, in front of the full list. The
    // last of the equally slow ones, offset 999, has to go, which leaves 998 at the end. It also
    // shows that adding goes on after report_finish.
    slow.add("2024-01-15T10:00:00Z", "/s", "200", "1", "1.0", "0.5");
    WebLogSummary b = report_finish(slow.report);
    ASSERT_EQ(b.slowest.size(), 1000u);
    EXPECT_EQ(b.slowest.front().seconds, 1.5);
    EXPECT_EQ(b.slowest.back().offset, 998u);
    EXPECT_EQ(b.slowest[1].offset, 0u);

    // The pending minute stays pending in the accumulator; two snapshots agree.
    EXPECT_EQ(report_finish(slow.report), b);
    EXPECT_TRUE(slow.report.minutes.empty());

    Direct big;
    // Twenty times nearly 10^18 is more than 64 bits hold (about 1.8 * 10^19). The 19th addition
    // passes the limit, and from there the sums stay at the maximum and do not wrap round to a
    // small number.
    for (int i = 0; i < 20; ++i) big.add("2024-01-15T10:00:00Z", "/b", "200", "999999999999999999");
    WebLogSummary sat = report_finish(big.report);
    EXPECT_EQ(sat.bytes_sent, UINT64_MAX);
    EXPECT_EQ(sat.urls[0].bytes, UINT64_MAX);
}

TEST(WebLogReport, BalancerAndIisTimes) {
    std::string minus = kAlbLine;
    // A -1 in one of the three times makes the whole request untimed, even with numbers in the
    // other two. It still counts as a request.
    minus.replace(minus.find("0.000 0.001 0.000"), 17, "-1 0.001 0.000");
    LogFormat alb = *detect_log_format({kAlbLine, minus});
    LogDoc doc(kAlbLine + "\n" + minus + "\n", log_encodings()[0]);
    auto s = build_log_report(doc.first(), alb, CancelFlag());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->requests, 2u);
    EXPECT_EQ(s->timed_requests, 1u);
    ASSERT_EQ(s->slowest.size(), 1u);
    EXPECT_NEAR(s->slowest[0].seconds, 0.001, 1e-12);
    EXPECT_EQ(s->urls[0].url, "/");
    EXPECT_EQ(s->slowest[0].time, "2018-07-02 22:23:00");

    LogFormat iis = *detect_log_format({kIisHeader, kIisLine});
    LogDoc idoc(kIisHeader + "\n" + kIisLine + "\n", log_encodings()[0]);
    auto i = build_log_report(idoc.first(), iis, CancelFlag());
    ASSERT_TRUE(i);
    EXPECT_EQ(i->requests, 1u);
    // The header line counts as a line, but not as a request or as unparsed.
    EXPECT_EQ(i->lines, 2u);
    ASSERT_EQ(i->slowest.size(), 1u);
    // IIS logs time-taken in milliseconds; the report holds seconds.
    EXPECT_DOUBLE_EQ(i->slowest[0].seconds, 0.015);
    EXPECT_EQ(i->slowest[0].time, "2024-01-15 10:00:00");
    EXPECT_EQ(i->urls[0].url, "/index.htm");
    EXPECT_TRUE(is_web_log_format(iis));
    EXPECT_FALSE(is_web_log_format(*detect_log_format({kSyslogLine})));
}

// The summary one reader makes going line by line through `text`.
WebLogSummary one_line_at_a_time(const PieceTree& text, const LogFormat& format) {
    WebLogReport report;
    // One parser has to see all lines in order, because a "#Fields:" line changes how the lines
    // after it are read.
    LogLine parser(format);
    // Starting at content_start steps over a byte-order mark.
    LineReader reader(text, text.encoding().content_start);
    for (;;) {
        auto line = reader.next_line();
        EXPECT_TRUE(line);
        // EXPECT_TRUE notes a failed read but does not stop, so this test is also what keeps the
        // code below from using a missing line. A read that succeeds without a line is the end of
        // the text.
        if (!line || !*line) break;
        // Raised before parsing, so that report.lines is the number of the current line, from 1,
        // when it is passed on below.
        report.lines += 1;
        switch (parser.parse((*line)->bytes)) {
            case LogParseOutcome::Parsed:
                report_add_request(report, format, (*line)->bytes, parser.values(), (*line)->offset, report.lines);
                break;
            case LogParseOutcome::NoMatch:
                report.unparsed_lines += 1;
                if (!report.first_unparsed_offset) report.first_unparsed_offset = (*line)->offset;
                break;
            // What is left, such as blank lines, counts only in report.lines.
            default:
                break;
        }
    }
    return report_finish(report);
}

// Blocks read on several threads and added in order give the summary of one reader: URL
// totals that are floating-point sums over requests in many blocks (added in another order
// they end a few units in the last place away), lines across block seams, malformed and blank
// lines, CR LF and CR-only breaks, a last line without a break, an unsaved edit, minutes met
// again later, a URL table that fills up in the middle of a block (a key first met after that
// counts as other requests, one met before keeps counting), more than 1000 equally slow
// requests (the earlier lines are kept, with their line numbers) and a later one a microsecond
// slower, and IIS logs whose "#Fields:" line changes midway and back (the blocks read meanwhile
// must use the new columns) or comes after a request, with lines of one time on two dates.
TEST(WebLogReport, BlocksOnThreadsGiveTheSummaryOfOneReader) {
    std::string mixed;
    for (int i = 0; i < 5000; ++i) {
        // Neighbouring lines jump between the two halves of the hour, so minutes are left and met
        // again: i = 14 falls in 13:01, i = 15 in 13:31 and i = 16 in 13:01 again.
        const std::string time = fmt::format("10/Oct/2000:13:{:02}:{:02} -0700", (i / 7) % 60 / 2 + (i % 5 == 0 ? 30 : 0),
                                             i % 60);
        // 0.1, 0.2 and 0.3 have no exact binary form, which makes the sums depend on the order of
        // adding.
        const std::string seconds = i % 9 == 0 ? "-" : fmt::format("0.{}", 1 + i % 3);
        const std::string status = i % 13 == 0 ? "abc" : std::to_string(200 + (i % 4) * 100 + i % 3);
        mixed += access(time, fmt::format("GET /p{}?i={} HTTP/1.1", i % 37, i), status,
                        i % 17 == 0 ? "-" : std::to_string(i), seconds);
        mixed += i % 10 == 0 ? "\r\n" : "\n";
        // The changing length of these lines shifts the text, so that block seams fall at many
        // different places within lines.
        if (i % 97 == 0) mixed += "not a request " + std::string(i % 300, 'x') + "\n";
        if (i % 101 == 0) mixed += "\n";
    }
    mixed += access("10/Oct/2000:14:00:00 -0700", "GET /last HTTP/1.1", "500", "1", "9.5");  // no break
    const LogFormat access_format = *detect_log_format({access("10/Oct/2000:13:55:36 -0700", "GET / HTTP/1.1",
                                                               "200", "1", "0.1")});
    ASSERT_EQ(access_format.duration.kind, DurationColumn::Kind::Seconds);
    LogDoc doc(mixed, log_encodings()[0]);
    LogDoc cr_only(mixed, log_encodings()[2]);
    PieceTree edited = doc.first();
    // A length of 0 removes nothing: the line is put in a third of the way through, even if that
    // splits another line in two.
    edited.replace(mixed.size() / 3, 0, access("10/Oct/2000:13:00:00 -0700", "GET /p1 HTTP/1.1", "200", "5", "0.3") +
                                            "\n");
    edited = edited.snapshot();

    // 100,000 keys fill the table in the middle of the second half; /early keeps counting after
    // that, /late was first met after it. All are equally slow.
    std::string full;
    for (std::size_t i = 0; i < kMaxUrlKeys + 2000; ++i) {
        std::string url = i == kMaxUrlKeys / 2 ? "/early" : i == kMaxUrlKeys + 10 ? "/late" : fmt::format("/u{}", i);
        // Past the full table, lines take turns: i = 100,012 is /early, 100,014 is /late, and odd
        // ones bring new keys.
        if (i > kMaxUrlKeys + 10 && i % 2 == 0) url = i % 4 == 0 ? "/early" : "/late";
        full += access("10/Oct/2000:13:55:36 -0700", "GET " + url + " HTTP/1.1", "200", "1", "0.25") + "\n";
    }
    // One microsecond slower than the full list's least slow: it still gets in.
    full += access("10/Oct/2000:13:55:36 -0700", "GET /slower HTTP/1.1", "200", "1", "0.250001") + "\n";
    LogDoc full_doc(full, log_encodings()[0]);

    const std::string iis_other = "#Fields: date time cs-method cs-uri-stem sc-status time-taken";
    std::string iis = "#Software: x\n" + kIisHeader + "\n";
    for (int i = 0; i < 3000; ++i) {
        if (i == 1000) iis += iis_other + "\n";
        if (i == 2000) iis += kIisHeader + "\r\n";
        // Every other line has the time of the line before, on the next day.
        const std::string time = fmt::format("2024-01-{} 10:{:02}:{:02}", 15 + i % 2, i / 2 / 60 % 60, i / 2 % 60);
        // Between the two switches the lines have fewer columns in another order; read with the
        // first header they would give wrong values.
        if (i >= 1000 && i < 2000) {
            iis += fmt::format("{} GET /o{} {} {}\n", time, i % 5, 200 + i % 2 * 300, i % 50);
        } else {
            iis += fmt::format("{} 10.0.0.1 GET /n{} - 80 - 192.168.1.5 Mozilla/5.0 {} 0 0 {}\n", time, i % 5,
                               200 + i % 3 * 100, i % 40);
        }
    }
    const LogFormat iis_format = *detect_log_format({kIisHeader, kIisLine});
    LogDoc iis_doc(iis, log_encodings()[0]);
    // A request before any "#Fields:" line: no columns are known for it.
    LogDoc iis_late_header("2024-01-15 09:00:00 GET /before 200 1\n" + iis, log_encodings()[0]);

    struct Case {
        const char* name;
        // Only pointers are kept, so the documents and formats above have to outlive the loop.
        const PieceTree* tree;
        const LogFormat* format;
        std::chrono::milliseconds publish_every;  // a snapshot after every block, or a few
    };
    using std::chrono::milliseconds;
    for (const Case& c : {Case{"mixed", &doc.first(), &access_format, milliseconds(0)},
                          Case{"cr only", &cr_only.first(), &access_format, milliseconds(0)},
                          Case{"edited", &edited, &access_format, milliseconds(0)},
                          Case{"full table", &full_doc.first(), &access_format, milliseconds(200)},
                          Case{"iis", &iis_doc.first(), &iis_format, milliseconds(0)},
                          Case{"iis late header", &iis_late_header.first(), &iis_format, milliseconds(0)}}) {
        // Made once for each text, since the reference does not depend on threads or blocks.
        const WebLogSummary want = one_line_at_a_time(*c.tree, *c.format);
        // Threads first, then bytes per block. 4096 and 10,001 bytes cut the texts into many
        // blocks, while 1 MiB takes the whole "mixed" text in one.
        for (const LineTimesOptions blocks : {LineTimesOptions{1, 4096}, LineTimesOptions{3, 10'001},
                                              LineTimesOptions{8, 1u << 20}}) {
            SCOPED_TRACE(fmt::format("{} threads={} block={}", c.name, blocks.threads, blocks.block_bytes));
            std::vector<std::uint64_t> snapshots;
            auto got = build_log_report(
                *c.tree, *c.format, CancelFlag(), nullptr,
                [&](const WebLogSummary& s) { snapshots.push_back(s.requests); }, c.publish_every, blocks);
            ASSERT_TRUE(got);
            // The parts are compared one by one first, so that a failure names the table that
            // differs; the comparison of the whole summary further down catches the remaining
            // fields.
            EXPECT_EQ(got->lines, want.lines);
            EXPECT_EQ(got->requests, want.requests);
            EXPECT_EQ(got->other_url_requests, want.other_url_requests);
            EXPECT_TRUE(got->statuses == want.statuses);
            EXPECT_TRUE(got->minutes == want.minutes);
            EXPECT_TRUE(got->slowest == want.slowest);
            ASSERT_EQ(got->urls.size(), want.urls.size());
            for (std::size_t i = 0; i < want.urls.size(); ++i) {
                // Stops at the first row that differs and prints its index, instead of one failure
                // for each of up to 100,000 rows.
                ASSERT_EQ(got->urls[i], want.urls[i]) << i;
            }
            EXPECT_TRUE(*got == want);
            // Shorter texts may fit in a single block, and the last block brings no snapshot: its
            // counts come with the result.
            if (c.publish_every.count() == 0 && blocks.block_bytes * 2 < c.tree->len()) {
                EXPECT_FALSE(snapshots.empty()) << "a snapshot after each block but the last";
            }
            // Request counts never fall from one snapshot to the next, as blocks are added in text
            // order whichever thread finishes first.
            EXPECT_TRUE(std::is_sorted(snapshots.begin(), snapshots.end()));
        }
        // The checks from here on look at the reference itself: two summaries could also agree
        // because the text failed to produce the cases it was built for.
        if (std::string_view(c.name) == "mixed") {
            EXPECT_GT(want.unparsed_lines, 50u);
            EXPECT_GT(want.minutes.size(), 30u);
            EXPECT_EQ(want.slowest.front().url, "/last");
        }
        if (std::string_view(c.name) == "full table") {
            EXPECT_EQ(want.urls.size(), kMaxUrlKeys);
            EXPECT_EQ(want.urls[0].url, "/early");
            // From i = 100,000 on there are 2,000 requests, of which 497 go to /early, which has
            // its row already. The other 1,503 and /slower make 1,504.
            EXPECT_EQ(want.other_url_requests, 1504u) << "/late, /slower and the 1495 keys after the table was full";
            ASSERT_EQ(want.slowest.size(), kMaxSlowRequests);
            EXPECT_EQ(want.slowest.front().url, "/slower");
            // /slower takes one of the 1000 places, so only the first 999 of the equally slow
            // lines stay.
            EXPECT_EQ(want.slowest.back().line, kMaxSlowRequests - 1);
        }
        if (std::string_view(c.name).starts_with("iis")) {
            EXPECT_EQ(want.unparsed_lines, std::string_view(c.name) == "iis" ? 0u : 1u);
            EXPECT_EQ(want.requests, 3000u);
            EXPECT_EQ(want.urls.size(), 10u) << "five URLs under each \"#Fields:\" line";
            EXPECT_GT(want.minutes.size(), 40u) << "the same minutes on two days";
        }
    }
}

TEST(WebLogReport, CancelAndReadError) {
    std::string text;
    for (int i = 0; i < 10'000; ++i) text += kCombinedLine + "\n";
    LogFormat format = *detect_log_format({kCombinedLine});
    LogDoc doc(text, log_encodings()[0]);
    CancelFlag cancel;
    int snapshots = 0;
    auto r = build_log_report(
        doc.first(), format, cancel, nullptr,
        [&](const WebLogSummary& s) {
            ++snapshots;
            EXPECT_GT(s.requests, 0u);
            EXPECT_LT(s.requests, 10'000u);
            // Set from inside the first snapshot, while blocks are still waiting. The run has to
            // notice it before it publishes again, hence exactly one snapshot, and it returns an
            // error instead of the partial summary.
            cancel.set();
        },
        std::chrono::milliseconds(0), LineTimesOptions{2, 64 * 1024});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, WalkFailureKind::Cancelled);
    EXPECT_EQ(snapshots, 1);
    // A tree whose reads fail must end in ReadError, not in a summary that looks like that of a
    // shorter log.
    auto failed = build_log_report(failing_tree(text, {}), format, CancelFlag());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, WalkFailureKind::ReadError);
}

}  // namespace
}  // namespace quorvel
