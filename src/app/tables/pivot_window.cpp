/*
 * Turns the choices in a small window into a background job that pivots the active table and opens
 * the result. Drawing edits the window's state in place and records at most one choice; apply
 * consumes that choice, closes the window and, for Make, builds a request and starts the task. The
 * task works on a snapshot of the text, so the job body needs neither the window nor the document.
 * Its outcome comes back as a TaskFinished message sent from the worker.
 */
#include "app/tables/pivot_window.h"

#include <imgui.h>

#include <array>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/tables/compare_tables_window.h"
#include "app/tables/filter_rows_window.h"
#include "view/table_view.h"
#include "app/tables/table_tabs.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "decompress/unpacked.h"
#include "i18n.h"
#include "jobs/task_list.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

// The position of a text is the code stored in the state and later cast to PivotBy, so the order
// must follow that enum.
constexpr std::array<std::string_view, 4> kByTexts = {"Each value", "By hour", "By day", "By month"};
// Indexed by the code that is cast to PivotAgg; reordering the texts without the enum would make
// the window compute something other than what it shows.
constexpr std::array<std::string_view, 5> kAggTexts = {"Count rows", "Sum", "Mean", "Minimum", "Maximum"};

// A drop-down over fixed texts; the index chosen is stored in `code`.
template <std::size_t N>
void code_combo(const char* id, std::uint8_t& code, const std::array<std::string_view, N>& texts) {
    // A code beyond the texts shows the first one instead of reading past the array; the stored
    // code itself stays as it is until the user picks an entry.
    const std::string shown(translate(texts[code < N ? code : 0]));
    ImGui::SetNextItemWidth(140);
    if (ImGui::BeginCombo(fmt::format("##{}", id).c_str(), shown.c_str())) {
        for (std::size_t i = 0; i < N; ++i) {
            // The part after ### alone makes the ImGui id, so an entry keeps its identity when its
            // translated text changes.
            if (ImGui::Selectable(fmt::format("{}###o{}", translate(texts[i]), i).c_str(), i == code))
                code = std::uint8_t(i);
            note_item(fmt::format("{}/{}", id, i), true, texts[i]);
        }
        // ImGui wants EndCombo only when BeginCombo returned true, hence inside the branch.
        ImGui::EndCombo();
    }
    note_item(id, true, texts[code < N ? code : 0]);
}

}  // namespace

// Proposes the clicked column for the rows and its right neighbour for the columns, wrapping to
// the first. With 4 names, column 1 gives rows 1 and cols 2, while column 3 gives rows 3 and cols
// 0. A table with a single column gets 0 for both, which leaves the make button disabled. The size
// is read before names is moved away.
PivotWindowState pivot_window_state(std::vector<std::string> names, std::uint64_t column) {
    PivotWindowState s;
    s.rows = column;
    s.cols = column + 1 < names.size() ? column + 1 : 0;
    s.names = std::move(names);
    return s;
}

PivotSpec pivot_request_of(const PivotWindowState& s) {
    PivotSpec request;
    request.agg = PivotAgg(s.agg);
    // The state keeps a value column picked earlier even after the user goes back to counting, so
    // it is dropped here.
    request.value = request.agg == PivotAgg::Count ? std::nullopt : s.value;
    request.rows = s.rows;
    request.cols = s.cols;
    request.by = PivotBy(s.by);
    return request;
}

std::string pivot_message(const PivotTable& table) {
    std::string text = translate_format("{rows} rows × {cols} columns from {records} records.",
                                        {{"rows", group_thousands(table.row_keys.size())},
                                         {"cols", group_thousands(table.col_keys.size())},
                                         {"records", group_thousands(table.records)}});
    // The second sentence appears only when records were dropped, and quotes the two key limits
    // that explain why.
    if (table.left_out != 0) {
        text += " " + translate_format("{n} records were left out (more than {cols} columns or {rows} rows).",
                                       {{"n", group_thousands(table.left_out)},
                                        {"cols", group_thousands(kPivotColKeys)},
                                        {"rows", group_thousands(kPivotRowKeys)}});
    }
    return text;
}

