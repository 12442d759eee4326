/*
 * Turns a finished WebLogSummary into a plain-text report or CSV tables, and exports the parsed
 * fields of a log as CSV. The report and the tables are built in one string and passed to the sink
 * in a single call, taking the summary's lists as they come except for statuses and bad minutes,
 * which are sorted on copies. The field export instead walks the document itself, sending one
 * record per parsed line, and can be cancelled. Text meant for people gets grouped digits and
 * percent signs, while the CSV tables get bare numbers.
 */
#include "log/weblog_output.h"

#include <fmt/format.h>

#include <algorithm>

#include "csv_quote.h"
#include "file/file_writer.h"
#include "lines.h"
#include "log/timestamp.h"
#include "utf8.h"

namespace quorvel {
namespace {

constexpr std::size_t kTableFileBuffer = 8 * 1024;

// Counts decoded characters rather than bytes, so that padding lines up for non-ASCII text.
// Characters that take two screen columns still count as one.
std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        utf8::next(s, i);
        ++n;
    }
    return n;
}

// Pads on the left to align to the right. Text longer than `width` is kept whole and pushes the
// rest of its row along.
std::string right(std::string_view s, std::size_t width) {
    std::size_t n = char_count(s);
    std::string out;
    if (n < width) out.append(width - n, ' ');
    out.append(s);
    return out;
}

std::string left(std::string_view s, std::size_t width) {
    std::string out(s);
    std::size_t n = char_count(s);
    if (n < width) out.append(width - n, ' ');
    return out;
}

// A bare number with two decimals for CSV, so 1 of 3 gives "33.33". An empty whole gives "0.00"
// instead of a division by zero.
std::string share_csv(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return "0.00";
    return fmt::format("{:.2f}", static_cast<double>(part) * 100.0 / static_cast<double>(whole));
}

