// Self-test cases of the table checks and tools: the rows check, dialect detection after a
// "sep=" line and a comment and without a header, hiding and freezing columns, grouping, a pivot
// table, the column chart and its conditions, a computed column undone, joining two tables,
// export to Markdown and a workbook, and rows meeting several conditions.
#include "self_test/self_test_cases.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "self_test/case_support.h"
#include "self_test/cases_table_tools.h"
#include "app/tables/chart_panel.h"
#include "app/tables/compare_tables_window.h"
#include "app/tables/filter_rows_window.h"
#include "app/tables/group_rows_window.h"
#include "app/tables/join_tables_window.h"
#include "app/tables/pivot_window.h"
#include "app/tables/problems_panel.h"
#include "app/tables/table_actions.h"
#include "app/tables/table_commands.h"
#include "app/tables/table_export.h"
#include "app/tables/table_rewrite.h"
#include "app/tables/table_tabs.h"
#include "view/table_view.h"
#include "app/ui/window_set.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The three rows give 9 + 11 + 10 + 11 = 41 bytes, header included. Besides filling the fixture
// file, this text is what the hide case measures the document against and what the computed column
// case expects back after undo.
constexpr std::string_view kSalesCsv = "city,qty\nTashkent,3\nBukhara,5\nTashkent,7\n";

// Writes a problem with just the fields that its kind uses, such as "Fields { got: 1, want: 2 }"
// or "NotNumber(1)", so the failure text shows no unused zeros.
std::string row_problem_dump(const RowProblem& p) {
    switch (p.kind) {
    case RowProblemKind::Fields: return fmt::format("Fields {{ got: {}, want: {} }}", p.got, p.want);
    case RowProblemKind::StrayQuote: return fmt::format("StrayQuote({})", p.col);
    case RowProblemKind::Unclosed: return fmt::format("Unclosed({})", p.col);
    case RowProblemKind::Control: return fmt::format("Control({})", p.col);
    case RowProblemKind::NotNumber: return fmt::format("NotNumber({})", p.col);
    case RowProblemKind::Huge: return "Huge";
    }
    // Reached when the value matches none of the cases above; the switch has no default, so a
    // compiler that warns about unhandled enumerators can point out a new kind.
    return "?";
}

}  // namespace


std::vector<std::pair<std::string, std::string>> table_tool_fixture_files() {
    // Other checks depend on the exact bytes. In broken.csv the header takes 7 bytes and the first
    // row 4, so the short row starts at 11 and the row with "x" at 13. In excel.csv the first two
    // lines take 6 + 11 bytes, so the header starts at 17. Changing a line here means changing the
    // expected numbers too.
    return {
        {"broken.csv", "id,qty\n1,2\n2\n3,x\n"},
        {"excel.csv", "sep=;\n# exported\nname;qty\nann;1\nbob;2\n"},
        {"numbers.csv", "1,2\n3,4\n5,6\n"},
        {"sales.csv", std::string(kSalesCsv)},
        {"cities.csv", "city,country\nTashkent,UZ\nBukhara,UZ\n"},
    };
}

StepResult check_problem_rows(const std::vector<ProblemRow>& rows) {
    // The order counts: the rows must come in file order. A RowProblem lists its kind, the fields
    // found, the fields wanted and a column counted from 0, so the 1 in the second entry is qty.
    const std::vector<ProblemRow> want = {
        {RowProblem{RowProblemKind::Fields, 1, 2, 0}, 11, 0},
        {RowProblem{RowProblemKind::NotNumber, 0, 0, 1}, 13, 0},
    };
    // A different count makes ok false before the loop, which keeps want[i] within range when
    // there are more rows than expected. The loop still visits the extra rows so that the failure
    // text shows them.
    bool ok = rows.size() == want.size();
    std::string problems = "[", offsets = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Compares the problem and the byte where its row starts; the third field of ProblemRow
        // takes no part.
        if (ok) ok = rows[i].problem == want[i].problem && rows[i].row_start == want[i].row_start;
        problems += (i ? ", " : "") + row_problem_dump(rows[i].problem);
        offsets += fmt::format("{}{}", i ? ", " : "", rows[i].row_start);
    }
    return step_outcome(ok, problems + "] at " + offsets + "]");
}

