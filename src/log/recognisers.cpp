/*
 * Turns the bytes of one log line into byte ranges and small numbers, or into nothing when the
 * line doesn't fit the layout asked for. Web-server and load-balancer lines go through
 * tokenize_log_line first, and the token checks then test kinds and texts at fixed token
 * positions; the two syslog readers walk the raw line themselves from left to right. Both paths
 * share the digit helpers and parse_iso_datetime, which reads a prefix and reports its length, so
 * a caller that needs the whole text to be a time compares that length itself.
 */
#include "log/recognisers.h"

#include <array>

#include "log/timestamp.h"

namespace quorvel {
namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length test comes first, so a short text gives false instead of a read past its end. With n
// of 0 the answer is true, so a caller that wants at least one digit tests for emptiness itself.
bool digits_at(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) return false;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (!is_digit(s[i])) return false;
    }
    return true;
}

// Checks nothing: the bytes must already be known to be digits. Callers pass at most four of them,
// so the int can't overflow.
int number_at(std::string_view s, std::size_t pos, std::size_t n) {
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

// The three digits have no range test, so 000 and 999 pass just as 200 does.
bool is_status_text(std::string_view t) { return t == "-" || (t.size() == 3 && digits_at(t, 0, 3)); }

// Only `a` is folded, and only its ASCII letters, so `lower` must already be in lower case to
// match.
bool equals_nocase(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != lower[i]) return false;
    }
    return true;
}

// A PRI "<N>" at the start: its value and the position after it; fails on a malformed one.
struct Pri {
    bool present = false;
    std::uint8_t value = 0;
    std::size_t end = 0;
};
// A line that doesn't start with '<' gives a Pri with `present` false and `end` 0, so the caller
// simply reads on from the start. "<134>" has n = 3 and gives value 134 and end 5.
std::optional<Pri> read_pri(std::string_view line) {
    if (line.empty() || line[0] != '<') return Pri{};
    std::size_t n = 0;
    while (1 + n < line.size() && is_digit(line[1 + n]) && n < 4) ++n;
    // The scan above takes up to four digits, so that a number too long shows up here as n > 3.
    if (n < 1 || n > 3 || 1 + n >= line.size() || line[1 + n] != '>') return std::nullopt;
    int v = number_at(line, 1, n);
    // 191 is facility 23 times 8 plus severity 7, the highest PRI syslog defines; the bound also
    // keeps the cast to eight bits exact.
    if (v > 191) return std::nullopt;
    return Pri{true, static_cast<std::uint8_t>(v), n + 2};
}

// The traditional syslog time "Mmm dd hh:mm:ss" at the start of `rest`.
bool traditional_time(std::string_view rest) {
    // The size test has to stay first, since the fixed indexes up to 14 rely on it.
    if (rest.size() < 15 || rest[3] != ' ' || rest[6] != ' ' || rest[9] != ':' || rest[12] != ':') return false;
    if (!month_from_abbrev(rest.substr(0, 3))) return false;
    int day = 0;
    // A day below ten may be padded with a space, which leaves one digit to read; "05" takes the
    // other branch and gives the same day.
    if (rest[4] == ' ') {
        if (!is_digit(rest[5])) return false;
        day = rest[5] - '0';
    } else {
        if (!digits_at(rest, 4, 2)) return false;
        day = number_at(rest, 4, 2);
    }
    if (day < 1 || day > 31) return false;
    if (!digits_at(rest, 7, 2) || !digits_at(rest, 10, 2) || !digits_at(rest, 13, 2)) return false;
    // Second 60 is let through for a leap second.
    return number_at(rest, 7, 2) <= 23 && number_at(rest, 10, 2) <= 59 && number_at(rest, 13, 2) <= 60;
}

}  // namespace

// Clearing keeps the list's capacity for the next line. The loop ends because each Token step
// moves `at` forward by at least one byte.
bool tokenize_log_line(std::string_view line, std::vector<LogToken>& tokens) {
    tokens.clear();
    std::size_t at = 0;
    LogToken token;
    for (;;) {
        switch (next_log_token(line, at, token)) {
            case LogTokenStep::Token:
                tokens.push_back(token);
                break;
            case LogTokenStep::End:
                return true;
            case LogTokenStep::Unclosed:
                return false;
        }
    }
}

