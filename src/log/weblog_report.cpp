/*
 * Turns parsed web log lines into counts per status, URL and minute plus a list of the slowest
 * requests, and orders them into a finished summary. A caller can feed requests one at a time, or
 * have a whole text scanned in blocks whose partial reports are then added to the main one in
 * document order. Both routes share one counting routine and differ in the callback that takes the
 * URL, because only the main report knows whether a new key still fits its table. Block scans
 * share one atomic duration floor with the adding step and otherwise fill their own data. For IIS
 * logs the column line in force is carried from block to block, and a block read under the wrong
 * one is scanned again before it is added.
 */
#include "log/weblog_report.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "lines.h"
#include "log/line_times.h"
#include "log/recognisers.h"
#include "log/timestamp.h"
#include "utf8.h"

namespace quorvel {
namespace {

// An absent column, an index past the values and a missing value all give an empty text, so
// callers need no checks of their own. A span result points into `line` and is valid only as long
// as its bytes are; whatever is kept longer has to be copied.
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

// Bytes that are already ASCII or valid UTF-8 are copied unchanged; anything else goes through the
// decoder of a default Encoding.
std::string decoded(std::string_view bytes) {
    if (is_ascii_prefix(bytes) || utf8::is_valid(bytes)) return std::string(bytes);
    return Encoding{}.decode_to_string(bytes);
}

// Accepts plain digits only, so "-", "+5" and an empty text give nothing. The limit of 18 digits
// keeps the value below 10^18, which fits 64 bits, so the loop needs no overflow test.
std::optional<std::uint64_t> digits_value(std::string_view t) {
    if (t.empty() || t.size() > 18) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

// The test compares with max - b because a + b would already have wrapped by the time it could be
// looked at.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Written as !(v >= 0) so that NaN is refused too; v < 0 would let it through. A field of -1
// therefore counts as no duration rather than as a very fast request.
std::optional<double> non_negative_number(std::string_view text) {
    if (!is_ascii_prefix(text) && !utf8::is_valid(text)) return std::nullopt;
    auto v = parse_float_text(text);
    if (!v || !(*v >= 0)) return std::nullopt;
    return v;
}

// Gives seconds whatever the column holds: 250 in a milliseconds column becomes 0.25. For the sum
// of three adjacent columns, one missing or negative part drops the whole duration, so a partial
// sum is never reported.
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

// 0.0015 seconds becomes 1500. Zero and NaN both fail m > 0 and give 0. The upper test has to come
// before the cast, since converting a double outside the target's range is undefined; as a double
// its constant is 2^64, so >= catches the first value that does not fit.
std::uint64_t to_micros(double seconds) {
    double m = seconds * 1'000'000.0;
    if (!(m > 0)) return 0;
    if (m >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(std::round(m));
}

// True when a is slower than b: the heap's top is then the least slow entry.
bool slower(const KeptSlowRequest& a, const KeptSlowRequest& b) {
    if (a.micros != b.micros) return a.micros > b.micros;
    // Of two equal durations the earlier request ranks as slower, so it is kept in preference to
    // the later one and listed before it.
    return a.request.offset < b.request.offset;
}

// A minute can arrive more than once, from different blocks or from lines out of time order. Its
// counts are summed and the smallest offset wins, so the order of merging does not matter.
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
    // URLs that agree in their first kMaxUrlKeyBytes bytes share one entry. The cut is made by
    // bytes and can fall inside a multi-byte character.
    if (url.size() > kMaxUrlKeyBytes) url = url.substr(0, kMaxUrlKeyBytes);
    return url;
}

}  // namespace

// The columns are tested for being present, not for their value, so column 0 counts.
bool is_web_log_format(const LogFormat& f) {
    bool web = f.kind == LogKind::Access || f.kind == LogKind::Alb || f.kind == LogKind::Elb || f.kind == LogKind::Iis;
    return web && f.url_column && f.status_column;
}

// An access log's time is tried in its own form first and then as an ISO date and time; IIS keeps
// date and time in two fields, which are joined first; other kinds use the ISO form. The fields
// are added up as written: 01:02:03.004 is 3,723,004 ms after the start of its day.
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
        // The joined text needs one byte more for the space: 39 bytes of date and time fill the
        // buffer exactly, and 40 would overrun it.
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

namespace {

// Where a request's URL goes: the sequential accumulator's table or a block's list.
struct UrlHit {
    // Borrowed from the line being read, so a callback must copy it before storing it.
    std::string_view key;
    bool is_4xx = false;
    bool is_5xx = false;
    std::uint64_t bytes = 0;
    std::optional<double> duration;
    std::uint64_t offset = 0;
};

// Leaves total_seconds alone: the one-request route adds to it directly, while a block's durations
// are added later by add_block.
void count_url(UrlStats& u, const UrlHit& hit) {
    u.requests += 1;
    u.count_4xx += hit.is_4xx ? 1 : 0;
    u.count_5xx += hit.is_5xx ? 1 : 0;
    u.bytes = saturating_add(u.bytes, hit.bytes);
    if (hit.duration) {
        u.timed += 1;
        u.max_seconds = std::max(u.max_seconds, *hit.duration);
    }
}

// The least slow request kept once the report's list is full, plus one (0 while it is not
// full): a block scanned later drops any request at or below it at once, as the report would.
// It only grows, so a value read late is at worst too low, never too high.
using SlowFloor = std::atomic<std::uint64_t>;

// When the list is full this drops the top without comparing it with the new entry, so callers
// must first make sure that the new one is slower. Each heap call has to use the same `slower`, or
// the top would no longer be the least slow.
void keep_slow(std::vector<KeptSlowRequest>& slowest, KeptSlowRequest kept) {
    if (slowest.size() >= kMaxSlowRequests) {
        std::pop_heap(slowest.begin(), slowest.end(), slower);
        slowest.pop_back();
    }
    slowest.push_back(std::move(kept));
    std::push_heap(slowest.begin(), slowest.end(), slower);
}

// The time of the line before, by the text of its time (and date) fields: the lines of one
// second share it, and reading it again is a good part of a line's cost.
struct TimeCache {
    std::string date;
    std::string time;
    std::optional<std::int64_t> value;
    // Tells an unused cache from one whose last line had empty time fields. A time that could not
    // be read is remembered as well, so a repeated bad text is not parsed again.
    bool filled = false;

