/*
 * Checks the splitting of log lines into tokens and the recognisers that decide which layout a
 * line has. The tokenizer fills a vector owned by the caller with tokens that are positions in the
 * line, so the text of a token comes back only together with that line. The access, ALB and ELB
 * checks take both the tokens and the line and need a successful tokenize first, while the syslog
 * and RFC 5424 parsers and the date readers work on the text alone. A refused line shows as false
 * or as an empty optional.
 */
#include "log/recognisers.h"

#include <gtest/gtest.h>

#include <optional>

#include "log/log_samples.h"

namespace quorvel {
namespace {

using namespace test;

// Resolves each token against the line it was cut from; passing a different line would give wrong
// text. The copies let the result be compared with a literal list.
std::vector<std::string> texts(std::string_view line, const std::vector<LogToken>& tokens) {
    std::vector<std::string> out;
    for (const auto& t : tokens) out.emplace_back(t.of(line));
    return out;
}

TEST(TokenizeLogLine, QuotesBracketsAndEscapes) {
    std::vector<LogToken> tokens;
    std::string line = R"(a  "b \" c"[d e]x "")";
    ASSERT_TRUE(tokenize_log_line(line, tokens));
    // The delimiters are dropped but the backslash stays in the text. A closing quote or bracket
    // ends a token even with no space after it, and "" still counts as an empty token.
    EXPECT_EQ(texts(line, tokens), (std::vector<std::string>{"a", R"(b \" c)", "d e", "x", ""}));
    EXPECT_EQ(tokens[1].kind, TokenKind::Quoted);
    EXPECT_EQ(tokens[2].kind, TokenKind::Bracketed);
    EXPECT_EQ(tokens[3].kind, TokenKind::Plain);
    // The vector still holds five tokens from the line above, so this also shows that a call
    // replaces old content.
    EXPECT_TRUE(tokenize_log_line("", tokens));
    EXPECT_TRUE(tokens.empty());
    EXPECT_TRUE(tokenize_log_line("a\tb c", tokens));
    // Two tokens and not three: the tab stays inside the first one, and only the space separates.
    EXPECT_EQ(tokens.size(), 2u);
    std::string unclosed = kCombinedLine.substr(0, kCombinedLine.size() - 1);
    EXPECT_FALSE(tokenize_log_line(unclosed, tokens));
    EXPECT_FALSE(tokenize_log_line("[open", tokens));

