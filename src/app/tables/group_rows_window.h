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

    void open(const App& app, const Document& doc, std::uint64_t column);
    const std::optional<GroupWindowState>& state() const { return state_; }
    // Closes the window without grouping.
    void close() { state_.reset(); }
private:
    std::optional<GroupWindowState> state_;
    struct Group {};
    struct Close {};
    std::optional<std::variant<Group, Close>> choice_;  // what the last frame chose
};

class GroupsResultWindow : public Window {
public:
    std::string_view id() const override { return "groups"; }
    bool shown(const App& app) const override;
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    // A finished grouping: its groups and the name of its tab replace the ones shown.
    bool take(App& app, Document* doc, AppMessage& message) override;

    std::optional<GroupResult>& result() { return result_; }
    const std::optional<GroupResult>& result() const { return result_; }
    // The name the grouped tab had when its grouping started.
    const std::string& source_title() const { return source_title_; }

private:
    std::optional<GroupResult> result_;
    std::string source_title_;
    struct Export {};
    struct Close {};
    std::optional<std::variant<Export, Close>> choice_;  // what the last frame chose
};

}  // namespace quorvel
