// The pieces of the web log report window that carry decisions of their own, kept apart from the
// drawing so they can be checked without a window: the tables' names and file names, the fixed
// column layouts of the three lists, the order of the status codes, the minutes list, the
// requests-per-minute chart's bars, and the expression that filters a document to one URL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/formats.h"
#include "log/walk.h"
#include "log/weblog_output.h"
#include "log/weblog_report.h"

namespace quorvel {

// "urls", "minutes", "slowest": the word in the file names.
std::string_view report_table_word(ReportTable table);
// "Top URLs", "5xx per minute", "Slowest requests", untranslated.
std::string_view report_table_title(ReportTable table);

// The proposed CSV name for a document's table: access.log gives access.urls.csv; a name whose
// only dot comes first (.htaccess) stays whole; an empty name gives "log".
std::string report_csv_name(std::string_view display_name, ReportTable table);

// The translated display name of a log kind.
std::string report_format_name(LogKind kind);

// More than 5% of the row's requests were 5xx: drawn in the error colour.
constexpr bool report_row_in_error(std::uint64_t count_5xx, std::uint64_t requests) {
    return count_5xx * 20 > requests;
}

// One column of a list row: its text, its width in characters (0: as long as the text) and
// alignment, and the spaces before it.
struct ReportCell {
    std::string text;
    int width = 0;
    bool right = false;
    int gap = 0;
};
using ReportCells = std::vector<ReportCell>;
// The row as one line of text, each column padded to its width.
std::string cells_text(const ReportCells& cells);

// The header and row columns of the three lists (fixed layouts; only the titles are translated).
ReportCells url_header_cells(bool timed);
ReportCells url_row_cells(const UrlStats& url, std::uint64_t total_requests, bool timed);
ReportCells minute_header_cells();
ReportCells minute_row_cells(const MinuteStats& minute);
ReportCells slow_header_cells();
ReportCells slow_row_cells(const SlowRequest& request);
// The same as text.
std::string url_list_header(bool timed);
std::string url_list_row(const UrlStats& url, std::uint64_t total_requests, bool timed);
std::string minute_list_header();
std::string minute_list_row(const MinuteStats& minute);
std::string slow_list_header();
std::string slow_list_row(const SlowRequest& request);

// The status codes to show: at most 12, most frequent first, equal counts in code order.
std::vector<StatusCount> status_codes_shown(const std::vector<StatusCount>& statuses);
// "404 1,234"; code 0 shows as "-".
std::string status_code_label(const StatusCount& status);

// The minute rows in time order, without those lacking 5xx when `only_5xx`.
std::vector<std::uint32_t> minute_row_indices(const WebLogSummary& summary, bool only_5xx);
// More 5xx first; equal counts keep the earlier minute first.
void sort_minutes_by_5xx(std::vector<std::uint32_t>& indices, const WebLogSummary& summary);

// The requests-per-minute chart for an area `width` points wide: the minutes grouped into at
// most floor(width / 3) bars of `per` minutes each.
struct MinuteBars {
    std::int64_t first_minute = 0;
    std::int64_t per = 1;  // minutes per bar
    std::vector<std::uint64_t> requests;
    std::vector<std::uint64_t> errors;                // 5xx
    std::vector<std::optional<std::uint64_t>> offsets;  // the first line of each bar, none when empty
    std::uint64_t max_requests = 0;
    std::uint64_t max_errors = 0;
    float step = 0;  // points from one bar's start to the next
    std::size_t count() const { return requests.size(); }
};
// None when there are no minutes.
std::optional<MinuteBars> minute_bars(const std::vector<MinuteStats>& minutes, float width);
// The bar under a pointer `x` points right of the chart's left edge, if there is one.
std::optional<std::size_t> bar_at(const MinuteBars& bars, float x);
// The time the bar covers: "2024-03-01 10:00", or "start – end" for more than one minute.
std::string bar_label(const MinuteBars& bars, std::size_t bar);
// The caption's time span: the first and the last minute joined by an en dash.
std::string minute_span_text(const std::vector<MinuteStats>& minutes);

// The regular expression of the request lines of one report URL: in an IIS log the URL as a whole
// space-separated field, elsewhere the path of a quoted request line with or without a scheme,
// host and query.
std::string url_filter_regex(const LogFormat& format, std::string_view url);

}  // namespace quorvel