    // A backslash escapes the byte after it, a quote or another backslash, wherever it falls.
    struct Case {
        std::string line;
        std::optional<std::vector<std::string>> expected;  // none: the line does not tokenize
    };
    // An even run of backslashes leaves the next quote closing, an odd run escapes it. In "a\\"
    // the first backslash uses up the second and the quote closes; in "a\\\"" the third escapes
    // the first quote and the next quote closes. In "ab\" the only later quote is escaped, so the
    // token stays open.
    const Case cases[] = {
        {R"("a\\" b)", std::vector<std::string>{R"(a\\)", "b"}},
        {R"("a\\\"" b)", std::vector<std::string>{R"(a\\\")", "b"}},
        {R"("\"\"" x)", std::vector<std::string>{R"(\"\")", "x"}},
        {R"("ab\")", std::nullopt},
        {R"("ab\)", std::nullopt},
        {R"(x "a\b\c" "d")", std::vector<std::string>{"x", R"(a\b\c)", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const bool ok = tokenize_log_line(c.line, tokens);
        EXPECT_EQ(ok, c.expected.has_value());
        // A disagreement is already reported above; testing both keeps an empty expected value
        // from being dereferenced.
        if (ok && c.expected) {
            EXPECT_EQ(texts(c.line, tokens), *c.expected);
        }
    }
}

// Tokens are searched 16 bytes at a time: a quote, an escape, a bracket or a space must be found
// wherever it falls relative to those blocks, and a line's end within a block must be noticed.
TEST(TokenizeLogLine, DelimitersAtEveryPlaceOfTheBlocks) {
    std::vector<LogToken> tokens;
    // Lengths up to 35 run past two blocks of 16, so each token begins and ends at every place
    // within a block.
    for (std::size_t a = 1; a <= 35; ++a) {
        for (std::size_t b = 0; b <= 35; ++b) {
            // Derives the third length instead of looping over it. For one a, the 36 values of b
            // give each c from 0 to 35 once: with a = 1, b = 0 gives 7 and b = 29 gives 0.
            const std::size_t c = (a * 7 + b) % 36;
            const std::string plain(a, 'a');
            const std::string quoted = std::string(b, 'b') + "\\\"" + std::string(c, 'c');
            const std::string bracketed(c, 'd');
            // Up to two trailing spaces move the line's end as well, and must not add a token.
            const std::string line = plain + " \"" + quoted + "\" [" + bracketed + "]" + std::string(b % 3, ' ');
            SCOPED_TRACE(line);
            ASSERT_TRUE(tokenize_log_line(line, tokens));
            EXPECT_EQ(texts(line, tokens), (std::vector<std::string>{plain, quoted, bracketed}));
            // Cut before each closing delimiter: the token no longer closes.
            EXPECT_FALSE(tokenize_log_line(line.substr(0, plain.size() + 2 + quoted.size()), tokens));
            // The 2 covers the space and the opening quote, and b + 1 keeps the b's and the
            // backslash, which then has nothing to escape.
            EXPECT_FALSE(tokenize_log_line(line.substr(0, plain.size() + 2 + b + 1), tokens));  // ends in "\"
            // Takes off the trailing spaces and the closing bracket.
            EXPECT_FALSE(tokenize_log_line(line.substr(0, line.size() - 1 - b % 3), tokens));
        }
    }
}

TEST(DateTimeReaders, AccessAndIso) {
    auto a = parse_access_time("10/Oct/2000:13:55:36 -0700");
    ASSERT_TRUE(a);
    // Zones are signed minutes: -0700 is -(7 * 60) = -420.
    EXPECT_EQ(a->zone, -420);
    EXPECT_EQ(a->year, 2000);
    EXPECT_EQ(a->month, 10);
    EXPECT_EQ(a->second, 36);
    auto no_zone = parse_access_time("10/Oct/2000:13:55:36");
    ASSERT_TRUE(no_zone);
    EXPECT_FALSE(no_zone->zone);
    EXPECT_EQ(parse_access_time("10/Oct/2000:13:55:36 +0530")->zone, 330);
    // An offset without minutes costs only the zone; the time itself is still read.
    EXPECT_FALSE(parse_access_time("10/Oct/2000:13:55:36 +05")->zone);
    EXPECT_FALSE(parse_access_time("10/Xyz/2000:13:55:36 -0700"));
    EXPECT_FALSE(parse_access_time("10/Oct/2000:24:55:36"));

    // The flag says whether a space may stand in place of the T, as the two lines with a space
    // further down show.
    auto iso = parse_iso_datetime("2024-05-01T10:00:00.123Z rest", false);
    ASSERT_TRUE(iso);
    EXPECT_EQ(iso->millisecond, 123);
    EXPECT_EQ(iso->zone, 0);
    // Counts through the Z: 10 for the date, 1 for the T, 8 for the time, 4 for the fraction and 1
    // for the Z. The text after it is left to the caller.
    EXPECT_EQ(iso->consumed, 24u);
    // The digits are a decimal fraction, so .5 is 500 ms and not 5.
    EXPECT_EQ(parse_iso_datetime("2024-05-01T10:00:00.5", false)->millisecond, 500);
    EXPECT_FALSE(parse_iso_datetime("2024-05-01T10:00:00.", false));
    EXPECT_FALSE(parse_iso_datetime("2024-05-01T10:00:00.x", false));
    // Second 60 is let through for leap seconds.
    EXPECT_TRUE(parse_iso_datetime("2024-05-01T23:59:60", false));
    EXPECT_FALSE(parse_iso_datetime("2024-13-01T10:00:00", false));
    EXPECT_FALSE(parse_iso_datetime("2024-05-01 10:00:00", false));
    EXPECT_EQ(parse_iso_datetime("2024-05-01 10:00:00+02:00", true)->zone, 120);

    EXPECT_EQ(parse_zone_offset("Zx")->length, 1u);
    EXPECT_EQ(parse_zone_offset("-07:30")->minutes, -450);
    EXPECT_EQ(parse_zone_offset("+0530")->length, 5u);
    EXPECT_FALSE(parse_zone_offset("+05"));
    EXPECT_FALSE(parse_zone_offset("+1500"));
}

TEST(LayoutRecognisers, AccessAlbElb) {
    std::vector<LogToken> tokens;
    ASSERT_TRUE(tokenize_log_line(kCombinedLine, tokens));
    auto c = check_access_tokens(tokens, kCombinedLine);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->has_vhost);
    EXPECT_TRUE(c->combined);
    EXPECT_EQ(c->extra, 0u);
    ASSERT_TRUE(tokenize_log_line(kVhostLine + " 0.5 7", tokens));
    // The line is built a second time; equal text is enough, because tokens hold positions. The
    // two added fields are counted as extra and do not spoil the match.
    auto v = check_access_tokens(tokens, kVhostLine + " 0.5 7");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->has_vhost);
    EXPECT_EQ(v->extra, 2u);
    ASSERT_TRUE(tokenize_log_line(kCommonLine, tokens));
    auto common = check_access_tokens(tokens, kCommonLine);
    ASSERT_TRUE(common);
    EXPECT_FALSE(common->combined);
    // Tokenizes well but has a two-digit status, so it is the layout check that refuses it.
    std::string bad_status = R"(1.2.3.4 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.1" 20 5)";
    ASSERT_TRUE(tokenize_log_line(bad_status, tokens));
    EXPECT_FALSE(check_access_tokens(tokens, bad_status));

    ASSERT_TRUE(tokenize_log_line(kAlbLine, tokens));
    EXPECT_EQ(tokens.size(), 30u);
    EXPECT_TRUE(is_alb_line(tokens, kAlbLine));
    EXPECT_FALSE(is_elb_line(tokens, kAlbLine));
    // The first field is compared with regard to case, so capitals alone undo the match.
    std::string upper = "HTTP" + kAlbLine.substr(4);
    ASSERT_TRUE(tokenize_log_line(upper, tokens));
    EXPECT_FALSE(is_alb_line(tokens, upper));

    ASSERT_TRUE(tokenize_log_line(kElbLine, tokens));
    EXPECT_EQ(tokens.size(), 15u);
    EXPECT_TRUE(is_elb_line(tokens, kElbLine));
    EXPECT_FALSE(is_alb_line(tokens, kElbLine));
}

