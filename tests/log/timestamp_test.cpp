/*
 * Pins down which texts count as a time and what value they get. A table of lines is run through
 * the scan and compared by milliseconds, zone, offset and whether a date was written. A time
 * without a date counts from midnight; a dated one, epoch numbers included, counts from 1 March of
 * year 0. The remaining tests cover what surrounds the scan: the window of characters it sees,
 * calendar arithmetic, output of times and durations, times typed by a user, and the comparison of
 * a query value with a field.
 */
#include "log/timestamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quorvel {
namespace {

// Milliseconds since midnight: 12:30:45 is 45'045 s, so 45'045'000. With second 60 the result can
// be a whole day, 86'400'000.
constexpr std::int64_t tod(int h, int m, int s, int ms = 0) { return ((h * 3600LL + m * 60 + s) * 1000) + ms; }
// Puts the time of day on top of the days since 1 March of year 0. Fields are not checked, so the
// callers pass real dates.
std::int64_t dated(int y, int mo, int d, int h, int m, int s, int ms = 0) {
    return days_from_civil(y, mo, d) * kMsPerDay + tod(h, m, s, ms);
}

// One line and what the scan must make of it. The defaults describe a bare time of day, so such
// rows end after the value, and rows that expect nothing end after found.
struct ScanCase {
    const char* name;
    std::string line;
    bool found;
    // The time as written, not moved to UTC; the offset is kept beside it.
    std::int64_t ms = 0;
    // Known only if the line names a zone the scan can use. Offsets above 14 hours, offsets
    // without minutes and names like PST leave it Unwritten. "UTC" counts when a year follows it,
    // as in "10:00:00 UTC 2024", but not alone after a time.
    ZoneKind zone = ZoneKind::Unwritten;
    // Minutes east of UTC: +0530 is 5 * 60 + 30 = 330, and -07:00 is -420.
    int offset = 0;
    // True for syslog dates too, which have no year and are placed in 2000. A date the scan does
    // not understand, such as one with month 13, leaves the time alone and this false.
    bool has_date = false;
};

// Unix time moved to the scale of the other times, whose day 0 is far earlier than 1970.
const std::int64_t kEpoch1700 = 1'700'000'000'000LL + kUnixEpochMs;

// Epoch numbers are told by their digit count: 10 for seconds, 13 for milliseconds, 16 for
// microseconds and 19 for nanoseconds. That is why 946684800000 with 12 digits fails, while a
// leading zero makes it 13 and it passes. A key or a time must lie whole within the first 160
// characters: 152 letters, a space and 1:02:03 end exactly at 160 and are found, while with 154
// letters the time is cut off.
TEST(ScanTimestamp, EveryFormHasItsValue) {
    // With slashes the month comes first unless the first number is above 12: 01/02 is 2 January,
    // 13/02 is 13 February. With dots or dashes the day comes first. Keys are tried in a fixed
    // order, each at its first occurrence only, so "ts=abc ts=1700000000" gives nothing, though a
    // different key later in the line is still tried. If a shape fails, the search for a time goes
    // on behind it: 99:99:99 is skipped and 1:02:03 found.
    const ScanCase cases[] = {
        // Epoch numbers.
        {"epoch seconds at line start", "1700000000 started", true, kEpoch1700, ZoneKind::Known, 0, true},
        {"epoch ms in brackets", "[1700000000123] x", true, kEpoch1700 + 123, ZoneKind::Known, 0, true},
        {"epoch after tab and spaces", " \t 1700000000 x", true, kEpoch1700, ZoneKind::Known, 0, true},
        {"epoch microseconds", "1700000000123456 x", true, kEpoch1700 + 123, ZoneKind::Known, 0, true},
        {"epoch nanoseconds", "1700000000123456789 x", true, kEpoch1700 + 123, ZoneKind::Known, 0, true},
        {"nine digits", "170000000 x", false},
        {"eleven digits", "17000000001 x", false},
        {"before 2000", "946684799 x", false},
        {"ten digits before 2000", "0946684799 x", false},
        {"first second of 2000", "946684800000 x", false},  // 12 digits
        {"2000 in ms", "0946684800000 x", true, 946'684'800'000LL + kUnixEpochMs, ZoneKind::Known, 0, true},
        {"followed by a letter", "1700000000abc", false},
        {"json ts key with fraction", R"({"ts":1700000000.5,"msg":"x"})", true, kEpoch1700 + 500, ZoneKind::Known,
         0, true},
        {"json key with quoted number", R"({"level":"info","time": "1700000000"})", true, kEpoch1700,
         ZoneKind::Known, 0, true},
        {"only the first occurrence of a key", R"({"ts":"abc","ts":1700000000})", false},
        {"logfmt key", "level=info ts=1700000000123 msg=x", true, kEpoch1700 + 123, ZoneKind::Known, 0, true},
        // Where keys are found: anywhere, without word boundaries, first occurrence only, and in
        // the table's order whatever their order in the line.
        {"key inside a longer name", "hosts=1700000000 x", true, kEpoch1700, ZoneKind::Known, 0, true},
        {"timestamp= is not time=", "timestamp=1700000000123 x", true, kEpoch1700 + 123, ZoneKind::Known, 0, true},
        {"logfmt key after its first failure", "ts=abc ts=1700000000 x", false},
        {"a later key in the table still tried", "ts=abc time=1700000000 x", true, kEpoch1700, ZoneKind::Known, 0,
         true},
        {"table order wins over line order", "time=1700000001 ts=1700000000 x", true, kEpoch1700, ZoneKind::Known,
         0, true},
        {"json t is not ts", R"({"t":1700000000,"ts":"x"})", true, kEpoch1700, ZoneKind::Known, 0, true},
        {"@timestamp is not timestamp", R"({"@timestamp":"x","timestamp":1700000000})", true, kEpoch1700,
         ZoneKind::Known, 0, true},
        {"key at the window's end", std::string(155, 'x') + "ts=", false},
        {"key cut by the window", std::string(158, 'x') + "ts=1700000000", false},
        {"quote without a key", R"("GET /ts HTTP/1.1" 10:00:00)", true, tod(10, 0, 0)},
        {"key beside a written date", "ts=x 2024-01-15 10:00:00", true, dated(2024, 1, 15, 10, 0, 0),
         ZoneKind::Unwritten, 0, true},
        // Times of day.
        {"time at position 0", "12:30:45 hello", true, tod(12, 30, 45)},
        {"one-digit hour at 0", "9:05:07 x", true, tod(9, 5, 7)},
        {"exactly eight bytes", "10:00:00", true, tod(10, 0, 0)},
        {"digit before each candidate", "x112:34:56", false},
        {"hour 24", "at 24:00:00 x", false},
        {"minute 60", "at 12:60:00 x", false},
        {"second 61", "at 12:00:61 x", false},
        {"leap second", "at 23:59:60 x", true, tod(23, 59, 60)},
        {"digit after seconds", "at 12:00:001 x", false},
        {"seven bytes", "1:02:03", true, tod(1, 2, 3)},
        // The search for a time moves from colon to colon.
        {"colons before the time", "a:b c::d 10:11:12", true, tod(10, 11, 12)},
        {"an invalid shape then a valid one", "99:99:99 x 1:02:03", true, tod(1, 2, 3)},
        {"a shape found past a failed place", "x 7:5:06:07", true, tod(5, 6, 7)},
        {"one-digit hour after a letter", "at:x9:05:07", true, tod(9, 5, 7)},
        {"colon in the last bytes only", "abcdefgh 1:2", false},
        {"time at the window's end", std::string(152, 'x') + " 1:02:03", true, tod(1, 2, 3)},
        {"time cut by the window", std::string(154, 'x') + " 1:02:03", false},
        {"six bytes", "1:02:0", false},
        // Fractions and zones.
        {"iso with Z", "2024-01-15T10:00:00.5Z", true, dated(2024, 1, 15, 10, 0, 0, 500), ZoneKind::Known, 0, true},
        {"microseconds and +0530", "2024-01-15 10:00:00,123456 +0530 x", true, dated(2024, 1, 15, 10, 0, 0, 123),
         ZoneKind::Known, 330, true},
        {"two fraction digits", "2024-01-15 10:00:00.12 x", true, dated(2024, 1, 15, 10, 0, 0, 120),
         ZoneKind::Unwritten, 0, true},
        {"negative offset with colon", "2024-01-15 10:00:00-07:00 x", true, dated(2024, 1, 15, 10, 0, 0),
         ZoneKind::Known, -420, true},
        {"offset above 14 hours", "2024-01-15 10:00:00+15:00 x", true, dated(2024, 1, 15, 10, 0, 0),
         ZoneKind::Unwritten, 0, true},
        {"offset of hours only", "2024-01-15 10:00:00 +05 x", true, dated(2024, 1, 15, 10, 0, 0),
         ZoneKind::Unwritten, 0, true},
        {"Z followed by a letter", "10:00:00Zulu", true, tod(10, 0, 0)},
        {"UTC after a time is no zone", "2024-01-15 10:00:00 UTC x", true, dated(2024, 1, 15, 10, 0, 0),
         ZoneKind::Unwritten, 0, true},
        // Dates.
        {"month/day/year", "01/02/2024 10:00:00", true, dated(2024, 1, 2, 10, 0, 0), ZoneKind::Unwritten, 0, true},
        {"day/month/year from 13", "13/02/2024 10:00:00", true, dated(2024, 2, 13, 10, 0, 0), ZoneKind::Unwritten,
         0, true},
        {"day.month.year", "01.02.2024 10:00:00", true, dated(2024, 2, 1, 10, 0, 0), ZoneKind::Unwritten, 0, true},
        {"day-month-year", "5-3-2024 10:00:00", true, dated(2024, 3, 5, 10, 0, 0), ZoneKind::Unwritten, 0, true},
        {"month 13", "2024-13-01 10:00:00", true, tod(10, 0, 0)},
        {"five-digit year", "12024-01-15 10:00:00", true, tod(10, 0, 0)},
        {"letter before the date", "x2024-01-15 10:00:00", true, tod(10, 0, 0)},
        {"mixed separators", "2024-01/15 10:00:00", true, tod(10, 0, 0)},
        {"date in brackets", "[2024-01-15 10:00:00] x", true, dated(2024, 1, 15, 10, 0, 0), ZoneKind::Unwritten,
         0, true},
        {"web server log", R"(127.0.0.1 - - [10/Oct/2000:13:55:36 -0700] "GET / HTTP/1.0" 200 2326)", true,
         dated(2000, 10, 10, 13, 55, 36), ZoneKind::Known, -420, true},
        {"Mon D, YYYY", "Jan 15, 2024 10:00:00 x", true, dated(2024, 1, 15, 10, 0, 0), ZoneKind::Unwritten, 0,
         true},
        {"Mon D YYYY keeps the time", "Jan 15 2024 10:00:00 x", true, tod(10, 0, 0)},
        {"RFC 2822 keeps time and zone", "Mon, 15 Jan 2024 10:00:00 +0000 x", true, tod(10, 0, 0),
         ZoneKind::Known, 0, false},
        {"syslog without year", "Jan  5 10:00:00 host sshd[1]: x", true, dated(2000, 1, 5, 10, 0, 0),
         ZoneKind::Unwritten, 0, true},
        {"syslog with UTC and year", "Mon Jan 15 10:00:00 UTC 2024 x", true, dated(2024, 1, 15, 10, 0, 0),
         ZoneKind::Known, 0, true},
        {"syslog with PST and year", "Mon Jan 15 10:00:00 PST 2024 x", true, dated(2024, 1, 15, 10, 0, 0),
         ZoneKind::Unwritten, 0, true},
        {"syslog year out of range", "Jan 15 10:00:00 1969 x", true, dated(2000, 1, 15, 10, 0, 0),
         ZoneKind::Unwritten, 0, true},
        {"syslog day 0", "Jan 0 10:00:00 x", true, tod(10, 0, 0)},
        // AM and PM.
        {"PM", "10:00:00 PM x", true, tod(22, 0, 0)},
        {"12 am is midnight", "12:00:00am x", true, tod(0, 0, 0)},
        {"12 PM stays noon", "12:00:00 PM", true, tod(12, 0, 0)},
        {"AM on hour 0 is not passed over", "00:30:00 AM+0200", true, tod(0, 30, 0)},
        {"AM on hour 12 is passed over", "12:30:00 AM+0200", true, tod(0, 30, 0), ZoneKind::Known, 120, false},
        {"a word beginning with AM", "10:00:00 AMBER", true, tod(10, 0, 0)},
        {"PM after fraction", "01:00:00.250 pm", true, tod(13, 0, 0, 250)},
        // Characters beyond the window.
        {"time after 160 characters", std::string(160, 'x') + " 10:00:00", false},
        {"nothing", "plain text line", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = scan_timestamp(c.line);
        // A mismatch ends the whole test, so the rows after it are not run; the trace names the
        // row.
        ASSERT_EQ(t.has_value(), c.found);
        // There is no value to look at in these rows, and reading the empty optional would be
        // undefined.
        if (!c.found) continue;
        // PM adds 12 hours except at 12, and AM turns 12 into 0. A zone after AM is read when the
        // hour was 12 but not when it was 0: "12:30:00 AM+0200" has offset 120, "00:30:00 AM+0200"
        // has none. The value is half past midnight in both.
        EXPECT_EQ(t->ms, c.ms);
        EXPECT_EQ(t->zone, c.zone);
        EXPECT_EQ(t->offset_minutes, c.offset);
        EXPECT_EQ(t->has_date, c.has_date);
    }
}

TEST(ScanTimestamp, EpochMatchesCivilDate) {
    auto t = scan_timestamp("1700000000 x");
    ASSERT_TRUE(t);
    // 1'700'000'000 s are 19'675 days and 80'000 s after 1970-01-01, and 80'000 s are 22:13:20.
    EXPECT_EQ(t->ms, dated(2023, 11, 14, 22, 13, 20));
    EXPECT_EQ(t->utc_ms(), t->ms);
    auto web = scan_timestamp("[10/Oct/2000:13:55:36 -0700]");
    ASSERT_TRUE(web);
    // An offset of -420 means the written time is behind UTC, so seven hours are added: 13:55:36
    // becomes 20:55:36.
    EXPECT_EQ(web->utc_ms(), dated(2000, 10, 10, 20, 55, 36));
}

TEST(AsciiWindowTest, CountsCharactersAndReplacesNonAscii) {
    // A character becomes one question mark however many bytes it has, so positions in the window
    // count characters.
    EXPECT_EQ(ascii_window("\xC3\xA9t\xC3\xA9 12:00:00").view(), "?t? 12:00:00");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape. The stray byte counts as one character.
    EXPECT_EQ(ascii_window("a\xFF" "b").view(), "a?b");
    std::string long_line;
    for (int i = 0; i < 200; ++i) long_line += "\xC3\xA9";
    // 200 characters in 400 bytes are cut to 160.
    EXPECT_EQ(ascii_window(long_line).size(), 160u);
    // 159 non-ASCII characters then the time: its first character is the 160th.
    std::string shifted;
    for (int i = 0; i < 150; ++i) shifted += "\xE2\x82\xAC";
    // Three bytes each, but one character each: 150 signs, the space and the eight characters of
    // the time end at 159.
    EXPECT_TRUE(scan_timestamp_in_text(shifted + " 10:00:00"));
    // Ten more digits push the start of the time to 161 characters in, past the window.
    EXPECT_FALSE(scan_timestamp_in_text(shifted + "1234567890 10:00:00"));
}

TEST(CalendarTest, DaysAndMonths) {
    // Counting from 1 March puts the leap day at the end of a year, so this date is day 0.
    EXPECT_EQ(days_from_civil(0, 3, 1), 0);
    EXPECT_EQ(days_from_civil(1970, 1, 1), 719'468);
    EXPECT_EQ(days_from_civil(2000, 1, 1), 730'425);
    // A day beyond the month's end runs on into the next month: 31 February is two days after the
    // 29th in 2000 and three days after the 28th in 2023.
    EXPECT_EQ(days_from_civil(2000, 2, 31), days_from_civil(2000, 3, 2));
    EXPECT_EQ(days_from_civil(2023, 2, 31), days_from_civil(2023, 3, 3));
    // Goes from days to a date and back, including days before day 0; 146'097 is the length of the
    // 400-year cycle.
    for (std::int64_t d : {0LL, 1LL, 59LL, 719'468LL, 730'425LL, 2'000'000LL, -1LL, -146'097LL}) {
        CivilDate c = civil_from_days(d);
        EXPECT_EQ(days_from_civil(c.year, c.month, c.day), d) << d;
    }
    // Case is ignored, but the name must have exactly three letters, so "Sept" is refused.
    EXPECT_EQ(month_from_abbrev("JAN"), 1);
    EXPECT_EQ(month_from_abbrev("dEc"), 12);
    EXPECT_FALSE(month_from_abbrev("xyz"));
    EXPECT_FALSE(month_from_abbrev("Sept"));
    // Leading zeros are fine; an empty text or a single other character refuses the whole.
    EXPECT_EQ(parse_digits("0042"), 42u);
    EXPECT_FALSE(parse_digits(""));
    EXPECT_FALSE(parse_digits("12a"));
}

TEST(YearAfterTimeTest, ZoneNamesAndBounds) {
    // The position is where the time ended, and the text there must begin with a space; the last
    // check, without one, finds no year.
    auto y = year_after_time(" 2024 x", 0);
    ASSERT_TRUE(y);
    EXPECT_EQ(y->year, 2024);
    EXPECT_FALSE(y->utc);
    auto g = year_after_time(" GMT 1999", 0);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->utc);
    EXPECT_EQ(g->year, 1999);
    // A zone name other than UTC or GMT is stepped over to reach the year but does not mark the
    // time as UTC.
    auto cest = year_after_time(" CEST 2024", 0);
    ASSERT_TRUE(cest);
    EXPECT_FALSE(cest->utc);
    // Just outside the accepted years, which run from 1970 to 2100 at most; a fifth digit is
    // refused as well.
    EXPECT_FALSE(year_after_time(" 1969", 0));
    EXPECT_FALSE(year_after_time(" 2101", 0));
    EXPECT_FALSE(year_after_time(" 20245", 0));
    EXPECT_FALSE(year_after_time("2024", 0));
}

TEST(FormatTimestampTest, Forms) {
    // 23:59:60 is exactly one day of milliseconds, so it shows as midnight of the next day.
    EXPECT_EQ(format_timestamp(tod(23, 59, 60), false, true), "00:00:00 +1 d");
    EXPECT_EQ(format_timestamp(tod(9, 5, 7), false, true), "09:05:07");
    EXPECT_EQ(format_timestamp(tod(9, 5, 7), false, false), "09:05");
    std::int64_t t = dated(2024, 1, 15, 10, 0, 5);
    EXPECT_EQ(format_timestamp(t, true, true), "2024-01-15 10:00:05");
    EXPECT_EQ(format_timestamp(t, true, false), "2024-01-15 10:00");
    // The flags ask for the date and for the seconds. Without the date, the whole days are shown
    // behind the time, so a dated value gives a very large count.
    EXPECT_EQ(format_timestamp(t, false, true), "10:00:05 +" + std::to_string(days_from_civil(2024, 1, 15)) + " d");
    // A negative value wraps to the end of the day before and gets no day count.
    EXPECT_EQ(format_timestamp(-1, false, true), "23:59:59");
}

TEST(FormatDurationTest, Forms) {
    // The unit follows the size, and finer parts are dropped in the long forms: 90'061'000 ms are
    // 1 d 1 h 1 m 1 s, and the last second is not shown. The minus is the sign U+2212, not a
    // hyphen.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "+0 ms"},
        {250, "+250 ms"},
        {999, "+999 ms"},
        {1000, "+1.000 s"},
        {5025, "+5.025 s"},
        {60'000, "+1 m 00.000 s"},
        {303'250, "+5 m 03.250 s"},
        {3'600'000, "+1 h 00 m 00 s"},
        {7'503'000, "+2 h 05 m 03 s"},
        {90'061'000, "+1 d 01 h 01 m"},
        {-1500, "\u22121.500 s"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(format_duration(ms), text) << ms;
    // The smallest value has no positive counterpart in 64 bits, so simply negating it would
    // overflow. Only the sign is compared, three bytes in UTF-8.
    EXPECT_EQ(format_duration(INT64_MIN).substr(0, 3), "\u2212");
}

TEST(ParseUserTimeTest, TypedTimes) {
    auto a = parse_user_time("14:30");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ms, tod(14, 30, 0));
    EXPECT_FALSE(a->has_date);
    // A date alone means midnight at its start.
    auto b = parse_user_time("2024-01-15");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->ms, dated(2024, 1, 15, 0, 0, 0));
    EXPECT_TRUE(b->has_date);
    // Blanks around the text are ignored, the wide space U+3000 among them.
    auto c = parse_user_time("  2024-01-15 10:00:00 \u3000");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ms, dated(2024, 1, 15, 10, 0, 0));
    auto d = parse_user_time("2024-01-15T10:00");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->ms, dated(2024, 1, 15, 10, 0, 0));
    EXPECT_FALSE(parse_user_time("hello"));
    // A bare number beside a word is not taken for an hour.
    EXPECT_FALSE(parse_user_time("noon 12"));
    EXPECT_FALSE(parse_user_time(""));
    EXPECT_FALSE(parse_user_time("   "));
}

TEST(EpochNumberTextTest, Forms) {
    EXPECT_EQ(epoch_number_text(" 1700000000 "), "2023-11-14 22:13:20 UTC");
    // The unit follows the digit count as in the scan, and milliseconds are shown only when they
    // are not zero.
    EXPECT_EQ(epoch_number_text("1700000000123"), "2023-11-14 22:13:20.123 UTC");
    EXPECT_EQ(epoch_number_text("1700000000.5"), "2023-11-14 22:13:20.500 UTC");
    // The whole text has to be the number, apart from blanks around it.
    EXPECT_FALSE(epoch_number_text("1700000000 x"));
    EXPECT_FALSE(epoch_number_text("17000"));
}

TEST(QueryValueTest, CompareField) {
    struct Case {
        const char* value;
        const char* field;
        // Tells how the field stands to the value, not the other way round: field 9.5 against
        // value 10 is Less.
        FieldOrder order;
    };
    // Two numbers are compared as numbers, two times as times, and anything else byte by byte. A
    // value without a date looks only at the field's time of day, so 11:00 on some date is Greater
    // than 10:00:00. "10" against "abc" falls to bytes, where 'a' is above '1'.
    const Case cases[] = {
        {"10", " 9.5", FieldOrder::Less},
        {"10", "10.0", FieldOrder::Equal},
        {"-1e3", "-999", FieldOrder::Greater},
        {"nan", "5", FieldOrder::Unordered},
        {"10", "nan", FieldOrder::Unordered},
        {"inf", "1e308", FieldOrder::Less},
        {"10:00:00", "2024-01-15 11:00:00", FieldOrder::Greater},
        {"10:00:00", "09:00:00", FieldOrder::Less},
        {"2024-01-15 10:00:00", "2024-01-14 23:00:00", FieldOrder::Less},
        {"2024-01-15", "2024-01-15 00:00:00", FieldOrder::Equal},
        {"abc", "abd", FieldOrder::Greater},
        {"abc", "ab", FieldOrder::Less},
        {"abc", "abc", FieldOrder::Equal},
        {"10", "abc", FieldOrder::Greater},  // a number against text falls to bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " vs " + c.field);
        EXPECT_EQ(parse_query_time(c.value).compare_field(c.field), c.order);
    }
    QueryValue v = parse_query_time(" 12 ");
    // The text keeps its blanks for the comparison by bytes, although the number is read without
    // them.
    EXPECT_EQ(v.text, " 12 ");
    EXPECT_TRUE(v.has_number);
    EXPECT_FALSE(v.time.present());
    QueryValue t = parse_query_time("10:00");
    EXPECT_FALSE(t.has_number);
    EXPECT_TRUE(t.time.present());
    // Part of a number is not enough: an exponent needs digits and a dot needs a digit beside it.
    // Hex and nan(1), which strtod would accept, are refused too.
    EXPECT_FALSE(parse_float_text("1e"));
    EXPECT_FALSE(parse_float_text("."));
    EXPECT_FALSE(parse_float_text("0x10"));
    EXPECT_FALSE(parse_float_text("nan(1)"));
    // A plus sign and an empty whole part are both allowed.
    EXPECT_EQ(parse_float_text("+.5"), 0.5);
    EXPECT_EQ(parse_float_text("-INFINITY"), -INFINITY);
}

}  // namespace
}  // namespace quorvel
