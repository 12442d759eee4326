/*
 * Turns one log line into a row of values, one per column of the format. Most values are offsets
 * into the line, so a row only means something together with the line it came from. The parser for
 * the format's kind pushes values in column order, and the IIS one places them by a column map
 * instead. That map comes from "#Fields:" lines and is kept between calls, so the lines of such a
 * log must be parsed in file order. log_field_cell_text later turns a single value into the text
 * to show.
 */
#include "log/parse.h"

#include <fmt/format.h>

#include <array>

#include "encoding.h"

namespace quorvel {
namespace {

// Indexed by the priority divided by 8, so the order of the names is part of the meaning.
constexpr std::array<std::string_view, 24> kFacilities = {
    "kern",   "user",   "mail",   "daemon", "auth",   "syslog", "lpr",    "news",
    "uucp",   "cron",   "authpriv", "ftp", "ntp",    "security", "console", "solaris-cron",
    "local0", "local1", "local2", "local3", "local4", "local5", "local6", "local7",
};
constexpr std::array<std::string_view, 8> kSeverities = {"emerg",   "alert",  "crit", "err",
                                                         "warning", "notice", "info", "debug"};

LogValue optional_span(std::optional<LineRange> r) { return r ? LogValue::span(*r) : LogValue::missing(); }

// Pushes exactly three values whatever the request looks like, which keeps the columns after it in
// place.
void push_request(std::string_view line, LineRange request, std::vector<LogValue>& out) {
    RequestParts p = split_request_line(line, request);
    out.push_back(optional_span(p.method));
    out.push_back(optional_span(p.url));
    out.push_back(optional_span(p.protocol));
}

// A lone "-" stands for an absent field and becomes a missing value.
LogValue nil_or_span(std::string_view line, LineRange r) {
    return r.of(line) == "-" ? LogValue::missing() : LogValue::span(r);
}

}  // namespace

// A priority of 165 gives 165 / 8 = 20, "local4", and 165 % 8 = 5, "notice". The largest byte,
// 255, gives 31, past the table's 24 names; the modulo wraps it to 7.
std::string_view syslog_facility_name(std::uint8_t pri) { return kFacilities[(pri / 8) % kFacilities.size()]; }
std::string_view syslog_severity_name(std::uint8_t pri) { return kSeverities[pri % 8]; }

LogLine::LogLine(const LogFormat& format) : format_(format) { line_values_.reserve(format.columns.size()); }

// The row lives in line_values_ and is replaced by the next call. It is left empty for every
// outcome but Parsed.
LogParseOutcome LogLine::parse(std::string_view line) {
    line_values_.clear();
    if (is_blank_log_line(line)) return LogParseOutcome::Blank;
    LogParseOutcome outcome = LogParseOutcome::NoMatch;
    switch (format_.kind) {
        case LogKind::Access:
            outcome = parse_access(line);
            break;
        case LogKind::Alb:
        case LogKind::Elb: {
            const bool alb = format_.kind == LogKind::Alb;
            if (!tokenize_log_line(line, tokens_) || !(alb ? is_alb_line(tokens_, line) : is_elb_line(tokens_, line))) {
                return LogParseOutcome::NoMatch;
            }
            if (alb) {
                // The numbers are token positions: two addresses, then the request. Each address
                // takes two columns, so token 12 here starts at column 14, and token 11 of the
                // other kind at column 13.
                push_balancer_values(line, tokens_, 3, 4, 12, line_values_);
            } else {
                push_balancer_values(line, tokens_, 2, 3, 11, line_values_);
            }
            outcome = LogParseOutcome::Parsed;
            break;
        }
        case LogKind::Iis:
            outcome = parse_iis(line);
            break;
        case LogKind::Syslog:
            outcome = parse_syslog(line);
            break;
        case LogKind::Syslog5424:
            outcome = parse_rfc5424(line);
            break;
    }
    // A parser may have filled part of the row before it gave up, so the row is cleared here.
    if (outcome != LogParseOutcome::Parsed) {
        line_values_.clear();
        return outcome;
    }
    // Makes the row exactly as wide as the format: a short one is filled up with default values,
    // and values beyond the last column are dropped.
    line_values_.resize(format_.columns.size());
    return outcome;
}

LogParseOutcome LogLine::parse_access(std::string_view line) {
    if (!tokenize_log_line(line, tokens_)) return LogParseOutcome::NoMatch;
    auto shape = check_access_tokens(tokens_, line);
    // A line that differs from the format in having a virtual host is refused, since all its
    // columns would be shifted by one. A difference in the combined fields is tolerated below.
    if (!shape || shape->has_vhost != format_.has_vhost) return LogParseOutcome::NoMatch;
    // Shifts every later token index by one when the line starts with a virtual host: the time is
    // token 3 without it and token 4 with it.
    const std::size_t v = shape->has_vhost ? 1 : 0;
    for (std::size_t i = 0; i <= 2 + v; ++i) line_values_.push_back(LogValue::span(tokens_[i].start, tokens_[i].end));
    line_values_.push_back(LogValue::access_time(tokens_[3 + v].start, tokens_[3 + v].end));
    push_request(line, {tokens_[4 + v].start, tokens_[4 + v].end}, line_values_);
    line_values_.push_back(LogValue::span(tokens_[5 + v].start, tokens_[5 + v].end));
    line_values_.push_back(LogValue::span(tokens_[6 + v].start, tokens_[6 + v].end));
    std::size_t rest = 7 + v;
    if (format_.combined) {
        if (shape->combined) {
            line_values_.push_back(LogValue::span(tokens_[7 + v].start, tokens_[7 + v].end));
            line_values_.push_back(LogValue::span(tokens_[8 + v].start, tokens_[8 + v].end));
            rest = 9 + v;
        } else {
            // A shorter line in a combined log still fills both columns, so tokens after them do
            // not slide into their place.
            line_values_.push_back(LogValue::missing());
            line_values_.push_back(LogValue::missing());
        }
    }
    for (std::size_t i = rest; i < tokens_.size(); ++i) {
        line_values_.push_back(LogValue::span(tokens_[i].start, tokens_[i].end));
    }
    return LogParseOutcome::Parsed;
}

// Reads the first character unchecked, which relies on parse having turned blank lines away.
LogParseOutcome LogLine::parse_iis(std::string_view line) {
    if (line[0] == '#') {
        if (line.starts_with("#Fields:")) {
            std::string decoded = Encoding{}.decode_to_string(line.substr(8));
            // A later header replaces the map, so the field order may change in the middle of a
            // log.
            iis_map_.clear();
            std::size_t i = 0;
            // Split as detection splits the header (a vertical tab belongs to a name).
            auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
            while (i < decoded.size()) {
                while (i < decoded.size() && space(decoded[i])) ++i;
                std::size_t j = i;
                while (j < decoded.size() && !space(decoded[j])) ++j;
                // A name without a column still takes an entry, because the entries are matched to
                // the parts of a data line by position.
                if (j > i) iis_map_.push_back(format_.column_index(std::string_view(decoded).substr(i, j - i)));
                i = j;
            }
        }
        return LogParseOutcome::Comment;
    }
    // The whole row is laid out first because the map may set columns in any order and leave some
    // unset.
    line_values_.assign(format_.columns.size(), LogValue::missing());
    std::size_t part = 0;
    std::size_t start = 0;
    for (;;) {
        // Every single space separates, so two in a row enclose an empty part that counts: "a  b"
        // has three parts.
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        if (part < iis_map_.size() && iis_map_[part]) line_values_[*iis_map_[part]] = LogValue::span(start, end);
        ++part;
        if (end == line.size()) break;
        start = end + 1;
    }
    // The count must equal the header's. There is at least one part, so no data line matches while
    // the map is empty.
    if (part != iis_map_.size()) return LogParseOutcome::NoMatch;
    return LogParseOutcome::Parsed;
}

LogParseOutcome LogLine::parse_syslog(std::string_view line) {
    auto p = parse_syslog_line(line);
    if (!p) return LogParseOutcome::NoMatch;
    if (format_.has_priority) {
        if (p->has_pri) {
            line_values_.push_back(LogValue::constant(syslog_facility_name(p->pri)));
            line_values_.push_back(LogValue::constant(syslog_severity_name(p->pri)));
        } else {
            // Holds the two priority columns open for a line that carries no priority in a log
            // that has them.
            line_values_.push_back(LogValue::missing());
            line_values_.push_back(LogValue::missing());
        }
    }
    line_values_.push_back(LogValue::span(p->timestamp));
    line_values_.push_back(LogValue::span(p->host));
    line_values_.push_back(p->tagged ? LogValue::span(p->app) : LogValue::missing());
    line_values_.push_back(p->has_pid ? LogValue::span(p->pid) : LogValue::missing());
    line_values_.push_back(LogValue::span(p->message));
    return LogParseOutcome::Parsed;
}

LogParseOutcome LogLine::parse_rfc5424(std::string_view line) {
    auto p = parse_rfc5424_line(line);
    if (!p) return LogParseOutcome::NoMatch;
    line_values_.push_back(LogValue::constant(syslog_facility_name(p->pri)));
    line_values_.push_back(LogValue::constant(syslog_severity_name(p->pri)));
    for (LineRange r : {p->timestamp, p->host, p->app, p->procid, p->msgid, p->structured_data}) {
        line_values_.push_back(nil_or_span(line, r));
    }
    // Not passed through nil_or_span: a message that is just "-" stays text.
    line_values_.push_back(LogValue::span(p->message));
    return LogParseOutcome::Parsed;
}

// Splits at the first and last space, so a URL may contain spaces: "GET /a b HTTP/1.1" gives
// "GET", "/a b" and "HTTP/1.1". The ranges are offsets into the line, hence request.start is added
// to each.
RequestParts split_request_line(std::string_view line, LineRange request) {
    RequestParts parts;
    std::string_view r = request.of(line);
    std::size_t space = r.find(' ');
    if (space == std::string_view::npos) {
        parts.url = request;
        return parts;
    }
    // Anything but capitals, "-" and "_" before the first space, or nothing at all, means there is
    // no method, and the whole request is kept as the URL.
    bool method_ok = space > 0;
    for (std::size_t i = 0; i < space && method_ok; ++i) {
        char c = r[i];
        method_ok = (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    }
    if (!method_ok) {
        parts.url = request;
        return parts;
    }
    parts.method = LineRange{request.start, request.start + space};
    std::size_t url_start = space + 1;
    std::size_t last = r.rfind(' ');
    // With a single space, `last` is the one that ended the method and lies before url_start, so
    // no protocol is looked for and the URL runs to the end.
    if (last != std::string_view::npos && last >= url_start && r.size() - last - 1 > 4 &&
        r.substr(last + 1, 5) == "HTTP/") {
        parts.url = LineRange{request.start + url_start, request.start + last};
        parts.protocol = LineRange{request.start + last + 1, request.end};
    } else {
        parts.url = LineRange{request.start + url_start, request.end};
    }
    return parts;
}

void push_balancer_values(std::string_view line, const std::vector<LogToken>& tokens, std::size_t address_a,
                          std::size_t address_b, std::size_t request, std::vector<LogValue>& out) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const LogToken& t = tokens[i];
        if (i == address_a || i == address_b) {
            std::string_view text = t.of(line);
            // The last colon splits host from port, so an address with colons of its own, such as
            // "[::1]:80", is still cut before the port. Without a colon the second column is
            // missing.
            std::size_t colon = text.rfind(':');
            if (text.size() > 1 && colon != std::string_view::npos) {
                out.push_back(LogValue::span(t.start, t.start + colon));
                out.push_back(LogValue::span(t.start + colon + 1, t.end));
            } else {
                out.push_back(LogValue::span(t.start, t.end));
                out.push_back(LogValue::missing());
            }
        } else if (i == request) {
            push_request(line, {t.start, t.end}, out);
        } else {
            out.push_back(LogValue::span(t.start, t.end));
        }
    }
}

