// The "JSON fields" window: every key path of the active tab's JSON records with its types,
// counts, range, distinct values and examples, as a table filtered by path, copied as a JSON
// Schema sketch or exported as CSV. The scan is a task (status bar's task list); its result,
// kept by the window, opens it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/kit/command_row.h"
#include "app/ui/window.h"
#include "json_fields/stats.h"

namespace quorvel {

// Starts the scan of the active tab (a loaded one) as a task.
void start_json_fields(App& app);

// The fields whose path holds the filter text, letter case aside (an empty filter keeps all), in
// the result's order.
std::vector<const FieldStats*> filter_field_rows(const std::vector<FieldStats>& fields, std::string_view filter);

// A Min, Max or Mean cell: a whole number below 10^15 in magnitude as an integer, anything else
// with three decimals ("2.500", "NaN").
std::string field_number_cell(double x);

// The nine cells of a field's row: path, types, count, nulls, min, max, mean, distinct, examples.
std::vector<std::string> field_row_cells(const FieldStats& field);

// "{name}.fields.csv".
std::string field_stats_csv_name(std::string_view document_name);

class JsonFieldsWindow : public Window {
public:
    std::string_view id() const override { return "json-fields"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // A finished scan: its fields replace the ones shown.
    bool take(App& app, Document* doc, AppMessage& message) override;

    const std::string& filter() const { return filter_; }
    const std::optional<JsonFieldsResult>& result() const { return result_; }
    // The name of the tab the result describes.
    const std::string& source_name() const { return name_; }

private:
    std::optional<JsonFieldsResult> result_;
    std::string name_;
    std::string filter_;  // kept when the window closes or a new result comes
    struct CopySchema {};
    struct Export {};
    struct Close {};
    std::optional<std::variant<CopySchema, Export, Close>> choice_;  // what the last frame chose
};

void run_json_fields(CommandContext& context, Command command);

}  // namespace quorvel
