#include "log/merge_line_time.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {
namespace {

constexpr bool is_digit_byte(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_am_or_pm_start(char c) { return c == 'A' || c == 'a' || c == 'P' || c == 'p'; }
int two_digit_value(std::string_view w, std::size_t at) { return (w[at] - '0') * 10 + (w[at + 1] - '0'); }

// Whether the '"' at `at` of the window [d, d + n) starts one of the scanner's JSON keys.
bool json_key_at(const char* d, std::size_t n, std::size_t at) {
    static constexpr std::string_view kJsonKeys[] = {"\"ts\":", "\"time\":", "\"timestamp\":", "\"@timestamp\":",
                                                     "\"t\":", "\"date\":"};
    if (at + 4 > n) return false;
    const char next = d[at + 1];
    if (next != 't' && next != '@' && next != 'd') return false;
    const std::string_view rest(d + at, n - at);
    for (std::string_view key : kJsonKeys) {
        if (rest.starts_with(key)) return true;
    }
    return false;
}

// Whether the '"' or '=' at `at` of the window [d, d + n) starts or ends one of the scanner's
// epoch keys. The scanner matches a key's bytes before '=' wherever they stand ("rets=" holds
// "ts=").
inline bool epoch_key_at(const char* d, std::size_t n, std::size_t at) {
    if (d[at] == '"') return json_key_at(d, n, at);
    if (at < 2) return false;
    const char last = d[at - 1];
    if (last == 's') return d[at - 2] == 't';
    if (last == 'e') return at >= 4 && std::memcmp(d + at - 4, "time", 4) == 0;
    if (last == 'p') return at >= 9 && std::memcmp(d + at - 9, "timestamp", 9) == 0;
    return false;
}

#if defined(__SSE2__)
// Whether any of `marks` (bit k for byte at + k) starts or ends an epoch key.
inline bool any_epoch_key(const char* d, std::size_t n, std::size_t at, std::uint64_t marks) {
    for (; marks != 0; marks &= marks - 1) {
        if (epoch_key_at(d, n, at + static_cast<std::size_t>(__builtin_ctzll(marks)))) return true;
    }
    return false;
}

// The '"' and '=' among the 16 bytes at `p`, bit k for byte k; `high` gathers their top bits.
inline std::uint64_t quote_or_equals_marks(const char* p, __m128i& high) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    high = _mm_or_si128(high, v);
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('=')));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// Whether the scanner's window of `w` (at most its window long) is ASCII (when not
// `known_ascii`) and holds none of its epoch keys anywhere: no '"' that starts "\"ts\":",
// "\"time\":" or another of its JSON keys, no '=' after "ts", "time" or "timestamp". Quotes and
// '=' are common in log lines, the keys are not: most quotes and '=' are told apart from a key
// by the one byte after or before them, before anything else is compared.
bool ascii_without_epoch_key(std::string_view w, bool known_ascii) {
    const char* const d = w.data();
    const std::size_t n = w.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i high = _mm_setzero_si128();
    // 64 bytes a step: a window is a few steps, and most hold a few marks or none.
    for (; i + 64 <= n; i += 64) {
        const std::uint64_t marks = quote_or_equals_marks(d + i, high) | quote_or_equals_marks(d + i + 16, high) << 16 |
                                    quote_or_equals_marks(d + i + 32, high) << 32 |
                                    quote_or_equals_marks(d + i + 48, high) << 48;
        if (any_epoch_key(d, n, i, marks)) return false;
    }
    for (; i + 16 <= n; i += 16) {
        if (any_epoch_key(d, n, i, quote_or_equals_marks(d + i, high))) return false;
    }
    // The last bytes in the 16 that end the window, without the marks of those seen already.
    if (i < n && n >= 16) {
        const std::size_t from = n - 16;
        if (any_epoch_key(d, n, i, quote_or_equals_marks(d + from, high) >> (i - from))) return false;
        i = n;
    }
    if (!known_ascii && _mm_movemask_epi8(high) != 0) return false;
#endif
    for (; i < n; ++i) {
        if (!known_ascii && static_cast<unsigned char>(d[i]) >= 0x80) return false;
        if ((d[i] == '"' || d[i] == '=') && epoch_key_at(d, n, i)) return false;
    }
    return true;
}

