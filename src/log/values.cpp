/*
 * Reads a document line by line through LineReader and turns its fields into CSV. Counting takes
 * one pass: the value on a line is looked up in a hash table while ValueClock turns the line's
 * timestamp into a running time, and the sorted result is later handed to the CSV writer. The
 * logfmt conversion reads the text twice, first to fix the columns and then to write the rows.
 * Input detection samples a few lines and tests the kinds in a fixed order.
 */
#include "log/values.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "csv_quote.h"
#include "lines.h"
#include "log/fields.h"
#include "log/formats.h"
#include "log/times.h"
#include "log/timestamp.h"
#include "utf8.h"

namespace quorvel {
namespace {

// A time of day must fall back by more than this to count as a passed midnight; smaller steps back
// are taken as lines out of order.
constexpr std::int64_t kHalfDay = 43'200'000;
constexpr std::size_t kKeyPassLines = 10'000;

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// ASCII and valid UTF-8 are copied unchanged. Anything else is decoded and encoded again one
// character at a time; the loop ends because utf8::next moves `i` forward.
std::string lossy(std::string_view bytes) {
    if (is_ascii_prefix(bytes) || utf8::is_valid(bytes)) return std::string(bytes);
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) utf8::append(out, utf8::next(bytes, i));
    return out;
}

// The first `n` characters of UTF-8 text.
void cut_chars(std::string& s, std::size_t n) {
    // Steps over whole characters, so the cut never lands inside a multi-byte sequence: 200
    // two-byte characters keep 400 bytes.
    std::size_t i = 0;
    for (std::size_t c = 0; c < n && i < s.size(); ++c) utf8::next(s, i);
    if (i < s.size()) s.resize(i);
}

// The running day of the lines that have the field.
class ValueClock {
public:
    // Returns a time that keeps growing across midnights. Undated 23:59:00 (86,340,000) followed
    // by 00:01:00 (60,000) gives 60,000 + 43,200,000 < 86,340,000, so the day becomes 1 and the
    // result is 86,460,000. Lines must be passed in file order.
    std::int64_t effective(const Timestamp& ts) {
        if (!started_) {
            // The first timestamp settles the mode for the whole walk. In an undated walk a later
            // date is ignored and only its time of day is used, so all results stay on one scale.
            dated_ = ts.has_date;
            started_ = true;
        }
        std::int64_t t = 0;
        if (dated_ && ts.has_date) {
            t = ts.ms;
            day_ = day_of_ms(ts.ms);
        } else {
            // An undated time in a dated walk takes the day of the line before it, moved on by one
            // if midnight was passed.
            std::int64_t d = time_of_day_ms(ts.ms);
            std::int64_t day = day_;
            if (has_prev_ && d + kHalfDay < time_of_day_ms(prev_)) ++day;
            t = day * kMsPerDay + d;
            day_ = day;
        }
        has_prev_ = true;
        prev_ = t;
        return t;
    }
    bool dated() const { return started_ && dated_; }

private:
    bool started_ = false;
    bool dated_ = false;
    bool has_prev_ = false;
    // Holds the full result including its day, which is why it is reduced to a time of day before
    // the comparison.
    std::int64_t prev_ = 0;
    std::int64_t day_ = 0;
};

}  // namespace

