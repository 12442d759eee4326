/*
 * Runs the format vote on small hand-made samples and checks what it settles on: the log kind, the
 * column names, and which column holds time, status, client, URL, bytes or duration. A sample is a
 * list of lines, and a result that tests false means no format won. Column positions are
 * zero-based indexes into the columns list, so a change to that list moves the expected numbers
 * too. The last test goes through whole documents instead, where encodings, read errors and the
 * sample size come into play.
 */
#include "log/formats.h"

#include <gtest/gtest.h>

#include "log/log_docs.h"
#include "log/log_samples.h"

namespace quorvel {
namespace {

using namespace test;

// The parentheses pick the vector constructor that makes n copies of the line.
std::vector<std::string> repeat(const std::string& line, int n) { return std::vector<std::string>(n, line); }

TEST(DetectLogFormat, KindsAndColumns) {
    auto combined = detect_log_format(repeat(kCombinedLine, 3));
    ASSERT_TRUE(combined);
    EXPECT_EQ(combined->kind, LogKind::Access);
    EXPECT_TRUE(combined->combined);
    EXPECT_FALSE(combined->has_vhost);
    EXPECT_EQ(combined->columns, (std::vector<std::string>{"client", "ident", "user", "time", "method", "url",
                                                           "protocol", "status", "bytes", "referer", "user_agent"}));
    // Position 3 is "time" in the list above, and position 7 below is "status".
    EXPECT_EQ(combined->time_column, 3u);
    EXPECT_EQ(combined->status_column, 7u);
    EXPECT_EQ(combined->client_column, 0u);
    EXPECT_EQ(combined->duration.kind, DurationColumn::Kind::None);

    auto alb = detect_log_format(repeat(kAlbLine, 2));
    ASSERT_TRUE(alb);
    EXPECT_EQ(alb->kind, LogKind::Alb);
    EXPECT_EQ(alb->columns.size(), 34u);
    EXPECT_EQ(alb->status_column, 10u);
    // The summed duration starts at 7 and the status sits at 10, so the three values in between
    // are 7, 8 and 9.
    EXPECT_EQ(alb->duration, (DurationColumn{DurationColumn::Kind::SecondsSum3, 7}));

    auto elb = detect_log_format(repeat(kElbLine, 2));
    ASSERT_TRUE(elb);
    EXPECT_EQ(elb->kind, LogKind::Elb);
    EXPECT_EQ(elb->columns.size(), 19u);
    EXPECT_EQ(elb->bytes_column, 12u);

    // One line in three carries a priority, too few to add the priority columns. The second sample
    // has two in three, and its list then starts with "facility".
    auto syslog = detect_log_format({kSyslogLine, kSyslogPriLine, kSyslogLine});
    ASSERT_TRUE(syslog);
    EXPECT_EQ(syslog->kind, LogKind::Syslog);
    EXPECT_FALSE(syslog->has_priority);
    EXPECT_EQ(syslog->columns, (std::vector<std::string>{"time", "host", "app", "pid", "message"}));
    // The column list has a "time" entry, yet time_column tests false for syslog.
    EXPECT_FALSE(syslog->time_column);
    auto with_pri = detect_log_format({kSyslogPriLine, kSyslogPriLine, kSyslogLine});
    ASSERT_TRUE(with_pri);
    EXPECT_TRUE(with_pri->has_priority);
    EXPECT_EQ(with_pri->columns.front(), "facility");

    auto rfc = detect_log_format(repeat(kRfc5424Line, 2));
    ASSERT_TRUE(rfc);
    EXPECT_EQ(rfc->kind, LogKind::Syslog5424);
    EXPECT_EQ(rfc->columns.size(), 9u);
    EXPECT_EQ(log_kind_display_name(LogKind::Iis), "IIS log (W3C)");
}

TEST(DetectLogFormat, Iis) {
    // The two # lines before the header do not prevent detection; the column names come from the
    // #Fields header.
    auto iis = detect_log_format({"#Software: Microsoft Internet Information Services 10.0", "#Version: 1.0",
                                  kIisHeader, kIisLine, kIisLine});
    ASSERT_TRUE(iis);
    EXPECT_EQ(iis->kind, LogKind::Iis);
    EXPECT_EQ(iis->columns.size(), 14u);
    EXPECT_EQ(iis->date_column, 0u);
    EXPECT_EQ(iis->time_column, 1u);
    EXPECT_EQ(iis->url_column, 4u);
    // Index 13 is the last of the 14 columns, and its unit is milliseconds, unlike the seconds
    // used for the access and ALB formats.
    EXPECT_EQ(iis->duration, (DurationColumn{DurationColumn::Kind::Milliseconds, 13}));

    // Data before the first header still counts once half of the sample matches.
    auto late = detect_log_format({"a b", kIisHeader, kIisLine, kIisLine});
    // Of the three data lines, "a b" comes before a header and does not count as a match, but the
    // other two do, which is more than half.
    ASSERT_TRUE(late);
    EXPECT_EQ(late->kind, LogKind::Iis);

    // Two headers: the union in order of first appearance.
    auto two = detect_log_format({"#Fields: date time c-ip", "2024-01-15 10:00:00 1.2.3.4",
                                  "#Fields: date time sc-status time-taken", "2024-01-15 10:00:01 200 5"});
    ASSERT_TRUE(two);
    // date and time stand in both headers but are listed once.
    EXPECT_EQ(two->columns, (std::vector<std::string>{"date", "time", "c-ip", "sc-status", "time-taken"}));

    // Header names split at spaces, tabs, CR, LF and FF only: a vertical tab stays inside a name.
    auto vt = detect_log_format({"#Fields: date\vtime\tc-ip", "2024-01-15\v10:00:00 1.2.3.4"});
    // Split this way, the header has two names and the data line two values, so they still fit
    // each other.
    ASSERT_TRUE(vt);
    EXPECT_EQ(vt->kind, LogKind::Iis);
    EXPECT_EQ(vt->columns, (std::vector<std::string>{"date\vtime", "c-ip"}));
}

TEST(DetectLogFormat, EdgesOfTheVote) {
    // Blank and # lines alone give no format, the same outcome as the empty sample below.
    EXPECT_FALSE(detect_log_format({"", "  ", "# comment", "#Version: 1.0"}));
    EXPECT_FALSE(detect_log_format({}));
    // One match in four lines is under half.
    EXPECT_FALSE(detect_log_format({"hello", "world", "x", kCombinedLine}));
    // Exactly half is enough.
    EXPECT_TRUE(detect_log_format({"hello", kCombinedLine}));

    // Half with a virtual host: read without one.
    auto half = detect_log_format({kVhostLine, kCombinedLine});
    // The kind needs half of the lines, but the vhost column needs more than half: one in two is
    // refused here, two in three is accepted below.
    ASSERT_TRUE(half);
    EXPECT_FALSE(half->has_vhost);
    auto most = detect_log_format({kVhostLine, kVhostLine, kCombinedLine});
    ASSERT_TRUE(most);
    EXPECT_TRUE(most->has_vhost);
    EXPECT_EQ(most->columns.front(), "vhost");

    // A trailing decimal value is the request time; plain integers are extras.
    auto rt = detect_log_format({kCombinedLine + " 0.123 7", kCombinedLine + " - 8", kCombinedLine + " 1.5"});
    // The 11 combined columns grow by two because the longest line has two trailing values. In the
    // first of these places 0.123 and 1.5 are decimals and "-" does not spoil them, so it becomes
    // request_time at index 11. Numbering of the extras starts after it, hence extra1 at index 12.
    ASSERT_TRUE(rt);
    ASSERT_EQ(rt->columns.size(), 13u);
    EXPECT_EQ(rt->columns[11], "request_time");
    EXPECT_EQ(rt->columns[12], "extra1");
    EXPECT_EQ(rt->duration, (DurationColumn{DurationColumn::Kind::Seconds, 11}));
    auto ints = detect_log_format({kCombinedLine + " 12", kCombinedLine + " 13"});
    ASSERT_TRUE(ints);
    EXPECT_EQ(ints->columns.back(), "extra1");
    EXPECT_EQ(ints->duration.kind, DurationColumn::Kind::None);
    auto dashes = detect_log_format({kCombinedLine + " -", kCombinedLine + " -"});
    // A dash is compatible with a request time but is no evidence for one; without a decimal the
    // column stays an extra.
    EXPECT_EQ(dashes->columns.back(), "extra1");

    auto alb32 = detect_log_format({kAlbLine + " x y", kAlbLine});
    // One line with two more fields is enough to widen the list for the whole sample: 34 + 2 = 36.
    ASSERT_TRUE(alb32);
    EXPECT_EQ(alb32->columns.size(), 36u);
    EXPECT_EQ(alb32->columns[34], "extra1");
    EXPECT_EQ(alb32->columns[35], "extra2");
    std::string many = kAlbLine;
    for (int i = 0; i < 20; ++i) many += " e";
    // Twenty fields were appended, but extras stop at 16, which gives 50 columns.
    EXPECT_EQ(detect_log_format({many})->columns.size(), 34u + 16u);

    // Ties: access before ALB, RFC 5424 before syslog.
    EXPECT_EQ(detect_log_format({kCombinedLine, kAlbLine})->kind, LogKind::Access);
    EXPECT_EQ(detect_log_format({kSyslogLine, kRfc5424Line})->kind, LogKind::Syslog5424);

    // An application log of time, level, message is not syslog.
    EXPECT_FALSE(detect_log_format(repeat("2024-05-01T10:00:00Z INFO app: started", 3)));
}

// The result has two layers: the outer one fails when the document can't be read, the inner one is
// empty when no format was found. UTF-16 text reads without error but yields no format.
TEST(DetectDocumentLogFormat, SampleAndEncodings) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += kCombinedLine + "\n";
    for (const auto& e : log_encodings()) {
        SCOPED_TRACE(e.name);
        LogDoc doc(text, e);
        auto f = detect_document_log_format(doc.first());
        ASSERT_TRUE(f);
        EXPECT_EQ(f->has_value(), !e.encoding.utf16());
    }
    auto failed = detect_document_log_format(failing_tree(text, {}));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "could not read the file");

    // Only the first 2000 lines are sampled.
    std::string late;
    // Over the whole text 3,000 of 5,000 lines match, which would pass the vote. An empty answer
    // therefore shows that the later lines were not sampled.
    for (int i = 0; i < 2000; ++i) late += "plain text\n";
    for (int i = 0; i < 3000; ++i) late += kCombinedLine + "\n";
    LogDoc doc(late, log_encodings()[0]);
    EXPECT_FALSE(detect_document_log_format(doc.first()).value());
}

}  // namespace
}  // namespace quorvel
