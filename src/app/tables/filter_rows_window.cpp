/*
 * Collects conditions on the columns of a table and writes the rows that meet them to a new
 * comma-separated file, which opens as a tab. The window keeps the conditions and the column names
 * in its state, edits them while drawing and leaves the chosen action to apply, which closes the
 * window and starts the task. The task works on a snapshot with copies of the dialect and the
 * conditions, and reports through a message whether it finished, failed or was cancelled. The
 * column names are read by a function that the window for adding a column uses as well.
 */
#include "app/tables/filter_rows_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/tables/table_export.h"
#include "view/table_view.h"
#include "app/tables/table_tabs.h"
#include "app/task_outcome.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "decompress/unpacked.h"
#include "file/file_writer.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "table/fields.h"
#include "table/row_filter.h"
#include "table/scanner.h"
#include "utf8.h"
#include "file/paths.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFilterBuffer = 8 * 1024 * 1024;

bool blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

}  // namespace

// Names come back in column order, one for each field of the first record, so an index into the
// result is a column index. The result is empty without a table, after a failed read or when there
// is no record.
std::vector<std::string> table_header_names(const App& app, const Document& doc) {
    const TableGrid* grid = table_with_dialect(app, doc.id());
    if (!grid) return {};
    const Dialect dialect = *grid->dialect;
    const PieceTree& tree = doc.tree;
    // Clamped to the text's length, so a start beyond the end gives an empty read and not an
    // invalid range.
    const std::uint64_t p = std::min(std::max(dialect.start, doc.text_start()), tree.len());
    const std::uint64_t end = std::min(tree.len(), p + 65'536);
    const auto bytes = tree.read_vec(p, end);
    if (!bytes) return {};
    // The `true` before the count treats the bytes as the end of the text, so a first record
    // longer than 65,536 bytes still gives names for the part that was read.
    const auto records = scan_records(tree.encoding(), ScanOptions{true, dialect}, *bytes, true, 1);
    if (records.empty()) return {};
    std::vector<FieldSpan> spans;
    split_fields(tree.encoding(), dialect, records.front().text, spans);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        std::string text = unquote_field(tree.encoding(), dialect,
                                         records.front().text.substr(spans[i].start, spans[i].end - spans[i].start));
        // The header "id,,qty" gives id, Column 2 and qty; without a header the first record only
        // supplies the number of columns. Equal names are kept, since leaving one out would shift
        // the indices after it.
        if (grid->has_header && !blank(text)) names.push_back(std::move(text));
        else names.push_back(translate_format("Column {n}", {{"n", std::to_string(i + 1)}}));
    }
    return names;
}

std::string filtered_file_name(std::string_view display_name) {
    // The name ".." and a name without a stem both end up as rows.filtered.csv.
    std::string stem = display_name == ".." ? std::string() : name_stem(display_name);
    if (stem.empty()) stem = "rows";
    return stem + ".filtered.csv";
}

void FilterRowsWindow::open(const App& app, const Document& doc, std::uint64_t column) {
    open_with(app, doc, {RowCondition{column, ConditionOp::Contains, ""}});
}

void FilterRowsWindow::open_with(const App& app, const Document& doc, std::vector<RowCondition> conditions) {
    state_ = ConditionsWindowState{std::move(conditions), table_header_names(app, doc)};
}

