/*
 * Lets the user pick two open table tabs with a key column for each, then compares them in a task
 * that writes the differences to a temporary CSV file. The window keeps tab ids instead of
 * pointers and looks the documents up again whenever it needs them, because a tab may close in
 * between. Its draw edits the state in place and records a choice; apply takes the state away and
 * starts the task. The task's body runs inside write_table_output, which owns the output file's
 * life from creation to success, cancel or failure. The pickers and table lookups are free
 * functions that take their data as arguments.
 */
#include "app/tables/compare_tables_window.h"

#include <imgui.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/tables/filter_rows_window.h"
#include "view/table_view.h"
#include "app/tables/table_tabs.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "decompress/unpacked.h"
#include "file/file_writer.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "utf8.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The buffer size given to the file writer, 8 MiB. Output held in it may reach the disk only at
// the flush, so a write error can show up that late.
constexpr std::size_t kTableOutputBuffer = 8 * 1024 * 1024;

// Folds ASCII letters only; other bytes, including those of multi-byte UTF-8 characters, pass
// through unchanged, so "É" and "é" stay different.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Compares header names without regard to outer white space or ASCII case: " ID " equals "id".
// Folding keeps the length, so the sizes can be compared first. Two blank names count as equal.
bool same_name(std::string_view a, std::string_view b) {
    a = utf8::trim_white_space(a);
    b = utf8::trim_white_space(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// The document must be ready, be in the table view and have a grid with a dialect; a CSV shown as
// plain text does not count.
bool is_table_tab(const App& app, const Document& doc) {
    return doc.ready() && doc.table_view && table_with_dialect(app, doc.id());
}

// These are positions in app.tabs, so they hold only until a tab is opened, closed or moved.
std::vector<std::size_t> table_tab_indices(const App& app) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < app.tabs.size(); ++i) {
        if (is_table_tab(app, *app.tabs[i])) out.push_back(i);
    }
    return out;
}

// Keeps the tab order and carries ids, which stay usable after the tabs shift. The optional id
// leaves one document out, so that a table is not offered as its own counterpart.
std::vector<TableChoice> table_choices(const App& app, std::optional<std::uint64_t> without) {
    std::vector<TableChoice> out;
    for (std::size_t i : table_tab_indices(app)) {
        const Document& doc = *app.tabs[i];
        if (without && doc.id() == *without) continue;
        out.push_back(TableChoice{doc.id(), doc.tab_name()});
    }
    return out;
}

// Matches by id alone and does not test for a table view. The pointer is borrowed from the tab and
// is null once that tab is gone.
const Document* find_table_document(const App& app, std::uint64_t document_id) {
    for (const auto& tab : app.tabs) {
        if (tab->id() == document_id) return tab.get();
    }
    return nullptr;
}

// The first match wins when header names repeat. Without a match the hint is clamped to the last
// column: with three names, a hint of 7 gives 2. An empty list returns 0 early, which also keeps
// size() - 1 from wrapping around.
std::uint64_t column_index_by_name(const std::vector<std::string>& names, std::string_view name, std::uint64_t hint) {
    if (names.empty()) return 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (same_name(names[i], name)) return i;
    }
    return std::min<std::uint64_t>(hint, names.size() - 1);
}

// An id that is not among the choices shows an empty text and stays unchanged until the user picks
// something. Picking the entry already selected also returns true.
bool table_picker(std::string_view id, std::uint64_t& document_id, const std::vector<TableChoice>& choices, float width) {
    std::string shown;
    for (const TableChoice& c : choices) {
        if (c.document_id == document_id) shown = c.title;
    }
    bool chosen = false;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo(fmt::format("##{}", id).c_str(), shown.c_str())) {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            const TableChoice& c = choices[i];
            // ImGui takes the item's identity from "###" onwards, so two tabs with the same title
            // remain separate entries.
            if (ImGui::Selectable(fmt::format("{}###t{}", c.title, i).c_str(), c.document_id == document_id)) {
                document_id = c.document_id;
                chosen = true;
            }
            note_item(fmt::format("{}/{}", id, i), true, c.title);
        }
        ImGui::EndCombo();
    }
    note_item(id, true, shown);
    return chosen;
}

bool column_picker(std::string_view id, std::uint64_t& index, const std::vector<std::string>& names, float width) {
    // An index past the header shows as empty and is not corrected here; it changes only when the
    // user picks a column.
    const std::string shown = index < names.size() ? names[index] : std::string();
    bool chosen = false;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo(fmt::format("##{}", id).c_str(), shown.c_str())) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (ImGui::Selectable(fmt::format("{}###c{}", names[i], i).c_str(), i == index)) {
                index = i;
                chosen = true;
            }
            note_item(fmt::format("{}/{}", id, i), true, names[i]);
        }
        ImGui::EndCombo();
    }
    note_item(id, true, shown);
    return chosen;
}

