// The column chart engine: how the values of one table column are distributed. The first 1,000
// counted cells decide whether the column holds numbers, times or text; then every value is
// counted into bins of a rounded width (at most 400, the width doubling as needed) or per
// distinct text (at most 100,000), and the counts become bars. Each bar keeps the start offset
// of the first record that fell into it. Partial charts are handed out four times a second.
#pragma once

#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jobs.h"
#include "table/dialect_types.h"
#include "table/walk.h"

namespace quorvel {

class PieceTree;

enum class ChartKind : std::uint8_t { Numbers = 0, Times = 1, Text = 2 };

inline constexpr std::size_t kChartSample = 1'000;
inline constexpr std::size_t kChartBins = 400;
inline constexpr std::size_t kChartTexts = 100'000;
inline constexpr std::size_t kChartTextBars = 50;

struct ChartBin {
    std::uint64_t count = 0;
    std::uint64_t first_offset = 0;
};

struct ChartAccumulator {
    ChartKind kind = ChartKind::Text;
    double width = 1;
    bool all_dated = false;
    std::uint64_t values = 0;
    std::uint64_t skipped = 0;
    std::uint64_t overflow = 0;
    std::map<std::int64_t, ChartBin> bins;
    std::unordered_map<std::string, ChartBin> texts;
};

struct ChartBar {
    std::string label;
    std::uint64_t count = 0;
    double start = NAN;
    double end = NAN;
    std::uint64_t first_offset = 0;
};

struct ColumnChart {
    std::vector<ChartBar> bars;
    std::uint64_t values = 0;
    std::uint64_t skipped = 0;
    std::uint64_t overflow = 0;
    ChartKind kind = ChartKind::Text;
};

using ChartSample = std::vector<std::pair<std::string, std::uint64_t>>;

std::vector<std::string> chart_text_values(const ChartSample& sample);
std::vector<double> chart_number_values(const std::vector<std::string>& texts);
std::vector<std::int64_t> chart_time_values(const std::vector<std::string>& texts, bool* all_dated = nullptr);

void add_to_bin(ChartAccumulator& acc, double value, std::uint64_t offset);
ChartAccumulator chart_from_sample(const ChartSample& sample);
void chart_add_value(ChartAccumulator& acc, std::string_view cell, std::uint64_t offset);
ColumnChart finish_column_chart(const ChartAccumulator& acc);

// Walks the table; `publish` (may be empty) receives a partial chart at most every 0.25 s.
std::expected<ColumnChart, WalkOutcome> column_chart_scan(const PieceTree& tree, const Dialect& dialect,
                                                          std::uint64_t column, bool header, const CancelFlag& cancel,
                                                          const ProgressPair* progress,
                                                          const std::function<void(const ColumnChart&)>& publish,
                                                          std::uint64_t window = kWalkWindow);

}  // namespace quorvel
