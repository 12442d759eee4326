// Log line parsing: one line of a detected log split into one value per column of its
// LogFormat without copying the line. A value is a byte range of the line, a constant name
// (syslog facility and severity), an access-log time (shown rewritten as ISO 8601) or nothing.
// One LogLine is reused for every line of one document; only its lists grow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/formats.h"
#include "log/recognisers.h"

namespace quorvel {

struct LogValue {
    enum class Tag : std::uint8_t { Missing = 0, Span = 1, Name = 2, AccessTime = 3 } tag = Tag::Missing;
    std::size_t start = 0;  // Span and AccessTime: the range in the line
    std::size_t end = 0;
    std::string_view name;  // Name: a constant text

    static LogValue missing() { return {}; }
    static LogValue span(std::size_t s, std::size_t e) { return {Tag::Span, s, e, {}}; }
    static LogValue span(LineRange r) { return span(r.start, r.end); }
    static LogValue constant(std::string_view n) { return {Tag::Name, 0, 0, n}; }
    static LogValue access_time(std::size_t s, std::size_t e) { return {Tag::AccessTime, s, e, {}}; }
};

enum class LogParseOutcome : std::uint8_t { Parsed = 0, Comment = 1, Blank = 2, NoMatch = 3 };

class LogLine {
public:
    // `format` must outlive the parser.
    explicit LogLine(const LogFormat& format);

    // Splits one line (without its break). After Parsed, `values()` holds one value per column
    // until the next call; after anything else it is empty.
    LogParseOutcome parse(std::string_view line);
    const std::vector<LogValue>& values() const { return line_values_; }
    const LogFormat& format() const { return format_; }
    const std::vector<LogToken>& tokens() const { return tokens_; }

private:
    LogParseOutcome parse_access(std::string_view line);
    LogParseOutcome parse_iis(std::string_view line);
    LogParseOutcome parse_syslog(std::string_view line);
    LogParseOutcome parse_rfc5424(std::string_view line);

    std::vector<LogToken> tokens_;
    std::vector<LogValue> line_values_;
    std::vector<std::optional<std::size_t>> iis_map_;
    const LogFormat& format_;
};

inline LogParseOutcome parse_log_line(LogLine& parser, std::string_view line) { return parser.parse(line); }

// The text of a value: borrowed from the line or the name tables; an access-log time is
// written into `scratch` as ISO 8601 (2000-10-10T13:55:36-07:00, "Z" for offset 0), or its raw
// bytes when it cannot be read.
std::string_view log_field_cell_text(const LogValue& value, std::string_view line, std::string& scratch);

struct RequestParts {
    std::optional<LineRange> method;
    std::optional<LineRange> url;
    std::optional<LineRange> protocol;
};
// "GET /a b HTTP/1.1" into method, URL (spaces kept) and protocol.
RequestParts split_request_line(std::string_view line, LineRange request);

// Appends the values of a load balancer line: each address token as address and port, the
// request token as method, URL and protocol, every other token as itself.
void push_balancer_values(std::string_view line, const std::vector<LogToken>& tokens, std::size_t address_a,
                          std::size_t address_b, std::size_t request, std::vector<LogValue>& out);

std::string_view syslog_facility_name(std::uint8_t pri);
std::string_view syslog_severity_name(std::uint8_t pri);

}  // namespace quorvel