std::string quote_char(std::uint8_t c) {
    // Handled apart because the code below takes its escaping from a form in double quotes, while
    // the result stands in single quotes, where this character needs a backslash.
    if (c == '\'') return "'\\''";
    // Lets quote_text do the escaping, then drops the first and last characters of its result,
    // which are the double quotes, and puts single quotes in their place.
    const std::string quoted = quote_text(std::string(1, char(c)));
    return "'" + quoted.substr(1, quoted.size() - 2) + "'";
}

namespace {

// Gives a form such as [("Tashkent", 2), ("Bukhara", 1)], with the bars in the order they were
// passed.
std::string chart_bars_dump(const std::vector<ChartBar>& bars) {
    std::string out = "[";
    for (std::size_t i = 0; i < bars.size(); ++i) out += fmt::format("{}({}, {})", i ? ", " : "", quote_text(bars[i].label), bars[i].count);
    return out + "]";
}

// The operator's label is looked up by its enum value, so kConditionLabels has to keep the order
// of ConditionOp.
std::string conditions_dump(const std::vector<RowCondition>& conditions) {
    std::string out = "[";
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        const RowCondition& c = conditions[i];
        out += fmt::format("{}({}, {}, {})", i ? ", " : "", c.column, quote_text(kConditionLabels[std::size_t(c.op)]),
                           quote_text(c.value));
    }
    return out + "]";
}

// Each entry reads key, row count, sum; the Tashkent rows of sales.csv come out as ("Tashkent", 2,
// 10).
std::string groups_dump(const std::vector<GroupRow>& groups) {
    std::string out = "[";
    for (std::size_t i = 0; i < groups.size(); ++i)
        out += fmt::format("{}({}, {}, {})", i ? ", " : "", quote_text(groups[i].key), groups[i].rows, groups[i].sum);
    return out + "]";
}

std::string active_name(App& app) {
    const Document* doc = app.active_document();
    return quote_text(doc ? doc->tab_name() : std::string());
}

std::string names_dump(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + quote_text(names[i]);
    return out + "]";
}

// The table view's record of the active tab once it has recognised the table.
TableGrid* recognised_grid(App& app) {
    // Null stands for three states: no active tab, no table record for it, or a record whose
    // dialect is still unset. Callers treat them alike and wait, and a non-null result also tells
    // them that there is an active document.
    Document* doc = app.active_document();
    TableGrid* grid = doc ? table_grid_of(app, doc->id()) : nullptr;
    return grid && grid->dialect ? grid : nullptr;
}

// Returns the first tab of that name, or null. The tab list keeps ownership, so the pointer must
// not be kept past the closing of that tab.
Document* tab_by_name(App& app, std::string_view name) {
    for (auto& tab : app.tabs) {
        if (tab->tab_name() == name) return tab.get();
    }
    return nullptr;
}

bool some_tab_starts_with(const App& app, std::string_view prefix) {
    return std::any_of(app.tabs.begin(), app.tabs.end(), [&](const auto& tab) { return tab->tab_name().starts_with(prefix); });
}

bool some_tab_ends_with(const App& app, std::string_view suffix) {
    return std::any_of(app.tabs.begin(), app.tabs.end(), [&](const auto& tab) { return tab->tab_name().ends_with(suffix); });
}

// Leaves the active tab as it is when no tab has that name. The cases that close a result tab use
// this to hand sales.csv on to the next step.
void activate_tab(App& app, std::string_view name) {
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (app.tabs[i]->tab_name() == name) {
            app.active_tab = i;
            return;
        }
    }
}

// The active tab when its name passes `matches` and it is ready.
template <class Matches>
Document* active_result_tab(App& app, Matches matches) {
    // Null covers both a tab with another name and a result tab that is still loading, so a caller
    // can poll this one value. The name is tested first, which keeps a ready source tab from being
    // taken for the result.
    Document* doc = app.active_document();
    return doc && matches(doc->tab_name()) && document_ready(app, *doc) ? doc : nullptr;
}