// `minute` counts from the same day 0 as Timestamp::ms, not from the Unix epoch, because the
// product goes to format_timestamp unshifted.
std::string minute_text(std::int64_t minute) { return format_timestamp(minute * 60'000, true, false); }

// Fields joined into one CSV record ending in LF.
void append_record(std::string& out, std::initializer_list<std::string_view> fields) {
    // The views may point at temporaries in the caller's argument list, which live only until this
    // call returns. They are copied into `out` here and must not be kept.
    bool first = true;
    for (std::string_view f : fields) {
        if (!first) out += ',';
        first = false;
        out += csv_quote_spaced(f);
    }
    out += '\n';
}

}  // namespace

std::string format_thousands(std::uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits left are a multiple of three. For 1234567 that is at
        // i = 1 (six left) and i = 4 (three left), giving "1,234,567"; the test for i > 0 keeps
        // 123456 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// One decimal and a percent sign for the report: 1 of 8 gives "12.5%". With nothing to divide by,
// the text is "0%" without a decimal.
std::string format_percent(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return "0%";
    return fmt::format("{:.1f}%", static_cast<double>(part) * 100.0 / static_cast<double>(whole));
}

// Status 0 is shown as "-". For status 404 with 1,500 of 6,000 requests the text is "404 1,500
// (25.0%)".
std::string status_item_text(const StatusCount& s, std::uint64_t total) {
    std::string status = s.status == 0 ? std::string("-") : std::to_string(s.status);
    return fmt::format("{} {} ({})", status, format_thousands(s.count), format_percent(s.count, total));
}

// Units are steps of 1,024, so 1,536 bytes read "1.50 KB". Below 1,024 the exact byte count is
// shown.
std::string human_size(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // The bound on `unit` stops at the last entry of kUnits; larger sizes stay in TB with a
    // growing number.
    while (v >= 1024.0 && unit < 3) {
        v /= 1024.0;
        ++unit;
    }
    return fmt::format("{:.2f} {}", v, kUnits[unit]);
}

// `rows` limits the URL, minute and slowest sections separately; the status line has its own limit
// of eight. Nothing reaches the sink until the whole report is built.
IoStatus write_report_text(const WebLogSummary& s, const LogFormat& format, const ByteSink& sink, std::uint64_t rows) {
    std::string out;
    out += fmt::format("{}: {} requests in {} lines\n", log_kind_display_name(format.kind),
                       format_thousands(s.requests), format_thousands(s.lines));
    if (s.unparsed_lines != 0) out += fmt::format("{} lines in another format\n", format_thousands(s.unparsed_lines));
    // Sorted on a copy because the summary is const. The stable sort keeps statuses with equal
    // counts in the summary's order.
    std::vector<StatusCount> statuses = s.statuses;
    std::stable_sort(statuses.begin(), statuses.end(),
                     [](const StatusCount& a, const StatusCount& b) { return a.count > b.count; });
    out += "Status: ";
    for (std::size_t i = 0; i < statuses.size() && i < 8; ++i) {
        if (i > 0) out += ", ";
        out += status_item_text(statuses[i], s.requests);
    }
    out += '\n';
    out += fmt::format("4xx: {} ({}), 5xx: {} ({}), sent: {}\n", format_thousands(s.total_4xx),
                       format_percent(s.total_4xx, s.requests), format_thousands(s.total_5xx),
                       format_percent(s.total_5xx, s.requests), human_size(s.bytes_sent));

    // Decides once for the whole section whether the mean and max columns exist, so the heading
    // and the rows agree.
    const bool timed = s.timed_requests != 0;
    out += "\nTop URLs\n";
    auto url_row = [&](std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                       std::string_view mean, std::string_view max, std::string_view url) {
        out += right(a, 12) + ' ' + right(b, 7) + ' ' + right(c, 9) + ' ' + right(d, 9);
        if (timed) out += ' ' + right(mean, 9) + ' ' + right(max, 9);
        out += "  ";
        // The URL comes last and unpadded, so a long one cannot shift another column.
        out += url;
        out += '\n';
    };
    url_row("requests", "%", "4xx", "5xx", "mean s", "max s", "url");
    for (std::size_t i = 0; i < s.urls.size() && i < rows; ++i) {
        const UrlStats& u = s.urls[i];
        // The mean divides by the timed requests, not by all of them: three requests of which two
        // were timed at 0.5 s in total give 0.250. A URL with none gets blank cells, which also
        // avoids dividing by zero.
        std::string mean = u.timed ? fmt::format("{:.3f}", u.total_seconds / static_cast<double>(u.timed)) : "";
        std::string max = u.timed ? fmt::format("{:.3f}", u.max_seconds) : "";
        url_row(format_thousands(u.requests), format_percent(u.requests, s.requests), format_thousands(u.count_4xx),
                format_thousands(u.count_5xx), mean, max, u.url);
    }
    if (s.other_url_requests != 0) {
        out += fmt::format("(+{} requests to other URLs)\n", format_thousands(s.other_url_requests));
    }

    out += "\nMinutes with the most 5xx\n";
    std::vector<MinuteStats> bad;
    for (const auto& m : s.minutes) {
        if (m.count_5xx > 0) bad.push_back(m);
    }
    // Equal 5xx counts put the earlier minute first, which also settles which of them fit within
    // `rows`.
    std::sort(bad.begin(), bad.end(), [](const MinuteStats& a, const MinuteStats& b) {
        if (a.count_5xx != b.count_5xx) return a.count_5xx > b.count_5xx;
        return a.minute < b.minute;
    });
    if (bad.empty()) {
        out += "  none\n";
    } else {
        auto minute_row = [&](std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
            // The minute text, "YYYY-MM-DD HH:MM", takes 16 characters and so fits the 17 given
            // here.
            out += left(a, 17) + ' ' + right(b, 10) + ' ' + right(c, 9) + ' ' + right(d, 7) + '\n';
        };
        minute_row("minute", "requests", "5xx", "%");
        for (std::size_t i = 0; i < bad.size() && i < rows; ++i) {
            const MinuteStats& m = bad[i];
            // The percentage is the share of this minute's own requests, not of the whole log.
            minute_row(minute_text(m.minute), format_thousands(m.requests), format_thousands(m.count_5xx),
                       format_percent(m.count_5xx, m.requests));
        }
    }

    // Depends on whether the format has a duration column, not on whether any request was timed.
    // With an empty list the heading still appears.
    if (format.duration.kind != DurationColumn::Kind::None) {
        out += "\nSlowest requests\n";
        auto slow_row = [&](std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                            std::string_view e, std::string_view url) {
            out += right(a, 10) + "  " + left(b, 19) + ' ' + right(c, 6) + "  " + left(d, 7) + ' ' + left(e, 10) + ' ';
            out += url;
            out += '\n';
        };
        slow_row("seconds", "time", "status", "method", "line", "url");
        for (std::size_t i = 0; i < s.slowest.size() && i < rows; ++i) {
            const SlowRequest& r = s.slowest[i];
            slow_row(fmt::format("{:.3f}", r.seconds), r.time, r.status, r.method, std::to_string(r.line), r.url);
        }
    }
    return sink(out);
}

// Lists all minutes in the summary's order, including those without a 5xx, unlike the report's
// section.
IoStatus write_minutes_table(const WebLogSummary& s, const ByteSink& sink) {
    std::string out = "minute,requests,4xx,5xx,5xx_percent\n";
    for (const auto& m : s.minutes) {
        append_record(out, {minute_text(m.minute), std::to_string(m.requests), std::to_string(m.count_4xx),
                            std::to_string(m.count_5xx), share_csv(m.count_5xx, m.requests)});
    }
    return sink(out);
}

// Without `rows` all URLs are written. The log as a whole decides between six and eight columns,
// and header and records must follow the same choice.
IoStatus write_urls_table(const WebLogSummary& s, const ByteSink& sink, std::optional<std::uint64_t> rows) {
    const bool timed = s.timed_requests != 0;
    std::string out = timed ? "url,requests,percent,4xx,5xx,bytes,mean_seconds,max_seconds\n"
                            : "url,requests,percent,4xx,5xx,bytes\n";
    for (std::size_t i = 0; i < s.urls.size() && (!rows || i < *rows); ++i) {
        const UrlStats& u = s.urls[i];
        std::string requests = std::to_string(u.requests);
        std::string share = share_csv(u.requests, s.requests);
        std::string c4 = std::to_string(u.count_4xx);
        std::string c5 = std::to_string(u.count_5xx);
        std::string bytes = std::to_string(u.bytes);
        if (!timed) {
            append_record(out, {u.url, requests, share, c4, c5, bytes});
            continue;
        }
        // In a timed log a URL without timed requests gets two empty cells, so its record still
        // has eight fields.
        std::string mean = u.timed ? fmt::format("{:.3f}", u.total_seconds / static_cast<double>(u.timed)) : "";
        std::string max = u.timed ? fmt::format("{:.3f}", u.max_seconds) : "";
        append_record(out, {u.url, requests, share, c4, c5, bytes, mean, max});
    }
    return sink(out);
}

// Keeps the order of the summary's list and writes all of it when `rows` is not given.
IoStatus write_slowest_table(const WebLogSummary& s, const ByteSink& sink, std::optional<std::uint64_t> rows) {
    std::string out = "seconds,time,status,method,url,client,line\n";
    for (std::size_t i = 0; i < s.slowest.size() && (!rows || i < *rows); ++i) {
        const SlowRequest& r = s.slowest[i];
        append_record(out, {fmt::format("{:.3f}", r.seconds), r.time, r.status, r.method, r.url, r.client,
                            std::to_string(r.line)});
    }
    return sink(out);
}

// Counts data rows without the header. It must agree with what write_report_table_csv writes,
// since the file writer below reports this number.
std::uint64_t report_table_rows(const WebLogSummary& summary, ReportTable table) {
    switch (table) {
        case ReportTable::Urls: return summary.urls.size();
        case ReportTable::Minutes: return summary.minutes.size();
        case ReportTable::Slowest: return summary.slowest.size();
    }
    return 0;
}

// Passes no row limit, so the table is complete whatever limit a report used.
IoStatus write_report_table_csv(const WebLogSummary& summary, ReportTable table, const ByteSink& sink) {
    switch (table) {
        case ReportTable::Urls: return write_urls_table(summary, sink);
        case ReportTable::Minutes: return write_minutes_table(summary, sink);
        case ReportTable::Slowest: return write_slowest_table(summary, sink);
    }
    // Reached only for a value outside the enumerators; nothing is written then.
    return {};
}

IoResult<std::uint64_t> write_report_table_file(const WebLogSummary& summary, ReportTable table,
                                                const std::filesystem::path& path) {
    auto wrote = write_new_file(path, kTableFileBuffer,
                                [&](const ByteSink& out) { return write_report_table_csv(summary, table, out); });
    if (!wrote) return io_fail(wrote.error());
    // The count comes from the summary rather than from the writer, and is returned only once the
    // file was written.
    return report_table_rows(summary, table);
}

// Writes the format's column names, then one record per line that parses. On cancel or error the
// caller gets only the failure, but records already passed to the sink stay there.
WalkResult<ExportDone> export_log_fields(const PieceTree& text, const LogFormat& format, const ByteSink& sink,
                                         const CancelFlag& cancel, const ProgressPair* progress) {
    if (progress) progress->total.store(text.len());
    std::string record;
    // The buffer is cleared and refilled for each line, so its capacity is reused.
    record.reserve(4096);
    for (std::size_t i = 0; i < format.columns.size(); ++i) {
        if (i > 0) record += ',';
        record += csv_quote_spaced(format.columns[i]);
    }
    record += '\n';
    if (auto s = sink(record); !s) return std::unexpected(WalkFailure::write_error(s.error()));
    ExportDone done;
    LogLine parser(format);
    LineReader reader(text, text.encoding().content_start);
    std::string scratch;
    std::uint64_t lines = 0;
    for (;;) {
        auto line = reader.next_line();
        if (!line) return std::unexpected(WalkFailure::read_error(line.error()));
        if (!*line) break;
        std::string_view bytes = (*line)->bytes;
        LogParseOutcome outcome = parser.parse(bytes);
        if (outcome == LogParseOutcome::Parsed) {
            record.clear();
            const auto& values = parser.values();
            // Cells are written by position, so they match the header only while the parser's
            // values follow the order of format.columns.
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (i > 0) record += ',';
                // `scratch` is shared by all cells; each cell is quoted into the record before the
                // next call can reuse it.
                record += csv_quote_spaced(log_field_cell_text(values[i], bytes, scratch));
            }
            record += '\n';
            if (auto s = sink(record); !s) return std::unexpected(WalkFailure::write_error(s.error()));
            done.rows += 1;
        } else if (outcome == LogParseOutcome::NoMatch) {
            done.skipped += 1;
        }
        // The line is handled before this look, so a cancel takes effect only after the record of
        // the current line went out.
        if (++lines % kWalkCheckLines == 0) {
            if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
            if (progress) progress->done.store(reader.consumed());
        }
    }
    // Brings the progress up to date for the lines read since the last periodic update.
    if (progress) progress->done.store(reader.consumed());
    return done;
}

}  // namespace quorvel
