/*
 * Joins two open tables by a key column in a background task that writes the result to a temporary
 * file. Opening the window preselects two table tabs, draw edits that selection, and apply passes
 * a copy of it on to start the task. The state refers to tabs by id, not by pointer, so each step
 * looks the documents up again and copes with a tab that has been closed meanwhile. The task works
 * on snapshots and reports back through a TaskFinished message.
 */
#include "app/tables/join_tables_window.h"

#include <imgui.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/tables/compare_tables_window.h"
#include "app/tables/filter_rows_window.h"
#include "view/table_view.h"
#include "app/tables/table_tabs.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/window_set.h"
#include "decompress/unpacked.h"
#include "i18n.h"
#include "jobs/task_list.h"

namespace quorvel {

namespace fs = std::filesystem;

// The counts are filled in by name, so a translation is free to put them in another order.
std::string join_summary(const JoinCounts& counts) {
    return translate_format("{matched} of {rows} rows had a match; {out} rows.",
                            {{"matched", group_thousands(counts.matched)},
                             {"rows", group_thousands(counts.rows)},
                             {"out", group_thousands(counts.out)}});
}

// Takes all it needs as parameters and never touches App, which lets it run inside the task. The
// callback turns the join's counts or failure into a TableOutputResult, and write_table_output
// makes the outcome from that.
TaskOutcome join_tables_body(const PieceTree& main, const Dialect& main_dialect, const PieceTree& lookup,
                             const Dialect& lookup_dialect, const JoinSettings& settings, const fs::path& output,
                             const std::string& title, const CancelFlag& cancel, const ProgressPair* progress,
                             const JoinLimits& limits) {
    return write_table_output(output, title, [&](const ByteWriter& out) {
        TableOutputResult result;
        auto done = join_tables(main, main_dialect, lookup, lookup_dialect, settings, out, cancel, progress, limits);
        if (!done) {
            // The order matters: cancelling is no error, a file error brings its own message,
            // which is used as it is, and only the remaining messages go through translate.
            if (done.error().kind == JoinFailureKind::Cancelled) result.cancelled = true;
            else if (done.error().io) result.error = done.error().io->message;
            else result.error = std::string(translate(done.error().message));
        } else {
            result.summary = join_summary(*done);
        }
        return result;
    });
}

// Quietly does nothing if a tab is gone, is not a table, or was picked on both sides. These tests
// also guard the two grid dereferences below.
void start_join_tables(App& app, const JoinTablesState& state) {
    Document* main = app.find_tab(state.left_tab);
    Document* lookup = app.find_tab(state.right_tab);
    if (!main || !lookup || main == lookup || !is_table_tab(app, *main) || !is_table_tab(app, *lookup)) return;
    const TableGrid& main_grid = *table_grid_of(app, main->id());
    const TableGrid& lookup_grid = *table_grid_of(app, lookup->id());
    JoinSettings settings;
    settings.main_key = state.left_key;
    settings.lookup_key = state.right_key;
    settings.inner = state.inner;
    // One flag serves both tables, so it is set only if both have a header row; a main table with
    // one and a lookup table without give false.
    settings.header = main_grid.has_header && lookup_grid.has_header;
    std::string title = main->tab_name() + " + " + lookup->tab_name();
    const fs::path output = temp_output_path("joined.csv");
    // Snapshots and dialects are copied into the task here, because the grid references and
    // Document pointers may not outlive this call. The limits are left to their default argument.
    start_task(app.tasks, std::string(translate("Joining tables")),
               [main_tree = main->tree.snapshot(), main_dialect = *main_grid.dialect,
                lookup_tree = lookup->tree.snapshot(), lookup_dialect = *lookup_grid.dialect, settings, output,
                title = std::move(title), sender = app.message_sender, repaint = app.repaint](TaskEntry entry) {
                   const ProgressPair progress{entry.done, entry.total};
                   auto outcome = std::make_shared<TaskOutcome>(join_tables_body(main_tree, main_dialect, lookup_tree,
                                                                                 lookup_dialect, settings, output, title,
                                                                                 entry.cancel, &progress));
                   (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
                   notify(repaint);
               });
}

// With fewer than two tables it only sets the status text and leaves the window's state unchanged.
void JoinTablesWindow::open(App& app) {
    const std::vector<std::size_t> tables = table_tab_indices(app);
    if (tables.size() < 2) {
        app.set_status(std::string(translate("Open two tables (CSV / TSV in the table view) to join them.")));
        return;
    }
    const Document* active = app.active_document();
    // The active tab is preferred as the main table; if it is not a table, the first table tab is
    // used.
    const Document* main = active && is_table_tab(app, *active) ? active : app.tabs[tables.front()].get();
    const Document* lookup = nullptr;
    // Takes the first table that is not the main one: with tables at tabs 0, 2 and 5 and tab 2
    // active, the lookup is tab 0. At least two tables are present, so lookup is set when it is
    // dereferenced below.
    for (std::size_t i : tables) {
        if (app.tabs[i].get() != main) {
            lookup = app.tabs[i].get();
            break;
        }
    }
    // Both keys start at the first column, and the inner join is off.
    state_ = JoinTablesState{main->id(), lookup->id(), 0, 0, false};
    choice_.reset();
    notify(app.repaint);
}

void JoinTablesWindow::draw(const App& app, WindowFrame&) {
    choice_.reset();
    JoinTablesState& s = *state_;
    const std::vector<TableChoice> choices = table_choices(app);
    // Looked up before the pickers run, so after another table is picked its column names appear
    // from the next frame on. A closed tab gives null and an empty list of names.
    const Document* main = find_table_document(app, s.left_tab);
    const Document* lookup = find_table_document(app, s.right_tab);
    const std::vector<std::string> main_names = main ? table_header_names(app, *main) : std::vector<std::string>{};
    const std::vector<std::string> lookup_names =
        lookup ? table_header_names(app, *lookup) : std::vector<std::string>{};
    {
        ToolWindow window("join", translate("Join tables"), ToolWindowOptions{});
        if (window.visible()) {
            if (ImGui::IsWindowAppearing()) notify(app.repaint);
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440);
            ImGui::TextUnformatted(
                translate("Adds the other columns of the lookup table's rows with the same key to each row of the first table."));
            ImGui::PopTextWrapPos();
            if (ImGui::BeginTable("join", 2)) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(translate("Table"));
                ImGui::TableNextColumn();
                table_picker("join-left", s.left_tab, choices, 220);
                ImGui::SameLine();
                column_picker("join-left-key", s.left_key, main_names, 160);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(translate("Lookup table"));
                ImGui::TableNextColumn();
                table_picker("join-right", s.right_tab, choices, 220);
                ImGui::SameLine();
                column_picker("join-right-key", s.right_key, lookup_names, 160);
                ImGui::EndTable();
            }
            ImGui::Checkbox(fmt::format("{}###inner", translate("Only the rows with a match (inner join)")).c_str(), &s.inner);
            note_item("join/inner", true, s.inner ? "on" : "off");
            // Joining a table with itself is ruled out, as is a side whose tab is no longer found.
            const bool can = main && lookup && s.left_tab != s.right_tab;
            ImGui::BeginDisabled(!can);
            if (ImGui::Button(fmt::format("{}###join", translate("Join")).c_str()) && can) choice_ = Join{};
            ImGui::EndDisabled();
            note_item("join/join", can, can ? "Join" : "Join\tdisabled");
        }
        // Join takes precedence if both happen in the same frame.
        if (window.closed() && !choice_) choice_ = Close{};
    }
}

void JoinTablesWindow::apply(App& app) {
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice || !state_) return;
    // Copied before the reset, since the window closes for Join and Close alike, and the task
    // still needs the selection.
    const JoinTablesState s = *state_;
    state_.reset();
    if (std::holds_alternative<Join>(*choice)) start_join_tables(app, s);
    notify(app.repaint);
}

// Only opens the window; no join starts until its button is pressed.
void run_join_tables(CommandContext& context, Command) { context.app.windows.find<JoinTablesWindow>().open(context.app); }

}  // namespace quorvel