// The step "open {name}" for a table fixture: opens the file as the active tab and, once it has
// loaded, makes sure it shows in the table view; passes once the table view has recognised the
// table, so that the tab counts as a table for the tools even after another tab becomes the
// active one.
Step open_table_fixture_step(std::string name) {
    std::string step_name = "open " + name;
    // The name is captured by value because the step runs long after this function has returned.
    return Step{std::move(step_name), [name](StepResult& result, App& app, SelfTest& test) {
                    if (test.calls == 1) {
                        open_fixture(app, test, name);
                        result = StepResult::wait();
                        return;
                    }
                    Document* doc = app.active_document();
                    // On the calls after the first, the active tab may still be the previous one,
                    // which can be loaded already. Comparing the file name of its path keeps that
                    // tab from passing for the new one.
                    if (!doc || !document_ready(app, *doc) || !doc->path() || doc->path()->filename() != fs::path(name)) {
                        result = StepResult::wait();
                        return;
                    }
                    // The table view has to be on before the wait for recognition. Setting it
                    // again on later calls changes nothing.
                    doc->table_view = true;
                    result = is_table_tab(app, *doc) ? StepResult::pass() : StepResult::wait();
                }};
}

void run_column_action(App& app, TableColumnAction action) { run_table_column_action(app, action); }

