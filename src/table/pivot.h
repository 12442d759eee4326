// Pivot tables: a table turned into a cross table. The distinct values of a rows column
// (optionally grouped by the hour, day or month of the time they hold) become the rows, the
// distinct values of a columns column the columns, and each cell counts its records or
// aggregates a value column (sum, mean, minimum, maximum), with a Total per row. `build_pivot`
// reads the table once into a `PivotTable` (at most 100,000 row keys and 1,000 column keys);
// `write_pivot` orders the keys and writes comma-separated text for one aggregation.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compensated_sum.h"
#include "error.h"
#include "jobs.h"
#include "table/dialect_types.h"
#include "table/walk.h"
#include "text/buffer.h"

namespace quorvel {

class PieceTree;

enum class PivotBy : std::uint8_t { EachValue = 0, Hour = 1, Day = 2, Month = 3 };
enum class PivotAgg : std::uint8_t { Count = 0, Sum = 1, Mean = 2, Min = 3, Max = 4 };

inline constexpr std::size_t kPivotRowKeys = 100'000;
inline constexpr std::size_t kPivotColKeys = 1'000;

struct PivotSpec {
    std::optional<std::uint64_t> value;  // 0-based columns
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    bool header = false;
    PivotBy by = PivotBy::EachValue;
    PivotAgg agg = PivotAgg::Count;  // read by the caller, handed to write_pivot
};

struct PivotCell {
    std::uint64_t rows = 0;
    std::uint64_t numeric = 0;
    CompensatedSum sum;
    std::optional<double> min;
    std::optional<double> max;

    void add(std::optional<double> value);
    friend bool operator==(const PivotCell&, const PivotCell&) = default;
};

struct PivotTable {
    std::string rows_name;
    std::vector<std::string> row_keys;  // first-appearance order
    std::vector<std::string> col_keys;
    std::vector<PivotCell> row_totals;
    std::unordered_map<std::uint64_t, PivotCell> cells;  // key: row index << 32 | column index
    std::uint64_t records = 0;
    std::uint64_t left_out = 0;
    bool rows_are_times = false;

    const PivotCell* cell(std::uint32_t row, std::uint32_t col) const;
};

enum class PivotError : std::uint8_t { Cancelled, ReadFailed };

inline constexpr std::string_view kPivotCouldNotRead = "Could not read the document.";

// The row key of a trimmed cell for `by`, and whether it is a time bucket.
std::pair<std::string, bool> pivot_row_key(std::string_view cell, PivotBy by);

// "3", "2.5", "0.30000000000000004", "inf", "NaN"; whole numbers below 10^15 without a point.
std::string pivot_number_text(double x);

// The number a cell shows for `agg`, none when it has none.
std::optional<double> cell_value(const PivotCell& cell, PivotAgg agg);

// Reads the whole table once. Limits: `row_limit` and `col_limit` (tests lower them).
std::expected<PivotTable, PivotError> build_pivot(const PieceTree& tree, const Dialect& dialect, const PivotSpec& spec,
                                                  const CancelFlag& cancel, const ProgressPair* progress = nullptr,
                                                  std::uint64_t window = kWalkWindow,
                                                  std::size_t row_limit = kPivotRowKeys,
                                                  std::size_t col_limit = kPivotColKeys);

// Writes the table as CSV for `agg`; the writer's first error ends it.
IoStatus write_pivot(const PivotTable& table, PivotAgg agg, const ByteWriter& out);
// The same CSV in a new file at `path` (file/file_writer.h's write_new_file: nothing may be there
// yet, and a failure leaves nothing there).
IoStatus write_pivot_file(const PivotTable& table, PivotAgg agg, const std::filesystem::path& path);

// "{rows} rows × {cols} columns from {records} records." and, with records left out,
// " {n} records were left out (more than {cols} columns or {rows} rows)." on its own.
std::string pivot_summary(const PivotTable& table);
std::string pivot_left_out_text(const PivotTable& table, std::size_t row_limit = kPivotRowKeys,
                                std::size_t col_limit = kPivotColKeys);

}  // namespace quorvel
