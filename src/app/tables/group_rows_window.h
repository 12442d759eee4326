// Group rows: the "Group rows by" window (the key column from the column menu, an optional column
// to sum), the "Grouping rows" task over a snapshot of the table, the "Groups of" window that shows
// the largest groups of the last grouping, and the "Exporting groups" task that writes them all.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/task_outcome.h"
#include "app/ui/window.h"
#include "table/grouping.h"

namespace quorvel {

// At most this many groups are drawn; the export writes them all.
inline constexpr std::size_t kGroupsShown = 500;

// A sum or mean in the grid: whole numbers below 10^15 as integers, else four decimals with
// trailing zeros and point removed.
std::string format_group_number(double x);

// The export's proposed name for a tab's name: its stem and ".groups.csv".
std::string groups_file_name(std::string_view source_title);

// The grid's rows, TAB-separated cells: the header row, then at most kGroupsShown groups.
std::vector<std::vector<std::string>> groups_grid_rows(const GroupResult& result);

struct GroupWindowState {
    std::uint64_t key = 0;
    std::optional<std::uint64_t> sum;
    std::vector<std::string> names;
};

// Starts the grouping of the active table tab (nothing when it is not a table); the task's id.
std::optional<std::uint64_t> start_group_rows(App& app, std::uint64_t key, std::optional<std::uint64_t> sum);

class GroupRowsWindow : public Window {
public:
    std::string_view id() const override { return "group-rows"; }
    bool shown(const App&) const override { return state_.has_value(); }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    // The name of the grouped tab arrives with the grouping's finish message.
    bool take(App& app, Document* doc, AppMessage& message) override;

    void open(const App& app, const Document& doc, std::uint64_t column);
    const std::optional<GroupWindowState>& state() const { return state_; }
    // Closes the window without grouping.
    void close() { state_.reset(); }
    // The tab name of the grouping the "Groups of" window shows.
    const std::string& result_title() const { return result_title_; }

private:
    std::optional<GroupWindowState> state_;
    struct Group {};
    struct Close {};
    std::optional<std::variant<Group, Close>> choice_;  // what the last frame chose
    std::map<std::uint64_t, std::string> running_;  // task id → tab name
    std::string result_title_;
};

class GroupsResultWindow : public Window {
public:
    std::string_view id() const override { return "groups"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    // A finished grouping: its groups replace the ones shown. (The "Group rows by" window, earlier
    // in the window set, has noted whose grouping it is by then.)
    bool take(App& app, Document* doc, AppMessage& message) override;

    std::optional<GroupResult>& result() { return result_; }
    const std::optional<GroupResult>& result() const { return result_; }

private:
    std::optional<GroupResult> result_;
    struct Export {};
    struct Close {};
    std::optional<std::variant<Export, Close>> choice_;  // what the last frame chose
};

}  // namespace quorvel