// Reads a zone at the start of `s` and leaves what follows it to the caller. "-07:00" gives -420
// minutes and length 6, "+0530" gives 330 and length 5; an hour without minutes, such as "+05", is
// no zone.
std::optional<ZoneOffset> parse_zone_offset(std::string_view s) {
    if (s.empty()) return std::nullopt;
    if (s[0] == 'Z') return ZoneOffset{0, 1};
    if (s[0] != '+' && s[0] != '-') return std::nullopt;
    if (!digits_at(s, 1, 2)) return std::nullopt;
    int hh = number_at(s, 1, 2);
    int mm = 0;
    std::size_t len = 0;
    if (s.size() >= 6 && s[3] == ':' && digits_at(s, 4, 2)) {
        mm = number_at(s, 4, 2);
        len = 6;
    } else if (digits_at(s, 3, 2)) {
        mm = number_at(s, 3, 2);
        len = 5;
    } else {
        return std::nullopt;
    }
    if (hh > 14 || mm > 59) return std::nullopt;
    int minutes = hh * 60 + mm;
    return ZoneOffset{static_cast<std::int16_t>(s[0] == '-' ? -minutes : minutes), len};
}

// Day, month name and year sit at 0, 3 and 7, the clock at 12, 15 and 18, which makes 20 bytes the
// shortest time. The day is held to 1 to 31 whatever the month.
std::optional<CivilTime> parse_access_time(std::string_view t) {
    if (t.size() < 20 || t[2] != '/' || t[6] != '/' || t[11] != ':' || t[14] != ':' || t[17] != ':') {
        return std::nullopt;
    }
    if (!digits_at(t, 0, 2) || !digits_at(t, 7, 4) || !digits_at(t, 12, 2) || !digits_at(t, 15, 2) ||
        !digits_at(t, 18, 2)) {
        return std::nullopt;
    }
    auto month = month_from_abbrev(t.substr(3, 3));
    if (!month) return std::nullopt;
    CivilTime c;
    c.day = number_at(t, 0, 2);
    c.month = *month;
    c.year = number_at(t, 7, 4);
    c.hour = number_at(t, 12, 2);
    c.minute = number_at(t, 15, 2);
    c.second = number_at(t, 18, 2);
    if (c.day < 1 || c.day > 31 || c.hour > 23 || c.minute > 59 || c.second > 60) return std::nullopt;
    // The zone may follow a space or come directly. One that can't be read leaves `zone` unset and
    // the time still counts.
    if (t.size() > 20) {
        auto zone = parse_zone_offset(t.substr(t[20] == ' ' ? 21 : 20));
        if (zone) c.zone = zone->minutes;
    }
    c.consumed = t.size();
    return c;
}

// Stops at the first byte that belongs to neither the fraction nor the zone; `consumed` tells
// where, and bytes after it are no error here.
std::optional<CivilTime> parse_iso_datetime(std::string_view t, bool allow_space) {
    if (t.size() < 19 || t[4] != '-' || t[7] != '-' || t[13] != ':' || t[16] != ':') return std::nullopt;
    if (t[10] != 'T' && !(allow_space && t[10] == ' ')) return std::nullopt;
    if (!digits_at(t, 0, 4) || !digits_at(t, 5, 2) || !digits_at(t, 8, 2) || !digits_at(t, 11, 2) ||
        !digits_at(t, 14, 2) || !digits_at(t, 17, 2)) {
        return std::nullopt;
    }
    CivilTime c;
    c.year = number_at(t, 0, 4);
    c.month = number_at(t, 5, 2);
    c.day = number_at(t, 8, 2);
    c.hour = number_at(t, 11, 2);
    c.minute = number_at(t, 14, 2);
    c.second = number_at(t, 17, 2);
    std::size_t pos = 19;
    if (pos < t.size() && t[pos] == '.') {
        ++pos;
        if (pos >= t.size() || !is_digit(t[pos])) return std::nullopt;
        // The scale falls from 100 to 10, 1 and 0, so ".1234" adds 100, 20 and 3 for 123 ms. Later
        // digits add nothing but are still consumed, otherwise the zone behind them would not be
        // found.
        int scale = 100;
        while (pos < t.size() && is_digit(t[pos])) {
            if (scale > 0) {
                c.millisecond += (t[pos] - '0') * scale;
                scale /= 10;
            }
            ++pos;
        }
    }
    if (auto zone = parse_zone_offset(t.substr(pos))) {
        c.zone = zone->minutes;
        pos += zone->length;
    }
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour > 23 || c.minute > 59 || c.second > 60) {
        return std::nullopt;
    }
    c.consumed = pos;
    return c;
}