TEST(LayoutRecognisers, Syslog) {
    auto p = parse_syslog_line(kSyslogLine);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->tagged);
    EXPECT_EQ(p->app.of(kSyslogLine), "sshd");
    EXPECT_TRUE(p->has_pid);
    EXPECT_EQ(p->pid.of(kSyslogLine), "42");
    EXPECT_EQ(p->host.of(kSyslogLine), "myhost");
    EXPECT_EQ(p->message.of(kSyslogLine), "Accepted password for bob");
    EXPECT_EQ(p->timestamp.of(kSyslogLine), "Jan  5 10:00:00");
    // A one-digit day must be padded to two columns, as in "Jan  5".
    EXPECT_FALSE(parse_syslog_line("Jan 5 10:00:00 myhost sshd[42]: x"));

    auto pri = parse_syslog_line(kSyslogPriLine);
    ASSERT_TRUE(pri);
    EXPECT_TRUE(pri->has_pri);
    EXPECT_EQ(pri->pri, 34);
    EXPECT_EQ(pri->app.of(kSyslogPriLine), "su");
    EXPECT_FALSE(pri->has_pid);
    // The highest priority is 191, facility 23 * 8 + severity 7. The next line shows that the
    // digits are limited too, although 0034 has a valid value.
    EXPECT_FALSE(parse_syslog_line("<192>Oct 11 22:14:15 h a: x"));
    EXPECT_FALSE(parse_syslog_line("<0034>Oct 11 22:14:15 h a: x"));
    EXPECT_FALSE(parse_syslog_line("<34Oct 11 22:14:15 h a: x"));
    EXPECT_FALSE(parse_syslog_line("Oct 11 22:14:15 hostonly"));

    std::string iso = "2024-05-01T10:00:00Z host app: text";
    auto i = parse_syslog_line(iso);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->app.of(iso), "app");

    // No word after the host ends in a colon, so there is no app and the whole rest becomes the
    // message.
    std::string untagged = "Oct 11 22:14:15 host this is a message";
    auto u = parse_syslog_line(untagged);
    ASSERT_TRUE(u);
    EXPECT_FALSE(u->tagged);
    EXPECT_EQ(u->message.of(untagged), "this is a message");

    // The parser accepts a level in the host's place; a caller has to ask is_level_like_word to
    // notice it.
    std::string level = "2024-05-01T10:00:00Z INFO app: text";
    auto l = parse_syslog_line(level);
    ASSERT_TRUE(l);
    EXPECT_TRUE(is_level_like_word(l->host.of(level)));
}

TEST(LayoutRecognisers, Rfc5424) {
    auto p = parse_rfc5424_line(kRfc5424Line);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->pri, 165);
    EXPECT_EQ(p->host.of(kRfc5424Line), "mymachine.example.com");
    // A dash is handed out as written and not turned into an empty field.
    EXPECT_EQ(p->procid.of(kRfc5424Line), "-");
    EXPECT_EQ(p->msgid.of(kRfc5424Line), "ID47");
    // The quoted "]" does not end the element.
    EXPECT_TRUE(p->structured_data.of(kRfc5424Line).ends_with("eventID=\"1011\"]"));
    EXPECT_EQ(p->message.of(kRfc5424Line), "An application event log entry");

    // Six dashes fill the header and the structured data, and the message may be absent. With
    // five, as in the last check, the line is refused.
    std::string nil = "<13>1 - - - - - -";
    auto n = parse_rfc5424_line(nil);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->message.size(), 0u);
    EXPECT_FALSE(parse_rfc5424_line("<13>1 - - - - - [unclosed"));
    EXPECT_FALSE(parse_rfc5424_line("<13>2 - - - - - -"));
    EXPECT_FALSE(parse_rfc5424_line("1 - - - - - -"));
    // A timestamp is either a dash or a full date and time; a date alone fails.
    EXPECT_FALSE(parse_rfc5424_line("<13>1 2024-05-01 - - - - -"));
    EXPECT_FALSE(parse_rfc5424_line("<13>1 - - - - -"));
}

TEST(LevelLikeWord, Words) {
    // Case does not matter, and an opening bracket or a closing colon is enough by itself. Known
    // words must match whole, which is why "information" fails below.
    for (const char* w : {"INFO", "Warning", "[x", "main:", "critical", "ERR"}) EXPECT_TRUE(is_level_like_word(w)) << w;
    for (const char* w : {"", "myhost", "information", "warnings"}) EXPECT_FALSE(is_level_like_word(w)) << w;
}

}  // namespace
}  // namespace quorvel