// `line` must be the one the value was parsed from. The result may point into `line` or `scratch`,
// so it lasts no longer than they do; `scratch` is written only for an access time.
std::string_view log_field_cell_text(const LogValue& value, std::string_view line, std::string& scratch) {
    switch (value.tag) {
        case LogValue::Tag::Missing:
            return {};
        case LogValue::Tag::Span:
            return line.substr(value.start, value.end - value.start);
        case LogValue::Tag::Name:
            return value.name;
        case LogValue::Tag::AccessTime:
            break;
    }
    std::string_view raw = line.substr(value.start, value.end - value.start);
    auto c = parse_access_time(raw);
    // A time that cannot be read is shown as it stands in the line.
    if (!c) return raw;
    scratch = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", c->year, c->month, c->day, c->hour, c->minute,
                          c->second);
    if (c->millisecond != 0) scratch += fmt::format(".{:03}", c->millisecond);
    if (c->zone) {
        int z = *c->zone;
        if (z == 0) {
            scratch += 'Z';
        } else {
            // The sign is written apart from the digits: -330 minutes becomes "-05:30", and -30
            // becomes "-00:30", where the hour alone would lose the sign.
            int a = z < 0 ? -z : z;
            scratch += fmt::format("{}{:02}:{:02}", z < 0 ? '-' : '+', a / 60, a % 60);
        }
    }
    return scratch;
}

}  // namespace quorvel