// Runs write against a new temporary file and turns its result into a task outcome. The file is
// left in place only on success, where the outcome names it for opening; a cancel or an error
// removes the temporary copy.
TaskOutcome write_table_output(const fs::path& output, const std::string& title,
                               const std::function<TableOutputResult(const ByteWriter& out)>& write) {
    const auto failed = [&](std::string text) {
        remove_temp_copy(output);
        return TaskOutcome{TaskOutcome::Failed{std::move(text)}};
    };
    if (auto made = create_temp_output_folder(output); !made) return failed(made.error().message);
    auto file = FileWriter::create_new(output, kTableOutputBuffer);
    if (!file) return failed(file.error().message);
    // Refers to the local file, so the callback must not keep this writer beyond its own call.
    const ByteWriter writer = [&](std::string_view bytes) { return file->write(bytes); };
    TableOutputResult result = write(writer);
    // Tested before the error, so a cancelled run is reported as cancelled even if an error text
    // is set too. Here and below the file is closed before its copy is removed, since some
    // platforms refuse to delete an open file.
    if (result.cancelled) {
        file->close();
        remove_temp_copy(output);
        return TaskOutcome{TaskOutcome::Cancelled{}};
    }
    if (result.error) {
        file->close();
        return failed(std::move(*result.error));
    }
    // Buffered bytes may fail only now, for example on a full disk, so success is not reported
    // before the flush has gone through.
    if (auto flushed = file->flush(); !flushed) {
        file->close();
        return failed(flushed.error().message);
    }
    file->close();
    return TaskOutcome{TaskOutcome::OpenOutput{output, title, std::move(result.summary)}};
}

std::string compare_summary(const TableDiffCounts& counts) {
    return translate_format("{changed} rows changed, {removed} removed, {added} added; {same} the same.",
                            {{"changed", group_thousands(counts.changed)},
                             {"removed", group_thousands(counts.removed)},
                             {"added", group_thousands(counts.added)},
                             {"same", group_thousands(counts.same)}});
}

// The callback translates table_diff's result into the three cases that write_table_output knows:
// cancelled, error text or summary.
TaskOutcome compare_tables_body(const PieceTree& a, const Dialect& a_dialect, const PieceTree& b,
                                const Dialect& b_dialect, const TableDiffOptions& options, const fs::path& output,
                                const std::string& title, const CancelFlag& cancel, const ProgressPair* progress) {
    return write_table_output(output, title, [&](const ByteWriter& out) {
        TableOutputResult result;
        auto done = table_diff(CompareTable{a, a_dialect}, CompareTable{b, b_dialect}, options, out, cancel, progress);
        if (!done) {
            // The order matters: a cancel is not shown as an error, an I/O error keeps its own
            // message, and the remaining failures carry a text that is looked up for translation.
            if (done.error().kind == TableDiffFailureKind::Cancelled) result.cancelled = true;
            else if (done.error().io) result.error = done.error().io->message;
            else result.error = std::string(translate(done.error().message));
        } else {
            result.summary = compare_summary(*done);
        }
        return result;
    });
}

