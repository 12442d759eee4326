// Join tables: the window that picks a table and a lookup table with their key columns, and the
// "Joining tables" task that adds to each row of the table the other columns of the lookup rows
// with the same key, writes joined.csv and opens it as a read-only table tab.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/tables/join_tables_commands.h"
#include "app/task_outcome.h"
#include "app/ui/window.h"
#include "jobs.h"
#include "table/join.h"

namespace quorvel {

struct JoinTablesState {
    std::uint64_t left_tab = 0;
    std::uint64_t right_tab = 0;
    std::uint64_t left_key = 0;
    std::uint64_t right_key = 0;
    bool inner = false;
};

// "{matched} of {rows} rows had a match; {out} rows."
std::string join_summary(const JoinCounts& counts);

// The join into `output`: OpenOutput with the title and the summary, Cancelled or Failed.
TaskOutcome join_tables_body(const PieceTree& main, const Dialect& main_dialect, const PieceTree& lookup,
                             const Dialect& lookup_dialect, const JoinSettings& settings,
                             const std::filesystem::path& output, const std::string& title, const CancelFlag& cancel,
                             const ProgressPair* progress, const JoinLimits& limits = {});

// Starts the task (nothing when either tab is gone or no longer a table).
void start_join_tables(App& app, const JoinTablesState& state);

class JoinTablesWindow : public Window {
public:
    std::string_view id() const override { return "join"; }
    bool shown(const App&) const override { return state_.has_value(); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    // The main table is the active tab when it is a table, else the first table tab; the lookup
    // table the first other one. With fewer than two table tabs the status bar says so.
    void open(App& app);
    const std::optional<JoinTablesState>& state() const { return state_; }

private:
    std::optional<JoinTablesState> state_;
    struct Join {};
    struct Close {};
    std::optional<std::variant<Join, Close>> choice_;  // what the last frame chose
};

}  // namespace quorvel
