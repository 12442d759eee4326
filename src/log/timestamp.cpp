/*
 * Finds a time near the start of a text, turns it into milliseconds and back into text, and
 * compares query values with field texts. scan_timestamp_in_text gives scan_timestamp an ASCII
 * window of limited length. That tries an epoch number at the start, then one after a known key,
 * then a written time of day, from which the date is read backwards and the zone forwards.
 * Milliseconds count from day 0 of days_from_civil, so epoch numbers are shifted by kUnixEpochMs.
 * A time found without a date carries has_date false and only its time of day. No function keeps
 * state between calls.
 */
#include "log/timestamp.h"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>

#include "utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {
namespace {

// These helpers do not depend on the locale and accept every char value, whereas std::isdigit and
// its relatives are undefined for negative ones.
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Length of the run of ASCII digits starting at `pos`.
std::size_t digit_run(std::string_view w, std::size_t pos) {
    std::size_t n = 0;
    while (pos + n < w.size() && is_digit(w[pos + n])) ++n;
    return n;
}

// Length of the run of ASCII digits ending just before `end`.
std::size_t digit_run_back(std::string_view w, std::size_t end) {
    std::size_t n = 0;
    while (n < end && is_digit(w[end - 1 - n])) ++n;
    return n;
}

// Checks nothing: the caller must know that pos and pos + 1 lie inside w and hold digits.
int two_digits(std::string_view w, std::size_t pos) { return (w[pos] - '0') * 10 + (w[pos + 1] - '0'); }

// Milliseconds of a fraction whose digits start at `pos`; `end` receives the position after
// the last digit.
int fraction_ms(std::string_view w, std::size_t pos, std::size_t& end) {
    int ms = 0;
    int scale = 100;
    end = pos;
    while (end < w.size() && is_digit(w[end])) {
        // Three digits bring scale from 100 to 0, and later digits are consumed but dropped, so a
        // fraction is cut and not rounded: "5" gives 500, "1239" gives 123 with end after the 9.
        if (scale > 0) {
            ms += (w[end] - '0') * scale;
            scale /= 10;
        }
        ++end;
    }
    return ms;
}

// The keys whose first occurrence may introduce an epoch number, in the order they are tried.
constexpr std::array<std::string_view, 9> kEpochKeys = {
    "\"ts\":", "\"time\":", "\"timestamp\":", "\"@timestamp\":", "\"t\":", "\"date\":", "ts=", "time=", "timestamp=",
};

struct TimeOfDay {
    std::size_t start = 0;  // position of the first hour digit
    std::size_t end = 0;    // position after the seconds
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The shape at p with one or two hour digits; none when a digit or a bound fails.
std::optional<TimeOfDay> time_shape(std::string_view w, std::size_t p, std::size_t hour_digits) {
    std::size_t m = p + hour_digits + 1;
    std::size_t s = m + 3;
    for (std::size_t i = p; i < p + hour_digits; ++i) {
        if (!is_digit(w[i])) return std::nullopt;
    }
    if (!is_digit(w[m]) || !is_digit(w[m + 1]) || !is_digit(w[s]) || !is_digit(w[s + 1])) return std::nullopt;
    int hour = hour_digits == 2 ? two_digits(w, p) : w[p] - '0';
    int minute = two_digits(w, m);
    int second = two_digits(w, s);
    // Second 60 is let through for leap seconds. As times are summed in milliseconds it carries
    // over: 23:59:60 becomes 86400000, the start of the next day.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::size_t end = s + 2;
    // A third digit after the seconds means a longer number, not a time.
    if (end < w.size() && is_digit(w[end])) return std::nullopt;
    return TimeOfDay{p, end, hour, minute, second};
}

// Where the window holds the bytes the scanner looks for: bit i of word i / 64 for byte i.
// The epoch keys begin with '"' or end with '=', and both time shapes need ':'.
struct WindowMarks {
    using Bits = std::array<std::uint64_t, 3>;
    Bits quotes{};
    Bits equals{};
    Bits colons{};
};
// The marks have 192 bits; a longer window would make window_marks write past the arrays.
static_assert(kAsciiWindowChars <= 3 * 64);

// Sets the 16 bits of `mask` in `bits` from bit `at` on.
void set_bits(WindowMarks::Bits& bits, std::size_t at, std::uint64_t mask) {
    // With at = 56 the low 8 bits of the mask land in bits 56 to 63 of word 0, and the shift drops
    // the rest, which the next line puts at the bottom of word 1.
    bits[at / 64] |= mask << (at % 64);
    // The condition also rules out at % 64 == 0, where the right shift would be by 64 and
    // undefined. The last block of a full window starts at 176, which is 48 in word 2, so no
    // fourth word is touched.
    if (at % 64 > 48) bits[at / 64 + 1] |= mask >> (64 - at % 64);
}

WindowMarks window_marks(std::string_view w) {
    WindowMarks m;
#if defined(__SSE2__)
    // A window under 16 bytes cannot fill one load and goes to the byte loop below, which builds
    // the same marks. For 40 bytes the loads start at 0, 16 and 24.
    if (w.size() >= 16) {
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i equal = _mm_set1_epi8('=');
        const __m128i colon = _mm_set1_epi8(':');
        for (std::size_t i = 0;; i += 16) {
            // The last step overlaps the one before so that it ends at the window's end;
            // marking a byte twice is harmless.
            const std::size_t at = std::min(i, w.size() - 16);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.data() + at));
            const auto bits = [&](__m128i c) {
                return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))));
            };
            set_bits(m.quotes, at, bits(quote));
            set_bits(m.equals, at, bits(equal));
            set_bits(m.colons, at, bits(colon));
            if (at + 16 >= w.size()) return m;
        }
    }