// Runs over several calls: the first just waits, phase 0 holds until the dialect is known and then
// starts the check, and phase 1 polls the job until it is done.
void check_rows_case(StepResult& result, App& app, SelfTest& test) {
    ProblemsPanel& panel = app.windows.find<ProblemsPanel>();
    if (test.calls == 1) {
        result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        if (!recognised_grid(app)) {
            result = test.after(3) ? StepResult::fail("no dialect") : StepResult::wait();
            return;
        }
        // The panel counts columns from 1, so "2" means qty, which the result reports as column 1.
        // Without it the "x" in the last row would not be checked as a number.
        panel.number_columns = "2";
        panel.start(app);
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    const Document* doc = app.active_document();
    const ProblemsJob* job = doc ? panel.job_of(doc->id()) : nullptr;
    if (!job) {
        result = StepResult::fail("no check");
        return;
    }
    // One snapshot serves both the done flag and the rows, so the rows compared below belong to
    // the state that was found finished.
    const ProblemsState state = job->state.get();
    if (!state.done) {
        result = StepResult::wait();
        return;
    }
    // Puts back what later steps share: the phase, the panel's column text and its switch. The
    // rows are still at hand because they are in the local snapshot.
    test.phase = 0;
    panel.number_columns.clear();
    app.windows.find<ProblemsPanel>().set_switched_on(false);
    result = check_problem_rows(state.rows);
}

void excel_dialect_case(StepResult& result, App& app, SelfTest& test) {
    const TableGrid* grid = recognised_grid(app);
    if (!grid) {
        result = test.after(3) ? StepResult::fail("no dialect") : StepResult::wait();
        return;
    }
    const Dialect& d = *grid->dialect;
    // Two lines come before the header, "sep=;" with 6 bytes and "# exported" with 11, both
    // counted with their line breaks. That gives 2 skipped lines and a start at byte 17, where
    // "name;qty" begins.
    result = step_outcome(d.delim == ';' && grid->skip_lines == 2 && grid->has_header && d.start == 17,
                          fmt::format("delim {} skip {} header {} start {}", quote_char(d.delim), grid->skip_lines,
                                      grid->has_header, d.start));
}

void numbers_dialect_case(StepResult& result, App& app, SelfTest& test) {
    const TableGrid* grid = recognised_grid(app);
    if (!grid) {
        result = test.after(3) ? StepResult::fail("no dialect") : StepResult::wait();
        return;
    }
    // The first row, "1,2", looks like the rows below it, so it has to count as data; taking it
    // for a header would lose a row from the table.
    result = step_outcome(!grid->has_header && grid->skip_lines == 0,
                          fmt::format("header {} skip {}", grid->has_header, grid->skip_lines));
}

// Judges hiding and freezing by the header cells the view has laid out, not by the settings alone.
// That takes a call to see both columns, a call to send the actions and a later one to read the
// new layout.
void hide_freeze_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        result = StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    TableGrid* grid = doc ? table_grid_of(app, doc->id()) : nullptr;
    std::vector<std::uint64_t> cells;
    if (grid) {
        for (const TableGrid::HeaderRect& r : grid->header_rects) cells.push_back(r.column);
    }
    const std::string cells_text = fmt::format("[{}]", fmt::join(cells, ", "));
    if (test.phase == 0) {
        if (cells.size() != 2) {
            result = test.after(3) ? StepResult::fail("header cells " + cells_text) : StepResult::wait();
            return;
        }
        // Two header cells can come only from an existing grid, and a grid only from an existing
        // document, so doc is not null here.
        TableColumnAction hide = make_table_action(doc->id(), TableActionKind::Hide);
        hide.columns = {1};
        run_column_action(app, hide);
        TableColumnAction freeze = make_table_action(doc->id(), TableActionKind::Freeze);
        freeze.count = 1;
        run_column_action(app, freeze);
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    const std::uint64_t frozen = grid ? grid->frozen : 0;
    const std::uint64_t length = doc ? doc->text_length() : 0;
    // Column 1 must be gone from the header while the text still has its 41 bytes, which shows
    // that hiding changes the view and leaves the document alone.
    const bool ok = cells == std::vector<std::uint64_t>{0} && frozen == 1 && length == kSalesCsv.size();
    // Shows the column again and unfreezes the first one, because the next cases work on the same
    // tab. The values for the failure text were copied before this.
    if (grid) {
        grid->hidden.clear();
        grid->frozen = 0;
    }
    test.phase = 0;
    result = step_outcome(ok, fmt::format("cells {} frozen {} len {}", cells_text, frozen, length));
}

// Tests two things in turn: that the column action opens the window with the right column names,
// and that grouping itself gives the right sums. The second part starts the work directly and does
// not go through the window.
void group_rows_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        Document* doc = app.active_document();
        if (!recognised_grid(app)) {
            result = test.after(3) ? StepResult::fail("no dialect") : StepResult::wait();
            return;
        }
        GroupRowsWindow& window = app.windows.find<GroupRowsWindow>();
        run_column_action(app, make_table_action(doc->id(), TableActionKind::GroupBy, 0));
        const std::vector<std::string> names = window.state() ? window.state()->names : std::vector<std::string>();
        if (names != std::vector<std::string>{"city", "qty"}) {
            window.close();
            result = StepResult::fail("column names " + names_dump(names));
            return;
        }
        // The window has served its purpose once the names are read. The call below groups by
        // column 0, city, and sums column 1, qty.
        window.close();
        start_group_rows(app, 0, 1);
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    std::optional<GroupResult>& shown_groups = app.windows.find<GroupsResultWindow>().result();
    if (!shown_groups) {
        result = test.after(5) ? StepResult::fail("no groups") : StepResult::wait();
        return;
    }
    const GroupResult groups = std::move(*shown_groups);
    // Moving the value out leaves the optional engaged, so it has to be reset; otherwise the
    // result window would go on holding an emptied result.
    shown_groups.reset();
    test.phase = 0;
    const std::vector<GroupRow>& g = groups.groups;
    // Tashkent has two rows with 3 + 7 = 10, Bukhara one row with 5. The order of the groups is
    // part of the check.
    const bool ok = g.size() == 2 && g[0].key == "Tashkent" && g[0].rows == 2 && g[0].sum == 10 && g[1].key == "Bukhara" &&
                    g[1].rows == 1 && g[1].sum == 5;
    result = step_outcome(ok, "groups " + groups_dump(g));
}

