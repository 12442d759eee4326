// The web log report window's own decisions: file names of the exported tables, the URL filter
// expression against real request lines, the minutes chart's bars, the minutes list's filter
// and order, the status codes shown, and the fixed layouts of the list rows.
#include <gtest/gtest.h>

#include "app/logs/report/report_pieces.h"
#include "log/formats.h"
#include "log/log_samples.h"
#include "log/timestamp.h"
#include "search/regex.h"

namespace quorvel {
namespace {

// Only the last extension is dropped, so "access.log.gz" keeps "access.log". A leading dot does
// not start an extension, so ".htaccess" stays whole, and an empty name falls back to the stem
// "log".
TEST(ReportPieces, CsvNamesFollowTheDocumentsStem) {
    const struct {
        const char* name;
        ReportTable table;
        const char* expected;
    } cases[] = {
        {"access.log", ReportTable::Urls, "access.urls.csv"},
        {"access.log", ReportTable::Minutes, "access.minutes.csv"},
        {"access.log", ReportTable::Slowest, "access.slowest.csv"},
        {"access.log.gz", ReportTable::Urls, "access.log.urls.csv"},
        {".htaccess", ReportTable::Urls, ".htaccess.urls.csv"},
        {"noext", ReportTable::Minutes, "noext.minutes.csv"},
        {"", ReportTable::Urls, "log.urls.csv"},
    };
    for (const auto& c : cases) EXPECT_EQ(report_csv_name(c.name, c.table), c.expected) << c.name;
}

// Searches the whole line, unanchored, with default options. A pattern that does not compile or a
// search that fails returns false but also records a test failure, so a case that expects false
// cannot pass on a broken pattern.
bool matches(const std::string& pattern, const std::string& line) {
    auto regex = Regex::compile(pattern, RegexOptions{});
    EXPECT_TRUE(regex) << pattern << ": " << regex.error();
    if (!regex) return false;
    auto found = regex->find(line, 0);
    EXPECT_TRUE(found) << found.error();
    return found && found->has_value();
}

// The URL has to be the whole path of the request: a query string, or a scheme, host and port
// before it, still count. A longer path such as /api/items2 does not, nor does the same URL in the
// referrer.
TEST(ReportPieces, UrlFilterFindsTheUrlsRequestsOnly) {
    LogFormat access;
    access.kind = LogKind::Access;
    const std::string pattern = url_filter_regex(access, "/api/items");
    const struct {
        std::string line;
        bool expected;
    } access_cases[] = {
        {R"(1.2.3.4 - - [10/Oct/2024:13:55:36 +0000] "GET /api/items HTTP/1.1" 200 5 "-" "curl")", true},
        {R"(1.2.3.4 - - [10/Oct/2024:13:55:36 +0000] "GET /api/items?page=2 HTTP/1.1" 200 5 "-" "curl")", true},
        {R"(1.2.3.4 - - [10/Oct/2024:13:55:36 +0000] "POST https://shop.example:8443/api/items HTTP/1.1" 201 5)", true},
        {R"(1.2.3.4 - - [10/Oct/2024:13:55:36 +0000] "GET /api/items2 HTTP/1.1" 200 5 "-" "curl")", false},
        {R"(1.2.3.4 - - [10/Oct/2024:13:55:36 +0000] "GET /x HTTP/1.1" 200 5 "http://a/api/items" "curl")", false},
    };
    for (const auto& c : access_cases) EXPECT_EQ(matches(pattern, c.line), c.expected) << c.line;

    // Metacharacters in the URL stand for themselves.
    const std::string dotted = url_filter_regex(access, "/a.b+(c)");
    // Left unescaped, the pattern would miss its own URL: b+ would take the b and then want a c
    // where the text has a plus sign.
    EXPECT_TRUE(matches(dotted, R"("GET /a.b+(c) HTTP/1.1")"));
    // This line would match if only the dot and the plus kept their regex meaning: X for the dot,
    // bb for b+.
    EXPECT_FALSE(matches(dotted, R"("GET /aXbb(c) HTTP/1.1")"));

    LogFormat iis;
    iis.kind = LogKind::Iis;
    const std::string field = url_filter_regex(iis, "/api/items");
    // IIS lines have no quotes around the request, and the query is a field of its own (here "-"),
    // so the URL must fill its field.
    EXPECT_TRUE(matches(field, "2024-01-15 10:00:00 10.0.0.1 GET /api/items - 80 - 192.168.1.5 curl 200 0 0 15"));
    EXPECT_FALSE(matches(field, "2024-01-15 10:00:00 10.0.0.1 GET /api/items2 - 80 - 192.168.1.5 curl 200 0 0 15"));
}

// 2024-03-01 10:00 in Timestamp milliseconds.
std::int64_t march_first_ten() { return parse_user_time("2024-03-01 10:00:00")->ms; }

// Each minute gets 10 requests and no 5xx. Offsets fall as the list goes on (990, 980, 970, ...),
// so a later minute has the smaller offset and the chart test can tell the smallest offset from
// the first one.
std::vector<MinuteStats> minutes_at(std::initializer_list<std::int64_t> minutes) {
    std::vector<MinuteStats> out;
    std::uint64_t offset = 1000;
    for (std::int64_t m : minutes) out.push_back({m, 10, 1, 0, offset -= 10});
    return out;
}

TEST(ReportPieces, MinuteChartGroupsMinutesIntoBars) {
    const std::int64_t base = march_first_ten() / 60'000;
    {
        const auto bars = minute_bars(minutes_at({base}), 300);
        ASSERT_TRUE(bars);
        EXPECT_EQ(bars->count(), 1u);
        EXPECT_EQ(bars->per, 1);
        // A bar of one minute is labelled with a single time, while the span text writes both ends
        // even when they are equal.
        EXPECT_EQ(bar_label(*bars, 0), "2024-03-01 10:00");
        EXPECT_EQ(minute_span_text(minutes_at({base})), "2024-03-01 10:00 \u2013 2024-03-01 10:00");
    }
    {
        // A span of 1,000 minutes in 300 points: 100 slots, 11 minutes per bar, 91 bars.
        std::vector<MinuteStats> minutes = minutes_at({base, base + 5, base + 11, base + 1000});
        minutes[1].count_5xx = 4;
        minutes[1].requests = 3;
        const auto bars = minute_bars(minutes, 300);
        ASSERT_TRUE(bars);
        // Both ends count, so the span is 1,001 minutes: over 100 slots that rounds up to 11 a
        // bar, and 1,001 / 11 gives 91 bars.
        EXPECT_EQ(bars->per, 11);
        EXPECT_EQ(bars->count(), 91u);
        // The bars share the width at about 3.3 points each. The cap of 18 matters only for few
        // bars, as with the two minutes further down.
        EXPECT_FLOAT_EQ(bars->step, std::min(18.0f, 300.0f / 91));
        // Bar 0 covers base to base + 10 and so adds up the first two minutes: 10 + 3 requests.
        EXPECT_EQ(bars->requests[0], 13u);
        EXPECT_EQ(bars->errors[0], 4u);
        // The bar's offset is the smallest first offset of its minutes, not the first minute's.
        EXPECT_EQ(bars->offsets[0], minutes[1].first_offset);
        EXPECT_EQ(bars->offsets[1], minutes[2].first_offset);
        // Bar 2 covers base + 22 to base + 32, where no minute was logged, so it has no offset to
        // go to.
        EXPECT_FALSE(bars->offsets[2]);
        EXPECT_EQ(bars->offsets[90], minutes[3].first_offset);
        EXPECT_EQ(bars->max_requests, 13u);
        EXPECT_EQ(bars->max_errors, 4u);
        // The label ends at the bar's last minute, not at the start of the next bar: 10:11 to
        // 10:21 is 11 minutes.
        EXPECT_EQ(bar_label(*bars, 1), "2024-03-01 10:11 \u2013 2024-03-01 10:21");
        // A position left of the chart counts as the first bar, but one past the last bar gives
        // none.
        EXPECT_EQ(bar_at(*bars, -5), 0u);
        EXPECT_EQ(bar_at(*bars, bars->step * 1.5f), 1u);
        EXPECT_FALSE(bar_at(*bars, bars->step * 91 + 1));
    }
    // A narrow area still has 100 points; no minutes, no chart.
    EXPECT_EQ(minute_bars(minutes_at({base, base + 1}), 10)->step, 18.0f);
    EXPECT_FALSE(minute_bars({}, 300));
}

TEST(ReportPieces, MinuteListFilterAndOrder) {
    WebLogSummary s;
    s.minutes = {{100, 10, 0, 2, 0}, {101, 10, 0, 0, 10}, {102, 10, 0, 5, 20}, {103, 10, 0, 2, 30}};
    EXPECT_EQ(minute_row_indices(s, false), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    auto only = minute_row_indices(s, true);
    EXPECT_EQ(only, (std::vector<std::uint32_t>{0, 2, 3}));
    // The list holds indices into the summary's minutes, so sorting needs the same summary to look
    // up the counts: 2, 5 and 2 for indices 0, 2 and 3.
    sort_minutes_by_5xx(only, s);
    EXPECT_EQ(only, (std::vector<std::uint32_t>{2, 0, 3})) << "equal counts: the earlier minute first";

    WebLogSummary none;
    none.minutes = {{100, 3, 1, 0, 0}};
    EXPECT_TRUE(minute_row_indices(none, true).empty());
}

TEST(ReportPieces, StatusCodesShownMostFrequentFirst) {
    std::vector<StatusCount> statuses;
    for (std::uint16_t code = 200; code < 215; ++code) statuses.push_back({code, code == 204 ? 50u : 7u});
    statuses.insert(statuses.begin(), {0, 9});
    const auto shown = status_codes_shown(statuses);
    ASSERT_EQ(shown.size(), 12u);
    EXPECT_EQ(shown[0].status, 204);
    EXPECT_EQ(shown[1].status, 0);
    // The rest tie: ascending code order, the last ones left out.
    EXPECT_EQ(shown[2].status, 200);
    // Ten places remain after 204 and 0. Codes 200 to 203 and 205 to 210 fill them, leaving out
    // 211 to 214.
    EXPECT_EQ(shown[11].status, 210);
    // Status 0 is written as a dash.
    EXPECT_EQ(status_code_label({0, 1234}), "- 1,234");
    EXPECT_EQ(status_code_label({503, 7}), "503 7");
}

TEST(ReportPieces, RowLayouts) {
    const UrlStats u{"/a", 100, 3, 5, 1000, 0, 0, 0, 0};
    EXPECT_EQ(url_list_row(u, 400, false), "        100  25.0%         3         5     1000 B  /a");
    UrlStats timed = u;
    timed.bytes = 1536;
    timed.timed = 4;
    timed.total_seconds = 2;
    timed.max_seconds = 1.25;
    // A total of 0 gives 0% instead of a division by zero. The mean divides by the timed requests,
    // 2 s / 4 = 0.500, not by all 100.
    EXPECT_EQ(url_list_row(timed, 0, true), "        100     0%         3         5    1.50 KB    0.500    1.250  /a");
    // A URL none of whose requests carried a time keeps the columns, empty.
    EXPECT_EQ(url_list_row(u, 100, true), "        100 100.0%         3         5     1000 B                    /a");
    EXPECT_EQ(url_list_header(false).find("Mean"), std::string::npos);
    EXPECT_NE(url_list_header(true).find("Mean, s   Max, s  URL"), std::string::npos);
    // Taking off "/a" and adding "URL" leaves equal widths, which keeps the header above its
    // columns.
    EXPECT_EQ(url_list_header(true).size(), url_list_row(u, 100, true).size() - 2 + 3);

    const std::int64_t minute = march_first_ten() / 60'000;
    EXPECT_EQ(minute_list_row({minute, 0, 0, 0, 0}), "2024-03-01 10:00           0         0      0%         0");
    // The share is 62 of 1,234. The 7 comes before the 62 in the struct but is printed last.
    EXPECT_EQ(minute_list_row({minute, 1234, 7, 62, 0}), "2024-03-01 10:00       1,234        62    5.0%         7");
    EXPECT_EQ(minute_list_header().size(), minute_list_row({minute, 0, 0, 0, 0}).size());

    const SlowRequest r{"2024-03-01 10:00:05", "504", "GET", "/slow", "10.0.0.9", 12.5, 0, 3};
    EXPECT_EQ(slow_list_row(r), "   12.500  2024-03-01 10:00:05    504  GET     /slow  10.0.0.9");
    EXPECT_EQ(slow_list_header(), "  Seconds  Time                Status  Method  URL");

    // Exactly 5 in 100 does not yet mark a row; 6 in 100 does.
    EXPECT_FALSE(report_row_in_error(5, 100));
    EXPECT_TRUE(report_row_in_error(6, 100));
}

}  // namespace
}  // namespace quorvel