#endif
    for (std::size_t i = 0; i < w.size(); ++i) {
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (w[i] == '"') m.quotes[i / 64] |= bit;
        if (w[i] == '=') m.equals[i / 64] |= bit;
        if (w[i] == ':') m.colons[i / 64] |= bit;
    }
    return m;
}

// The first marked byte at or after `from`, or npos.
std::size_t next_mark(const WindowMarks::Bits& bits, std::size_t from) {
    for (std::size_t word = from / 64; word < bits.size(); ++word) {
        std::uint64_t b = bits[word];
        // Clears the bits below `from`, in its own word only; later words count in full. A `from`
        // at or past the end of the bits skips the loop, so callers may pass i + 1 without a
        // check.
        if (word == from / 64) b &= ~std::uint64_t{0} << (from % 64);
        if (b != 0) return word * 64 + static_cast<std::size_t>(std::countr_zero(b));
    }
    return std::string_view::npos;
}

// Returns the leftmost time that fits. Needs at least 7 bytes, the length of H:MM:SS, because the
// first test reads w[1] and w[4] unchecked; scan_timestamp ensures this. The marks must come from
// this same w.
std::optional<TimeOfDay> find_time_of_day(std::string_view w, const WindowMarks& marks) {
    const std::size_t len = w.size();
    // Position 0 is handled apart because the loop below looks at the byte before p.
    if (len > 7 && w[2] == ':' && w[5] == ':') {
        if (auto t = time_shape(w, 0, 2)) return t;
    } else if (w[1] == ':' && w[4] == ':') {
        if (auto t = time_shape(w, 0, 1)) return t;
    }
    std::size_t colon = 0;
    for (std::size_t p = 1; p + 7 <= len; ++p) {
        // Both shapes need ':' one or two bytes on: places before the next colon but two hold
        // no time.
        if (colon < p + 1) colon = next_mark(marks.colons, p + 1);
        if (colon == std::string_view::npos) break;
        // Jumps to the first place from which the next colon can be reached. In "2024-01-02
        // 12:34:56" the first colon is at 13, so p goes from 1 straight to 11, where the two-digit
        // shape matches.
        if (colon > p + 2) {
            p = colon - 2;
            if (p + 7 > len) break;
        }
        // A digit just before p means that p is inside a longer number, so "112:34:56" does not
        // yield 12:34:56.
        if (is_digit(w[p - 1])) continue;
        if (p + 8 <= len && w[p + 2] == ':' && w[p + 5] == ':') {
            if (auto t = time_shape(w, p, 2)) return t;
            // The one-digit shape needs a digit where this place has a ':', so it cannot match
            // here either.
            continue;
        }
        if (w[p + 1] == ':' && w[p + 4] == ':') {
            if (auto t = time_shape(w, p, 1)) return t;
        }
    }
    return std::nullopt;
}

// Writes pm only on success. A letter after the M rejects the match, so a word such as "amber"
// after the time is not read as a marker.
bool is_am_pm_at(std::string_view w, std::size_t pos, bool& pm) {
    if (pos + 2 > w.size()) return false;
    char a = to_upper(w[pos]);
    if ((a != 'A' && a != 'P') || to_upper(w[pos + 1]) != 'M') return false;
    if (pos + 2 < w.size() && is_letter(w[pos + 2])) return false;
    pm = a == 'P';
    return true;
}

struct Zone {
    ZoneKind kind = ZoneKind::Unwritten;
    std::int16_t offset_minutes = 0;
};

