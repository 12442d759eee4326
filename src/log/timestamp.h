// Times written at the start of log lines: the one scanner that recognises them, the record
// that holds them, the parser of times a user types, the formatters of a point in time and of a
// signed duration, and the typed value of a field query condition.
//
// Everything here is a pure function of its input (no state, no I/O, no locks), safe on any
// thread. The scanner never sees more than the ASCII window of a line: at most 160 characters,
// each character below U+0080 as its byte and every other character as one "?" byte, so that
// positions count characters and no multi-byte sequence reaches it. It allocates nothing.
//
// Milliseconds of a dated Timestamp count from 0000-03-01 00:00:00.000 of the proleptic
// Gregorian calendar on the wall clock written in the line (the zone offset is not applied);
// an undated one counts from midnight of an unknown day. Timestamps compare by `ms` alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr std::int64_t kMsPerDay = 86'400'000;
// Unix milliseconds + this = `Timestamp::ms` of the same UTC time (719,468 days).
inline constexpr std::int64_t kUnixEpochMs = 62'162'035'200'000;
// Characters of a line the scanner sees.
inline constexpr std::size_t kAsciiWindowChars = 160;

// What is known of the zone of a time. `Absent` marks "no timestamp at all" where a Timestamp
// is stored inside another record.
enum class ZoneKind : std::uint16_t { Unwritten = 0, Known = 1, Absent = 2 };

struct Timestamp {
    std::int64_t ms = 0;
    ZoneKind zone = ZoneKind::Unwritten;
    std::int16_t offset_minutes = 0;  // with a known zone: positive east of UTC
    bool has_date = false;

    bool present() const { return zone != ZoneKind::Absent; }
    // The time of day, 0 up to 86,399,999 (a 60th second of an undated value is 0 of day 1).
    std::int64_t time_of_day() const;
    // UTC milliseconds when the zone is known (ms - offset), else `ms` itself.
    std::int64_t utc_ms() const;

    static Timestamp absent() { return Timestamp{0, ZoneKind::Absent, 0, false}; }
    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// floor(ms / 86,400,000) and the non-negative remainder.
std::int64_t day_of_ms(std::int64_t ms);
std::int64_t time_of_day_ms(std::int64_t ms);

// At most 160 bytes: the first 160 characters of UTF-8 text, ASCII kept, every other character
// (an invalid byte counts as one) as "?". Lives on the stack; no allocation.
class AsciiWindow {
public:
    AsciiWindow() = default;
    explicit AsciiWindow(std::string_view utf8_text);

    std::string_view view() const { return {bytes_.data(), size_}; }
    std::size_t size() const { return size_; }

private:
    std::array<char, kAsciiWindowChars> bytes_{};
    std::size_t size_ = 0;
};

AsciiWindow ascii_window(std::string_view utf8_text);

// The timestamp near the start of an ASCII window (see the rules in the .cpp file).
std::optional<Timestamp> scan_timestamp(std::string_view window);
// The epoch number scan_timestamp takes from a key before it looks for a time of day: the one
// after the first occurrence of "ts=", "\"time\":" and its other keys, tried in their order.
std::optional<Timestamp> scan_epoch_key_time(std::string_view window);
// `scan_timestamp` over the ASCII window of UTF-8 text.
std::optional<Timestamp> scan_timestamp_in_text(std::string_view utf8_text);

// Whether every byte is below 0x80.
bool is_ascii_prefix(std::string_view bytes);

// An epoch number of 10, 13, 16 or 19 digits at `start` (seconds to nanoseconds), between 2000
// and 2099 UTC; always a known zone with offset 0 and a date.
std::optional<Timestamp> parse_epoch_number(std::string_view window, std::size_t start);

struct YearAfterTime {
    int year = 0;
    bool utc = false;  // a UTC or GMT zone name stood before the year
};
// A syslog year after a time (and its zone): " 2024" or " UTC 2024", 1970 to 2100.
std::optional<YearAfterTime> year_after_time(std::string_view window, std::size_t pos);

// jan..dec in any ASCII case, exactly three bytes.
std::optional<int> month_from_abbrev(std::string_view three);
// Days since 0000-03-01 (day 0); the day is not checked against the month's length.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);
// The value of a non-empty run of ASCII digits (no overflow guard; callers pass at most four).
std::optional<std::uint64_t> parse_digits(std::string_view digits);

struct CivilDate {
    std::int64_t year = 0;
    int month = 1;
    int day = 1;
};
CivilDate civil_from_days(std::int64_t days);

// A typed time: trimmed, scanned, then completed with ":00" or " 00:00:00" when it is only
// digits and "-/.: T".
std::optional<Timestamp> parse_user_time(std::string_view text);

// "YYYY-MM-DD HH:MM[:SS]" with a date, else "HH:MM[:SS]" and " +N d" for a day count above 0.
std::string format_timestamp(std::int64_t ms, bool with_date, bool with_seconds);
// "+250 ms", "+5.025 s", "+5 m 03.250 s", "+2 h 05 m 03 s", "+3 d 04 h 05 m"; U+2212 below 0.
std::string format_duration(std::int64_t ms);
// "2023-11-14 22:13:20 UTC" for the text "1700000000"; none for anything but an epoch number.
std::optional<std::string> epoch_number_text(std::string_view text);

// Whether trimmed text is a floating-point number (sign, digits, fraction, exponent, or inf,
// infinity and nan in any case), and its value.
std::optional<double> parse_float_text(std::string_view text);

enum class FieldOrder { Less, Equal, Greater, Unordered };

// One value of a field query condition: its text, its number when it is one, else its time.
struct QueryValue {
    std::string text;
    bool has_number = false;
    double number = 0;
    Timestamp time = Timestamp::absent();

    // The order of `field_text` relative to this value: numbers numerically, times by time
    // (of day when the value has no date), anything else byte-wise.
    FieldOrder compare_field(std::string_view field_text) const;
};

QueryValue parse_query_time(std::string text);

}  // namespace quorvel