// The time of the common line starts "YYYY-MM-DD HH:MM:SS" (or 'T' between) and "HH:MM:SS",
// with a fraction and "Z" or nothing after: what scan_timestamp_in_text finds there, found
// without its general search (an epoch key's number, which the scanner takes first, included).
// Nothing when the line is of any other shape or holds anything that might change the general
// scanner's answer (a marker of AM or PM, a signed zone offset, a byte past ASCII, a value out
// of range); the caller asks it then.
bool common_line_time(std::string_view text, LineTimeCache& cache, bool known_ascii, Timestamp& out) {
    const std::string_view w = text.substr(0, kAsciiWindowChars);
    const std::size_t n = w.size();
    std::size_t t = 0;
    bool dated = false;
    const auto digits = [&](std::size_t at, std::size_t count) {
        for (std::size_t k = at; k < at + count; ++k) {
            if (!is_digit_byte(w[k])) return false;
        }
        return true;
    };
    const auto clock_at = [&](std::size_t at) {
        return digits(at, 2) && w[at + 2] == ':' && digits(at + 3, 2) && w[at + 5] == ':' && digits(at + 6, 2);
    };
    // Lines in time order mostly share the date of the line before: its bytes were checked then.
    const bool same_date = n >= 19 && cache.year >= 0 && std::memcmp(w.data(), cache.date_text.data(), 10) == 0;
    if (n >= 19 && (same_date || (digits(0, 4) && w[4] == '-' && digits(5, 2) && w[7] == '-' && digits(8, 2))) &&
        (w[10] == ' ' || w[10] == 'T') && clock_at(11)) {
        t = 11;
        dated = true;
    } else if (n >= 8 && clock_at(0)) {
        t = 0;
    } else {
        return false;
    }
    std::size_t pos = t + 8;
    if (pos < n && is_digit_byte(w[pos])) return false;
    const int hour = two_digit_value(w, t);
    const int minute = two_digit_value(w, t + 3);
    const int second = two_digit_value(w, t + 6);
    if (hour > 23 || minute > 59 || second > 60) return false;
    // An epoch number after one of the scanner's keys comes before any time of day; most lines
    // hold nothing that could start such a key, the others are asked the scanner's own way.
    if (!ascii_without_epoch_key(w, known_ascii)) {
        if (!known_ascii && !is_ascii_prefix(w)) return false;
        if (auto epoch = scan_epoch_key_time(w)) {
            out = *epoch;
            return true;
        }
    }
    int ms = 0;
    if (pos + 1 < n && (w[pos] == '.' || w[pos] == ',') && is_digit_byte(w[pos + 1])) {
        // Digits past the milliseconds are read over.
        static constexpr int kScale[] = {100, 10, 1};
        ++pos;
        for (std::size_t k = 0; pos < n && is_digit_byte(w[pos]); ++pos, ++k) {
            if (k < 3) ms += (w[pos] - '0') * kScale[k];
        }
    }
    if (pos < n && is_am_or_pm_start(w[pos])) return false;
    if (pos + 1 < n && w[pos] == ' ' && is_am_or_pm_start(w[pos + 1])) return false;
    ZoneKind zone = ZoneKind::Unwritten;
    if (pos < n && w[pos] == 'Z') {
        if (pos + 1 >= n || !(is_letter_byte(w[pos + 1]) || is_digit_byte(w[pos + 1]))) zone = ZoneKind::Known;
    } else {
        const std::size_t q = pos < n && w[pos] == ' ' ? pos + 1 : pos;
        if (q < n && (w[q] == '+' || w[q] == '-')) return false;
    }
    const std::int64_t time_ms = (static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second) * 1000 + ms;
    std::int64_t days = 0;
    if (dated && !same_date) {
        const int year = two_digit_value(w, 0) * 100 + two_digit_value(w, 2);
        const int month = two_digit_value(w, 5);
        const int day = two_digit_value(w, 8);
        if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) return false;
        cache.year = year;
        cache.days = days_from_civil(year, month, day);
        std::memcpy(cache.date_text.data(), w.data(), 10);
    }
    if (dated) days = cache.days;
    // Field by field: a Timestamp built on the stack and copied out as a whole costs a stalled
    // load on every line.
    out.ms = days * kMsPerDay + time_ms;
    out.zone = zone;
    out.offset_minutes = 0;
    out.has_date = dated;
    return true;
}

}  // namespace

bool find_merge_line_time(std::string_view utf8_text, LineTimeCache& cache, bool known_ascii, Timestamp& out) {
    if (common_line_time(utf8_text, cache, known_ascii, out)) return true;
    const auto ts = scan_timestamp_in_text(utf8_text);
    if (ts) out = *ts;
    return ts.has_value();
}

std::optional<Timestamp> merge_line_time(std::string_view utf8_text, LineTimeCache& cache, bool known_ascii) {
    Timestamp ts;
    if (!find_merge_line_time(utf8_text, cache, known_ascii, ts)) return std::nullopt;
    return ts;
}

}  // namespace quorvel