// Phase 0 waits for the pivot tab and checks its text, then closes it with a key press; phase 1
// waits until the tab is gone and makes sales.csv active again. Without that return, the chart
// case would read the wrong tab.
void pivot_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        PivotSpec spec;
        spec.rows = 0;
        spec.cols = 1;
        spec.agg = PivotAgg::Count;
        start_pivot(app, spec);
        result = StepResult::wait();
        return;
    }
    if (test.phase == 1) {
        if (some_tab_starts_with(app, "Pivot of")) {
            result = StepResult::wait();
            return;
        }
        activate_tab(app, "sales.csv");
        test.phase = 0;
        result = StepResult::pass();
        return;
    }
    Document* doc = active_result_tab(app, [](const std::string& name) { return name.starts_with("Pivot of"); });
    if (!doc) {
        result = test.after(5) ? StepResult::fail("active tab " + active_name(app)) : StepResult::wait();
        return;
    }
    const std::string text = document_text(*doc);
    // The cells count rows and do not add quantities: Tashkent occurs once with 3, not at all with
    // 5 and once with 7, so its line reads 1,0,1 with a total of 2.
    if (text != "city,3,5,7,Total\nTashkent,1,0,1,2\nBukhara,0,1,0,1\n") {
        result = StepResult::fail("text " + quote_text(text));
        return;
    }
    // Ctrl+F4 acts on the active tab, which active_result_tab has just shown to be the pivot. The
    // key takes effect in a later frame, hence the extra phase.
    test.press_key(Key::F4, ctrl_mods());
    test.phase = 1;
    result = StepResult::wait();
}

void chart_case(StepResult& result, App& app, SelfTest& test) {
    ChartPanel& panel = app.windows.find<ChartPanel>();
    if (test.calls == 1) {
        panel.start(app, 0);
        result = StepResult::wait();
        return;
    }
    const Document* doc = app.active_document();
    const ChartJob* job = doc ? panel.job_of(doc->id()) : nullptr;
    if (!job) {
        result = StepResult::fail("no chart");
        return;
    }
    const ChartSlot slot = job->state.get();
    if (!slot.done) {
        result = StepResult::wait();
        return;
    }
    // The fallback kind is there just to have a value when the job gave no result; the check below
    // requires slot.result, and the failure text then says "None".
    const ChartKind kind = slot.result ? slot.result->kind : ChartKind::Numbers;
    const std::vector<ChartBar> bars = slot.result ? slot.result->bars : std::vector<ChartBar>();
    // Bar 0 stands for Tashkent. Opening its rows should offer one condition, city with that
    // value, which is picked up through take_conditions below.
    panel.open_bar_rows(app, 0);
    std::vector<RowCondition> conditions;
    if (panel.take_conditions) {
        if (auto taken = panel.take_conditions()) conditions = std::move(*taken);
    }
    app.windows.find<ChartPanel>().set_switched_on(false);
    // Indexed by the enum value, so the names must stay in the order of ChartKind.
    static constexpr const char* kKinds[] = {"Numbers", "Times", "Text"};
    const bool ok = slot.result && kind == ChartKind::Text && bars.size() == 2 && bars[0].label == "Tashkent" &&
                    bars[0].count == 2 && bars[1].label == "Bukhara" && bars[1].count == 1 && conditions.size() == 1 &&
                    conditions[0].column == 0 && conditions[0].value == "Tashkent";
    result = step_outcome(ok, fmt::format("{} {} {}", slot.result ? kKinds[std::size_t(kind)] : "None",
                                          chart_bars_dump(bars), conditions_dump(conditions)));
}

// The first call starts the rewrite, phase 0 waits for the new column and sends Ctrl+Z, and phase
// 1 compares the text on the very next call, so the undo has to be complete by then.
void computed_column_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        run_table_rewrite(app, RewriteAddColumn{"double", "{qty} * 2", {"city", "qty"}, true});
        result = StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    if (test.phase == 1) {
        test.phase = 0;
        const std::string text = doc ? document_text(*doc) : std::string();
        result = step_outcome(text == kSalesCsv, "after undo " + quote_text(text));
        return;
    }
    const TableGrid* table = doc ? table_grid_of(app, doc->id()) : nullptr;
    // The text is read for comparison only when neither a disk operation nor a table job is
    // running, since a rewrite under way may show a partial state.
    const bool busy = doc && (doc->disk_op_running() || (table && table->job));
    const std::string text = doc && !busy ? document_text(*doc) : std::string();
    if (!busy && text == "city,qty,double\nTashkent,3,6\nBukhara,5,10\nTashkent,7,14\n") {
        test.press_key(Key::Z, ctrl_mods());
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    // Reads the text again because the local copy is empty while work is still running, and the
    // failure text should show what the tab holds.
    result = test.after(5) ? StepResult::fail("text " + quote_text(doc ? document_text(*doc) : std::string())) : StepResult::wait();
}