void FilterRowsWindow::draw(const App& app, WindowFrame&) {
    // Forgets a choice that was not carried out, so apply sees only what this frame chose.
    choice_.reset();
    ConditionsWindowState& s = *state_;
    // Only the index is noted inside the loop; erasing there would shift the conditions still to
    // be drawn.
    std::optional<std::size_t> remove;
    {
        // The window fits its rows as they are added and removed, at least 520 points wide.
        // Escape leaves it open, with the conditions typed so far.
        ToolWindow window("filter-rows", translate("Filter rows by conditions"), ToolWindowOptions{.escape_closes = false});
        if (window.visible()) {
            if (ImGui::IsWindowAppearing()) notify(app.repaint);
            ImGui::Dummy(ImVec2(520, 0));
            ImGui::TextUnformatted(translate("Keeps the rows that meet every condition and opens them as a new table."));
            if (ImGui::BeginTable("conds", 4)) {
                for (std::size_t i = 0; i < s.conditions.size(); ++i) {
                    RowCondition& c = s.conditions[i];
                    // The value field and the remove button have the same label in each row.
                    // Without an id per row they would collide, and input could reach the wrong
                    // condition.
                    ImGui::PushID(int(i));
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::SetNextItemWidth(140);
                    // A condition may name a column the table does not have, for instance when no
                    // names could be read. The box is then empty and the stored index stays until
                    // a column is picked.
                    const std::string shown = c.column < s.names.size() ? s.names[c.column] : std::string();
                    if (ImGui::BeginCombo(fmt::format("##cond-col{}", i).c_str(), shown.c_str())) {
                        for (std::size_t n = 0; n < s.names.size(); ++n) {
                            // The id comes from the index, so two columns with the same name
                            // remain separate entries.
                            if (ImGui::Selectable(fmt::format("{}###n{}", s.names[n], n).c_str(), n == c.column))
                                c.column = n;
                            note_item(fmt::format("filter-rows/col/{}/{}", i, n), true, s.names[n]);
                        }
                        ImGui::EndCombo();
                    }
                    note_item(fmt::format("filter-rows/col/{}", i), true, shown);
                    ImGui::TableNextColumn();
                    ImGui::SetNextItemWidth(120);
                    // The operator's number serves as the index into the labels, and the loop
                    // below casts an index back to an operator. The labels must therefore stay in
                    // the order of the ConditionOp values.
                    const std::string_view op = translate(kConditionLabels[std::size_t(c.op)]);
                    if (ImGui::BeginCombo(fmt::format("##cond-op{}", i).c_str(), std::string(op).c_str())) {
                        for (std::size_t k = 0; k < kConditionLabels.size(); ++k) {
                            if (ImGui::Selectable(fmt::format("{}###o{}", translate(kConditionLabels[k]), k).c_str(),
                                                  k == std::size_t(c.op)))
                                c.op = ConditionOp(k);
                            note_item(fmt::format("filter-rows/op/{}/{}", i, k), true, kConditionLabels[k]);
                        }
                        ImGui::EndCombo();
                    }
                    note_item(fmt::format("filter-rows/op/{}", i), true, kConditionLabels[std::size_t(c.op)]);
                    ImGui::TableNextColumn();
                    // These two operators take no value. The field is disabled but its text is
                    // kept, so it is there again when another operator is chosen.
                    const bool no_value = c.op == ConditionOp::IsEmpty || c.op == ConditionOp::IsNotEmpty;
                    ImGui::BeginDisabled(no_value);
                    ImGui::SetNextItemWidth(140);
                    ImGui::InputText("##value", &c.value);
                    ImGui::EndDisabled();
                    note_item(fmt::format("filter-rows/value/{}", i), !no_value, c.value);
                    ImGui::TableNextColumn();
                    if (ImGui::Button("×")) remove = i;
                    note_item(fmt::format("filter-rows/remove/{}", i));
                    ImGui::PopID();
                }
                ImGui::EndTable();
            }
            if (ImGui::Button(fmt::format("{}###add", translate("+ Condition")).c_str())) {
                // A new condition starts on the column of the last one, which makes a range on one
                // column quick to enter; the first column is used when the list is empty.
                const std::uint64_t column = s.conditions.empty() ? 0 : s.conditions.back().column;
                s.conditions.push_back(RowCondition{column, ConditionOp::Contains, ""});
            }
            note_item("filter-rows/add");
            ImGui::Separator();
            // Every condition can be removed, so the list may be empty here; apply tests this
            // again before it starts anything.
            ImGui::BeginDisabled(s.conditions.empty());
            if (ImGui::Button(fmt::format("{}###show", translate("Show matching rows")).c_str())) choice_ = Show{};
            ImGui::EndDisabled();
            note_item("filter-rows/show", !s.conditions.empty());
        }
        if (window.closed() && !choice_) choice_ = Close{};
    }
    // A removed row goes after the rows are drawn, so the loop above never skips one.
    if (remove && *remove < s.conditions.size()) s.conditions.erase(s.conditions.begin() + std::ptrdiff_t(*remove));
}

