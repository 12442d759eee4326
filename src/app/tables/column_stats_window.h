// Column statistics: the "Column statistics" task over a snapshot of a table tab, and the window
// that shows the last result (rows, empty cells, distinct values, the longest value, the numbers
// with their sum, mean, minimum and maximum, and the most frequent values).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/ui/window.h"
#include "table/statistics.h"

namespace quorvel {

// A number of the statistics rows: whole numbers below 1e15 without decimals, else six decimals
// with trailing zeros and point removed; never an exponent.
std::string format_stat_number(double x);

// The label and value rows of the "stats" grid.
std::vector<std::pair<std::string, std::string>> stats_rows(const ColumnStats& stats);

// Starts the task for a column of the tab (nothing without a table dialect).
void start_column_statistics(App& app, Document& doc, std::uint64_t column);

// The window "Column “{name}”": shown while a result is held; closing it discards the result.
class ColumnStatsWindow : public Window {
public:
    std::string_view id() const override { return "column-stats"; }
    bool shown(const App&) const override { return stats_.has_value(); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    // A finished "Column statistics" task: its result replaces the one shown.
    bool take(App& app, Document* doc, AppMessage& message) override;

    std::optional<ColumnStats>& stats() { return stats_; }
    const std::optional<ColumnStats>& stats() const { return stats_; }
    // The title of the document the statistics describe.
    const std::string& source_title() const { return source_title_; }

private:
    std::optional<ColumnStats> stats_;
    std::string source_title_;
    bool appearing_ = false;
    struct Close {};
    std::optional<std::variant<Close>> choice_;
};

}  // namespace quorvel