// A zone at `pos`: "Z", or a signed HH:MM / HHMM offset directly or after one space. Moves
// `pos` past a zone found.
Zone read_zone(std::string_view w, std::size_t& pos) {
    const std::size_t len = w.size();
    if (pos < len && w[pos] == 'Z') {
        // A Z that begins a longer word or code is not a zone.
        if (pos + 1 >= len || !(is_letter(w[pos + 1]) || is_digit(w[pos + 1]))) {
            ++pos;
            return {ZoneKind::Known, 0};
        }
        return {};
    }
    std::size_t q = pos;
    if (q < len && w[q] == ' ') ++q;
    if (q >= len || (w[q] != '+' && w[q] != '-')) return {};
    int sign = w[q] == '-' ? -1 : 1;
    ++q;
    if (q + 2 > len || !is_digit(w[q]) || !is_digit(w[q + 1])) return {};
    int hh = two_digits(w, q);
    q += 2;
    int mm = 0;
    if (q + 3 <= len && w[q] == ':' && is_digit(w[q + 1]) && is_digit(w[q + 2])) {
        mm = two_digits(w, q + 1);
        q += 3;
    } else if (q + 2 <= len && is_digit(w[q]) && is_digit(w[q + 1])) {
        mm = two_digits(w, q);
        q += 2;
    } else {
        return {};
    }
    if (hh > 14 || mm > 59) return {};
    // A digit left over means a longer number, such as "-12345", and not an offset.
    if (q < len && is_digit(w[q])) return {};
    pos = q;
    return {ZoneKind::Known, static_cast<std::int16_t>(sign * (hh * 60 + mm))};
}

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    // Set by syslog_date alone; scan_timestamp then looks for the year behind the time.
    bool syslog = false;  // the year is still to be read after the time
};

// The outcome of one date form: it matched (a date), it decided that there is no date, or it
// does not apply and the next form is tried.
enum class FormResult { Date, NoDate, Next };

// Reads three digit groups backwards from the end of pre, with the same separator between them: c
// is the last, b the middle and a the first. Text before the first group is ignored unless a
// letter touches it.
FormResult numeric_date(std::string_view pre, Date& out) {
    const std::size_t len = pre.size();
    std::size_t c_len = digit_run_back(pre, len);
    if (c_len == 0 || c_len == len) return FormResult::Next;
    char sep = pre[len - c_len - 1];
    if (sep != '-' && sep != '.' && sep != '/') return FormResult::Next;
    std::size_t b_end = len - c_len - 1;
    std::size_t b_len = digit_run_back(pre, b_end);
    if (b_len == 0 || b_len == b_end || pre[b_end - b_len - 1] != sep) return FormResult::Next;
    std::size_t a_end = b_end - b_len - 1;
    std::size_t a_len = digit_run_back(pre, a_end);
    if (a_len == 0) return FormResult::Next;
    std::size_t a_start = a_end - a_len;
    if (a_start > 0 && is_letter(pre[a_start - 1])) return FormResult::Next;
    // Bounding the lengths before parsing keeps the values small enough for int. The groups are
    // known to be nonempty digits, so the results of parse_digits can be dereferenced.
    if (a_len > 4 || b_len > 4 || c_len > 4) return FormResult::NoDate;
    int a = static_cast<int>(*parse_digits(pre.substr(a_start, a_len)));
    int b = static_cast<int>(*parse_digits(pre.substr(a_end + 1, b_len)));
    int c = static_cast<int>(*parse_digits(pre.substr(len - c_len, c_len)));
    Date d;
    if (a_len == 4 && b_len <= 2 && c_len <= 2) {
        d = {a, b, c, false};
    } else if (a_len <= 2 && b_len <= 2 && c_len == 4) {
        // With slashes the first number is the month if it can be one: 05/03/2024 is May 3,
        // 25/03/2024 is March 25. With '-' or '.' the day comes first, so 05.03.2024 is March 5.
        if (sep == '/' && a < 13) {
            d = {c, a, b, false};
        } else {
            d = {c, b, a, false};
        }
    } else {
        return FormResult::Next;
    }
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) {
        return FormResult::NoDate;
    }
    out = d;
    return FormResult::Date;
}

// DD/Mon/YYYY, as web servers write it.
FormResult web_date(std::string_view pre, Date& out) {
    const std::size_t len = pre.size();
    // The form has a fixed width, so all offsets count from the end: in "05/Mar/2024" the slashes
    // are at 2 and 6, which are len - 9 and len - 5. What precedes it, such as '[', does not
    // matter.
    if (len < 11 || pre[len - 9] != '/' || pre[len - 5] != '/') return FormResult::Next;
    auto day = parse_digits(pre.substr(len - 11, 2));
    auto month = month_from_abbrev(pre.substr(len - 8, 3));
    auto year = parse_digits(pre.substr(len - 4, 4));
    if (!day || !month || !year) return FormResult::Next;
    if (*day < 1 || *day > 31 || *year == 0) return FormResult::NoDate;
    out = {static_cast<int>(*year), *month, static_cast<int>(*day), false};
    return FormResult::Date;
}

// Mon D, YYYY.
FormResult written_date(std::string_view pre, Date& out) {
    const std::size_t len = pre.size();
    std::size_t y_len = digit_run_back(pre, len);
    if (y_len != 4) return FormResult::Next;
    std::size_t y_start = len - 4;
    // Four digits at the end without ", " before them end the whole search, so forms that end in a
    // bare year must be tried before this one.
    if (y_start < 2 || pre[y_start - 1] != ' ' || pre[y_start - 2] != ',') return FormResult::NoDate;
    std::size_t d_end = y_start - 2;
    std::size_t d_len = digit_run_back(pre, d_end);
    if (d_len < 1 || d_len > 2) return FormResult::Next;
    std::size_t d_start = d_end - d_len;
    // The month takes three letters and a space before the day: in "Mar 5, 2024" the day starts at
    // 4 and the month at 0.
    if (d_start < 4 || pre[d_start - 1] != ' ') return FormResult::Next;
    auto month = month_from_abbrev(pre.substr(d_start - 4, 3));
    if (!month) return FormResult::Next;
    auto day = *parse_digits(pre.substr(d_start, d_len));
    auto year = *parse_digits(pre.substr(y_start, 4));
    if (day < 1 || day > 31 || year == 0) return FormResult::NoDate;
    out = {static_cast<int>(year), *month, static_cast<int>(day), false};
    return FormResult::Date;
}

