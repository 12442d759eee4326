// Column statistics: the "Column statistics" task over a snapshot of a table tab, and the window
// that shows the last result (rows, empty cells, distinct values, the longest value, the numbers
// with their sum, mean, minimum and maximum, and the most frequent values).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

struct App;
class Document;
struct ColumnStats;

// A number of the statistics rows: whole numbers below 1e15 without decimals, else six decimals
// with trailing zeros and point removed; never an exponent.
std::string format_stat_number(double x);

// The label and value rows of the "stats" grid.
std::vector<std::pair<std::string, std::string>> stats_rows(const ColumnStats& stats);

// Starts the task for a column of the tab (nothing without a table dialect).
void start_column_statistics(App& app, Document& doc, std::uint64_t column);

// Draws the window while a result is held; closing it discards the result.
void draw_column_stats_window(App& app);

}  // namespace quorvel
