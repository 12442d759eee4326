// Column statistics: one column of a whole table measured in one streaming pass (rows, empty
// cells, numbers with their sum and extremes, the longest value, distinct values and the ten most
// frequent). Only counters and a bounded table of value counts are kept, never anything per row,
// so tables of any size can be measured.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs.h"
#include "table/dialect_types.h"
#include "table/walk.h"

namespace quorvel {

class PieceTree;

inline constexpr std::size_t kStatsDistinctLimit = 100'000;
inline constexpr std::size_t kStatsKeyChars = 200;
inline constexpr std::size_t kStatsTop = 10;

struct ColumnStats {
    std::uint64_t col = 0;
    std::string name;  // the header's text in the column, when the table has a header
    std::uint64_t rows = 0;
    std::uint64_t empty = 0;
    std::uint64_t numeric = 0;
    double sum = 0;
    std::optional<double> min;
    std::optional<double> max;
    std::uint64_t longest = 0;  // characters
    std::uint64_t distinct = 0;
    bool distinct_capped = false;
    std::vector<std::pair<std::string, std::uint64_t>> top;
    // Cells longer than 4 MiB (an unclosed quote can make one of gigabytes): measured by their
    // first 4 MiB, keyed by its first 200 characters and never counted as numbers.
    std::uint64_t capped_cells = 0;
    friend bool operator==(const ColumnStats&, const ColumnStats&) = default;
};

// Measures column `col` of the whole table. Fails with the walk's Cancelled or ReadFailed.
std::expected<ColumnStats, WalkOutcome> csv_column_stats(const PieceTree& tree, const Dialect& dialect,
                                                         std::uint64_t col, bool header, const CancelFlag& cancel,
                                                         const ProgressPair* progress = nullptr,
                                                         std::uint64_t window = kWalkWindow);

}  // namespace quorvel