std::optional<AccessShape> check_access_tokens(const std::vector<LogToken>& tokens, std::string_view line,
                                               AccessTimeMemo* memo) {
    const std::size_t n = tokens.size();
    if (n < 4) return std::nullopt;
    std::size_t v = 0;
    // The place of the bracketed time decides `v`: index 3 means no virtual host, index 4 means
    // one, which shifts the later tokens by one. The count tests also cover the indexes up to 6 +
    // v used below.
    if (tokens[3].kind == TokenKind::Bracketed) {
        if (n < 7) return std::nullopt;
    } else if (n >= 8 && tokens[4].kind == TokenKind::Bracketed) {
        v = 1;
    } else {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (tokens[i].kind != TokenKind::Plain) return std::nullopt;
    }
    if (v == 1 && tokens[3].kind != TokenKind::Plain) return std::nullopt;
    if (tokens[4 + v].kind != TokenKind::Quoted) return std::nullopt;
    if (!is_status_text(tokens[5 + v].of(line))) return std::nullopt;
    std::string_view bytes = tokens[6 + v].of(line);
    // digits_at accepts a length of 0, hence the separate test for an empty token.
    if (bytes.empty() || !(bytes == "-" || digits_at(bytes, 0, bytes.size()))) return std::nullopt;
    std::string_view time = tokens[3 + v].of(line);
    const auto is_time = [&] { return parse_access_time(time) || parse_iso_datetime(time, false); };
    if (!memo) {
        if (!is_time()) return std::nullopt;
    } else {
        // The time is tested last, so the memo changes only for lines that fit otherwise. A fresh
        // memo holds an empty text marked invalid, which is also the right answer for an empty
        // time.
        if (memo->text != time) {
            memo->text.assign(time);
            memo->valid = is_time();
        }
        if (!memo->valid) return std::nullopt;
    }
    AccessShape shape;
    shape.has_vhost = v == 1;
    shape.combined = n >= 9 + v && tokens[7 + v].kind == TokenKind::Quoted && tokens[8 + v].kind == TokenKind::Quoted;
    // Ten tokens without a virtual host leave 10 - 7 - 0 - 2 = 1 extra on a combined line. The
    // subtraction can't wrap: n is at least 7 + v, and 9 + v when combined.
    shape.extra = n - 7 - v - (shape.combined ? 2 : 0);
    return shape;
}

bool is_alb_line(const std::vector<LogToken>& tokens, std::string_view line) {
    // Thirteen tokens cover the highest index read below, 12 for the request; further tokens are
    // accepted and not looked at.
    if (tokens.size() < 13 || tokens[0].kind != TokenKind::Plain) return false;
    static constexpr std::array<std::string_view, 6> kTypes = {"http", "https", "h2", "grpcs", "ws", "wss"};
    std::string_view type = tokens[0].of(line);
    bool known = false;
    for (auto t : kTypes) known = known || type == t;
    if (!known) return false;
    std::string_view time = tokens[1].of(line);
    auto c = parse_iso_datetime(time, false);
    if (!c || c->consumed != time.size()) return false;
    return is_status_text(tokens[8].of(line)) && tokens[12].kind == TokenKind::Quoted;
}

bool is_elb_line(const std::vector<LogToken>& tokens, std::string_view line) {
    if (tokens.size() < 12) return false;
    std::string_view time = tokens[0].of(line);
    auto c = parse_iso_datetime(time, false);
    if (!c || c->consumed != time.size()) return false;
    // This layout starts with the time and has no type, so status and request sit at 7 and 11.
    // Token 2 must hold a ':', as an address with its port does.
    if (tokens[2].of(line).find(':') == std::string_view::npos) return false;
    return is_status_text(tokens[7].of(line)) && tokens[11].kind == TokenKind::Quoted;
}