// Both tabs are looked up again by id and may have closed or lost their table since the choice; in
// that case nothing starts.
void start_compare_tables(App& app, const CompareTablesState& state) {
    Document* a = app.find_tab(state.a_tab);
    Document* b = app.find_tab(state.b_tab);
    const TableGrid* a_grid = a ? table_with_dialect(app, a->id()) : nullptr;
    const TableGrid* b_grid = b ? table_with_dialect(app, b->id()) : nullptr;
    if (!a_grid || !b_grid) return;
    TableDiffOptions options;
    options.key_a = state.a_key;
    options.key_b = state.b_key;
    // One option covers both tables, so it is set only when both have a header; a table with a
    // header against one without gives false.
    options.header = a_grid->has_header && b_grid->has_header;
    options.all = state.all;
    std::string title = a->tab_name() + " vs " + b->tab_name();
    const fs::path output = temp_output_path("compared.csv");
    // The task owns snapshots, dialect copies, options and title, so edits or closing a tab do not
    // pull data from under it.
    start_task(app.tasks, std::string(translate("Comparing tables")),
               [a_tree = a->tree.snapshot(), a_dialect = *a_grid->dialect, b_tree = b->tree.snapshot(),
                b_dialect = *b_grid->dialect, options, output, title = std::move(title),
                sender = app.message_sender, repaint = app.repaint](TaskEntry entry) {
                   const ProgressPair progress{entry.done, entry.total};
                   auto outcome = std::make_shared<TaskOutcome>(compare_tables_body(
                       a_tree, a_dialect, b_tree, b_dialect, options, output, title, entry.cancel, &progress));
                   (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
                   notify(repaint);
               });
}

void CompareTablesWindow::open(App& app, const Document& a, std::uint64_t column) {
    const std::vector<TableChoice> others = table_choices(app, a.id());
    // Returns before state_ is touched, so a comparison already set up is kept.
    if (others.empty()) {
        app.set_status(std::string(translate("Open the other table too (CSV / TSV in the table view), then compare.")));
        return;
    }
    // Cannot be null here: the id was taken from the open tabs just above, and nothing has closed
    // one since.
    const Document* b = find_table_document(app, others.front().document_id);
    const std::vector<std::string> a_names = table_header_names(app, a);
    const std::string name = column < a_names.size() ? a_names[column] : std::string();
    // The other key starts at the column with the same name, else at the same position, clamped.
    // From column 2 "Price", a table with "price" at 0 starts at 0; one with two columns and no
    // such name starts at 1.
    state_ = CompareTablesState{a.id(), column, b->id(), column_index_by_name(table_header_names(app, *b), name, column), false};
    choice_.reset();
    notify(app.repaint);
}

// Needs a state, which is dereferenced at once. The reference s points into state_, so the pickers
// and the checkbox change the kept state directly, and s must not be used after a reset.
void CompareTablesWindow::draw(const App& app, WindowFrame&) {
    choice_.reset();
    CompareTablesState& s = *state_;
    const Document* a = find_table_document(app, s.a_tab);
    if (!a) {
        // The table it was opened from is gone: the window goes with it.
        state_.reset();
        return;
    }
    const std::vector<TableChoice> choices = table_choices(app, s.a_tab);
    // Null when the other table's tab has closed; its key list is then empty and Compare is
    // disabled until another table is picked.
    const Document* b = find_table_document(app, s.b_tab);
    const std::vector<std::string> a_names = table_header_names(app, *a);
    const std::vector<std::string> b_names = b ? table_header_names(app, *b) : std::vector<std::string>{};
    // Unknown while the left key is past the header (the table changed under the window).
    const std::optional<std::string> a_key_name =
        s.a_key < a_names.size() ? std::optional<std::string>(a_names[s.a_key]) : std::nullopt;
    bool b_changed = false;
    {
        ToolWindow window("compare-tables", translate("Compare tables"), ToolWindowOptions{});
        if (window.visible()) {
            if (ImGui::IsWindowAppearing()) notify(app.repaint);
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440);
            ImGui::TextUnformatted(translate("Pairs each row with the other table's row with the same key, whatever the "
                                             "order, and lists the rows changed, removed and added."));
            ImGui::PopTextWrapPos();
            if (ImGui::BeginTable("compare-tables", 2)) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(translate("Table"));
                ImGui::TableNextColumn();
                const std::string a_title = a->tab_name();
                ImGui::TextUnformatted(a_title.data(), a_title.data() + a_title.size());
                note_item("compare-tables/a", true, a_title);
                ImGui::SameLine();
                column_picker("compare-tables/a-key", s.a_key, a_names, 160);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(translate("Compared with"));
                ImGui::TableNextColumn();
                b_changed = table_picker("compare-tables/b", s.b_tab, choices, 220);
                ImGui::SameLine();
                // In the frame where the other table changes, these names still belong to the
                // previous one; the key is paired anew after the window has ended.
                column_picker("compare-tables/b-key", s.b_key, b_names, 160);
                ImGui::EndTable();
            }
            ImGui::Checkbox(fmt::format("{}###all", translate("List the rows that are the same too")).c_str(), &s.all);
            note_item("compare-tables/all", true, s.all ? "on" : "off");
            ImGui::TextDisabled("%s", std::string(translate("Columns pair up by header name; the columns only one "
                                                            "table has are not compared.")).c_str());
            const bool can = b && s.b_tab != s.a_tab;
            ImGui::BeginDisabled(!can);
            // The choice is only recorded here, because starting the comparison takes the state
            // that this function is still using.
            if (ImGui::Button(fmt::format("{}###compare", translate("Compare")).c_str()) && can) choice_ = Compare{};
            ImGui::EndDisabled();
            note_item("compare-tables/compare", can, can ? "Compare" : "Compare\tdisabled");
        }
        // A Compare pressed in the same frame takes precedence over closing.
        if (window.closed() && !choice_) choice_ = Close{};
    }
    if (b_changed && a_key_name) {
        // The key columns pair up by name in the newly chosen table, else its first column.
        const Document* nb = find_table_document(app, s.b_tab);
        // The hint is 0, so a missing name falls back to the first column, unlike open, which
        // falls back to the same position.
        s.b_key = nb ? column_index_by_name(table_header_names(app, *nb), *a_key_name, 0) : 0;
    }
}

// The exchange makes a choice take effect once. Without a state, as after draw found the first
// table gone, nothing is done.
void CompareTablesWindow::apply(App& app) {
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice || !state_) return;
    // Copied before the reset, since the comparison still needs the ids, keys and option. Both
    // Close and Compare drop the state.
    const CompareTablesState s = *state_;
    state_.reset();
    if (std::holds_alternative<Compare>(*choice)) start_compare_tables(app, s);
    notify(app.repaint);
}

}  // namespace quorvel
