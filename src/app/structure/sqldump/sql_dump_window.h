// The "SQL dump tables" window: the tables of the dump in the active tab as its scan finds them,
// with row counts and sizes, a name filter, the order by size, check marks, a jump to a table's
// CREATE TABLE, and the actions that write tables out (sqldump/sql_tasks.h). It draws from the
// tab's scan state each frame and changes nothing in it but the scan's stop flag. It holds each
// tab's scan; the scan of a tab that goes is stopped with it.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/structure/sqldump/sql_dump_commands.h"
#include "app/structure/sqldump/sql_dump_state.h"
#include "app/ui/tab_states.h"
#include "app/ui/window.h"

namespace quorvel {

class SqlDumpWindow : public Window {
public:
    std::string_view id() const override { return "sql-dump"; }
    bool shown(const App&) const override { return choices_.open; }
    void draw(const App& app, WindowFrame& frame) override;
    void apply(App& app) override;
    void forget_tab(std::uint64_t document_id) override { scans_.drop(document_id); }

    SqlDumpChoices& choices() { return choices_; }
    const SqlDumpChoices& choices() const { return choices_; }

    // The tab's scan: none until its first, replaced whole by each new one.
    std::shared_ptr<SqlDumpSlot> scan(std::uint64_t document_id) const {
        const auto* slot = scans_.find(document_id);
        return slot ? *slot : nullptr;
    }
    // Makes `slot` the tab's scan, stopping the one it replaces.
    void set_scan(std::uint64_t document_id, std::shared_ptr<SqlDumpSlot> slot) { scans_.put(document_id, std::move(slot)); }

private:
    void draw_body(const App& app);
    void draw_status_row(const App& app, const SqlDumpSlot& slot, const SqlDumpState& state, bool stale);
    void draw_filter_row();
    void draw_table_list(const SqlDumpScan& scan, const std::vector<std::size_t>& visible, bool stale, bool writable);
    void draw_actions(const SqlDumpScan& scan, const std::vector<std::size_t>& visible, bool writable);

    // What the window asks for after it is drawn (a later choice replaces an earlier one).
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
    struct Cancel {
        CancelFlag flag;  // the scan's
    };
    struct CopyName {
        std::string name;
    };
    struct Close {};
    using Choice = std::variant<Close, Cancel, CopyName, GoTo, SaveTables, OpenTables, Split, RunAgain>;

    SqlDumpChoices choices_;
    TabStates<std::shared_ptr<SqlDumpSlot>> scans_;
    std::optional<Choice> choice_;
    bool repaint_ = false;                    // the scan runs: draw again in 100 ms
    std::string menu_table_;                  // the row whose menu is open
};

}  // namespace quorvel
