// Compare tables: the window that pairs the table of a tab with another open table through a key
// column, and the "Comparing tables" task that writes compared.csv (the rows changed, removed and
// added, and on request the same) and opens it as a read-only table tab. The table and column
// pickers and the rules of which tabs are tables are shared with the join tables window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/task_outcome.h"
#include "app/ui/window.h"
#include "jobs.h"
#include "table/compare_by_key.h"

namespace quorvel {

class PieceTree;

// A table tab offered in a picker.
struct TableChoice {
    std::uint64_t document_id = 0;
    std::string title;
    friend bool operator==(const TableChoice&, const TableChoice&) = default;
};

// Whether a tab can be paired: loaded, shown in the table view, with a dialect.
bool is_table_tab(const App& app, const Document& doc);
// The indices of the table tabs, in tab order.
std::vector<std::size_t> table_tab_indices(const App& app);
// Every table tab as a choice, in tab order; `without` leaves that document out.
std::vector<TableChoice> table_choices(const App& app, std::optional<std::uint64_t> without = std::nullopt);
// The tab of a document, or null.
const Document* find_table_document(const App& app, std::uint64_t document_id);

// The index of the first name equal to `name` (both trimmed, ASCII case ignored); else the hint,
// clamped to the last column; 0 without names.
std::uint64_t column_index_by_name(const std::vector<std::string>& names, std::string_view name, std::uint64_t hint);

// The pickers: a drop-down over the choices (storing a document id) or over column names
// (storing an index). True when the user chose an entry this frame. `id` names the items.
bool table_picker(std::string_view id, std::uint64_t& document_id, const std::vector<TableChoice>& choices, float width);
bool column_picker(std::string_view id, std::uint64_t& index, const std::vector<std::string>& names, float width);

// The task bodies' common end: the output's folder and file made, `write` run over an 8 MiB
// buffer and flushed; a failure or a cancel removes the output.
struct TableOutputResult {
    bool cancelled = false;
    std::optional<std::string> error;
    std::string summary;
};
TaskOutcome write_table_output(const std::filesystem::path& output, const std::string& title,
                               const std::function<TableOutputResult(const ByteWriter& out)>& write);

// "{changed} rows changed, {removed} removed, {added} added; {same} the same."
std::string compare_summary(const TableDiffCounts& counts);

// The comparison into `output`: OpenOutput with the title and the summary, Cancelled or Failed.
TaskOutcome compare_tables_body(const PieceTree& a, const Dialect& a_dialect, const PieceTree& b,
                                const Dialect& b_dialect, const TableDiffOptions& options,
                                const std::filesystem::path& output, const std::string& title,
                                const CancelFlag& cancel, const ProgressPair* progress);

struct CompareTablesState {
    std::uint64_t a_tab = 0;
    std::uint64_t a_key = 0;
    std::uint64_t b_tab = 0;
    std::uint64_t b_key = 0;
    bool all = false;
};

// Starts the task (nothing when either tab is gone or no longer a table).
void start_compare_tables(App& app, const CompareTablesState& state);

class CompareTablesWindow : public Window {
public:
    std::string_view id() const override { return "compare-tables"; }
    bool shown(const App&) const override { return state_.has_value(); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // From the column menu of the active table tab: B is the first other table tab; without one
    // the status bar says so and nothing opens.
    void open(App& app, const Document& a, std::uint64_t column);
    const std::optional<CompareTablesState>& state() const { return state_; }

private:
    std::optional<CompareTablesState> state_;
    struct Compare {};
    struct Close {};
    std::optional<std::variant<Compare, Close>> choice_;  // what the last frame chose
};

}  // namespace quorvel
