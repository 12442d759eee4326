/*
 * Builds a cross table in one walk over the records and later renders it as CSV for a chosen
 * aggregation. While reading, every row and column key gets an index in order of first appearance,
 * and those indices address the sparse cells and the row totals. Cells gather counts, sum, minimum
 * and maximum together, so one built table can be written for several aggregations without reading
 * the document again. Sorting happens only at writing time, on lists of indices, and leaves the
 * table itself unchanged.
 */
#include "table/pivot.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "file/file_writer.h"
#include "i18n.h"
#include "log/timestamp.h"
#include "table/fields.h"
#include "table/number_text.h"
#include "table/text_key_map.h"
#include "text/tree.h"
#include "utf8.h"

namespace quorvel {

namespace {

constexpr std::size_t kPivotFileBuffer = 8192;

// Maps a double to an integer whose order is a total order, NaN included, which the sorts need
// because plain < on NaN breaks their ordering rules. A negative value has its 63 low bits
// flipped, so larger magnitudes come lower: -0.0 becomes -1 and 0.0 stays 0.
std::int64_t total_order(double x) {
    auto i = std::bit_cast<std::int64_t>(x);
    return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}

// Row 2, column 3 gives 0x0000000200000003; with 32 bits for each half, two different pairs never
// share a key.
std::uint64_t cell_key(std::uint32_t row, std::uint32_t col) { return (std::uint64_t{row} << 32) | col; }

bool blank(const WalkRecord& r) { return r.fields.size() == 1 && r.fields[0].end <= r.fields[0].start; }

}  // namespace

// A record without a number raises only `rows`. NaN counts as numeric and enters the sum but is
// kept out of min and max, where a NaN stored first would make every later comparison false.
void PivotCell::add(std::optional<double> value) {
    ++rows;
    if (!value) return;
    ++numeric;
    sum.add(*value);
    if (!std::isnan(*value)) {
        if (!min || *value < *min) min = *value;
        if (!max || *value > *max) max = *value;
    }
}

// Null means that no counted record had this pair of keys, which differs from a cell that exists
// but holds no numbers.
const PivotCell* PivotTable::cell(std::uint32_t row, std::uint32_t col) const {
    const auto it = cells.find(cell_key(row, col));
    return it == cells.end() ? nullptr : &it->second;
}

std::pair<std::string, bool> pivot_row_key(std::string_view cell, PivotBy by) {
    if (by == PivotBy::EachValue) return {std::string(cell), false};
    std::optional<Timestamp> t = scan_timestamp(ascii_window(cell).view());
    // A cell that does not scan as it stands gets a second try with ":00" appended, so an hour or
    // minute text that lacks its last part can still be read.
    if (!t) t = scan_timestamp(ascii_window(std::string(cell) + ":00").view());
    if (!t) return {std::string(cell), false};
    const std::string text = format_timestamp(t->ms, t->has_date, true);
    // The buckets are prefixes of the formatted time: 13 characters such as "2024-05-01 13" plus
    // ":00" for an hour, 10 for a day, 7 for a month.
    if (t->has_date) {
        switch (by) {
        case PivotBy::Hour: return {text.substr(0, 13) + ":00", true};
        case PivotBy::Day: return {text.substr(0, 10), true};
        case PivotBy::Month: return {text.substr(0, 7), true};
        case PivotBy::EachValue: break;
        }
    }
    // A time without a date can only be grouped by hour; for day or month the cell keeps its own
    // text and does not count as a time.
    if (by == PivotBy::Hour) return {text.substr(0, 2) + ":00", true};
    return {std::string(cell), false};
}

std::string pivot_number_text(double x) {
    if (std::isnan(x)) return "NaN";
    // The magnitude test comes before the cast because converting an infinite or too large double
    // to long long is undefined. Negative zero comes out as "0" here.
    if (std::fabs(x) < 1e15 && x == std::trunc(x)) return fmt::format("{}", static_cast<long long>(x));
    return shortest_number_text(x);
}

std::optional<double> cell_value(const PivotCell& cell, PivotAgg agg) {
    switch (agg) {
    case PivotAgg::Count: return static_cast<double>(cell.rows);
    // The mean divides by the numeric records, not by all of them: cells "2", "x" and "4" give 6 /
    // 2 = 3. Testing `numeric` first also rules out a division by zero.
    case PivotAgg::Sum: return cell.numeric ? std::optional<double>(cell.sum.value()) : std::nullopt;
    case PivotAgg::Mean: return cell.numeric ? std::optional<double>(cell.sum.value() / static_cast<double>(cell.numeric)) : std::nullopt;
    case PivotAgg::Min: return cell.min;
    case PivotAgg::Max: return cell.max;
    }
    return std::nullopt;
}

std::expected<PivotTable, PivotError> build_pivot(const PieceTree& tree, const Dialect& dialect, const PivotSpec& pivot,
                                                  const CancelFlag& cancel, const ProgressPair* progress,
                                                  std::uint64_t window, std::size_t row_limit, std::size_t col_limit) {
    PivotTable table;
    // Starts true and is cleared by the first record whose row key is not a time bucket, even if
    // that record is then left out by a limit.
    table.rows_are_times = true;
    TextKeyMap<std::uint32_t> row_index;
    TextKeyMap<std::uint32_t> col_index;
    // The row and column texts are views still in use after the later cells are read, so each
    // column has its own reader.
    CellReader rows_cells(tree, dialect), cols_cells(tree, dialect), value_cells(tree, dialect);
    CellReads reads;
    bool header_pending = pivot.header;
    const auto pivot_records = [&](const WalkRecord& r) {
        // The first record is taken as the header before the blank test and is not counted in
        // `records`.
        if (header_pending) {
            header_pending = false;
            table.rows_name = std::string(rows_cells.text(r.fields, pivot.rows, r.window, r.window_start, reads));
            return !reads.read_failed;
        }
        if (blank(r)) return true;
        ++table.records;
        const std::string_view row_cell =
            utf8::trim_white_space(rows_cells.text(r.fields, pivot.rows, r.window, r.window_start, reads));
        const std::string_view col_key =
            utf8::trim_white_space(cols_cells.text(r.fields, pivot.cols, r.window, r.window_start, reads));
        std::optional<double> value;
        if (pivot.value) value = parse_number_field(value_cells.text(r.fields, *pivot.value, r.window, r.window_start, reads));
        // Checked before any key is added, so a failed read never enters the table as an empty
        // cell. Returning false ends the walk, which is then reported as ReadFailed.
        if (reads.read_failed) return false;
        std::string row_key_storage;
        std::string_view row_key = row_cell;
        if (pivot.by != PivotBy::EachValue) {
            auto [key, is_time] = pivot_row_key(row_cell, pivot.by);
            if (!is_time) table.rows_are_times = false;
            row_key_storage = std::move(key);
            row_key = row_key_storage;
        } else {
            table.rows_are_times = false;
        }
        std::uint32_t row;
        if (const std::uint32_t* known = row_index.find(row_key)) {
            row = *known;
        } else {
            // The limit stops new keys only. With a limit of 2 and keys a, b, c, a, the record
            // with c is left out and the second a still counts.
            if (table.row_keys.size() >= row_limit) {
                ++table.left_out;
                return true;
            }
            // `row_keys` and `row_totals` must grow together, since one index serves both.
            row = static_cast<std::uint32_t>(table.row_keys.size());
            table.row_keys.emplace_back(row_key);
            table.row_totals.emplace_back();
            row_index.insert(row_key, row);
        }
        std::uint32_t col;
        if (const std::uint32_t* known = col_index.find(col_key)) {
            col = *known;
        } else {
            if (table.col_keys.size() >= col_limit) {
                ++table.left_out;
                return true;
            }
            col = static_cast<std::uint32_t>(table.col_keys.size());
            table.col_keys.emplace_back(col_key);
            col_index.insert(col_key, col);
        }
        table.cells[cell_key(row, col)].add(value);
        // The total takes the records themselves, so a row's mean is the mean of its values and
        // not of its cells' means.
        table.row_totals[row].add(value);
        return true;
    };
    const WalkOutcome walked = for_each_record(tree, dialect, 0, tree.len(), cancel, progress, pivot_records, window);
    if (walked == WalkOutcome::Cancelled) return std::unexpected(PivotError::Cancelled);
    if (walked != WalkOutcome::Done) return std::unexpected(PivotError::ReadFailed);
    // Without records nothing has cleared the flag, so it is reset here.
    if (table.records == 0) table.rows_are_times = false;
    return table;
}

IoStatus write_pivot(const PivotTable& table, PivotAgg agg, const ByteWriter& out) {
    std::vector<std::uint32_t> cols(table.col_keys.size());
    std::iota(cols.begin(), cols.end(), 0u);
    std::vector<std::optional<double>> col_numbers;
    bool all_numbers = true;
    for (const std::string& k : table.col_keys) {
        col_numbers.push_back(parse_number_field(k));
        if (!col_numbers.back()) all_numbers = false;
    }
    // Numeric order applies only if every column key parses, which also makes the dereferences
    // below valid. Keys 2 and 10 sort as 2, 10; one extra key "x" turns that into the text order
    // 10, 2, x.
    if (all_numbers) {
        std::stable_sort(cols.begin(), cols.end(), [&](std::uint32_t a, std::uint32_t b) {
            return total_order(*col_numbers[a]) < total_order(*col_numbers[b]);
        });
    } else {
        std::stable_sort(cols.begin(), cols.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return table.col_keys[a] < table.col_keys[b]; });
    }
    std::vector<std::uint32_t> rows(table.row_keys.size());
    std::iota(rows.begin(), rows.end(), 0u);
    // Text order is time order for buckets such as "2024-05-01 09:00"; other rows go by descending
    // total instead.
    if (table.rows_are_times) {
        std::stable_sort(rows.begin(), rows.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return table.row_keys[a] < table.row_keys[b]; });
    } else {
        std::vector<std::int64_t> totals;
        // A row with no number for `agg` gets the lowest finite double, which puts it after the
        // rows with larger finite totals.
        for (const PivotCell& c : table.row_totals) totals.push_back(total_order(cell_value(c, agg).value_or(-1.7976931348623157e308)));
        std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (totals[a] != totals[b]) return totals[a] > totals[b];
            // Equal totals keep the order of first appearance.
            return a < b;
        });
    }

    std::string line;
    const std::string_view name = utf8::trim_white_space(table.rows_name).empty() ? std::string_view("value")
                                                                                   : std::string_view(table.rows_name);
    line = csv_quote(name);
    for (const std::uint32_t c : cols) {
        line += ',';
        line += table.col_keys[c].empty() ? std::string("(empty)") : csv_quote(table.col_keys[c]);
    }
    line += ",Total\n";
    if (auto s = out(line); !s) return s;
    for (const std::uint32_t r : rows) {
        line = csv_quote(table.row_keys[r]);
        for (const std::uint32_t c : cols) {
            line += ',';
            const PivotCell* cell = table.cell(r, c);
            if (!cell) {
                // A missing pair is a true zero for a count, but has no sum, mean, minimum or
                // maximum, so those fields stay empty.
                if (agg == PivotAgg::Count) line += '0';
            } else if (const auto v = cell_value(*cell, agg)) {
                line += pivot_number_text(*v);
            }
        }
        line += ',';
        if (const auto v = cell_value(table.row_totals[r], agg)) line += pivot_number_text(*v);
        line += '\n';
        if (auto s = out(line); !s) return s;
    }
    return {};
}

IoStatus write_pivot_file(const PivotTable& table, PivotAgg agg, const std::filesystem::path& path) {
    return write_new_file(path, kPivotFileBuffer, [&](const ByteWriter& out) { return write_pivot(table, agg, out); });
}

// The record number includes the records left out by the limits, but not blank ones or the header.
std::string pivot_summary(const PivotTable& table) {
    return translate_format("{rows} rows × {cols} columns from {records} records.",
                            {{"rows", std::to_string(table.row_keys.size())},
                             {"cols", std::to_string(table.col_keys.size())},
                             {"records", std::to_string(table.records)}});
}

// The table does not store its limits, so the caller must pass the ones given to `build_pivot` for
// the text to be right.
std::string pivot_left_out_text(const PivotTable& table, std::size_t row_limit, std::size_t col_limit) {
    if (table.left_out == 0) return {};
    return translate_format("{n} records were left out (more than {cols} columns or {rows} rows).",
                            {{"n", std::to_string(table.left_out)}, {"cols", std::to_string(col_limit)},
                             {"rows", std::to_string(row_limit)}});
}

}  // namespace quorvel