// Phase 0 waits until both tables are recognised and starts the join, phase 1 checks the joined
// text and closes its tab, and phase 2 waits for the closing before sales.csv becomes active
// again.
void join_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        result = StepResult::wait();
        return;
    }
    if (test.phase == 0) {
        Document* sales = tab_by_name(app, "sales.csv");
        Document* cities = tab_by_name(app, "cities.csv");
        const bool ready = sales && cities && is_table_tab(app, *sales) && is_table_tab(app, *cities);
        if (!ready) {
            result = test.after(5) ? StepResult::fail("the tables are not ready") : StepResult::wait();
            return;
        }
        // Both key columns are 0, the city in either table. The tabs are passed by id, so it does
        // not matter that cities.csv is not the active one.
        start_join_tables(app, JoinTablesState{sales->id(), cities->id(), 0, 0, false});
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    if (test.phase == 2) {
        // The space and plus sign in the prefix matter: the source tab "sales.csv" does not match
        // it and so cannot hold up this wait.
        if (some_tab_starts_with(app, "sales.csv + ")) {
            result = StepResult::wait();
            return;
        }
        activate_tab(app, "sales.csv");
        test.phase = 0;
        result = StepResult::pass();
        return;
    }
    Document* doc = active_result_tab(app, [](const std::string& name) { return name.starts_with("sales.csv + cities.csv"); });
    if (!doc) {
        result = test.after(5) ? StepResult::fail("active tab " + active_name(app)) : StepResult::wait();
        return;
    }
    const std::string text = document_text(*doc);
    // Rows keep the order of sales.csv, and the single Tashkent line of cities.csv serves both
    // Tashkent rows. The key column appears once.
    if (text != "city,qty,country\nTashkent,3,UZ\nBukhara,5,UZ\nTashkent,7,UZ\n") {
        result = StepResult::fail("text " + quote_text(text));
        return;
    }
    test.press_key(Key::F4, ctrl_mods());
    test.phase = 2;
    result = StepResult::wait();
}

// Binary mode keeps the line breaks as they are on disk, so the bytes can be compared exactly. An
// unreadable file gives nullopt, an empty one an empty string.
std::optional<std::string> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void export_case(StepResult& result, App& app, SelfTest& test) {
    const fs::path md = test.fixture_dir / "sales.md";
    const fs::path xlsx = test.fixture_dir / "sales.xlsx";
    if (test.calls == 1) {
        start_export_table(app, std::nullopt, ExportFormat::Markdown, md);
        start_export_table(app, std::nullopt, ExportFormat::Xlsx, xlsx);
        result = StepResult::wait();
        return;
    }
    std::error_code ec;
    const std::size_t running = app.tasks.tasks.size();
    // A file can exist before its writer has finished, so the case also waits until the task list
    // is empty. The list belongs to the whole application, so other work running at the time
    // delays this step as well.
    if (running != 0 || !fs::exists(md, ec) || !fs::exists(xlsx, ec)) {
        result = test.after(5) ? StepResult::fail(fmt::format("{} tasks running", running)) : StepResult::wait();
        return;
    }
    const std::string markdown = read_whole(md).value_or(std::string());
    const std::optional<std::string> sheet = workbook_sheet_xml(xlsx);
    // Cell B4 is qty in the fourth sheet row, the header being row 1, and so holds the last
    // quantity, 7. Matching the cell without a type attribute also shows that it was stored as a
    // number and not as text.
    const bool ok = markdown == "| city | qty |\n| --- | --- |\n| Tashkent | 3 |\n| Bukhara | 5 |\n| Tashkent | 7 |\n" && sheet &&
                    sheet->find("<c r=\"B4\"><v>7</v></c>") != std::string::npos;
    result = step_outcome(ok, fmt::format("markdown {}, sheet {}", quote_text(markdown), some_quote_text(sheet)));
}

