#include "log/weblog_report.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lines.h"
#include "log/recognisers.h"
#include "log/timestamp.h"
#include "utf8.h"

namespace quorvel {
namespace {

std::string_view field_text(std::optional<std::size_t> column, std::string_view line,
                            const std::vector<LogValue>& values) {
    if (!column || *column >= values.size()) return {};
    const LogValue& v = values[*column];
    switch (v.tag) {
        case LogValue::Tag::Missing:
            return {};
        case LogValue::Tag::Name:
            return v.name;
        case LogValue::Tag::Span:
        case LogValue::Tag::AccessTime:
            return line.substr(v.start, v.end - v.start);
    }
    return {};
}

std::string decoded(std::string_view bytes) {
    if (is_ascii_prefix(bytes) || utf8::is_valid(bytes)) return std::string(bytes);
    return Encoding{}.decode_to_string(bytes);
}

std::optional<std::uint64_t> digits_value(std::string_view t) {
    if (t.empty() || t.size() > 18) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::optional<double> non_negative_number(std::string_view text) {
    if (!is_ascii_prefix(text) && !utf8::is_valid(text)) return std::nullopt;
    auto v = parse_float_text(text);
    if (!v || !(*v >= 0)) return std::nullopt;
    return v;
}

std::optional<double> request_duration(const LogFormat& f, std::string_view line, const std::vector<LogValue>& values) {
    const std::size_t col = f.duration.column;
    switch (f.duration.kind) {
        case DurationColumn::Kind::None:
            return std::nullopt;
        case DurationColumn::Kind::Seconds:
            return non_negative_number(field_text(col, line, values));
        case DurationColumn::Kind::Milliseconds: {
            auto ms = non_negative_number(field_text(col, line, values));
            if (!ms) return std::nullopt;
            return *ms / 1000.0;
        }
        case DurationColumn::Kind::SecondsSum3: {
            if (col + 2 >= values.size()) return std::nullopt;
            double sum = 0;
            for (std::size_t i = 0; i < 3; ++i) {
                auto s = non_negative_number(field_text(col + i, line, values));
                if (!s) return std::nullopt;
                sum += *s;
            }
            return sum;
        }
    }
    return std::nullopt;
}

std::uint64_t to_micros(double seconds) {
    double m = seconds * 1'000'000.0;
    if (!(m > 0)) return 0;
    if (m >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(std::round(m));
}

// True when a is slower than b: the heap's top is then the least slow entry.
bool slower(const KeptSlowRequest& a, const KeptSlowRequest& b) {
    if (a.micros != b.micros) return a.micros > b.micros;
    return a.request.offset < b.request.offset;
}

void merge_minute(std::map<std::int64_t, MinuteStats>& minutes, const MinuteStats& m) {
    auto [it, inserted] = minutes.try_emplace(m.minute, m);
    if (inserted) return;
    it->second.requests += m.requests;
    it->second.count_4xx += m.count_4xx;
    it->second.count_5xx += m.count_5xx;
    it->second.first_offset = std::min(it->second.first_offset, m.first_offset);
}

std::string_view url_key(std::string_view url) {
    if (url.size() >= 3) {
        std::size_t scheme = url.find("://");
        if (scheme != std::string_view::npos && scheme <= 11) {
            std::size_t slash = url.find('/', scheme + 3);
            url = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
        }
    }
    std::size_t q = url.find('?');
    if (q != std::string_view::npos) url = url.substr(0, q);
    if (url.size() > kMaxUrlKeyBytes) url = url.substr(0, kMaxUrlKeyBytes);
    return url;
}

}  // namespace

bool is_web_log_format(const LogFormat& f) {
    bool web = f.kind == LogKind::Access || f.kind == LogKind::Alb || f.kind == LogKind::Elb || f.kind == LogKind::Iis;
    return web && f.url_column && f.status_column;
}

std::optional<std::int64_t> log_line_time(const LogFormat& f, std::string_view line,
                                          const std::vector<LogValue>& values) {
    if (!f.time_column || *f.time_column >= values.size()) return std::nullopt;
    std::string_view time = field_text(f.time_column, line, values);
    std::optional<CivilTime> c;
    if (f.kind == LogKind::Access) {
        c = parse_access_time(time);
        if (!c) c = parse_iso_datetime(time, false);
    } else if (f.kind == LogKind::Iis) {
        if (!f.date_column || *f.date_column >= values.size()) return std::nullopt;
        std::string_view date = field_text(f.date_column, line, values);
        if (date.size() + time.size() >= 40) return std::nullopt;
        char joined[40];
        std::copy(date.begin(), date.end(), joined);
        joined[date.size()] = ' ';
        std::copy(time.begin(), time.end(), joined + date.size() + 1);
        c = parse_iso_datetime(std::string_view(joined, date.size() + 1 + time.size()), true);
    } else {
        c = parse_iso_datetime(time, false);
    }
    if (!c) return std::nullopt;
    return days_from_civil(c->year, c->month, c->day) * kMsPerDay +
           ((c->hour * 3600LL + c->minute * 60LL + c->second) * 1000LL) + c->millisecond;
}

void report_add_request(WebLogReport& r, const LogFormat& f, std::string_view line, const std::vector<LogValue>& values,
                        std::uint64_t offset, std::uint64_t line_number) {
    r.requests += 1;
    std::string_view status_text = field_text(f.status_column, line, values);
    std::uint64_t status = digits_value(status_text).value_or(0);
    if (status >= kStatusSlots) status = 0;
    r.status_counts[status] += 1;
    const bool is_4xx = status >= 400 && status <= 499;
    const bool is_5xx = status >= 500 && status <= 599;

    const std::uint64_t bytes = digits_value(field_text(f.bytes_column, line, values)).value_or(0);
    r.bytes_sent = saturating_add(r.bytes_sent, bytes);

    const std::optional<double> duration = request_duration(f, line, values);
    if (duration) r.timed_requests += 1;

    const std::optional<std::int64_t> time = log_line_time(f, line, values);
    if (time) {
        std::int64_t key = *time / 60'000;
        if (*time % 60'000 < 0) --key;
        if (!r.pending_minute || r.pending_minute->minute != key) {
            if (r.pending_minute) merge_minute(r.minutes, *r.pending_minute);
            auto it = r.minutes.find(key);
            if (it != r.minutes.end()) {
                r.pending_minute = it->second;
                r.minutes.erase(it);
            } else {
                r.pending_minute = MinuteStats{key, 0, 0, 0, offset};
            }
        }
        MinuteStats& m = *r.pending_minute;
        m.requests += 1;
        m.count_4xx += is_4xx ? 1 : 0;
        m.count_5xx += is_5xx ? 1 : 0;
        m.first_offset = std::min(m.first_offset, offset);
    }

    const std::string_view url = field_text(f.url_column, line, values);
    const std::string_view key = url_key(url);
    auto it = r.urls.find(key);
    if (it == r.urls.end() && r.urls.size() < kMaxUrlKeys) {
        UrlStats fresh;
        fresh.url = decoded(key);
        fresh.first_offset = offset;
        it = r.urls.emplace(std::string(key), std::move(fresh)).first;
    }
    if (it == r.urls.end()) {
        r.other_url_requests += 1;
    } else {
        UrlStats& u = it->second;
        u.requests += 1;
        u.count_4xx += is_4xx ? 1 : 0;
        u.count_5xx += is_5xx ? 1 : 0;
        u.bytes = saturating_add(u.bytes, bytes);
        if (duration) {
            u.timed += 1;
            u.total_seconds += *duration;
            u.max_seconds = std::max(u.max_seconds, *duration);
        }
    }

    if (!duration) return;
    const std::uint64_t micros = to_micros(*duration);
    if (r.slowest.size() >= kMaxSlowRequests && r.slowest.front().micros >= micros) return;
    KeptSlowRequest kept;
    kept.micros = micros;
    SlowRequest& s = kept.request;
    if (time) s.time = format_timestamp(*time - time_of_day_ms(*time) % 1000, true, true);
    s.status = decoded(status_text);
    s.method = decoded(field_text(f.method_column, line, values));
    s.url = decoded(url);
    s.client = decoded(field_text(f.client_column, line, values));
    s.seconds = *duration;
    s.offset = offset;
    s.line = line_number;
    if (r.slowest.size() >= kMaxSlowRequests) {
        std::pop_heap(r.slowest.begin(), r.slowest.end(), slower);
        r.slowest.pop_back();
    }
    r.slowest.push_back(std::move(kept));
    std::push_heap(r.slowest.begin(), r.slowest.end(), slower);
}

WebLogSummary report_finish(const WebLogReport& r) {
    WebLogSummary s;
    s.urls.reserve(r.urls.size());
    for (const auto& [key, stats] : r.urls) s.urls.push_back(stats);
    std::sort(s.urls.begin(), s.urls.end(), [](const UrlStats& a, const UrlStats& b) {
        if (a.requests != b.requests) return a.requests > b.requests;
        return a.first_offset < b.first_offset;
    });
    std::map<std::int64_t, MinuteStats> minutes = r.minutes;
    if (r.pending_minute) merge_minute(minutes, *r.pending_minute);
    for (const auto& [key, m] : minutes) s.minutes.push_back(m);
    std::vector<KeptSlowRequest> slow = r.slowest;
    std::sort(slow.begin(), slow.end(), slower);
    for (auto& k : slow) s.slowest.push_back(std::move(k.request));
    for (std::size_t i = 0; i < kStatusSlots; ++i) {
        if (r.status_counts[i] == 0) continue;
        s.statuses.push_back({static_cast<std::uint16_t>(i), r.status_counts[i]});
        if (i >= 400 && i <= 499) s.total_4xx += r.status_counts[i];
        if (i >= 500 && i <= 599) s.total_5xx += r.status_counts[i];
    }
    s.first_unparsed_offset = r.first_unparsed_offset;
    s.lines = r.lines;
    s.requests = r.requests;
    s.unparsed_lines = r.unparsed_lines;
    s.bytes_sent = r.bytes_sent;
    s.timed_requests = r.timed_requests;
    s.other_url_requests = r.other_url_requests;
    return s;
}

WalkResult<WebLogSummary> build_log_report(const PieceTree& text, const LogFormat& format, const CancelFlag& cancel,
                                           const ProgressPair* progress, const ReportSink& sink,
                                           std::chrono::milliseconds publish_every) {
    if (progress) progress->total.store(text.len());
    WebLogReport report;
    LogLine parser(format);
    LineReader reader(text, text.encoding().content_start);
    PublishClock clock(publish_every);
    for (;;) {
        auto line = reader.next_line();
        if (!line) return std::unexpected(WalkFailure::read_error(line.error()));
        if (!*line) break;
        report.lines += 1;
        std::string_view bytes = (*line)->bytes;
        switch (parser.parse(bytes)) {
            case LogParseOutcome::Parsed:
                report_add_request(report, format, bytes, parser.values(), (*line)->offset, report.lines);
                break;
            case LogParseOutcome::NoMatch:
                report.unparsed_lines += 1;
                if (!report.first_unparsed_offset) report.first_unparsed_offset = (*line)->offset;
                break;
            case LogParseOutcome::Comment:
            case LogParseOutcome::Blank:
                break;
        }
        if (report.lines % kWalkCheckLines == 0) {
            if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
            if (progress) progress->done.store(reader.consumed());
            if (sink && clock.due()) sink(report_finish(report));
        }
    }
    if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
    if (progress) progress->done.store(reader.consumed());
    return report_finish(report);
}

}  // namespace quorvel
