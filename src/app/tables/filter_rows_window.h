// Filter rows by conditions: the window that lists conditions on the columns of the active table
// (all of which a row must meet), and the "Filtering rows" task that writes the matching rows,
// byte for byte, into a new file opened as a read-only table tab.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/ui/window.h"
#include "table/conditions.h"

namespace quorvel {

struct App;
class Document;

// The column names of a tab's table: the header row's texts (blank ones and tables without a
// header row named "Column n"), as many as its first record has fields.
std::vector<std::string> table_header_names(const App& app, const Document& doc);

// The output file's name for a tab's display name: its stem (or "rows") and ".filtered.csv".
std::string filtered_file_name(std::string_view display_name);

struct ConditionsWindowState {
    std::vector<RowCondition> conditions;
    std::vector<std::string> names;
};

class FilterRowsWindow : public Window {
public:
    std::string_view id() const override { return "filter-rows"; }
    bool shown(const App&) const override { return state_.has_value(); }
    // Edits the conditions in place; "Show matching rows" and closing are carried out by apply.
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // Opens (or replaces) the window with one "contains" condition on `column`.
    void open(const App& app, const Document& doc, std::uint64_t column);
    void open_with(const App& app, const Document& doc, std::vector<RowCondition> conditions);
    const std::optional<ConditionsWindowState>& state() const { return state_; }
    // Closes the window without filtering; what it held.
    std::optional<ConditionsWindowState> take() { return std::exchange(state_, std::nullopt); }

private:
    std::optional<ConditionsWindowState> state_;
    // What the user chose in the last draw, carried out by apply.
    struct Close {};
    struct Show {};
    std::optional<std::variant<Close, Show>> choice_;
};

// Starts the task on the active table tab (nothing when it is not a table).
void start_filter_rows(App& app, std::vector<RowCondition> conditions);

}  // namespace quorvel