// Checks the result tab first but reports later: the verdict waits in test.scratch until the tab
// has closed, so the tab goes away whether the check passed or failed.
void filter_rows_case(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        // The two conditions must hold together: Tashkent,3 fails the second, Bukhara,5 the first,
        // and Tashkent,7 alone remains. The lower-case "tashkent" also tests that Is ignores case.
        start_filter_rows(app, {RowCondition{0, ConditionOp::Is, "tashkent"}, RowCondition{1, ConditionOp::Greater, "4"}});
        result = StepResult::wait();
        return;
    }
    if (test.phase == 1) {
        if (some_tab_ends_with(app, "(filtered)")) {
            result = StepResult::wait();
            return;
        }
        test.phase = 0;
        const std::vector<std::string> outcome = std::exchange(test.scratch, {});
        result = outcome.size() == 2 ? step_outcome(outcome[0] == "pass", outcome[1]) : StepResult::fail("no outcome");
        return;
    }
    Document* doc = active_result_tab(app, [](const std::string& name) { return name.ends_with("(filtered)"); });
    if (!doc) {
        result = test.after(5) ? StepResult::fail("active tab " + active_name(app)) : StepResult::wait();
        return;
    }
    const std::string text = document_text(*doc);
    const bool ok = text == "city,qty\nTashkent,7\n" && doc->table_view;
    // Two entries, the verdict and its failure text. Both are built now because the document will
    // be gone when phase 1 reads them.
    test.scratch = {ok ? "pass" : "fail", fmt::format("text {} table {}", quote_text(text), doc->table_view)};
    test.press_key(Key::F4, ctrl_mods());
    test.phase = 1;
    result = StepResult::wait();
}

}  // namespace

// The steps depend on their order, because the cases work on the tab that an earlier step left
// active. A case that opens a result tab therefore has to close it before the next one starts.
std::vector<Step> table_tool_cases() {
    std::vector<Step> steps;
    steps.push_back(open_table_fixture_step("broken.csv"));
    steps.push_back({"check table rows: a short row and text in a number column", check_rows_case});
    steps.push_back(open_table_fixture_step("excel.csv"));
    steps.push_back({"a table after Excel's sep=; line and a comment, with its header", excel_dialect_case});
    steps.push_back(open_table_fixture_step("numbers.csv"));
    steps.push_back({"a table of numbers has no header row", numbers_dialect_case});
    // The lookup table of the join first, so that sales.csv is the active table of the cases.
    steps.push_back(open_table_fixture_step("cities.csv"));
    steps.push_back(open_table_fixture_step("sales.csv"));
    steps.push_back({"table: hide a column from the view, freeze the first one", hide_freeze_case});
    steps.push_back({"CSV: group rows by a column and sum another", group_rows_case});
    steps.push_back({"pivot a table: cities as rows, quantities as columns", pivot_case});
    steps.push_back({"chart a column: text values counted; a bar opens the conditions for it", chart_case});
    // The undo is part of what the following steps need: the join and the export both expect
    // sales.csv with its two original columns.
    steps.push_back({"add a column from an expression, then undo it", computed_column_case});
    steps.push_back({"join two tables by a key into a new table", join_case});
    steps.push_back({"CSV: export the table as Markdown and as an Excel workbook", export_case});
    steps.push_back({"CSV: rows meeting several conditions open as a new table", filter_rows_case});
    return steps;
}

// Stops at the first failure and returns its text; nullopt means that the fixtures are written and
// the old exports are gone.
std::optional<std::string> write_table_tool_fixtures(const fs::path& dir) {
    for (const auto& [name, bytes] : table_tool_fixture_files()) {
        if (auto error = write_fixture_file(dir / name, bytes)) return error;
    }
    // The export case waits for these files to appear: none may be left from an earlier run.
    std::error_code ec;
    for (const char* name : {"sales.md", "sales.xlsx"}) {
        // A file that does not exist is no error for this overload, so a first run in a fresh
        // folder passes; a file that cannot be deleted sets ec.
        fs::remove(dir / name, ec);
        if (ec) return fmt::format("could not remove {}: {}", (dir / name).string(), ec.message());
    }
    return std::nullopt;
}

}  // namespace quorvel
