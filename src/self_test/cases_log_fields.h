// The parts of the log field cases that need no window: the access-log fixture and the check of
// a finished web log report against it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "log/formats.h"
#include "log/weblog_report.h"

namespace quorvel {

// 180 access-log lines: three URLs in turn, a 502 every seventh line from the fourth, one slow
// request on line 100, three minutes from 2024-05-01 10:00 in the zone +05:00.
std::string access_log_fixture();

// Whether the report of that fixture is right, and the failure text that shows what it holds.
struct ReportCheck {
    bool ok = false;
    std::string message;
};
ReportCheck check_web_log_report(const LogFormat& format, const WebLogSummary& summary);

// The lines of a text: its line feeds, plus one for a last line without one.
std::uint64_t text_line_count(std::string_view text);
// The first `bytes` bytes of a text, quoted.
std::string quoted_prefix(std::string_view text, std::size_t bytes);

}  // namespace quorvel
