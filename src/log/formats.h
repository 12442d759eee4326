// Log format detection: whether a sample of lines is a log in one of the known line formats
// (web server access logs, AWS Application and Classic Load Balancer logs, IIS W3C logs,
// syslog in the traditional style and RFC 5424), and the description of the format found: its
// column names and which columns hold the time, date, method, URL, status, size, client and a
// request's duration. Pure computation over the sample; only `detect_document_log_format`
// reads a document, and at most 2000 lines or 4 MiB of it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "text/tree.h"

namespace quorvel {

enum class LogKind : std::uint8_t { Access = 0, Alb = 1, Elb = 2, Iis = 3, Syslog = 4, Syslog5424 = 5 };

std::string_view log_kind_display_name(LogKind kind);

struct DurationColumn {
    enum class Kind : std::uint8_t {
        None = 0,
        Seconds = 1,       // one column of decimal seconds
        Milliseconds = 2,  // one column of milliseconds
        SecondsSum3 = 3,   // the column and the two after it hold seconds that add up
    } kind = Kind::None;
    std::size_t column = 0;
    friend bool operator==(const DurationColumn&, const DurationColumn&) = default;
};

struct LogFormat {
    std::optional<std::size_t> time_column;
    std::optional<std::size_t> date_column;
    std::optional<std::size_t> method_column;
    std::optional<std::size_t> url_column;
    std::optional<std::size_t> status_column;
    std::optional<std::size_t> bytes_column;
    std::optional<std::size_t> client_column;
    DurationColumn duration;
    std::vector<std::string> columns;
    bool has_vhost = false;
    bool combined = false;
    bool has_priority = false;
    LogKind kind = LogKind::Access;

    // The first column of exactly this name.
    std::optional<std::size_t> column_index(std::string_view name) const;
};

inline constexpr std::size_t kMaxExtraColumns = 16;

// Detects the format of lines given in document order (without their breaks); none when no
// format covers at least half of the lines that are neither blank nor comments.
std::optional<LogFormat> detect_log_format(const std::vector<std::string>& lines);

// Detection over the first 2000 lines or 4 MiB of a document; never a UTF-16 document.
std::expected<std::optional<LogFormat>, IoError> detect_document_log_format(const PieceTree& text);

// Whether a line is blank for the log engine: empty or only spaces, tabs, LF, FF and CR.
bool is_blank_log_line(std::string_view line);

}  // namespace quorvel