// Mon D (syslog): the year comes after the time, or is 2000.
FormResult syslog_date(std::string_view pre, Date& out) {
    const std::size_t len = pre.size();
    std::size_t d_len = digit_run_back(pre, len);
    if (d_len < 1 || d_len > 2) return FormResult::NoDate;
    std::size_t d_start = len - d_len;
    std::size_t spaces = 0;
    while (spaces < d_start && pre[d_start - 1 - spaces] == ' ') ++spaces;
    // Two spaces occur when a one-digit day is padded, as in "Mar  5".
    if (spaces < 1 || spaces > 2) return FormResult::NoDate;
    std::size_t m_end = d_start - spaces;
    if (m_end < 3) return FormResult::NoDate;
    std::size_t m_start = m_end - 3;
    if (m_start > 0 && is_letter(pre[m_start - 1])) return FormResult::NoDate;
    auto month = month_from_abbrev(pre.substr(m_start, 3));
    if (!month) return FormResult::NoDate;
    auto day = *parse_digits(pre.substr(d_start, d_len));
    if (day < 1 || day > 31) return FormResult::NoDate;
    // 2000 is a leap year, so Feb 29 stays a real day even if no year is found later.
    out = {2000, *month, static_cast<int>(day), true};
    return FormResult::Date;
}

// Reads the date that ends right before the time at p. It drops one separator and then one more
// space, so "2024-03-05T", "05/Mar/2024:" and a date followed by two spaces all leave pre ending
// in the date's last character.
std::optional<Date> date_before(std::string_view w, std::size_t p) {
    if (p == 0) return std::nullopt;
    std::size_t end = p;
    char before = w[end - 1];
    if (before == ' ' || before == 'T' || before == ':') --end;
    if (end > 0 && w[end - 1] == ' ') --end;
    if (end == 0) return std::nullopt;
    std::string_view pre = w.substr(0, end);
    Date d;
    // The order matters. written_date answers NoDate for a four-digit ending that lacks ", ",
    // which would hide "05.03.2024" and "05/Mar/2024" from the forms before it. syslog_date
    // rejects whatever it does not match, so it has to be last.
    for (auto form : {numeric_date, web_date, written_date, syslog_date}) {
        switch (form(pre, d)) {
            case FormResult::Date:
                return d;
            case FormResult::NoDate:
                return std::nullopt;
            case FormResult::Next:
                break;
        }
    }
    return std::nullopt;
}

// The epoch number after the first occurrence of an epoch key, the keys tried in their order.
std::optional<Timestamp> epoch_key_time(std::string_view w, const WindowMarks& marks) {
    // First occurrence of every key. The JSON keys are found at their opening '"' (followed by
    // t, @ or d), the others at their closing '=' (after ts, time or timestamp), so that the
    // common letters of a line cost nothing; each place is visited from the left, so the first
    // match of a key is its first occurrence.
    std::array<std::size_t, kEpochKeys.size()> first;
    first.fill(std::string_view::npos);
    // The first six entries of kEpochKeys must be the ones that start with '"', and the rest must
    // end with '='. A new key has to join the right group, and this count has to follow it.
    constexpr std::size_t kJsonKeys = 6;
    std::size_t missing = kJsonKeys;
    for (std::size_t i = next_mark(marks.quotes, 0); missing > 0 && i != std::string_view::npos;
         i = next_mark(marks.quotes, i + 1)) {
        const char next = i + 1 < w.size() ? w[i + 1] : '\0';
        // A JSON key with another first letter would be skipped here, so this test must follow
        // kEpochKeys.
        if (next != 't' && next != '@' && next != 'd') continue;
        const std::string_view rest = w.substr(i);
        for (std::size_t k = 0; k < kJsonKeys; ++k) {
            if (first[k] == std::string_view::npos && rest.starts_with(kEpochKeys[k])) {
                first[k] = i;
                --missing;
            }
        }
    }
    missing = kEpochKeys.size() - kJsonKeys;
    // The shortest of these keys, "ts=", has its '=' at index 2 at the earliest.
    for (std::size_t end = next_mark(marks.equals, 2); missing > 0 && end != std::string_view::npos;
         end = next_mark(marks.equals, end + 1)) {
        for (std::size_t k = kJsonKeys; k < kEpochKeys.size(); ++k) {
            const std::string_view key = kEpochKeys[k];
            if (first[k] != std::string_view::npos || end + 1 < key.size()) continue;
            // Compared backwards from the byte before '=', which tells the keys apart.
            std::size_t n = key.size() - 1;
            while (n > 0 && w[end + n - key.size()] == key[n - 1]) --n;
            if (n == 0) {
                first[k] = end + 1 - kEpochKeys[k].size();
                --missing;
            }
        }
    }
    // The order of the keys decides, not their place in the line. If the first occurrence of a key
    // has no valid number behind it, the next key is tried, not a later occurrence of the same
    // one.
    for (std::size_t k = 0; k < kEpochKeys.size(); ++k) {
        std::size_t at = first[k];
        if (at == std::string_view::npos) continue;
        std::size_t q = at + kEpochKeys[k].size();
        while (q < w.size() && (w[q] == ' ' || w[q] == '"')) ++q;
        if (auto t = parse_epoch_number(w, q)) return t;
    }
    return std::nullopt;
}

