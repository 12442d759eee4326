// The pivot table window: the rows column (each value, or by hour, day or month of its times),
// the columns column and what the cells hold; "Make the table" starts the "Making the pivot table"
// task, which writes pivot.csv and opens it as a read-only table tab "Pivot of {name}".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/task_outcome.h"
#include "app/ui/window.h"
#include "jobs.h"
#include "table/pivot.h"

namespace quorvel {

struct PivotWindowState {
    std::optional<std::uint64_t> value;
    std::vector<std::string> names;
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    std::uint8_t by = 0;   // PivotBy
    std::uint8_t agg = 0;  // PivotAgg
};

// The window's state for column `column` of a table with these names.
PivotWindowState pivot_window_state(std::vector<std::string> names, std::uint64_t column);
// The pivot the state asks for: no value column when the cells count rows.
PivotSpec pivot_request_of(const PivotWindowState& state);

// "{rows} rows × {cols} columns from {records} records." and, with records left out, the sentence
// that says how many.
std::string pivot_message(const PivotTable& table);

// Builds and writes the pivot into `output`: OpenOutput, Cancelled or Failed.
TaskOutcome pivot_job_body(const PieceTree& tree, const Dialect& dialect, const PivotSpec& request,
                           const std::filesystem::path& output, const std::string& title, const CancelFlag& cancel,
                           const ProgressPair* progress);

// Starts the task for the active tab (nothing when it is not a table).
void start_pivot(App& app, PivotSpec request);

class PivotWindow : public Window {
public:
    std::string_view id() const override { return "pivot"; }
    bool shown(const App&) const override { return state_.has_value(); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    void open(const App& app, const Document& doc, std::uint64_t column);
    const std::optional<PivotWindowState>& state() const { return state_; }

private:
    std::optional<PivotWindowState> state_;
    struct Make {};
    struct Close {};
    std::optional<std::variant<Make, Close>> choice_;  // what the last frame chose
};

}  // namespace quorvel
