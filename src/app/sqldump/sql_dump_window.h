// The "SQL dump tables" window: the tables of the dump in the active tab as its scan finds them,
// with row counts and sizes, a name filter, the order by size, check marks, a jump to a table's
// CREATE TABLE, and the actions that write tables out (sqldump/sql_tasks.h). It draws from the
// tab's scan state each frame and changes nothing in it but the scan's stop flag.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/commands/command_row.h"
#include "app/sqldump/sql_dump_state.h"
#include "app/ui/window.h"

namespace quorvel {

// What the window asks the frame to do after it is drawn (a later choice replaces an earlier one).
struct SqlDumpAction {
    struct GoTo {
        std::uint64_t offset = 0;
    };
    struct SaveTables {
        std::vector<std::string> names;
    };
    struct OpenTables {
        std::vector<std::string> names;
    };
    struct Split {};
    struct RunAgain {};
    std::variant<GoTo, SaveTables, OpenTables, Split, RunAgain> value;
};

class SqlDumpWindow : public Window {
public:
    std::string_view id() const override { return "sql-dump"; }
    bool shown(const App&) const override { return choices_.open; }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;

    SqlDumpChoices& choices() { return choices_; }
    const SqlDumpChoices& choices() const { return choices_; }

private:
    void draw_body(const App& app);

    SqlDumpChoices choices_;
    std::optional<SqlDumpAction> action_;
    std::optional<CancelFlag> cancel_;        // "Cancel" pressed: the scan's flag
    std::optional<std::string> copy_name_;    // "Copy name" chosen
    bool closed_ = false;
    bool repaint_ = false;                    // the scan runs: draw again in 100 ms
    std::string menu_table_;                  // the row whose menu is open
};

void run_sql_dump(CommandContext& context, Command command);
bool when_sql_dump(const App& app, Command command);

inline constexpr CommandRow kSqlDumpRows[] = {
    {.kind = CommandKind::SqlDump, .run = run_sql_dump, .enabled = when_sql_dump},
};

}  // namespace quorvel
