/*
 * Turns a web log summary into what a report shows: table names and CSV, list headers and rows,
 * status labels, minute indices, bars and a regex for finding a URL's lines. The functions keep no
 * state and leave the summary unchanged. Each list header repeats the column widths of its row
 * function, so the two have to change together. For the chart, minute_bars fixes the first minute,
 * the minutes per bar and the bar width; bar_at and bar_label use these to get from a position to
 * a bar and from a bar to its minutes.
 */
#include "app/logreport/report_pieces.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/format.h"
#include "i18n.h"
#include "log/timestamp.h"
#include "log/weblog_output.h"
#include "search/regex.h"

namespace quorvel {

namespace {

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::size_t kStatusCodesShown = 12;

std::string minute_text(std::int64_t minute) { return format_timestamp(minute * kMinuteMs, true, false); }

}  // namespace

std::string_view report_table_word(ReportTable table) {
    switch (table) {
        case ReportTable::Urls: return "urls";
        case ReportTable::Minutes: return "minutes";
        case ReportTable::Slowest: return "slowest";
    }
    return "urls";
}

// Returns the English text as it stands, whereas report_format_name translates its result itself.
std::string_view report_table_title(ReportTable table) {
    switch (table) {
        case ReportTable::Urls: return "Top URLs";
        case ReportTable::Minutes: return "5xx per minute";
        case ReportTable::Slowest: return "Slowest requests";
    }
    return "Top URLs";
}

std::string report_csv_name(std::string_view display_name, ReportTable table) {
    std::string_view stem = display_name;
    // Only the last extension goes: "access.log.gz" gives "access.log.urls.csv". A dot in first
    // place is kept, so ".log" does not lose its whole name.
    if (const auto dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
    if (stem.empty()) stem = "log";
    return fmt::format("{}.{}.csv", stem, report_table_word(table));
}

std::uint64_t report_table_rows(const WebLogSummary& summary, ReportTable table) {
    switch (table) {
        case ReportTable::Urls: return summary.urls.size();
        case ReportTable::Minutes: return summary.minutes.size();
        case ReportTable::Slowest: return summary.slowest.size();
    }
    return 0;
}

IoStatus write_report_table_csv(const WebLogSummary& summary, ReportTable table, const ByteSink& sink) {
    switch (table) {
        case ReportTable::Urls: return write_urls_table(summary, sink);
        case ReportTable::Minutes: return write_minutes_table(summary, sink);
        case ReportTable::Slowest: return write_slowest_table(summary, sink);
    }
    return {};
}

std::string report_format_name(LogKind kind) {
    switch (kind) {
        case LogKind::Access: return std::string(translate("nginx / Apache access log"));
        case LogKind::Alb: return std::string(translate("AWS Application Load Balancer log"));
        case LogKind::Elb: return std::string(translate("AWS Classic Load Balancer log"));
        case LogKind::Iis: return std::string(translate("IIS log (W3C)"));
        case LogKind::Syslog: return std::string(translate("syslog"));
        case LogKind::Syslog5424: return std::string(translate("syslog (RFC 5424)"));
    }
    return {};
}

std::string url_list_header(bool timed) {
    std::string out = fmt::format("{:>11} {:>6} {:>9} {:>9} {:>10}", translate("Requests"), "%", "4xx", "5xx",
                                  translate("Sent"));
    if (timed) out += fmt::format(" {:>8} {:>8}", translate("Mean, s"), translate("Max, s"));
    return out + "  URL";
}

// The percentage is this URL's share of total_requests. `timed` must match the value given to
// url_list_header, or the columns no longer line up.
std::string url_list_row(const UrlStats& url, std::uint64_t total_requests, bool timed) {
    std::string out = fmt::format("{:>11} {:>6} {:>9} {:>9} {:>10}", group_thousands(url.requests),
                                  format_percent(url.requests, total_requests), group_thousands(url.count_4xx),
                                  group_thousands(url.count_5xx), format_size(url.bytes));
    if (timed) {
        // A URL without timed requests gets blanks of the same width, which also avoids dividing
        // by zero. The mean is taken over the timed requests, not all of them.
        if (url.timed == 0) {
            out += fmt::format(" {:>8} {:>8}", "", "");
        } else {
            out += fmt::format(" {:>8.3f} {:>8.3f}", url.total_seconds / static_cast<double>(url.timed), url.max_seconds);
        }
    }
    return out + "  " + url.url;
}

std::string minute_list_header() {
    return fmt::format("{:<17} {:>10} {:>9} {:>7} {:>9}", translate("Minute"), translate("Requests"), "5xx", "%", "4xx");
}

// Here the percentage is the share of 5xx answers among this minute's own requests.
std::string minute_list_row(const MinuteStats& m) {
    return fmt::format("{:<17} {:>10} {:>9} {:>7} {:>9}", minute_text(m.minute), group_thousands(m.requests),
                       group_thousands(m.count_5xx), format_percent(m.count_5xx, m.requests),
                       group_thousands(m.count_4xx));
}

std::string slow_list_header() {
    return fmt::format("{:>9}  {:<19} {:>6}  {:<7} {}", translate("Seconds"), translate("Time"), translate("Status"),
                       translate("Method"), "URL");
}

// The client follows the URL without a heading of its own in slow_list_header.
std::string slow_list_row(const SlowRequest& r) {
    return fmt::format("{:>9.3f}  {:<19} {:>6}  {:<7} {}  {}", r.seconds, r.time, r.status, r.method, r.url, r.client);
}

std::vector<StatusCount> status_codes_shown(const std::vector<StatusCount>& statuses) {
    std::vector<StatusCount> shown = statuses;
    // Sorts a copy, so the summary keeps its order; codes with equal counts stay in that order.
    std::stable_sort(shown.begin(), shown.end(), [](const StatusCount& a, const StatusCount& b) { return a.count > b.count; });
    if (shown.size() > kStatusCodesShown) shown.resize(kStatusCodesShown);
    return shown;
}

std::string status_code_label(const StatusCount& status) {
    const std::string code = status.status == 0 ? std::string("-") : std::to_string(status.status);
    return code + " " + group_thousands(status.count);
}

// The results are positions in summary.minutes, so they hold only while that vector stays
// unchanged.
std::vector<std::uint32_t> minute_row_indices(const WebLogSummary& summary, bool only_5xx) {
    std::vector<std::uint32_t> out;
    out.reserve(summary.minutes.size());
    for (std::size_t i = 0; i < summary.minutes.size(); ++i) {
        if (only_5xx && summary.minutes[i].count_5xx == 0) continue;
        out.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

void sort_minutes_by_5xx(std::vector<std::uint32_t>& indices, const WebLogSummary& summary) {
    std::stable_sort(indices.begin(), indices.end(), [&](std::uint32_t a, std::uint32_t b) {
        const MinuteStats& x = summary.minutes[a];
        const MinuteStats& y = summary.minutes[b];
        // Minutes with equally many errors go from earliest to latest, whatever order the indices
        // came in.
        if (x.count_5xx != y.count_5xx) return x.count_5xx > y.count_5xx;
        return x.minute < y.minute;
    });
}

std::optional<MinuteBars> minute_bars(const std::vector<MinuteStats>& minutes, float width) {
    if (minutes.empty()) return std::nullopt;
    width = std::max(width, 100.0f);
    // One slot per 3 units of width; the minimum width above keeps this at 33 or more.
    const std::int64_t slots = std::max<std::int64_t>(1, static_cast<std::int64_t>(width / 3));
    MinuteBars bars;
    bars.first_minute = minutes.front().minute;
    const std::int64_t span = std::max<std::int64_t>(0, minutes.back().minute - bars.first_minute);
    // Rounds up so that the bars never outnumber the slots. With width 300 and minutes 0 to 250,
    // slots is 100, per is (250 + 100) / 100 = 3 and n is 250 / 3 + 1 = 84.
    bars.per = std::max<std::int64_t>(1, (span + slots) / slots);
    const auto n = static_cast<std::size_t>(span / bars.per + 1);
    bars.requests.assign(n, 0);
    bars.errors.assign(n, 0);
    bars.offsets.assign(n, std::nullopt);
    for (const MinuteStats& m : minutes) {
        // The first and last entries set the range; a minute outside it is counted in the nearest
        // end bar instead of indexing past the vectors.
        const auto i = static_cast<std::size_t>(std::clamp<std::int64_t>((m.minute - bars.first_minute) / bars.per, 0,
                                                                         static_cast<std::int64_t>(n) - 1));
        bars.requests[i] += m.requests;
        bars.errors[i] += m.count_5xx;
        // Keeps the lowest offset among the bar's minutes; a bar that no minute falls in stays
        // without one.
        if (!bars.offsets[i] || m.first_offset < *bars.offsets[i]) bars.offsets[i] = m.first_offset;
    }
    bars.max_requests = *std::max_element(bars.requests.begin(), bars.requests.end());
    bars.max_errors = *std::max_element(bars.errors.begin(), bars.errors.end());
    // The cap leaves a short log's bars narrower than the full width: 5 bars at width 300 take 90.
    bars.step = std::min(18.0f, width / static_cast<float>(n));
    return bars;
}

std::optional<std::size_t> bar_at(const MinuteBars& bars, float x) {
    if (bars.step <= 0) return std::nullopt;
    // A position left of the chart counts as the first bar, while one past the last bar gives
    // none.
    const auto i = x < 0 ? std::size_t{0} : static_cast<std::size_t>(x / bars.step);
    if (i >= bars.count()) return std::nullopt;
    return i;
}

std::string bar_label(const MinuteBars& bars, std::size_t bar) {
    const std::int64_t start = bars.first_minute + bars.per * static_cast<std::int64_t>(bar);
    if (bars.per == 1) return minute_text(start);
    // Both ends are inclusive: with 3 minutes per bar, bar 2 covers minutes 6 to 8 after the
    // first. The last bar's label can run past the last recorded minute.
    return minute_text(start) + " \u2013 " + minute_text(start + bars.per - 1);
}

std::string minute_span_text(const std::vector<MinuteStats>& minutes) {
    if (minutes.empty()) return {};
    return minute_text(minutes.front().minute) + " \u2013 " + minute_text(minutes.back().minute);
}

std::string url_filter_regex(const LogFormat& format, std::string_view url) {
    const std::string escaped = escape_regex(url);
    // In this format the URL has to fill a whole space-separated field, so "/a" does not match
    // "/a/b".
    if (format.kind == LogKind::Iis) return "(?:^| )" + escaped + "(?: |$)";
    // Matches inside the quoted request: method, optional scheme and host, the URL, then an
    // optional query string. For "/a" it finds "GET /a?x=1 HTTP/1.1" but not "GET /ab HTTP/1.1",
    // since a space or quote must follow.
    return "\"[A-Z_-]+ (?:[A-Za-z]+://[^/ \"]*)?" + escaped + "(?:\\?[^ \"]*)?[ \"]";
}

}  // namespace quorvel