// Tallies the lines per distinct value of `key`. Lines without the field touch neither the table
// nor the clock. A failure returns no partial counts.
WalkResult<FieldValueCounts> count_field_values(const PieceTree& text, std::string_view key, bool logfmt,
                                                const CancelFlag& cancel, const ProgressPair* progress) {
    if (text.encoding().utf16()) return std::unexpected(WalkFailure::unsupported("Counting values needs a UTF-8 file"));
    if (progress) progress->total.store(text.len());
    FieldValueCounts counts;
    std::unordered_map<std::string, ValueStats> table;
    ValueClock clock;
    // From the content start: a byte-order mark in front of the first key would hide it.
    LineReader reader(text, std::min(text.encoding().content_start, text.len()));
    const Encoding bytes_as_is{0, EncodingKind::Utf8, text.encoding().cr_only};
    std::uint64_t lines = 0;
    for (;;) {
        if (++lines % kWalkCheckLines == 0) {
            if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
            if (progress) progress->done.store(reader.consumed());
        }
        auto line = reader.next_line();
        if (!line) return std::unexpected(WalkFailure::read_error(line.error()));
        if (!*line) break;
        std::string_view bytes = (*line)->bytes;
        auto v = field_value_in_line(bytes, key, logfmt);
        if (!v) {
            counts.lines_without += 1;
            continue;
        }
        counts.lines_with += 1;
        std::optional<std::int64_t> t;
        // Runs before the cap test below, so lines whose value is not stored still move the
        // clock's day forward.
        if (auto ts = timestamp_of_line_bytes(bytes_as_is, bytes)) t = clock.effective(*ts);
        // Cutting before the lookup makes values that share their first kMaxValueChars characters
        // count as one.
        cut_chars(*v, kMaxValueChars);
        auto it = table.find(*v);
        if (it != table.end()) {
            it->second.lines += 1;
            if (t) {
                // `first` comes from the earliest line that has a time, which need not be the
                // value's first line. `last` follows file order and is not a maximum.
                if (!it->second.first) it->second.first = t;
                it->second.last = t;
            }
            continue;
        }
        // A full table still counts the values it knows; only lines with a new value end here.
        // They are already in lines_with.
        if (table.size() >= kMaxDistinctValues) {
            counts.lines_over_cap += 1;
            continue;
        }
        // The value is copied into the stats before the next statement moves it into the map key.
        ValueStats s{t, t, *v, 1, (*line)->offset};
        table.emplace(std::move(*v), std::move(s));
    }
    // Catches a cancel that came after the last periodic look, or in a document too short to reach
    // one.
    if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
    if (progress) progress->done.store(reader.consumed());
    counts.values.reserve(table.size());
    for (auto& [k, s] : table) counts.values.push_back(std::move(s));
    // The hash map yields its entries in no useful order. A line supplies one value, so first
    // offsets differ and the tie-break makes the result repeatable.
    std::stable_sort(counts.values.begin(), counts.values.end(), [](const ValueStats& a, const ValueStats& b) {
        if (a.lines != b.lines) return a.lines > b.lines;
        return a.first_offset < b.first_offset;
    });
    counts.dated = clock.dated();
    return counts;
}

// Writes the header and all values. Percentages are shares of lines_with, which includes lines
// over the cap, so the column can add up to less than 100. A value without any time gets empty
// cells.
IoStatus write_value_row(const FieldValueCounts& counts, std::string_view key, const ByteSink& sink) {
    std::string out = csv_quote(key) + ",lines,percent,first,last\n";
    auto time = [&](const std::optional<std::int64_t>& t) {
        return t ? format_timestamp(*t, counts.dated, true) : std::string();
    };
    for (const ValueStats& v : counts.values) {
        double percent = counts.lines_with == 0 ? 0.0
                                                : static_cast<double>(v.lines) * 100.0 / static_cast<double>(counts.lines_with);
        out += fmt::format("{},{},{:.2f},{},{}\n", csv_quote(v.value), v.lines, percent, time(v.first), time(v.last));
        // Passes the text on in pieces of about 1 MiB, so memory does not grow with the number of
        // values.
        if (out.size() >= (1u << 20)) {
            if (auto s = sink(out); !s) return s;
            out.clear();
        }
    }
    return sink(out);
}

