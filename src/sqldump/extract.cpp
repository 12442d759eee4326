/*
 * Turns a finished scan into output: a CSV list of its tables, a lookup by typed name, and byte
 * ranges copied out of the dump. An extract is planned first as a vector of spans, each list
 * sorted by start, and only then read from the text and written. The scan is read and never
 * changed, and the offsets in its spans refer to the text that was scanned, so the same text has
 * to be passed in when copying. Failures of the writer stop the work at once and are returned.
 */
#include "sqldump/extract.h"

#include <algorithm>
#include <string>

#include "json/convert.h"

namespace quorvel {
namespace {

void sort_by_start(std::vector<StatementSpan>& spans) {
    std::stable_sort(spans.begin(), spans.end(),
                     [](const StatementSpan& a, const StatementSpan& b) { return a.start < b.start; });
}

// Gives nothing when the read fails or does not return exactly one byte, so callers choose the
// fallback that suits their place.
std::optional<char> byte_at(const PieceTree& text, std::uint64_t offset) {
    auto v = text.read_range(offset, offset + 1);
    if (!v || v->size() != 1) return std::nullopt;
    return v->as_chars()[0];
}

}  // namespace

IoStatus write_sql_table_list_csv(const SqlDumpScan& scan, const ByteWriter& out) {
    if (auto w = out(std::string(kSqlTableListHeader) + "\n"); !w) return w;
    for (const SqlTable& t : scan.tables) {
        const std::string line = csv_quote_cell(t.name) + "," + std::to_string(t.rows) + "," + std::to_string(t.bytes()) +
                                 "," + (t.created ? "yes" : "no") + "\n";
        if (auto w = out(line); !w) return w;
    }
    return {};
}

// An exact match anywhere beats a match on the last part, hence two passes. With "a.users" and
// "b.users", "users" is ambiguous and gives nothing, while "a.users" finds the first.
std::optional<std::size_t> find_sql_table(const std::vector<SqlTable>& tables, std::string_view name) {
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (tables[i].name == name) return i;
    }
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::string& n = tables[i].name;
        const std::size_t dot = n.rfind('.');
        const std::string_view last = dot == std::string::npos ? std::string_view(n) : std::string_view(n).substr(dot + 1);
        if (last != name) continue;
        if (found) return std::nullopt;
        found = i;
    }
    return found;
}

std::vector<StatementSpan> copy_statement_list(const SqlDumpScan& scan, bool include_before_tables) {
    std::vector<StatementSpan> list = scan.settings;
    if (include_before_tables) list.insert(list.end(), scan.before_tables.begin(), scan.before_tables.end());
    sort_by_start(list);
    return list;
}

// Indexes past the end are skipped. Sorting puts the statements in dump order, whatever order the
// tables were chosen in.
std::vector<StatementSpan> gather_table_spans(const SqlDumpScan& scan, const std::vector<std::size_t>& tables) {
    std::vector<StatementSpan> list;
    for (std::size_t i : tables) {
        if (i >= scan.tables.size()) continue;
        list.insert(list.end(), scan.tables[i].spans.begin(), scan.tables[i].spans.end());
    }
    sort_by_start(list);
    return list;
}

IoResult<WriteDone> write_statement_spans(const PieceTree& text, const std::vector<StatementSpan>& plan,
                                          const ByteWriter& out, const CancelFlag& cancel,
                                          const ProgressCounter* done) {
    // The last byte written; starting as a line feed keeps the first span from getting one in
    // front.
    char last = '\n';
    std::uint64_t copied = 0;
    for (const StatementSpan& s : plan) {
        if (s.start >= s.end) continue;
        // An unreadable next byte counts as a space, so the separating line feed is written rather
        // than left out.
        if (last != '\n' && byte_at(text, s.start).value_or(' ') != '\n') {
            if (auto w = out("\n"); !w) return io_fail(w.error());
        }
        auto r = text.write_range(s.start, s.end, out, &cancel, done);
        if (!r) return io_fail(r.error());
        // `copied` counts whole spans here, not the part of this one that was already written.
        if (r->cancelled) return WriteDone{true, copied};
        last = byte_at(text, s.end - 1).value_or('\n');
        // A suffix is taken to end its line, so no line feed is added after it.
        if (!s.suffix.empty()) {
            if (auto w = out(s.suffix); !w) return io_fail(w.error());
            last = '\n';
        }
        copied += s.end - s.start;
    }
    if (last != '\n') {
        if (auto w = out("\n"); !w) return io_fail(w.error());
    }
    return WriteDone{false, copied};
}

// The plan is not sorted as a whole: settings and leading statements come first even if a setting
// stood between two tables, then the tables, then the trailer.
IoResult<WriteDone> write_sql_extract(const PieceTree& text, const SqlDumpScan& scan,
                                      const std::vector<std::size_t>& tables, bool with_settings,
                                      const ByteWriter& out, const CancelFlag& cancel, const ProgressCounter* done) {
    std::vector<StatementSpan> plan;
    if (with_settings) plan = copy_statement_list(scan, true);
    const auto spans = gather_table_spans(scan, tables);
    plan.insert(plan.end(), spans.begin(), spans.end());
    if (with_settings && scan.trailer_start < scan.trailer_end) plan.push_back({scan.trailer_start, scan.trailer_end, {}, false});
    return write_statement_spans(text, plan, out, cancel, done);
}

}  // namespace quorvel
