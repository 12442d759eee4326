// Grouping by a column: the records of a whole table counted per value of a key column, as a
// GROUP BY does, optionally adding up a second column per group (sum, count of numbers, least
// and greatest). One streaming pass; what is kept is one entry per group, at most 1,000,000.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "jobs.h"
#include "table/dialect_types.h"
#include "table/walk.h"

namespace quorvel {

class PieceTree;

inline constexpr std::size_t kGroupLimit = 1'000'000;

struct GroupSpec {
    std::uint64_t key_column = 0;
    std::optional<std::uint64_t> sum_column;
};

struct GroupRow {
    std::string key;
    std::uint64_t rows = 0;
    std::uint64_t numeric = 0;
    double sum = 0;
    std::optional<double> min;
    std::optional<double> max;
    friend bool operator==(const GroupRow&, const GroupRow&) = default;
};

struct GroupResult {
    std::string key_name;
    // Present exactly when a sum column was asked for: its header cell, or empty without a header.
    std::optional<std::string> sum_name;
    std::vector<GroupRow> groups;  // by rows, greatest first, then by key in byte order
    std::uint64_t rows = 0;
    bool capped = false;
    // Key cells longer than 4 MiB: grouped by their first 4 MiB. Sum cells that long count as no
    // number.
    std::uint64_t capped_cells = 0;
    friend bool operator==(const GroupResult&, const GroupResult&) = default;
};

// Groups the whole table. Fails with the walk's Cancelled or ReadFailed.
std::expected<GroupResult, WalkOutcome> csv_group_by(const PieceTree& tree, const Dialect& dialect,
                                                     const GroupSpec& spec, bool header, const CancelFlag& cancel,
                                                     const ProgressPair* progress = nullptr,
                                                     std::uint64_t window = kWalkWindow);

}  // namespace quorvel
