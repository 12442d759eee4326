/*
 * Turns the figures of a finished web log summary into what the report window shows: rows of
 * cells, ordered index lists, chart bars, labels and a filter expression. The functions keep no
 * state between calls and work from their arguments alone. Each list has a function for its header
 * cells and one for its row cells, whose widths and gaps must agree, and the text forms pass those
 * same cells through cells_text. For the chart, minute_bars groups the minutes first, and bar_at
 * and bar_label then read its result.
 */
#include "app/logs/report/report_pieces.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/format.h"
#include "i18n.h"
#include "log/timestamp.h"
#include "log/weblog_output.h"
#include "search/regex.h"
#include "textutil.h"

namespace quorvel {

namespace {

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::size_t kStatusCodesShown = 12;

// Minutes are whole-minute counts, scaled here to the milliseconds that format_timestamp is given:
// minute 2 becomes 120,000.
std::string minute_text(std::int64_t minute) { return format_timestamp(minute * kMinuteMs, true, false); }

}  // namespace

// Without a default label a compiler can warn when a new table has no case; the return after the
// switch serves only values outside the enum.
std::string_view report_table_word(ReportTable table) {
    switch (table) {
        case ReportTable::Urls: return "urls";
        case ReportTable::Minutes: return "minutes";
        case ReportTable::Slowest: return "slowest";
    }
    return "urls";
}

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
    // Only the last extension goes: access.log.1 gives access.log.urls.csv.
    if (const auto dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
    if (stem.empty()) stem = "log";
    return fmt::format("{}.{}.csv", stem, report_table_word(table));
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

// A right-aligned "1,234" in a width of 11 gets six spaces in front. Text longer than its width is
// not cut but pushes the later columns right.
std::string cells_text(const ReportCells& cells) {
    std::string out;
    for (const ReportCell& cell : cells) {
        out.append(static_cast<std::size_t>(cell.gap), ' ');
        // Widths count characters, not bytes.
        const auto chars = static_cast<int>(std::count_if(cell.text.begin(), cell.text.end(), [](char c) {
            // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a three-byte
            // dash counts as one character.
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
        // Clamped while still signed: a negative difference cast to size_t would ask for an
        // enormous padding.
        const auto pad = static_cast<std::size_t>(std::max(0, cell.width - chars));
        if (cell.right) out.append(pad, ' ');
        out += cell.text;
        if (!cell.right) out.append(pad, ' ');
    }
    return out;
}

// Must match url_row_cells column for column, for the same `timed`. The URL starts after 51
// characters, or after 69 with the two time columns.
ReportCells url_header_cells(bool timed) {
    ReportCells cells = {{std::string(translate("Requests")), 11, true, 0}, {"%", 6, true, 1}, {"4xx", 9, true, 1},
                         {"5xx", 9, true, 1}, {std::string(translate("Sent")), 10, true, 1}};
    if (timed) {
        cells.push_back({std::string(translate("Mean, s")), 8, true, 1});
        cells.push_back({std::string(translate("Max, s")), 8, true, 1});
    }
    // The URL comes last because a column of width 0 is as long as its text and would shift
    // whatever followed it.
    cells.push_back({"URL", 0, false, 2});
    return cells;
}

ReportCells url_row_cells(const UrlStats& url, std::uint64_t total_requests, bool timed) {
    ReportCells cells = {{group_thousands(url.requests), 11, true, 0},
                         {format_percent(url.requests, total_requests), 6, true, 1},
                         {group_thousands(url.count_4xx), 9, true, 1},
                         {group_thousands(url.count_5xx), 9, true, 1},
                         {format_size(url.bytes), 10, true, 1}};
    if (timed) {
        // Avoids a division by zero and leaves both cells blank but still padded. The mean divides
        // by the timed requests, not by all of them: 2 seconds over 4 timed requests gives 0.500.
        const bool any = url.timed != 0;
        cells.push_back({any ? fmt::format("{:.3f}", url.total_seconds / static_cast<double>(url.timed)) : "", 8, true, 1});
        cells.push_back({any ? fmt::format("{:.3f}", url.max_seconds) : "", 8, true, 1});
    }
    // A decoded URL may hold a NUL or a line feed ("%00", "%0A"): escaped, it is drawn whole.
    cells.push_back({one_row_text(url.url), 0, false, 2});
    return cells;
}

ReportCells minute_header_cells() {
    return {{std::string(translate("Minute")), 17, false, 0}, {std::string(translate("Requests")), 10, true, 1},
            {"5xx", 9, true, 1}, {"%", 7, true, 1}, {"4xx", 9, true, 1}};
}

// The percentage is the 5xx share of this minute's own requests, unlike the URL list, where it is
// a share of the whole total.
ReportCells minute_row_cells(const MinuteStats& m) {
    return {{minute_text(m.minute), 17, false, 0}, {group_thousands(m.requests), 10, true, 1},
            {group_thousands(m.count_5xx), 9, true, 1}, {format_percent(m.count_5xx, m.requests), 7, true, 1},
            {group_thousands(m.count_4xx), 9, true, 1}};
}

ReportCells slow_header_cells() {
    return {{std::string(translate("Seconds")), 9, true, 0}, {std::string(translate("Time")), 19, false, 2},
            {std::string(translate("Status")), 6, true, 1}, {std::string(translate("Method")), 7, false, 2},
            {"URL", 0, false, 1}};
}

// Has one cell more than the header: the client follows the URL without a title, since its
// position varies with the URL's length.
ReportCells slow_row_cells(const SlowRequest& r) {
    return {{fmt::format("{:.3f}", r.seconds), 9, true, 0}, {one_row_text(r.time), 19, false, 2},
            {one_row_text(r.status), 6, true, 1}, {one_row_text(r.method), 7, false, 2},
            {one_row_text(r.url), 0, false, 1}, {one_row_text(r.client), 0, false, 2}};
}

std::string url_list_header(bool timed) { return cells_text(url_header_cells(timed)); }
std::string url_list_row(const UrlStats& url, std::uint64_t total_requests, bool timed) {
    return cells_text(url_row_cells(url, total_requests, timed));
}
std::string minute_list_header() { return cells_text(minute_header_cells()); }
std::string minute_list_row(const MinuteStats& m) { return cells_text(minute_row_cells(m)); }
std::string slow_list_header() { return cells_text(slow_header_cells()); }
std::string slow_list_row(const SlowRequest& r) { return cells_text(slow_row_cells(r)); }

std::vector<StatusCount> status_codes_shown(const std::vector<StatusCount>& statuses) {
    std::vector<StatusCount> shown = statuses;
    // Sorted before the cut, so a frequent code late in the list is not lost. Stability leaves
    // equal counts in the order they came in.
    std::stable_sort(shown.begin(), shown.end(), [](const StatusCount& a, const StatusCount& b) { return a.count > b.count; });
    if (shown.size() > kStatusCodesShown) shown.resize(kStatusCodesShown);
    return shown;
}

std::string status_code_label(const StatusCount& status) {
    const std::string code = status.status == 0 ? std::string("-") : std::to_string(status.status);
    return code + " " + group_thousands(status.count);
}

// The results are positions in `summary.minutes`, so they hold only for this summary and are in
// time order only if its minutes are.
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
        // The tie is settled by the minute itself, so the result doesn't depend on the order the
        // indices arrive in.
        if (x.count_5xx != y.count_5xx) return x.count_5xx > y.count_5xx;
        return x.minute < y.minute;
    });
}

// Expects the minutes in time order, as the first and last give the range. Example: width 300
// gives 100 slots; minutes 0 to 249 give a span of 249, 3 minutes per bar, 84 bars and a step of
// about 3.57.
std::optional<MinuteBars> minute_bars(const std::vector<MinuteStats>& minutes, float width) {
    if (minutes.empty()) return std::nullopt;
    // A narrower area is treated as 100 points wide, which leaves 33 slots.
    width = std::max(width, 100.0f);
    const std::int64_t slots = std::max<std::int64_t>(1, static_cast<std::int64_t>(width / 3));
    MinuteBars bars;
    bars.first_minute = minutes.front().minute;
    const std::int64_t span = std::max<std::int64_t>(0, minutes.back().minute - bars.first_minute);
    // The smallest whole number of minutes that keeps the bars within the slots: with 100 slots, a
    // span of 99 gives 1 and 100 bars, a span of 100 gives 2 and 51 bars.
    bars.per = std::max<std::int64_t>(1, (span + slots) / slots);
    const auto n = static_cast<std::size_t>(span / bars.per + 1);
    // Bars are laid out over the whole span, so a stretch without requests keeps its place as zero
    // bars without an offset.
    bars.requests.assign(n, 0);
    bars.errors.assign(n, 0);
    bars.offsets.assign(n, std::nullopt);
    for (const MinuteStats& m : minutes) {
        const auto i = static_cast<std::size_t>(std::clamp<std::int64_t>((m.minute - bars.first_minute) / bars.per, 0,
                                                                         static_cast<std::int64_t>(n) - 1));
        bars.requests[i] += m.requests;
        bars.errors[i] += m.count_5xx;
        // Takes the lowest offset of the bar's minutes, whichever of them comes first in time.
        if (!bars.offsets[i] || m.first_offset < *bars.offsets[i]) bars.offsets[i] = m.first_offset;
    }
    bars.max_requests = *std::max_element(bars.requests.begin(), bars.requests.end());
    bars.max_errors = *std::max_element(bars.errors.begin(), bars.errors.end());
    // The cap keeps a few bars from stretching over the area: 3 bars in 300 points take 18 each
    // and end at 54.
    bars.step = std::min(18.0f, width / static_cast<float>(n));
    return bars;
}

std::optional<std::size_t> bar_at(const MinuteBars& bars, float x) {
    if (bars.step <= 0) return std::nullopt;
    // Left of the chart counts as the first bar; the test also comes before the cast, as
    // converting a negative float to an unsigned type is undefined.
    const auto i = x < 0 ? std::size_t{0} : static_cast<std::size_t>(x / bars.step);
    if (i >= bars.count()) return std::nullopt;
    return i;
}

std::string bar_label(const MinuteBars& bars, std::size_t bar) {
    const std::int64_t start = bars.first_minute + bars.per * static_cast<std::int64_t>(bar);
    if (bars.per == 1) return minute_text(start);
    // The end is inclusive, hence the minus one: with 3 minutes per bar from minute 600, bar 2
    // covers 606 to 608. The last bar's label may run past the log's last minute.
    return minute_text(start) + " \u2013 " + minute_text(start + bars.per - 1);
}

std::string minute_span_text(const std::vector<MinuteStats>& minutes) {
    if (minutes.empty()) return {};
    return minute_text(minutes.front().minute) + " \u2013 " + minute_text(minutes.back().minute);
}

// The URL is escaped first, so its dots and question marks match literally.
std::string url_filter_regex(const LogFormat& format, std::string_view url) {
    const std::string escaped = escape_regex(url);
    if (format.kind == LogKind::Iis) return "(?:^| )" + escaped + "(?: |$)";
    // The opening quote and method tie the match to the request, not to another quoted field
    // holding the URL. After the URL only a query, a space or the closing quote may follow, so /a
    // finds /a?x=1 but not /ab.
    return "\"[A-Z_-]+ (?:[A-Za-z]+://[^/ \"]*)?" + escaped + "(?:\\?[^ \"]*)?[ \"]";
}

}  // namespace quorvel
