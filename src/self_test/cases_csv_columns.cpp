// The self-test's table cases on a semicolon-separated file: it opens in the table view with its
// delimiter found from the content, clicks and Ctrl+clicks on header cells select columns, and
// Delete asks, removes the selected columns with their values and is undone by Ctrl+Z. They
// leave table.csv active in the table view, unchanged, for the table cases after them.
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "self_test/case_support.h"
#include "self_test/self_test_cases.h"
#include "app/tables/table_tabs.h"
#include "view/table_view.h"
#include "app/ui/confirm.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// Columns counted from 0 are id, name, age and city. The name in the second data row holds the
// delimiter inside quotes, so a removal that split on bare semicolons would leave a wrong text.
// The undo check compares the document with this constant byte for byte, \r\n included.
constexpr std::string_view kTableCsv =
    "id;name;age;city\r\n1;Ann;30;Tashkent\r\n2;\"Bob; Jr\";41;Samarkand\r\n3;Cy;25;Bukhara\r\n";

// Null when the document has no grid. The result points into the grid itself, so callers use it
// within the same call and do not keep it for the next one.
const std::vector<TableGrid::HeaderRect>* header_cells(const App& app, const Document& doc) {
    const TableGrid* grid = table_grid_of(app, doc.id());
    return grid ? &grid->header_rects : nullptr;
}

void csv_opens_as_table(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        open_fixture(app, test, "table.csv");
        result = StepResult::wait();
        return;
    }
    const Document* doc = app.active_document();
    if (doc && !document_loaded(*doc)) doc = nullptr;
    const auto* cells = doc ? header_cells(app, *doc) : nullptr;
    // An empty header list counts as not ready yet, because the click case that follows needs the
    // rectangles. This wait has no limit of its own.
    if (!doc || !doc->path() || doc->path()->filename() != "table.csv" || !cells || cells->empty()) {
        result = StepResult::wait();
        return;
    }
    // The grid's dialect is preferred and the document's is the fallback. With neither, the
    // optional stays empty, compares unequal to ';' and shows as None in the message.
    std::optional<std::uint8_t> delimiter;
    if (const TableGrid* grid = table_with_dialect(app, doc->id())) delimiter = grid->dialect->delim;
    else if (doc->table_dialect) delimiter = doc->table_dialect->delim;
    const std::string shown = delimiter ? fmt::format("Some('{}')", char(*delimiter)) : std::string("None");
    // Four columns prove that the delimiter was really applied: split on commas, the header line
    // would be a single column.
    result = step_outcome(delimiter == ';' && doc->table_view && cells->size() == 4,
                          fmt::format("table {} delimiter {} columns {}", doc->table_view, shown, cells->size()));
}

void click_selects_columns(StepResult& result, App& app, SelfTest& test) {
    Document* doc = app.active_document();
    if (test.calls == 1) {
        const auto* cells = doc ? header_cells(app, *doc) : nullptr;
        // Cells are looked up by their column number, not by their place in the list, so the order
        // of the rectangles does not matter.
        const auto cell_of = [&](std::uint64_t column) -> const TableGrid::HeaderRect* {
            if (!cells) return nullptr;
            const auto it = std::find_if(cells->begin(), cells->end(),
                                         [column](const TableGrid::HeaderRect& r) { return r.column == column; });
            return it == cells->end() ? nullptr : &*it;
        };
        const TableGrid::HeaderRect* name = cell_of(1);
        const TableGrid::HeaderRect* city = cell_of(3);
        if (!name || !city) {
            result = StepResult::fail("header cells missing");
            return;
        }
        test.click_at((name->left + name->right) / 2, (name->top + name->bottom) / 2);
        // The plain click selects column 1 and the Ctrl+click has to add column 3 to it. The
        // result is read on the next call.
        test.click_at((city->left + city->right) / 2, (city->top + city->bottom) / 2, ctrl_mods());
        result = StepResult::wait();
        return;
    }
    std::vector<std::uint64_t> selected;
    const TableGrid* grid = doc ? table_grid_of(app, doc->id()) : nullptr;
    if (grid) selected.assign(grid->selected.begin(), grid->selected.end());
    std::string list = "[";
    for (std::size_t i = 0; i < selected.size(); ++i) list += fmt::format("{}{}", i ? ", " : "", selected[i]);
    list += "]";
    // The comparison is ordered: the grid has to hand out 1 before 3.
    result = step_outcome(selected == std::vector<std::uint64_t>{1, 3}, fmt::format("selected {}", list));
}

