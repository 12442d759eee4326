// The web log report: a web server or load balancer log (access log, AWS ALB or Classic ELB,
// IIS) aggregated in one pass into four tables: requests per status code, the URLs requested
// most and how they fared, requests and errors per minute, and the slowest requests. Memory is
// bounded on any input: 1000 status slots, at most 100,000 URL keys of at most 1000 bytes, at
// most 1000 slow requests and one entry per distinct minute (a pass on several threads holds,
// besides, the distinct URLs of the blocks in flight, each list bounded by its block). The
// accumulator takes one parsed request at a time; `report_finish` turns it into a finished
// summary at any moment.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jobs.h"
#include "log/formats.h"
#include "log/parse.h"
#include "log/walk.h"
#include "text/tree.h"

namespace quorvel {

inline constexpr std::size_t kStatusSlots = 1000;
inline constexpr std::size_t kMaxUrlKeys = 100'000;
inline constexpr std::size_t kMaxUrlKeyBytes = 1000;
inline constexpr std::size_t kMaxSlowRequests = 1000;

struct UrlStats {
    std::string url;
    std::uint64_t requests = 0;
    std::uint64_t count_4xx = 0;
    std::uint64_t count_5xx = 0;
    std::uint64_t bytes = 0;
    std::uint64_t timed = 0;
    double total_seconds = 0;
    double max_seconds = 0;
    std::uint64_t first_offset = 0;
    friend bool operator==(const UrlStats&, const UrlStats&) = default;
};

struct MinuteStats {
    std::int64_t minute = 0;  // Timestamp ms / 60,000, floored
    std::uint64_t requests = 0;
    std::uint64_t count_4xx = 0;
    std::uint64_t count_5xx = 0;
    std::uint64_t first_offset = 0;
    friend bool operator==(const MinuteStats&, const MinuteStats&) = default;
};

struct SlowRequest {
    std::string time;  // "YYYY-MM-DD HH:MM:SS", empty without a time
    std::string status;
    std::string method;
    std::string url;
    std::string client;
    double seconds = 0;
    std::uint64_t offset = 0;
    std::uint64_t line = 0;  // 1-based
    friend bool operator==(const SlowRequest&, const SlowRequest&) = default;
};

struct StatusCount {
    std::uint16_t status = 0;  // 0: missing or invalid
    std::uint64_t count = 0;
    friend bool operator==(const StatusCount&, const StatusCount&) = default;
};

struct WebLogSummary {
    std::optional<std::uint64_t> first_unparsed_offset;
    std::vector<StatusCount> statuses;
    std::vector<UrlStats> urls;
    std::vector<MinuteStats> minutes;
    std::vector<SlowRequest> slowest;
    std::uint64_t lines = 0;
    std::uint64_t requests = 0;
    std::uint64_t unparsed_lines = 0;
    std::uint64_t total_4xx = 0;
    std::uint64_t total_5xx = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t timed_requests = 0;
    std::uint64_t other_url_requests = 0;
    friend bool operator==(const WebLogSummary&, const WebLogSummary&) = default;
};

struct KeptSlowRequest {
    SlowRequest request;
    std::uint64_t micros = 0;
};

struct UrlKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct WebLogReport {
    std::optional<std::uint64_t> first_unparsed_offset;
    std::optional<MinuteStats> pending_minute;
    std::array<std::uint64_t, kStatusSlots> status_counts{};
    std::vector<KeptSlowRequest> slowest;  // a heap whose top is the least slow
    std::unordered_map<std::string, UrlStats, UrlKeyHash, std::equal_to<>> urls;
    std::uint64_t lines = 0;
    std::uint64_t requests = 0;
    std::uint64_t unparsed_lines = 0;
    std::uint64_t bytes_sent = 0;  // saturates instead of wrapping
    std::uint64_t timed_requests = 0;
    std::uint64_t other_url_requests = 0;
    std::map<std::int64_t, MinuteStats> minutes;
};

// The time of a parsed line in Timestamp milliseconds, as written (no zone applied).
std::optional<std::int64_t> log_line_time(const LogFormat& format, std::string_view line,
                                          const std::vector<LogValue>& values);

void report_add_request(WebLogReport& report, const LogFormat& format, std::string_view line,
                        const std::vector<LogValue>& values, std::uint64_t offset, std::uint64_t line_number);
WebLogSummary report_finish(const WebLogReport& report);

using ReportSink = std::function<void(const WebLogSummary&)>;

// One pass over `text` with `format` (which must have URL and status columns). `sink`, when
// given, receives a snapshot at most every `publish_every`, between blocks. The lines are read
// in blocks on `blocks.threads` threads and added in document order: the summary is the one a
// single reader going line by line makes, whatever the threads and block size.
WalkResult<WebLogSummary> build_log_report(const PieceTree& text, const LogFormat& format, const CancelFlag& cancel,
                                           const ProgressPair* progress = nullptr, const ReportSink& sink = {},
                                           std::chrono::milliseconds publish_every = std::chrono::seconds(2),
                                           const LineTimesOptions& blocks = {log_walk_threads()});

// Whether a report can be made for a format: a web server kind with URL and status columns.
bool is_web_log_format(const LogFormat& format);

}  // namespace quorvel
