// Readers of one raw log line, shared by format detection and line parsing: the tokenizer of
// web-server and load-balancer lines, the date-time readers of those logs, one recogniser per
// line layout (access log, AWS Application and Classic Load Balancer, traditional syslog,
// syslog RFC 5424) and the test that tells a syslog host from a level word.
//
// All of them work on the bytes of one line without its break, return byte ranges into it,
// allocate nothing (the token list is reused by its owner) and never fail loudly: a line that
// does not fit a layout simply yields nothing for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

struct LineRange {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - start; }
    std::string_view of(std::string_view line) const { return line.substr(start, end - start); }
    friend bool operator==(const LineRange&, const LineRange&) = default;
};

enum class TokenKind : std::uint8_t { Plain = 0, Quoted = 1, Bracketed = 2 };

// One token; for a quoted or bracketed token the range is the inside.
struct LogToken {
    std::size_t start = 0;
    std::size_t end = 0;
    TokenKind kind = TokenKind::Plain;
    std::string_view of(std::string_view line) const { return line.substr(start, end - start); }
};

struct CivilTime {
    std::optional<std::int16_t> zone;  // offset minutes, east positive
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    std::size_t consumed = 0;  // bytes read by parse_iso_datetime
};

struct ZoneOffset {
    std::int16_t minutes = 0;
    std::size_t length = 0;  // 1 for "Z", 5 for +HHMM, 6 for +HH:MM
};

struct AccessShape {
    bool has_vhost = false;
    bool combined = false;  // referer and user agent present
    std::uint64_t extra = 0;
};

struct SyslogParts {
    bool tagged = false;
    LineRange app;  // when not tagged: starts at the message
    bool has_pid = false;
    LineRange pid;
    LineRange timestamp;
    LineRange host;
    LineRange message;
    bool has_pri = false;
    std::uint8_t pri = 0;
};

struct Rfc5424Parts {
    LineRange timestamp;
    LineRange host;
    LineRange app;
    LineRange procid;
    LineRange msgid;
    LineRange structured_data;
    LineRange message;
    std::uint8_t pri = 0;
};

namespace detail {
// The first index at or after `i` of byte `a` or `b` in `s`, else s.size(); 16 bytes at a time
// where the line has them (tokens are short: a call into the library costs more).
inline std::size_t find_either(std::string_view s, std::size_t i, char a, char b) {
    const std::size_t n = s.size();
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
        if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
        i += 16;
    }
#endif
    while (i < n && s[i] != a && s[i] != b) ++i;
    return i;
}
}  // namespace detail

enum class LogTokenStep : std::uint8_t { Token, End, Unclosed };
// The token that starts at or after `at` (spaces skipped) into `token`, `at` moved past it:
// Token; End when only spaces are left; Unclosed when its quote or bracket does not close.
// The tokens of a line are the steps from 0 up to End, so a line's first tokens do not depend
// on what follows them.
// Inline: column readers call it a few times for every line of a file.
inline LogTokenStep next_log_token(std::string_view line, std::size_t& at, LogToken& token) {
    std::size_t i = at;
    const std::size_t n = line.size();
    while (i < n && line[i] == ' ') ++i;
    at = i;
    if (i >= n) return LogTokenStep::End;
    if (line[i] == '"') {
        // The closing quote: the first '"' after the opening one that no backslash escapes
        // (a backslash escapes the byte after it, whatever it is).
        std::size_t j = i + 1;
        for (;;) {
            if (j >= n) return LogTokenStep::Unclosed;
            j = detail::find_either(line, j, '"', '\\');
            if (j >= n) return LogTokenStep::Unclosed;
            if (line[j] == '"') break;
            j += 2;
        }
        token = {i + 1, j, TokenKind::Quoted};
        at = j + 1;
    } else if (line[i] == '[') {
        const std::size_t j = detail::find_either(line, i + 1, ']', ']');
        if (j >= n) return LogTokenStep::Unclosed;
        token = {i + 1, j, TokenKind::Bracketed};
        at = j + 1;
    } else {
        const std::size_t j = detail::find_either(line, i, ' ', ' ');
        token = {i, j, TokenKind::Plain};
        at = j;
    }
    return LogTokenStep::Token;
}

// Splits at spaces, keeping "quoted" (with backslash escapes) and [bracketed] tokens whole;
// false when a quote or bracket does not close (the tokens so far stay in the list).
bool tokenize_log_line(std::string_view line, std::vector<LogToken>& tokens);

std::optional<ZoneOffset> parse_zone_offset(std::string_view after);
// 10/Oct/2000:13:55:36 -0700 (the zone optional).
std::optional<CivilTime> parse_access_time(std::string_view text);
// 2024-05-01T10:00:00.123Z; a space instead of the "T" only with `allow_space`.
std::optional<CivilTime> parse_iso_datetime(std::string_view text, bool allow_space);

// The last time text an access line check read and whether it was a time: the lines of a log
// share their time for a second or more, so a run of them reads it once.
struct AccessTimeMemo {
    std::string text;
    bool valid = false;
};
// The shape of an access line, or none; `memo`, when given, is the calling thread's.
std::optional<AccessShape> check_access_tokens(const std::vector<LogToken>& tokens, std::string_view line,
                                               AccessTimeMemo* memo = nullptr);
bool is_alb_line(const std::vector<LogToken>& tokens, std::string_view line);
bool is_elb_line(const std::vector<LogToken>& tokens, std::string_view line);
std::optional<SyslogParts> parse_syslog_line(std::string_view line);
std::optional<Rfc5424Parts> parse_rfc5424_line(std::string_view line);

// "[x", "x:", or one of err, warn, info, debug, error, fatal, trace, notice, warning, critical.
bool is_level_like_word(std::string_view word);

}  // namespace quorvel