    // The texts are copied because the views end with their line. The date is part of the key for
    // IIS only, where the same time of day can come back on another date.
    std::optional<std::int64_t> of(const LogFormat& f, std::string_view line, const std::vector<LogValue>& values) {
        const std::string_view t = field_text(f.time_column, line, values);
        const std::string_view d = f.kind == LogKind::Iis ? field_text(f.date_column, line, values) : std::string_view();
        if (filled && t == time && d == date) return value;
        value = log_line_time(f, line, values);
        time.assign(t);
        date.assign(d);
        filled = true;
        return value;
    }
};

// Counts one request in everything but the URL table, which `add_url` looks after, and leaves
// r.lines to the caller. `floor` and `times` may be null. The early returns at the end only skip
// the slowest list; by then all counts have been made.
template <class AddUrl>
void add_request(WebLogReport& r, const LogFormat& f, std::string_view line, const std::vector<LogValue>& values,
                 std::uint64_t offset, std::uint64_t line_number, const SlowFloor* floor, TimeCache* times,
                 AddUrl&& add_url) {
    r.requests += 1;
    std::string_view status_text = field_text(f.status_column, line, values);
    std::uint64_t status = digits_value(status_text).value_or(0);
    // Slot 0 collects what is no usable status: a missing field, "abc" and "1234" all land there,
    // while "404" goes to slot 404.
    if (status >= kStatusSlots) status = 0;
    r.status_counts[status] += 1;
    const bool is_4xx = status >= 400 && status <= 499;
    const bool is_5xx = status >= 500 && status <= 599;

    const std::uint64_t bytes = digits_value(field_text(f.bytes_column, line, values)).value_or(0);
    r.bytes_sent = saturating_add(r.bytes_sent, bytes);

    const std::optional<double> duration = request_duration(f, line, values);
    if (duration) r.timed_requests += 1;

    const std::optional<std::int64_t> time = times ? times->of(f, line, values) : log_line_time(f, line, values);
    if (time) {
        std::int64_t key = *time / 60'000;
        // Division rounds toward zero, so times before the epoch need a step down: -1 ms gives 0
        // and is corrected to -1, while -60,000 ms divides evenly and stays -1.
        if (*time % 60'000 < 0) --key;
        // The current minute is held outside the map, so a run of lines from one minute costs no
        // map lookups. On a change it is merged back, and a minute seen before is taken out of the
        // map again; it is thus in one place at a time and its counts are not doubled. Whoever
        // reads the map must merge the pending minute first.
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
    add_url(UrlHit{url_key(url), is_4xx, is_5xx, bytes, duration, offset});

    if (!duration) return;
    const std::uint64_t micros = to_micros(*duration);
    // Comparing durations is enough here because requests arrive in order of offset: on a tie the
    // new one is later and would lose. Testing now also avoids building the strings below for a
    // request that is dropped.
    if (r.slowest.size() >= kMaxSlowRequests && r.slowest.front().micros >= micros) return;
    // Relaxed order is enough, as a stale floor only lets extra requests through and add_block
    // compares them again.
    if (floor && micros < floor->load(std::memory_order_relaxed)) return;
    KeptSlowRequest kept;
    kept.micros = micros;
    SlowRequest& s = kept.request;
    // The milliseconds are cut off, not rounded: 12:00:07.900 shows as 12:00:07.
    if (time) s.time = format_timestamp(*time - time_of_day_ms(*time) % 1000, true, true);
    s.status = decoded(status_text);
    s.method = decoded(field_text(f.method_column, line, values));
    s.url = decoded(url);
    s.client = decoded(field_text(f.client_column, line, values));
    s.seconds = *duration;
    s.offset = offset;
    s.line = line_number;
    keep_slow(r.slowest, std::move(kept));
}

}  // namespace

// Works without the floor and the time cache, and adds durations to the URL's total as they come.
// This is the sequential behaviour that the block route has to reproduce.
void report_add_request(WebLogReport& r, const LogFormat& f, std::string_view line, const std::vector<LogValue>& values,
                        std::uint64_t offset, std::uint64_t line_number) {
    add_request(r, f, line, values, offset, line_number, nullptr, nullptr, [&](const UrlHit& hit) {
        auto it = r.urls.find(hit.key);
        // Once the table is full, known keys go on counting, but a request for a new key adds only
        // to other_url_requests.
        if (it == r.urls.end() && r.urls.size() < kMaxUrlKeys) {
            UrlStats fresh;
            fresh.url = decoded(hit.key);
            fresh.first_offset = hit.offset;
            it = r.urls.emplace(std::string(hit.key), std::move(fresh)).first;
        }
        if (it == r.urls.end()) {
            r.other_url_requests += 1;
            return;
        }
        count_url(it->second, hit);
        if (hit.duration) it->second.total_seconds += *hit.duration;
    });
}

// Leaves the report untouched by working on copies of the minutes and the slow list, so a snapshot
// can be taken midway and counting can go on afterwards. Each call copies and sorts whole tables,
// which makes it costly.
WebLogSummary report_finish(const WebLogReport& r) {
    WebLogSummary s;
    s.urls.reserve(r.urls.size());
    for (const auto& [key, stats] : r.urls) s.urls.push_back(stats);
    // The hash map has no defined order, so ties need a rule: with equal requests, the URL seen
    // first in the log comes first.
    std::sort(s.urls.begin(), s.urls.end(), [](const UrlStats& a, const UrlStats& b) {
        if (a.requests != b.requests) return a.requests > b.requests;
        return a.first_offset < b.first_offset;
    });
    std::map<std::int64_t, MinuteStats> minutes = r.minutes;
    if (r.pending_minute) merge_minute(minutes, *r.pending_minute);
    for (const auto& [key, m] : minutes) s.minutes.push_back(m);
    std::vector<KeptSlowRequest> slow = r.slowest;
    // Sorting by `slower` puts the slowest request first; the heap itself is not in sorted order.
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

namespace {

// One block's share of the report. Its URLs are every distinct key of its lines, in the order
// their first lines come (at most one per line, so bounded by the block), with counts; whether
// a key joins the report's table is only known when the block is added after the blocks before
// it. The durations of its timed requests are kept in order, because a URL's total is a sum of
// floating-point numbers that must be added in the order one reader adds them.
struct BlockUrl {
    // The raw bytes of the key, which are decoded only if the key enters the report's table.
    std::string key;
    UrlStats stats;  // url and total_seconds unset
};

// Filled by scan_block and used up by add_block, which moves keys and slow requests out of it, so
// a block can be added only once.
struct ReportBlock {
    WebLogReport part;  // every table but the URLs; line numbers counted from the block's start
    // Maps a key to its index in `urls`. An index stays right when the vector grows, where a
    // pointer would not.
    std::unordered_map<std::string, std::uint32_t, UrlKeyHash, std::equal_to<>> url_index;
    std::vector<BlockUrl> urls;
    std::vector<std::pair<std::uint32_t, double>> durations;  // (index in urls, seconds)
    // The range is kept so that a second scan can cover exactly the same lines.
    std::uint64_t start = 0;
    std::uint64_t stop = 0;
    // An IIS log's columns are set by its last "#Fields:" line. A block is scanned as if the
    // one in the file's header were in force; when another one is, the block's requests that
    // come before its own first "#Fields:" line were read wrongly and it is scanned again.
    bool read_with_entry_fields = false;
    // The text of the block's last "#Fields:" line. Without one, the columns in force before the
    // block still hold after it.
    std::optional<std::string> last_fields;
};

// Reads the lines from `start` to `stop` into `out`, which must be fresh, and returns nothing on
// success. `entry_fields` stands for the column line in force where the block begins.
std::optional<WalkFailure> scan_block(const PieceTree& text, const LogFormat& format, std::uint64_t start,
                                      std::uint64_t stop, const std::optional<std::string>& entry_fields,
                                      const SlowFloor& floor, const CancelFlag& cancel, ReportBlock& out) {
    out.start = start;
    out.stop = stop;
    WebLogReport& r = out.part;
    const bool iis = format.kind == LogKind::Iis;
    LogLine parser(format);
    // Sets the parser's columns as if this line came just before the block. It belongs to another
    // place in the text, so it is not counted as a line.
    if (iis && entry_fields) (void)parser.parse(*entry_fields);
    bool own_fields = false;
    TimeCache times;
    std::optional<WalkFailure> failure;
    const bool read = visit_lines_between(text, start, stop, [&](std::uint64_t offset, std::string_view bytes) {
        r.lines += 1;
        const LogParseOutcome outcome = parser.parse(bytes);
        if (iis && outcome == LogParseOutcome::Comment && bytes.starts_with("#Fields:")) {
            own_fields = true;
            out.last_fields = std::string(bytes);
        } else if (iis && !own_fields && outcome != LogParseOutcome::Blank && outcome != LogParseOutcome::Comment) {
            out.read_with_entry_fields = true;
        }
        switch (outcome) {
            case LogParseOutcome::Parsed:
                // r.lines has already been raised for this line, so the number passed is 1-based
                // within the block.
                add_request(r, format, bytes, parser.values(), offset, r.lines, &floor, &times, [&](const UrlHit& hit) {
                    auto it = out.url_index.find(hit.key);
                    if (it == out.url_index.end()) {
                        const auto index = static_cast<std::uint32_t>(out.urls.size());
                        it = out.url_index.emplace(std::string(hit.key), index).first;
                        out.urls.push_back(BlockUrl{std::string(hit.key), UrlStats{}});
                        out.urls.back().stats.first_offset = hit.offset;
                    }
                    count_url(out.urls[it->second].stats, hit);
                    // Each entry is one timed request in line order, so add_block can replay the
                    // sum exactly.
                    if (hit.duration) out.durations.emplace_back(it->second, *hit.duration);
                });
                break;
            case LogParseOutcome::NoMatch:
                r.unparsed_lines += 1;
                if (!r.first_unparsed_offset) r.first_unparsed_offset = offset;
                break;
            case LogParseOutcome::Comment:
            case LogParseOutcome::Blank:
                break;
        }
        // The cancel flag is looked at once every kWalkCheckLines lines, so a cancelled scan may
        // still read up to that many.
        if (r.lines % kWalkCheckLines == 0 && cancel.is_set()) {
            failure = WalkFailure::cancelled();
            return false;
        }
        return true;
    });
    if (!read) return WalkFailure::unreadable();
    return failure;
}

// Adds a block after the blocks before it, as one reader going on line by line would have.
void add_block(WebLogReport& r, ReportBlock& block, SlowFloor& floor) {
    WebLogReport& b = block.part;
    // Blocks come in document order, so the first one with an unparsed line has the earliest
    // offset.
    if (!r.first_unparsed_offset) r.first_unparsed_offset = b.first_unparsed_offset;
    for (std::size_t i = 0; i < kStatusSlots; ++i) r.status_counts[i] += b.status_counts[i];
    r.requests += b.requests;
    r.unparsed_lines += b.unparsed_lines;
    r.bytes_sent = saturating_add(r.bytes_sent, b.bytes_sent);
    r.timed_requests += b.timed_requests;
    // The block's last minute is still outside its map and would be lost without this.
    if (b.pending_minute) merge_minute(b.minutes, *b.pending_minute);
    for (const auto& [key, m] : b.minutes) merge_minute(r.minutes, m);

    // Keys in the order of their first lines: a key new to a full table is one the table was
    // already full for at its first line, and it never gets in later.
    std::vector<UrlStats*> into(block.urls.size(), nullptr);
    for (std::size_t i = 0; i < block.urls.size(); ++i) {
        BlockUrl& u = block.urls[i];
        auto it = r.urls.find(u.key);
        if (it == r.urls.end() && r.urls.size() < kMaxUrlKeys) {
            UrlStats fresh;
            fresh.url = decoded(u.key);
            fresh.first_offset = u.stats.first_offset;
            it = r.urls.emplace(std::move(u.key), std::move(fresh)).first;
        }
        if (it == r.urls.end()) {
            // All the block's requests for this key go to the remainder at once, and its entry in
            // `into` stays null, so its durations are skipped below.
            r.other_url_requests += u.stats.requests;
            continue;
        }
        UrlStats& to = it->second;
        to.requests += u.stats.requests;
        to.count_4xx += u.stats.count_4xx;
        to.count_5xx += u.stats.count_5xx;
        to.bytes = saturating_add(to.bytes, u.stats.bytes);
        to.timed += u.stats.timed;
        to.max_seconds = std::max(to.max_seconds, u.stats.max_seconds);
        // An unordered_map keeps its elements in place when it grows, so the pointer survives the
        // insertions of later rounds.
        into[i] = &to;
    }
    // Adding subtotals per block would change the last digits: in doubles (0.1 + 0.2) + 0.3 is not
    // equal to 0.1 + (0.2 + 0.3).
    for (const auto& [index, seconds] : block.durations) {
        if (UrlStats* to = into[index]) to->total_seconds += seconds;
    }

    for (KeptSlowRequest& k : b.slowest) {
        // The block's list is in heap order, not line order, so a later request can come up before
        // an earlier one of equal duration. The full comparison with its offset rule is needed to
        // keep the right one.
        if (r.slowest.size() >= kMaxSlowRequests && !slower(k, r.slowest.front())) continue;
        k.request.line += r.lines;
        keep_slow(r.slowest, std::move(k));
    }
    if (r.slowest.size() >= kMaxSlowRequests) {
        const std::uint64_t least = r.slowest.front().micros;
        // With a least duration of 5000 the floor becomes 5001: later blocks drop 5000, which
        // would lose the tie, and keep 5001. At the largest value the plus one is left out, as it
        // would wrap to 0 and let everything through.
        floor.store(least == std::numeric_limits<std::uint64_t>::max() ? least : least + 1, std::memory_order_relaxed);
    }
    r.lines += b.lines;
}

// The "#Fields:" line of an IIS log's header: the one in force for the lines after it until
// another one comes. None when the first request comes before any.
WalkResult<std::optional<std::string>> header_fields(const PieceTree& text) {
    LineReader reader(text, text.encoding().content_start);
    for (;;) {
        auto line = reader.next_line();
        if (!line) return std::unexpected(WalkFailure::read_error(line.error()));
        if (!*line) return std::nullopt;
        const std::string_view bytes = (*line)->bytes;
        if (bytes.starts_with("#Fields:")) return std::optional<std::string>(std::string(bytes));
        // Other comment lines and blank lines are passed over; the first line that is neither ends
        // the header.
        if (!bytes.starts_with('#') && !is_blank_log_line(bytes)) return std::nullopt;
    }
}

}  // namespace

WalkResult<WebLogSummary> build_log_report(const PieceTree& text, const LogFormat& format, const CancelFlag& cancel,
                                           const ProgressPair* progress, const ReportSink& sink,
                                           std::chrono::milliseconds publish_every, const LineTimesOptions& blocks) {
    if (progress) progress->total.store(text.len());
    std::optional<std::string> assumed_fields;
    if (format.kind == LogKind::Iis) {
        auto header = header_fields(text);
        if (!header) return std::unexpected(header.error());
        assumed_fields = std::move(*header);
    }
    WebLogReport report;
    SlowFloor floor{0};
    // The column line truly in force at the point reached by adding, whereas assumed_fields is the
    // guess that every first scan starts from. It stays empty until an added block has a
    // "#Fields:" line.
    std::optional<std::string> fields_in_force;
    PublishClock clock(publish_every);
    auto walked = visit_line_blocks<ReportBlock>(
        text, blocks, cancel,
        [&](std::uint64_t start, std::uint64_t stop, ReportBlock& out) {
            return scan_block(text, format, start, stop, assumed_fields, floor, cancel, out);
        },
        [&](ReportBlock& block, std::uint64_t end) -> std::optional<WalkFailure> {
            // If block 2 brings in new columns, block 3 was still scanned with the header's. When
            // block 3 has requests before its own "#Fields:" line, it is read again with those of
            // block 2. If both texts are equal, the first scan stands.
            if (block.read_with_entry_fields && fields_in_force != assumed_fields) {
                ReportBlock again;
                if (auto failure = scan_block(text, format, block.start, block.stop, fields_in_force, floor, cancel,
                                              again)) {
                    return failure;
                }
                // Replaces the whole block, so no count from the wrong reading reaches the report.
                block = std::move(again);
            }
            // Has to come after the check above, which needs the columns in force before this
            // block, not those it leaves behind.
            if (block.last_fields) fields_in_force = std::move(block.last_fields);
            add_block(report, block, floor);
            if (progress) progress->done.store(end);
            // After the last block the finished report follows at once.
            if (sink && end < text.len() && clock.due()) {
                // A full URL table takes a while to sort: the blocks get the time after it.
                sink(report_finish(report));
                clock.restart();
            }
            return std::nullopt;
        });
    if (!walked) return std::unexpected(walked.error());
    // A cancel that arrives after the last check inside the walk still ends as cancelled, not as a
    // finished report.
    if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
    if (progress) progress->done.store(text.len());
    return report_finish(report);
}

}  // namespace quorvel