// The second argument must already be lower case, since only `a` is folded.
bool equals_ascii_nocase(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

std::int64_t day_of_ms(std::int64_t ms) {
    std::int64_t d = ms / kMsPerDay;
    // Division truncates towards zero; this makes it a floor, so that -1 ms falls on day -1 and
    // matches time_of_day_ms, which gives 86399999 for it.
    if (ms % kMsPerDay < 0) --d;
    return d;
}

std::int64_t time_of_day_ms(std::int64_t ms) {
    std::int64_t t = ms % kMsPerDay;
    return t < 0 ? t + kMsPerDay : t;
}

std::int64_t Timestamp::time_of_day() const { return time_of_day_ms(ms); }

std::int64_t Timestamp::utc_ms() const {
    // ms holds the time as written, so the offset is taken away to get UTC: 12:00 at +05:30 is
    // 06:30. Without a known zone the written time is returned unchanged.
    return zone == ZoneKind::Known ? ms - static_cast<std::int64_t>(offset_minutes) * 60'000 : ms;
}

AsciiWindow::AsciiWindow(std::string_view utf8_text) {
    std::size_t i = 0;
    // The limit counts characters, not bytes: each non-ASCII character takes one place as '?'.
    // That is no digit, letter or separator to the scanner, so it cannot become part of a time or
    // date.
    while (i < utf8_text.size() && size_ < kAsciiWindowChars) {
        unsigned char b = static_cast<unsigned char>(utf8_text[i]);
        if (b < 0x80) {
            bytes_[size_++] = static_cast<char>(b);
            ++i;
            continue;
        }
        utf8::next(utf8_text, i);
        bytes_[size_++] = '?';
    }
}

AsciiWindow ascii_window(std::string_view utf8_text) { return AsciiWindow(utf8_text); }

std::optional<std::uint64_t> parse_digits(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        // There is no overflow check; up to 19 digits fit in 64 unsigned bits. Callers here limit
        // the length first.
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

std::optional<int> month_from_abbrev(std::string_view three) {
    if (three.size() != 3) return std::nullopt;
    // The three bytes folded to lower case and packed.
    std::uint32_t packed = 0;
    for (char c : three) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Folding to lower case lets "MAR", "Mar" and "mar" all pack to 0x6d6172. Other bytes are
        // packed as they are and match no case.
        packed = (packed << 8) | ((b >= 'A' && b <= 'Z') ? b + 32u : b);
    }
    switch (packed) {
    case 0x6a616e: return 1;   // jan
    case 0x666562: return 2;   // feb
    case 0x6d6172: return 3;   // mar
    case 0x617072: return 4;   // apr
    case 0x6d6179: return 5;   // may
    case 0x6a756e: return 6;   // jun
    case 0x6a756c: return 7;   // jul
    case 0x617567: return 8;   // aug
    case 0x736570: return 9;   // sep
    case 0x6f6374: return 10;  // oct
    case 0x6e6f76: return 11;  // nov
    case 0x646563: return 12;  // dec
    default: return std::nullopt;
    }
}

// Counts days in the proleptic Gregorian calendar with 0000-03-01 as day 0, which makes 1970-01-01
// day 719468. Years are taken to start in March, so a leap day is the last day of its year and
// needs no special case.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    year -= month < 3 ? 1 : 0;
    // The 399 turns truncation into a floor, which keeps yoe between 0 and 399 for negative years
    // too.
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t yoe = year - era * 400;
    // (month + 9) % 12 numbers the months from March = 0 to February = 11. January 1 gives (153 *
    // 10 + 2) / 5 = 306 days since March 1.
    std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe;
}