// The phases run 0, 3, 1, 2: question and picture, acceptance, check of the removal, check of the
// undo.
void delete_columns_and_undo(StepResult& result, App& app, SelfTest& test) {
    if (test.calls == 1) {
        test.press_key(Key::Delete);
        result = StepResult::wait();
        return;
    }
    Document* doc = app.active_document();
    if (!doc) {
        result = StepResult::fail("no active tab");
        return;
    }
    const fs::path shot = test.screenshot_dir / "selftest-csv-delete.png";
    switch (test.phase) {
    case 0:
        // The question has to be open on each call in this phase, so its disappearing before the
        // hold is over fails the case too.
        if (!pending_confirm(app)) {
            result = StepResult::fail("no confirmation");
            return;
        }
        if (test.held(0.6)) {
            // Without a screenshot folder no picture is asked for: a bare file name would land
            // in (and first delete from) whatever the current folder happens to be.
            if (test.screenshot_dir.empty()) {
                test.screenshot_request.reset();
            } else {
                std::error_code ec;
                fs::create_directories(test.screenshot_dir, ec);
                // An earlier picture is removed because phase 3 takes the file's existence as the
                // sign that the new one is written.
                fs::remove(shot, ec);
                test.screenshot_request = shot;
            }
            test.phase = 3;
        }
        result = StepResult::wait();
        return;
    case 3: {
        std::error_code ec;
        // The question is accepted after the picture exists, or it would be gone from it. A
        // picture that never comes ends the wait but does not fail the case.
        if (!test.screenshot_dir.empty() && !fs::exists(shot, ec) && !test.after(3)) {
            result = StepResult::wait();
            return;
        }
        accept_pending_confirm(app);
        test.phase = 1;
        result = StepResult::wait();
        return;
    }
    case 1: {
        const TableGrid* grid = table_grid_of(app, doc->id());
        // The text is not compared while the document's disk operation or the grid's job is still
        // running.
        if (doc->disk_op_running() || (grid && grid->job)) {
            result = StepResult::wait();
            return;
        }
        const std::string text = active_document_text(app);
        // Row 2 shows the quoting at work: `2;"Bob; Jr";41;Samarkand` without columns 1 and 3 is
        // `2;41`. Split inside the quotes it would have become `2; Jr";Samarkand`.
        if (text != "id;age\r\n1;30\r\n2;41\r\n3;25\r\n") {
            result = StepResult::fail(fmt::format("after delete {}", quote_text(text)));
            return;
        }
        test.press_key(Key::Z, ctrl_mods());
        test.phase = 2;
        result = StepResult::wait();
        return;
    }
    default: {
        const std::string text = active_document_text(app);
        // Phase 2 ends here. Besides the text, the modified mark has to be gone.
        result = step_outcome(text == kTableCsv && !doc->modified(), fmt::format("after undo {}", quote_text(text)));
    }
    }
}

}  // namespace

// The order is fixed: the clicks need the tab opened by the first case, and Delete works on the
// selection the second one leaves.
std::vector<Step> csv_column_cases() {
    return {
        {"CSV opens as a table (semicolon detected)", csv_opens_as_table},
        {"CSV: click and Ctrl+click select columns", click_selects_columns},
        {"CSV: Delete asks, removes the columns and their values; Ctrl+Z restores", delete_columns_and_undo},
    };
}

std::optional<std::string> write_csv_column_fixtures(const fs::path& dir) {
    return write_fixture_file(dir / "table.csv", kTableCsv);
}

}  // namespace quorvel