void FilterRowsWindow::apply(App& app) {
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice || !state_) return;
    if (std::holds_alternative<Show>(*choice) && !state_->conditions.empty()) {
        // The conditions are moved out first, because the reset destroys the state that holds
        // them.
        std::vector<RowCondition> conditions = std::move(state_->conditions);
        state_.reset();
        start_filter_rows(app, std::move(conditions));
    } else if (std::holds_alternative<Close>(*choice)) {
        state_.reset();
    }
}

// Works on the tab that is active when it is called and does nothing if that tab has no table with
// a dialect. The output path is settled here, before the task runs, so the task and its result
// share it.
void start_filter_rows(App& app, std::vector<RowCondition> conditions) {
    Document* doc = app.active_document();
    const TableGrid* grid = doc ? table_with_dialect(app, doc->id()) : nullptr;
    if (!grid) return;
    const std::string name = doc->tab_name();
    const fs::path output = temp_output_path(filtered_file_name(name));
    // What the task needs is captured by value. It must not use `doc` or `grid`, since the tab can
    // be changed or closed while the rows are being filtered.
    start_task(app.tasks, std::string(translate("Filtering rows")),
               [snapshot = doc->tree.snapshot(), dialect = *grid->dialect,
                header = grid->has_header, conditions = std::move(conditions), output,
                title = translate_format("{name} (filtered)", {{"name", name}}), sender = app.message_sender,
                repaint = app.repaint](TaskEntry entry) {
                   const ProgressPair progress{entry.done, entry.total};
                   auto outcome = std::make_shared<TaskOutcome>();
                   // For failures after the file was created: the partly written output is removed
                   // before the error is reported.
                   const auto fail = [&](std::string text) {
                       remove_temp_copy(output);
                       outcome->value = TaskOutcome::Failed{std::move(text)};
                   };
                   if (auto made = create_temp_output_folder(output); !made) {
                       outcome->value = TaskOutcome::Failed{made.error().message};
                   } else if (auto file = FileWriter::create_new(output, kFilterBuffer); !file) {
                       outcome->value = TaskOutcome::Failed{file.error().message};
                   } else {
                       const ByteWriter writer = [&](std::string_view bytes) { return file->write(bytes); };
                       // The rows go straight from the snapshot to the buffered file, so the
                       // result is never held in memory as a whole.
                       auto done = filter_rows_records(snapshot, dialect, conditions, header, writer, entry.cancel,
                                                       &progress);
                       if (!done) {
                           // A cancel arrives as one kind of failure and is sorted out here, so
                           // that it is reported as Cancelled and not as an error.
                           if (done.error().kind == RowFilterFailureKind::Cancelled) {
                               remove_temp_copy(output);
                               outcome->value = TaskOutcome::Cancelled{};
                           } else {
                               // The message of the read or write error is preferred when there is
                               // one.
                               fail(done.error().io ? done.error().io->message : done.error().message);
                           }
                       } else if (auto flushed = file->flush(); !flushed) {
                           fail(flushed.error().message);
                       } else {
                           // The file is flushed and closed before the outcome is sent, so the tab
                           // that opens it reads the finished table.
                           file->close();
                           // A filter that keeps nothing still counts as a success and opens its
                           // output, with a status such as "0 of 1 rows meet the conditions."
                           outcome->value = TaskOutcome::OpenOutput{
                               output, title,
                               translate_format("{kept} of {rows} rows meet the conditions.",
                                                {{"kept", group_thousands(done->kept)},
                                                 {"rows", group_thousands(done->rows)}})};
                       }
                   }
                   (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
                   // Comes after the message, so the frame this asks for can already handle it.
                   notify(repaint);
               });
}

}  // namespace quorvel