// The exact inverse of days_from_civil. Day 719468 gives era 4, doe 135080, yoe 369, doy 306 and
// mp 10, hence 1970-01-01.
CivilDate civil_from_days(std::int64_t days) {
    std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    std::int64_t doe = days - era * 146'097;
    // Takes out the leap days so that dividing by 365 gives the year. The last term matters on the
    // final day of an era: 146096 becomes 145999, which is year 399 and not 400.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so the civil year is one higher.
    std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// The number of digits alone decides the unit: 10 are seconds, 13 milliseconds, 16 microseconds
// and 19 nanoseconds. What stands before start is not looked at.
std::optional<Timestamp> parse_epoch_number(std::string_view w, std::size_t start) {
    if (start >= w.size()) return std::nullopt;
    std::size_t n = digit_run(w, start);
    if (n != 10 && n != 13 && n != 16 && n != 19) return std::nullopt;
    // 19 digits exceed i64: the run is read unsigned.
    std::uint64_t value = *parse_digits(w.substr(start, n));
    std::size_t end = start + n;
    std::uint64_t unix_ms = 0;
    switch (n) {
        case 10: {
            unix_ms = value * 1000;
            // Only seconds take a fraction: "1700000000.25" gives 1700000000250. A point with no
            // digit after it is left alone.
            if (end + 1 < w.size() && w[end] == '.' && is_digit(w[end + 1])) {
                std::size_t frac_end = 0;
                unix_ms += static_cast<std::uint64_t>(fraction_ms(w, end + 1, frac_end));
                end = frac_end;
            }
            break;
        }
        case 13:
            unix_ms = value;
            break;
        case 16:
            unix_ms = value / 1000;
            break;
        default:
            unix_ms = value / 1'000'000;
            break;
    }
    // A letter right behind the digits means an identifier such as "1700000000ab", not a time.
    if (end < w.size() && (is_letter(w[end]) || is_digit(w[end]))) return std::nullopt;
    // Accepts 2000-01-01 to the last millisecond of 2099, in UTC, which turns away many plain
    // numbers that happen to have a fitting length.
    if (unix_ms < 946'684'800'000ULL || unix_ms > 4'102'444'799'999ULL) return std::nullopt;
    return Timestamp{static_cast<std::int64_t>(unix_ms) + kUnixEpochMs, ZoneKind::Known, 0, true};
}

// Expects a space and then the year, with an optional zone name of three or four capitals between
// them, as in " UTC 2024". Names other than UTC and GMT are skipped, but leave utc false.
std::optional<YearAfterTime> year_after_time(std::string_view w, std::size_t pos) {
    if (pos >= w.size() || w[pos] != ' ') return std::nullopt;
    std::size_t q = pos + 1;
    // Counting stops at five, enough to tell that a word is too long. q then stays on the letters,
    // and the digit test below fails.
    std::size_t letters = 0;
    while (q + letters < w.size() && is_upper(w[q + letters]) && letters < 5) ++letters;
    bool utc = false;
    if ((letters == 3 || letters == 4) && q + letters < w.size() && w[q + letters] == ' ') {
        std::string_view name = w.substr(q, letters);
        utc = name == "UTC" || name == "GMT";
        q += letters + 1;
    }
    if (digit_run(w, q) != 4) return std::nullopt;
    int year = static_cast<int>(*parse_digits(w.substr(q, 4)));
    if (year < 1970 || year > 2100) return std::nullopt;
    return YearAfterTime{year, utc};
}

// Takes ASCII or windowed text; other text goes through scan_timestamp_in_text. An epoch number
// wins over a written time, so a line with both yields the number.
std::optional<Timestamp> scan_timestamp(std::string_view w) {
    if (w.size() > kAsciiWindowChars) w = w.substr(0, kAsciiWindowChars);

    std::size_t lead = 0;
    while (lead < w.size() && (w[lead] == '\t' || w[lead] == ' ' || w[lead] == '[')) ++lead;
    if (auto t = parse_epoch_number(w, lead)) return t;

    const WindowMarks marks = window_marks(w);
    if (auto t = epoch_key_time(w, marks)) return t;

    if (w.size() < 7) return std::nullopt;
    auto tod = find_time_of_day(w, marks);
    if (!tod) return std::nullopt;

    std::size_t pos = tod->end;
    int ms = 0;
    if (pos + 1 < w.size() && (w[pos] == '.' || w[pos] == ',') && is_digit(w[pos + 1])) {
        // pos is both the start and the output. The first use is a copy, pos + 1, so writing the
        // end into pos does not disturb the reading.
        ms = fraction_ms(w, pos + 1, pos);
    }

    int hour = tod->hour;
    bool pm = false;
    std::size_t marker = pos;
    bool has_marker = is_am_pm_at(w, marker, pm);
    if (!has_marker && marker < w.size() && w[marker] == ' ') {
        ++marker;
        has_marker = is_am_pm_at(w, marker, pm);
    }
    // A marker counts only for the hours 1 to 12; otherwise pos stays before it. 12 AM becomes 0,
    // 12 PM stays 12 and 3 PM becomes 15.
    if (has_marker && hour >= 1 && hour <= 12) {
        if (pm && hour < 12) hour += 12;
        if (!pm && hour == 12) hour = 0;
        pos = marker + 2;
    }

    // Has to follow the fraction and the marker, because the zone stands behind both. It moves pos
    // on, and the search for a syslog year starts from there.
    Zone zone = read_zone(w, pos);
    std::int64_t time_ms = (static_cast<std::int64_t>(hour) * 3600 + tod->minute * 60 + tod->second) * 1000 + ms;

    Timestamp result{time_ms, zone.kind, zone.offset_minutes, false};
    auto date = date_before(w, tod->start);
    if (!date) return result;
    if (date->syslog) {
        auto year = year_after_time(w, pos);
        if (year) date->year = year->year;
        // An offset read directly after the time takes precedence over a UTC or GMT name before
        // the year.
        if (zone.kind != ZoneKind::Known && year && year->utc) {
            result.zone = ZoneKind::Known;
            result.offset_minutes = 0;
        }
    }
    result.ms = days_from_civil(date->year, date->month, date->day) * kMsPerDay + time_ms;
    result.has_date = true;
    return result;
}

// An empty text counts as ASCII. The block loop can stop early, while the loops below gather all
// bytes in `high` and test the top bits once at the end.
bool is_ascii_prefix(std::string_view bytes) {
    std::uint64_t high = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Whole spans of a file are checked at once: 64 bytes a step, stopping at the first block
    // that has a byte past ASCII.
    for (; i + 64 <= bytes.size(); i += 64) {
        const auto* p = reinterpret_cast<const __m128i*>(bytes.data() + i);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                         _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if (_mm_movemask_epi8(any) != 0) return false;
    }
#endif
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        // memcpy allows any alignment. The byte order does not matter, as only the top bit of each
        // byte is tested.
        std::memcpy(&word, bytes.data() + i, 8);
        high |= word;
    }
    for (; i < bytes.size(); ++i) high |= static_cast<unsigned char>(bytes[i]);
    return (high & 0x8080808080808080ULL) == 0;
}

// Looks only for keyed epoch numbers; a number at the start or a written time is not considered.
std::optional<Timestamp> scan_epoch_key_time(std::string_view w) {
    if (w.size() > kAsciiWindowChars) w = w.substr(0, kAsciiWindowChars);
    return epoch_key_time(w, window_marks(w));
}

std::optional<Timestamp> scan_timestamp_in_text(std::string_view utf8_text) {
    // ASCII text is its own window.
    std::string_view head = utf8_text.substr(0, kAsciiWindowChars);
    if (is_ascii_prefix(head)) return scan_timestamp(head);
    // Built from the whole text and not from head: a character of several bytes shrinks to one
    // '?', so the window can reach further than head does.
    AsciiWindow window(utf8_text);
    return scan_timestamp(window.view());
}

// Tries the text as typed, then with seconds added, then with midnight added. "2024-03-05 12:30"
// succeeds as 12:30:00. "2024-03-05" still has no time after ":00" and succeeds with " 00:00:00".
std::optional<Timestamp> parse_user_time(std::string_view text) {
    std::string_view trimmed = utf8::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    if (auto t = scan_timestamp_in_text(trimmed)) return t;
    // Only text made of date and time characters may be completed; otherwise midnight would be
    // made up for any word.
    for (char c : trimmed) {
        bool allowed = is_digit(c) || c == '-' || c == '/' || c == '.' || c == ':' || c == ' ' || c == 'T';
        if (!allowed) return std::nullopt;
    }
    std::string attempt(trimmed);
    attempt += ":00";
    if (auto t = scan_timestamp_in_text(attempt)) return t;
    attempt.assign(trimmed);
    attempt += " 00:00:00";
    return scan_timestamp_in_text(attempt);
}

std::string format_timestamp(std::int64_t ms, bool with_date, bool with_seconds) {
    std::int64_t day = day_of_ms(ms);
    // day is a floor, so t lies between 0 and 86399999 for negative ms as well, and no field comes
    // out negative.
    std::int64_t t = ms - day * kMsPerDay;
    std::int64_t hours = t / 3'600'000;
    std::int64_t minutes = (t / 60'000) % 60;
    std::string time = with_seconds ? fmt::format("{:02}:{:02}:{:02}", hours, minutes, (t / 1000) % 60)
                                    : fmt::format("{:02}:{:02}", hours, minutes);
    if (with_date) {
        CivilDate d = civil_from_days(day);
        return fmt::format("{:04}-{:02}-{:02} {}", d.year, d.month, d.day, time);
    }
    // Without a date, whole days past the first are shown as a count: 90000000 ms gives "01:00:00
    // +1 d".
    if (day <= 0) return time;
    return fmt::format("{} +{} d", time, day);
}

std::string format_duration(std::int64_t ms) {
    // The magnitude is unsigned so that the smallest i64 has one.
    std::uint64_t a = ms < 0 ? 0 - static_cast<std::uint64_t>(ms) : static_cast<std::uint64_t>(ms);
    std::string_view sign = ms < 0 ? "\u2212" : "+";
    std::uint64_t days = a / 86'400'000;
    std::uint64_t hours = (a / 3'600'000) % 24;
    std::uint64_t minutes = (a / 60'000) % 60;
    std::uint64_t seconds = (a / 1000) % 60;
    std::uint64_t millis = a % 1000;
    // Each range drops the units that are too small for it, by cutting: 61005 gives "+1 m 01.005
    // s", while 3723004 gives "+1 h 02 m 03 s". Zero is "+0 ms".
    if (a < 1000) return fmt::format("{}{} ms", sign, a);
    if (a < 60'000) return fmt::format("{}{}.{:03} s", sign, seconds, millis);
    if (a < 3'600'000) return fmt::format("{}{} m {:02}.{:03} s", sign, minutes, seconds, millis);
    if (a < 86'400'000) return fmt::format("{}{} h {:02} m {:02} s", sign, hours, minutes, seconds);
    return fmt::format("{}{} d {:02} h {:02} m", sign, days, hours, minutes);
}

// Gives the UTC date of a text that is an epoch number: "1700000000.25" becomes "2023-11-14
// 22:13:20.250 UTC". Empty text passes the loop and is turned down by parse_epoch_number.
std::optional<std::string> epoch_number_text(std::string_view text) {
    std::string_view trimmed = utf8::trim_white_space(text);
    for (char c : trimmed) {
        if (!is_digit(c) && c != '.') return std::nullopt;
    }
    auto t = parse_epoch_number(trimmed, 0);
    if (!t) return std::nullopt;
    std::string out = format_timestamp(t->ms, true, true);
    std::int64_t millis = time_of_day_ms(t->ms) % 1000;
    if (millis != 0) out += fmt::format(".{:03}", millis);
    out += " UTC";
    return out;
}

std::optional<double> parse_float_text(std::string_view text) {
    std::string_view t = utf8::trim_white_space(text);
    if (t.empty()) return std::nullopt;
    bool negative = false;
    std::string_view body = t;
    // from_chars does not accept a leading '+', so the sign is cut off here and applied at the
    // end. A second sign is refused, since the body must then start with a digit or a point.
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equals_ascii_nocase(body, "inf") || equals_ascii_nocase(body, "infinity")) {
        return negative ? -INFINITY : INFINITY;
    }
    if (equals_ascii_nocase(body, "nan")) return std::nan("");
    // digits [. digits] or . digits, then an optional exponent.
    std::size_t i = 0;
    std::size_t int_digits = digit_run(body, 0);
    i = int_digits;
    std::size_t frac_digits = 0;
    if (i < body.size() && body[i] == '.') {
        frac_digits = digit_run(body, i + 1);
        i += 1 + frac_digits;
    }
    // A lone point, or a sign with nothing behind it, is not a number, while "5." and ".5" are.
    if (int_digits == 0 && frac_digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
        std::size_t exp_digits = digit_run(body, j);
        if (exp_digits == 0) return std::nullopt;
        i = j + exp_digits;
    }
    // The whole text has to fit the form, so "12 ms" and "1.2.3" are no numbers.
    if (i != body.size()) return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    if (ptr != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow and underflow; tell them apart by the exponent.
        value = std::strtod(std::string(body).c_str(), nullptr);
    }
    return negative ? -value : value;
}

// A number takes precedence over a time: "1700000000" is kept as a number and v.time is left
// unset. The text is always kept, for the last comparison in compare_field.
QueryValue parse_query_time(std::string text) {
    QueryValue v;
    v.text = std::move(text);
    if (auto number = parse_float_text(v.text)) {
        v.has_number = true;
        v.number = *number;
        return v;
    }
    if (auto t = parse_user_time(v.text)) v.time = *t;
    return v;
}

// Tells how the field stands to the query value, so Less means that the field is smaller. It goes
// from number to time to text, and moves on when the field cannot be read in the kind tried.
FieldOrder QueryValue::compare_field(std::string_view field_text) const {
    std::string_view trimmed = utf8::trim_white_space(field_text);
    if (has_number) {
        if (auto field = parse_float_text(trimmed)) {
            // NaN has no order, and without this test both comparisons would fail and the result
            // would be Equal.
            if (std::isnan(*field) || std::isnan(number)) return FieldOrder::Unordered;
            if (*field < number) return FieldOrder::Less;
            if (*field > number) return FieldOrder::Greater;
            return FieldOrder::Equal;
        }
    }
    if (time.present()) {
        if (auto field = scan_timestamp_in_text(trimmed)) {
            // A query without a date compares times of day only, so "12:30" matches that time on
            // any day. Both sides are taken as written; zone offsets play no part.
            std::int64_t a = time.has_date ? field->ms : field->time_of_day();
            std::int64_t b = time.has_date ? time.ms : time.time_of_day();
            if (a < b) return FieldOrder::Less;
            if (a > b) return FieldOrder::Greater;
            return FieldOrder::Equal;
        }
    }
    // The fallback compares bytes and uses the untrimmed field, so surrounding spaces and letter
    // case count here.
    int c = field_text.compare(text);
    if (c < 0) return FieldOrder::Less;
    if (c > 0) return FieldOrder::Greater;
    return FieldOrder::Equal;
}

}  // namespace quorvel
