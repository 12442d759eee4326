/*
 * Checks that log lines are split into the right columns for web access, load balancer, IIS and
 * syslog formats. The tests first derive a format from sample lines, then build a parser on it and
 * compare outcomes or cell texts with expected values. One parser is reused for several lines, so
 * each parse replaces the previous values, while an IIS header stays in force until the next one.
 * The last test calls the request line splitter directly, without a format or parser.
 */
#include "log/parse.h"

#include <gtest/gtest.h>

#include "log/log_samples.h"

namespace quorvel {
namespace {

using namespace test;

// The cell texts of a parsed line, "<missing>" for Missing values.
std::vector<std::string> cells(LogLine& parser, const std::string& line) {
    std::vector<std::string> out;
    // Any outcome other than Parsed gives an empty vector, so a size check doubles as a check that
    // the line matched.
    if (parser.parse(line) != LogParseOutcome::Parsed) return out;
    std::string scratch;
    for (const auto& v : parser.values()) {
        // Each text is copied into its own string before scratch is handed to the next call, so a
        // cell text built in scratch is not overwritten.
        out.emplace_back(v.tag == LogValue::Tag::Missing ? "<missing>" : std::string(log_field_cell_text(v, line, scratch)));
    }
    return out;
}

TEST(ParseLogLine, AccessLog) {
    LogFormat f = *detect_log_format({kCombinedLine, kCombinedLine});
    LogLine parser(f);
    EXPECT_EQ(cells(parser, kCombinedLine),
              (std::vector<std::string>{"203.0.113.7", "-", "frank", "2000-10-10T13:55:36-07:00", "GET", "/index.html",
                                        "HTTP/1.1", "200", "2326", "http://example.com/start",
                                        "Mozilla/5.0 (X11; Linux)"}));
    // Common lines in a combined log: referer and agent missing; the time with +0000 ends in Z.
    EXPECT_EQ(cells(parser, kCommonLine),
              (std::vector<std::string>{"203.0.113.8", "-", "-", "2000-10-10T13:55:37Z", "POST", "/api", "HTTP/1.0",
                                        "404", "-", "<missing>", "<missing>"}));
    // Extra tokens beyond the format's columns are dropped.
    EXPECT_EQ(cells(parser, kCombinedLine + " 1 2").size(), 11u);
    EXPECT_EQ(parser.parse(""), LogParseOutcome::Blank);
    EXPECT_EQ(parser.parse(" \t "), LogParseOutcome::Blank);
    // The lines parsed before left values behind; a blank line must clear them, and so must the
    // NoMatch below.
    EXPECT_TRUE(parser.values().empty());
    EXPECT_EQ(parser.parse(kVhostLine), LogParseOutcome::NoMatch);
    EXPECT_TRUE(parser.values().empty());
    // Cutting the last character removes the closing quote of the agent, and an unterminated
    // quoted field rejects the whole line.
    EXPECT_EQ(parser.parse(kCombinedLine.substr(0, kCombinedLine.size() - 1)), LogParseOutcome::NoMatch);

    // Only the first and last words are split off as method and protocol, so a space inside the
    // URL survives.
    std::string odd = R"(1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] "GET /a b HTTP/1.1" 200 5 "-" "x")";
    EXPECT_EQ(cells(parser, odd)[5], "/a b");
    // A request that can't be split goes whole into the URL column, with method and protocol
    // missing. The lowercase method below is treated the same way.
    std::string single = R"(1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] "garbage" 400 0 "-" "x")";
    auto s = cells(parser, single);
    EXPECT_EQ(s[4], "<missing>");
    EXPECT_EQ(s[5], "garbage");
    EXPECT_EQ(s[6], "<missing>");
    std::string lower = R"(1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] "get / HTTP/1.1" 400 0 "-" "x")";
    EXPECT_EQ(cells(parser, lower)[5], "get / HTTP/1.1");
    // A bracketed time in another layout doesn't reject the line; its text is kept as it stands.
    std::string bad_time = R"(1.2.3.4 - - [2024-05-01T10:00:00Z] "GET / HTTP/1.1" 200 0 "-" "x")";
    EXPECT_EQ(cells(parser, bad_time)[3], "2024-05-01T10:00:00Z");
}

TEST(ParseLogLine, VhostAndRequestTime) {
    std::string a = kVhostLine + " 0.250";
    LogFormat f = *detect_log_format({a, a});
    LogLine parser(f);
    auto c = cells(parser, a);
    // 13 columns: the leading host, the 11 of a combined line and the trailing request time.
    // ASSERT stops the test here, before an index could run past a shorter vector.
    ASSERT_EQ(c.size(), 13u);
    EXPECT_EQ(c[0], "example.com");
    EXPECT_EQ(c[12], "0.250");
    EXPECT_EQ(f.columns[12], "request_time");
    EXPECT_EQ(parser.parse(kCombinedLine), LogParseOutcome::NoMatch);
}

TEST(ParseLogLine, Balancers) {
    LogFormat alb = *detect_log_format({kAlbLine});
    LogLine parser(alb);
    auto c = cells(parser, kAlbLine);
    ASSERT_EQ(c.size(), 34u);
    EXPECT_EQ(c[3], "192.168.131.39");
    EXPECT_EQ(c[4], "2817");
    EXPECT_EQ(c[14], "GET");
    EXPECT_EQ(c[15], "http://www.example.com:80/");
    EXPECT_EQ(c[16], "HTTP/1.1");
    EXPECT_EQ(c[33], "TID_1234");
    std::string v6 = kAlbLine;
    // 19 is the length of the address with its port. The port follows the last colon, so
    // 2001:db8::1:443 gives 2001:db8::1 and 443.
    v6.replace(v6.find("192.168.131.39:2817"), 19, "2001:db8::1:443");
    auto c6 = cells(parser, v6);
    EXPECT_EQ(c6[3], "2001:db8::1");
    EXPECT_EQ(c6[4], "443");
    std::string dash = kAlbLine;
    // The search includes the trailing space to pin the end of the port, but only 11 characters
    // are replaced, so the separator stays.
    dash.replace(dash.find("10.0.0.1:80 "), 11, "-");
    auto cd = cells(parser, dash);
    EXPECT_EQ(cd[5], "-");
    EXPECT_EQ(cd[6], "<missing>");

    LogFormat elb = *detect_log_format({kElbLine});
    LogLine eparser(elb);
    auto e = cells(eparser, kElbLine);
    ASSERT_EQ(e.size(), 19u);
    EXPECT_EQ(e[2], "192.168.131.39");
    EXPECT_EQ(e[9], "200");
    EXPECT_EQ(e[14], "http://www.example.com:80/");
}

TEST(ParseLogLine, Iis) {
    std::vector<std::string> lines = {kIisHeader, kIisLine};
    LogFormat f = *detect_log_format(lines);
    LogLine parser(f);
    EXPECT_EQ(parser.parse(kIisLine), LogParseOutcome::NoMatch);  // before any header
    EXPECT_EQ(parser.parse(kIisHeader), LogParseOutcome::Comment);
    auto c = cells(parser, kIisLine);
    ASSERT_EQ(c.size(), 14u);
    EXPECT_EQ(c[4], "/index.htm");
    EXPECT_EQ(c[13], "15");
    // Fields must match the header's count exactly: one trailing space is enough to reject the
    // line, unlike the extra tokens of an access log.
    EXPECT_EQ(parser.parse(kIisLine + " "), LogParseOutcome::NoMatch);
    EXPECT_EQ(parser.parse("#Version: 1.0"), LogParseOutcome::Comment);
    // A header naming a field the format lacks: that part goes nowhere.
    EXPECT_EQ(parser.parse("#Fields: date unknown-field time"), LogParseOutcome::Comment);
    // The unknown field still uses up its token, so the time is read from the third token and
    // lands in the format's second column.
    auto d = cells(parser, "2024-01-16 zzz 11:00:00");
    EXPECT_EQ(d[0], "2024-01-16");
    EXPECT_EQ(d[1], "11:00:00");
    EXPECT_EQ(std::count(d.begin(), d.end(), "zzz"), 0);

    // A vertical tab in a header is part of a name, as detection reads it: two fields here.
    EXPECT_EQ(parser.parse("#Fields: date\vtime c-ip"), LogParseOutcome::Comment);
    // Two tokens fit and three don't; splitting the header at the tab would reverse both results.
    EXPECT_EQ(parser.parse("2024-01-16 1.2.3.4"), LogParseOutcome::Parsed);
    EXPECT_EQ(parser.parse("2024-01-16 11:00:00 1.2.3.4"), LogParseOutcome::NoMatch);
}

TEST(ParseLogLine, Syslog) {
    LogFormat f = *detect_log_format({kSyslogPriLine, kSyslogPriLine});
    ASSERT_TRUE(f.has_priority);
    LogLine parser(f);
    EXPECT_EQ(cells(parser, kSyslogPriLine),
              (std::vector<std::string>{"auth", "crit", "Oct 11 22:14:15", "mymachine", "su", "<missing>",
                                        "'su root' failed for lonvick"}));
    // A format with priority still accepts lines without one, leaving facility and severity
    // missing.
    EXPECT_EQ(cells(parser, kSyslogLine),
              (std::vector<std::string>{"<missing>", "<missing>", "Jan  5 10:00:00", "myhost", "sshd", "42",
                                        "Accepted password for bob"}));
    // The priority is facility times 8 plus severity: 191 = 23 * 8 + 7, the highest valid value,
    // hence local7 and debug.
    auto last = cells(parser, "<191>Oct 11 22:14:15 h app: x");
    EXPECT_EQ(last[0], "local7");
    EXPECT_EQ(last[1], "debug");
    // With no tag ending in a colon, the app is missing and the message keeps its first word.
    auto untagged = cells(parser, "<13>Oct 11 22:14:15 h plain message");
    EXPECT_EQ(untagged[4], "<missing>");
    EXPECT_EQ(untagged[6], "plain message");

    LogFormat r = *detect_log_format({kRfc5424Line});
    LogLine rparser(r);
    auto c = cells(rparser, kRfc5424Line);
    ASSERT_EQ(c.size(), 9u);
    EXPECT_EQ(c[0], "local4");
    EXPECT_EQ(c[1], "notice");
    EXPECT_EQ(c[5], "<missing>");
    EXPECT_EQ(c[6], "ID47");
    EXPECT_EQ(c[8], "An application event log entry");
    // A dash means missing here, whereas access log cells keep it as text. The absent message is
    // an empty string, not a missing value.
    auto nil = cells(rparser, "<13>1 2024-05-01T10:00:00Z host app 12 - -");
    EXPECT_EQ(nil[6], "<missing>");
    EXPECT_EQ(nil[7], "<missing>");
    EXPECT_EQ(nil[8], "");
}

TEST(SplitRequestLine, Forms) {
    std::string line = "GET /x HTTP/1.1";
    auto p = split_request_line(line, {0, line.size()});
    EXPECT_EQ(p.method->of(line), "GET");
    EXPECT_EQ(p.url->of(line), "/x");
    EXPECT_EQ(p.protocol->of(line), "HTTP/1.1");
    // The last word counts as a protocol only if it looks like one; otherwise it stays in the URL.
    // A bare HTTP without a version, as below, doesn't qualify.
    std::string no_proto = "GET /x y";
    auto q = split_request_line(no_proto, {0, no_proto.size()});
    EXPECT_EQ(q.url->of(no_proto), "/x y");
    EXPECT_FALSE(q.protocol);
    std::string short_proto = "GET /x HTTP";
    EXPECT_EQ(split_request_line(short_proto, {0, short_proto.size()}).url->of(short_proto), "/x HTTP");
}

}  // namespace
}  // namespace quorvel