// Runs on the task's worker. Cancelling is passed to the build alone; once the table is built, the
// file is written without looking at the flag again. The exits without a result call
// remove_temp_copy on the output path first.
TaskOutcome pivot_job_body(const PieceTree& tree, const Dialect& dialect, const PivotSpec& request, const fs::path& output,
                           const std::string& title, const CancelFlag& cancel, const ProgressPair* progress) {
    auto table = build_pivot(tree, dialect, request, cancel, progress);
    if (!table) {
        remove_temp_copy(output);
        if (table.error() == PivotError::Cancelled) return TaskOutcome{TaskOutcome::Cancelled{}};
        return TaskOutcome{TaskOutcome::Failed{std::string(translate("Could not read the document."))}};
    }
    const auto failed = [&](std::string text) {
        remove_temp_copy(output);
        return TaskOutcome{TaskOutcome::Failed{std::move(text)}};
    };
    // The folder has to exist before the file can be written into it.
    if (auto made = create_temp_output_folder(output); !made) return failed(made.error().message);
    if (auto wrote = write_pivot_file(*table, request.agg, output); !wrote) return failed(wrote.error().message);
    return TaskOutcome{TaskOutcome::OpenOutput{output, title, pivot_message(*table)}};
}

void start_pivot(App& app, PivotSpec request) {
    Document* doc = app.active_document();
    const TableGrid* grid = doc ? table_with_dialect(app, doc->id()) : nullptr;
    if (!grid) return;
    // The caller's request says nothing about a header row; the grid of the active tab decides it
    // here.
    request.header = grid->has_header;
    const fs::path output = temp_output_path("pivot.csv");
    start_task(app.tasks, std::string(translate("Making the pivot table")),
               [snapshot = doc->tree.snapshot(), dialect = *grid->dialect, request, output,
                title = translate_format("Pivot of {name}", {{"name", doc->tab_name()}}), sender = app.message_sender,
                repaint = app.repaint](TaskEntry entry) {
                   const ProgressPair progress{entry.done, entry.total};
                   auto outcome = std::make_shared<TaskOutcome>(
                       pivot_job_body(snapshot, dialect, request, output, title, entry.cancel, &progress));
                   (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
                   // Sent after the message, so that the woken frame can find the outcome waiting.
                   notify(repaint);
               });
}

void PivotWindow::open(const App& app, const Document& doc, std::uint64_t column) {
    state_ = pivot_window_state(table_header_names(app, doc), column);
    choice_.reset();
}

// Needs state_ to be set, which shown() checks; the dereference below has no test of its own.
void PivotWindow::draw(const App& app, WindowFrame&) {
    choice_.reset();
    PivotWindowState& s = *state_;
    ToolWindow window("pivot", translate("Pivot table"), ToolWindowOptions{});
    if (window.visible()) {
        if (ImGui::IsWindowAppearing()) notify(app.repaint);
        if (ImGui::BeginTable("pivot", 2)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(translate("Rows"));
            ImGui::TableNextColumn();
            column_picker("pivot-rows", s.rows, s.names, 180);
            ImGui::SameLine();
            code_combo("pivot-by", s.by, kByTexts);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(translate("Columns"));
            ImGui::TableNextColumn();
            column_picker("pivot-cols", s.cols, s.names, 180);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(translate("Cells"));
            ImGui::TableNextColumn();
            code_combo("pivot-agg", s.agg, kAggTexts);
            // Counting rows needs no value column, so the picker is left out. For the other
            // calculations the default is written back to the state, so the request carries column
            // 0 even if the picker is never touched.
            if (s.agg != std::uint8_t(PivotAgg::Count)) {
                // The value column starts at the first column until one is chosen.
                std::uint64_t value = s.value.value_or(0);
                ImGui::SameLine();
                column_picker("pivot-value", value, s.names, 180);
                s.value = value;
            }
            ImGui::EndTable();
        }
        ImGui::TextDisabled("%s", std::string(translate("By hour, day or month groups the rows column by its times.")).c_str());
        // The same column cannot serve as both rows and columns.
        const bool can = s.rows != s.cols;
        ImGui::BeginDisabled(!can);
        if (ImGui::Button(fmt::format("{}###make", translate("Make the table")).c_str()) && can) choice_ = Make{};
        ImGui::EndDisabled();
        note_item("pivot/make", can, can ? "Make the table" : "Make the table\tdisabled");
    }
    // A Make chosen in this frame wins over closing the window.
    if (window.closed() && !choice_) choice_ = Close{};
}

void PivotWindow::apply(App& app) {
    // Taking the choice out makes it act once, even if apply runs again before the next draw.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice || !state_) return;
    if (std::holds_alternative<Make>(*choice)) {
        // The request is built before the reset, since it reads the state that the reset destroys.
        const PivotSpec request = pivot_request_of(*state_);
        state_.reset();
        start_pivot(app, request);
    } else {
        state_.reset();
    }
    notify(app.repaint);
}

}  // namespace quorvel