// The header must precede the first row, so the columns are collected in a pass of their own. Keys
// that first appear after that pass get no column and their values are left out.
WalkResult<LogfmtConvertSummary> convert_logfmt_lines(const PieceTree& text, const ByteSink& sink,
                                                      const CancelFlag& cancel, const ProgressPair* progress) {
    std::vector<std::string> keys;
    {
        LineReader reader(text, text.encoding().content_start);
        for (std::size_t i = 0; i < kKeyPassLines; ++i) {
            auto line = reader.next_line();
            if (!line) return std::unexpected(WalkFailure::read_error(line.error()));
            if (!*line) break;
            for (auto& f : parse_logfmt(lossy((*line)->bytes))) {
                // Columns keep the order in which their keys first appear, and a repeated key adds
                // none.
                if (std::find(keys.begin(), keys.end(), f.key) == keys.end()) keys.push_back(std::move(f.key));
            }
        }
    }
    if (progress) progress->total.store(text.len());
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) out += ',';
        out += csv_quote_trimmed(keys[i]);
    }
    out += '\n';
    if (auto s = sink(out); !s) return std::unexpected(WalkFailure::write_error(s.error()));
    LogfmtConvertSummary summary;
    summary.columns = keys.size();
    LineReader reader(text, text.encoding().content_start);
    std::uint64_t lines = 0;
    for (;;) {
        auto line = reader.next_line();
        if (!line) return std::unexpected(WalkFailure::read_error(line.error()));
        if (!*line) break;
        if (++lines % kWalkCheckLines == 0) {
            if (cancel.is_set()) return std::unexpected(WalkFailure::cancelled());
            if (progress) progress->done.store(reader.consumed());
        }
        std::string_view bytes = (*line)->bytes;
        auto pairs = parse_logfmt(lossy(bytes));
        // A line with fewer than two pairs is not taken as a record. It counts as skipped unless
        // it is blank, in which case it is not counted at all.
        if (pairs.size() < 2) {
            if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return !is_ascii_space(c); })) summary.skipped += 1;
            continue;
        }
        out.clear();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0) out += ',';
            // The first pair wins when a line repeats a key. A missing key leaves its cell empty,
            // so the row keeps its column count.
            auto it = std::find_if(pairs.begin(), pairs.end(), [&](const RecordField& f) { return f.key == keys[i]; });
            if (it != pairs.end()) out += csv_quote_trimmed(it->value);
        }
        out += '\n';
        if (auto s = sink(out); !s) return std::unexpected(WalkFailure::write_error(s.error()));
        summary.rows += 1;
    }
    if (progress) progress->done.store(reader.consumed());
    return summary;
}

// Judges by up to ten non-blank lines. A read error just ends the sample, and an empty sample
// gives "csv".
std::string_view detect_input_kind(const PieceTree& text) {
    std::vector<std::string> lines;
    LineReader reader(text, text.encoding().content_start);
    while (lines.size() < 10) {
        auto line = reader.next_line();
        if (!line || !*line) break;
        std::string_view b = (*line)->bytes;
        while (!b.empty() && is_ascii_space(b.front())) b.remove_prefix(1);
        while (!b.empty() && is_ascii_space(b.back())) b.remove_suffix(1);
        if (!b.empty()) lines.emplace_back(b);
    }
    if (lines.empty()) return "csv";
    if (lines[0].starts_with("[")) return "json";
    if (lines[0].starts_with("{")) {
        // One object on a single line is plain JSON. Several lines are JSON Lines only if each one
        // opens and closes its own braces; an object spread over lines fails that test.
        if (lines.size() == 1) return "json";
        bool all = std::all_of(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.starts_with("{") && l.ends_with("}"); });
        return all ? "jsonl" : "json";
    }
    // Known log formats are tried before logfmt, so a line that would pass as both is reported as
    // a log.
    if (detect_log_format(lines)) return "log";
    std::size_t logfmt = 0;
    for (const auto& l : lines) {
        auto r = line_record_fields(lossy(l));
        if (r && r->kind == RecordKind::Logfmt) ++logfmt;
    }
    // Needs a strict majority: of ten lines, five logfmt ones give 10 > 10, which is false, and
    // "csv"; six give "logfmt".
    return 2 * logfmt > lines.size() ? "logfmt" : "csv";
}

}  // namespace quorvel