// Time and host are required, the "app[pid]:" tag is not: without one, `app` stays empty at the
// start of the message and `message` runs to the end of the line.
std::optional<SyslogParts> parse_syslog_line(std::string_view line) {
    auto pri = read_pri(line);
    if (!pri) return std::nullopt;
    SyslogParts p;
    p.has_pri = pri->present;
    p.pri = pri->value;
    const std::size_t base = pri->end;
    std::string_view rest = line.substr(base);
    std::size_t ts_len = 0;
    if (traditional_time(rest)) {
        ts_len = 15;
    } else if (auto iso = parse_iso_datetime(rest, false)) {
        ts_len = iso->consumed;
    } else {
        return std::nullopt;
    }
    p.timestamp = {base, base + ts_len};
    std::size_t pos = base + ts_len;
    // A time that runs straight into other text is turned away here.
    if (pos >= line.size() || line[pos] != ' ') return std::nullopt;
    std::size_t host_start = pos + 1;
    std::size_t host_end = line.find(' ', host_start);
    if (host_end == std::string_view::npos || host_end == host_start) return std::nullopt;
    p.host = {host_start, host_end};
    const std::size_t m = host_end + 1;
    p.message = {m, line.size()};
    p.app = {m, m};
    if (m >= line.size()) return p;
    std::size_t stop = line.find_first_of(" :[", m);
    if (stop == std::string_view::npos || stop - m < 1 || stop - m > 48) return p;
    std::size_t look = stop;
    LineRange pid;
    bool has_pid = false;
    // In "sshd[812]: Failed", counted from m, stop is 4, the pid is 5 to 8, look is 9 and the
    // message starts at 11. Without a closing bracket, look stays on the '[' and the line ends up
    // untagged.
    if (line[stop] == '[') {
        std::size_t close = line.find(']', stop + 1);
        if (close != std::string_view::npos) {
            pid = {stop + 1, close};
            has_pid = true;
            look = close + 1;
        }
    }
    // The ':' must come directly after the name or the pid, so "kernel started" stays whole in the
    // message. The pid waits in locals until here, so an untagged line reports none.
    if (look < line.size() && line[look] == ':') {
        p.tagged = true;
        p.app = {m, stop};
        p.has_pid = has_pid;
        p.pid = pid;
        std::size_t msg = look + 1;
        if (msg < line.size() && line[msg] == ' ') ++msg;
        p.message = {msg, line.size()};
    }
    return p;
}

std::optional<Rfc5424Parts> parse_rfc5424_line(std::string_view line) {
    auto pri = read_pri(line);
    if (!pri || !pri->present) return std::nullopt;
    std::size_t pos = pri->end;
    if (pos + 2 > line.size() || line[pos] != '1' || line[pos + 1] != ' ') return std::nullopt;
    pos += 2;
    Rfc5424Parts p;
    p.pri = pri->value;
    LineRange* fields[] = {&p.timestamp, &p.host, &p.app, &p.procid, &p.msgid};
    // The header fields come in this order, each ended by one space, and none may be empty; an
    // absent value is written as "-".
    for (LineRange* f : fields) {
        std::size_t end = line.find(' ', pos);
        if (end == std::string_view::npos || end == pos) return std::nullopt;
        *f = {pos, end};
        pos = end + 1;
    }
    std::string_view ts = p.timestamp.of(line);
    if (ts != "-") {
        auto c = parse_iso_datetime(ts, false);
        if (!c || c->consumed != ts.size()) return std::nullopt;
    }
    if (pos >= line.size()) return std::nullopt;
    const std::size_t sd_start = pos;
    if (line[pos] == '-') {
        ++pos;
    } else if (line[pos] == '[') {
        // Elements follow each other without a gap. A ']' inside quotes doesn't end one, and a
        // backslash skips the byte after it, so an escaped quote leaves `quoted` as it was.
        while (pos < line.size() && line[pos] == '[') {
            bool quoted = false;
            std::size_t j = pos + 1;
            for (; j < line.size(); ++j) {
                char c = line[j];
                if (c == '\\') {
                    ++j;
                } else if (c == '"') {
                    quoted = !quoted;
                } else if (c == ']' && !quoted) {
                    break;
                }
            }
            // Also reached when a backslash is the last byte, as j is then past the end.
            if (j >= line.size()) return std::nullopt;
            pos = j + 1;
        }
    } else {
        return std::nullopt;
    }
    p.structured_data = {sd_start, pos};
    if (pos >= line.size()) {
        p.message = {pos, pos};
        return p;
    }
    if (line[pos] != ' ') return std::nullopt;
    ++pos;
    // A UTF-8 byte order mark in front of the message is not part of its text.
    if (line.size() - pos > 2 && line.substr(pos, 3) == "\xEF\xBB\xBF") pos += 3;
    p.message = {pos, line.size()};
    return p;
}

bool is_level_like_word(std::string_view word) {
    if (word.empty()) return false;
    // Decides by shape alone, whatever the word is; the list below is for bare words and must stay
    // in lower case for equals_nocase.
    if (word.front() == '[' || word.back() == ':') return true;
    static constexpr std::array<std::string_view, 10> kWords = {"err",   "warn",  "info",   "debug",   "error",
                                                                "fatal", "trace", "notice", "warning", "critical"};
    for (auto w : kWords) {
        if (equals_nocase(word, w)) return true;
    }
    return false;
}

}  // namespace quorvel
