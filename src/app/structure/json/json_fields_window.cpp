/*
 * Scans the active tab's JSON records for their fields and shows the result as a filtered table
 * that can be copied as a schema or exported. start_json_fields runs the scan as a task on a
 * snapshot and posts the outcome as a message; take keeps a successful one in result_, and holding
 * a result is what makes the window open. draw builds the table from result_ and filter_ and
 * records at most one choice. apply carries that choice out afterwards, with the export running as
 * a second task. Closing drops the result.
 */
#include "app/structure/json/json_fields_window.h"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>
#include <memory>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/ops/convert/output_beside.h"
#include "app/format.h"
#include "app/tabs/output_paths.h"
#include "app/task_outcome.h"
#include "app/ui/frames.h"
#include "app/ui/name_filter.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "file/paths.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "json_fields/outputs.h"
#include "app/ui/error.h"
#include "app/ui/ui_context.h"

namespace quorvel {

namespace {

// The titles are looked up with translate at each drawing, so the table itself can stay a
// compile-time constant.
struct Column {
    const char* title;
    float width;  // 0: the rest of the row
};
// The order has to match the cells of field_row_cells, which are put into these columns by
// position; a column added here needs a cell there.
constexpr Column kColumns[] = {{"Field", 240}, {"Types", 140}, {"Count", 80},    {"Nulls", 60},   {"Min", 80},
                               {"Max", 80},    {"Mean", 80},   {"Distinct", 60}, {"Examples", 0}};
// The header, the field rows, the clipper and the natural size all use this height, so it has to
// be changed for all of them together.
constexpr float kCellHeight = 20;

// The titles above the field rows: each of the first eight centred in a cell of its own fixed
// width, cut short with "…" when a translation is wider (hovering shows it whole), so that the
// cells after it keep their places; the examples' title follows as it is.
void field_table_header_row() {
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, kCellHeight);
    for (std::size_t c = 0; c < std::size(kColumns); ++c) {
        ImGui::TableSetColumnIndex(int(c));
        const std::string title(translate(kColumns[c].title));
        // The available width is that of the current cell, so the column index has to be set
        // before this. The examples' column has width 0 and is never shortened.
        const std::string shown = kColumns[c].width > 0 ? fitted_text(title, ImGui::GetContentRegionAvail().x) : title;
        const float room = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(shown.c_str()).x;
        // Half of the free room goes to the left: a title 30 wide in a cell of 80 leaves 50 and
        // moves by 25. Without free room the title starts at the left edge.
        if (kColumns[c].width > 0 && room > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room / 2);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(shown.c_str());
        // The title goes through "%s", so a percent sign in a translation is not read as a format.
        if (shown != title && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", title.c_str());
        note_item(fmt::format("json-fields/header/{}", c), true, shown);
    }
}


// A field without such a number gets an empty cell, which keeps it apart from a real 0.
std::string optional_cell(const std::optional<double>& x) { return x ? field_number_cell(*x) : std::string(); }

// Returns the finished outcome in the form the TaskFinished message carries, whether the writing
// worked or not.
std::shared_ptr<TaskOutcome> export_field_stats(const JsonFieldsResult& result, const std::filesystem::path& target) {
    return std::make_shared<TaskOutcome>(write_output_beside(target, [&](const ByteWriter& out) {
        OutputBodyResult written;
        // A write error is handed back in the body's result without a message, so the text about
        // saved fields is made only after the whole CSV was written.
        if (auto wrote = write_field_stats_csv(result, out); !wrote) {
            written.error = wrote.error();
            return written;
        }
        written.message = translate_format("Saved {n} fields to {file}.", {{"n", group_thousands(result.fields.size())},
                                                                          {"file", display_path(target)}});
        return written;
    }));
}

}  // namespace

// The pointers lead into the given vector, so they hold only as long as it is neither changed nor
// destroyed. draw builds them anew each frame and does not keep them.
std::vector<const FieldStats*> filter_field_rows(const std::vector<FieldStats>& fields, std::string_view filter) {
    std::vector<const FieldStats*> rows;
    for (const FieldStats& field : fields) {
        if (field_path_matches_filter(filter, field.path)) rows.push_back(&field);
    }
    return rows;
}

std::string field_number_cell(double x) {
    // Tested first, because a NaN fails both comparisons below and would come out of the format in
    // lower case.
    if (std::isnan(x)) return "NaN";
    // Doubles hold whole numbers exactly up to 2^53, about 9.007 × 10^15, so below 10^15 the
    // digits shown are the value's own. 12 gives "12", 2.5 falls through to "2.500", and an
    // infinity fails the size test and falls through as well.
    if (std::fabs(x) < 1e15 && x == std::trunc(x)) return fmt::format("{:.0f}", x);
    return fmt::format("{:.3f}", x);
}

std::vector<std::string> field_row_cells(const FieldStats& field) {
    std::string examples;
    for (const std::string& example : field.examples) {
        // The separator goes in only once there is text before it, so the examples a and b give "a
        // | b" with nothing at the ends.
        if (!examples.empty()) examples += " | ";
        examples += example;
    }
    // A plus after the distinct count says that counting stopped at its cap: 12 values with the
    // cap reached read "12+", meaning at least 12.
    return {field.path,
            format_json_types(field),
            group_thousands(field.count),
            group_thousands(field.nulls()),
            optional_cell(field.min),
            optional_cell(field.max),
            optional_cell(field.mean()),
            std::to_string(field.distinct.size()) + (field.distinct_capped ? "+" : ""),
            std::move(examples)};
}

// The document's own extension stays in the name: data.json gives data.json.fields.csv.
std::string field_stats_csv_name(std::string_view document_name) { return std::string(document_name) + ".fields.csv"; }

void start_json_fields(App& app) {
    const Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    // The task gets a snapshot, the tab's name and the sender by value, so it needs neither the
    // document nor the App while it runs, and the tab may be edited or closed meanwhile.
    start_task(app.tasks, std::string(translate("Reading the JSON fields")),
               [snapshot = doc->tree.snapshot(), name = doc->tab_name(), sender = app.message_sender,
                repaint = app.repaint](TaskEntry entry) {
                   const ProgressPair progress{entry.done, entry.total};
                   // Each branch below fills in this outcome and all of them reach the one send at
                   // the end, so the task is reported as finished after a cancel or a failure too.
                   auto outcome = std::make_shared<TaskOutcome>();
                   auto scanned = scan_json_fields(snapshot, entry.cancel, &progress);
                   if (!scanned) {
                       // A cancel is kept apart from a failure, so it carries no error message.
                       if (scanned.error().is_cancelled()) outcome->value = TaskOutcome::Cancelled{};
                       else outcome->value = TaskOutcome::Failed{scanned.error().message};
                   } else if (scanned->records == 0) {
                       // A scan that found no records counts as a failure with a hint about the
                       // expected forms, so no empty window opens.
                       outcome->value = TaskOutcome::Failed{std::string(translate(
                           "No JSON objects found: one per line (JSON Lines), or the items of a JSON array."))};
                   } else {
                       outcome->value = TaskOutcome::JsonFields{std::move(*scanned), name};
                   }
                   (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
                   notify(repaint);
               });
}

// Returns false for messages that carry no finished field scan and leaves them alone. The document
// is not looked at, so a result is taken whichever tab is active by then.
bool JsonFieldsWindow::take(App&, Document*, AppMessage& message) {
    auto* scanned = finished_outcome<TaskOutcome::JsonFields>(message);
    if (!scanned) return false;
    result_ = std::move(scanned->fields);
    name_ = std::move(scanned->name);
    return true;
}

bool JsonFieldsWindow::shown(const App&) const { return result_.has_value(); }

void JsonFieldsWindow::draw(const App&, WindowFrame&) {
    choice_.reset();
    // Relies on shown, which is true only while there is a result; drawing without one would
    // dereference an empty optional.
    const JsonFieldsResult& result = *result_;
    ToolWindow window("json-fields", translate("JSON fields"), ToolWindowOptions{.fit = ToolWindowFit::First, .collapsible = true});
    if (window.visible()) {
        // The summary row.
        ImGui::AlignTextToFramePadding();
        outside_text(name_);
        note_item("json-fields/name", true, name_);
        ImGui::SameLine();
        const std::string counts = translate_format("{n} records, {paths} fields",
                                                    {{"n", group_thousands(result.records)},
                                                     {"paths", group_thousands(result.fields.size())}});
        outside_text(counts);
        note_item("json-fields/counts", true, counts);
        // The note appears only when something was left out, so a count of 0 adds nothing to the
        // row.
        if (result.not_objects != 0) {
            ImGui::SameLine();
            const std::string left_out = translate_format("({n} lines that are not JSON objects left out)",
                                                          {{"n", group_thousands(result.not_objects)}});
            outside_text(left_out);
            note_item("json-fields/left-out", true, left_out);
        }
        if (result.capped) {
            ImGui::SameLine();
            const std::string capped =
                translate_format("Only the first {n} fields are listed.", {{"n", group_thousands(kMaxFields)}});
            ImGui::PushStyleColor(ImGuiCol_Text,
                                  pack_abgr(role_text_colour(ColourRole::Warning, style_is_dark())));
            outside_text(capped);
            ImGui::PopStyleColor();
            note_item("json-fields/capped", true, capped);
        }

        // The toolbar.
        ImGui::SetNextItemWidth(220);
        // Drawn before the rows are filtered below, so a typed character takes effect in the same
        // frame.
        text_field("##json-fields-filter", filter_, translate("Filter the fields"));
        note_item("json-fields/filter", true, filter_);
        ImGui::SameLine();
        if (ImGui::Button(translate("Copy as JSON Schema"))) choice_ = CopySchema{};
        note_item("json-fields/copy-schema");
        ImGui::SameLine();
        if (ImGui::Button(translate("Export CSV\xE2\x80\xA6"))) choice_ = Export{};
        note_item("json-fields/export");
        ImGui::Separator();

        const std::vector<const FieldStats*> rows = filter_field_rows(result.fields, filter_);
        note_item("json-fields/shown", true, std::to_string(rows.size()));
        constexpr int kCount = static_cast<int>(std::size(kColumns));
        // The first time: the columns at their widths, the examples at about twenty
        // characters, fifteen rows.
        std::vector<float> widths;
        // The examples' column has no width of its own, so twelve font sizes stand in for it in
        // the natural size; in the table it stretches.
        for (const Column& column : kColumns) widths.push_back(column.width > 0 ? column.width : ImGui::GetFontSize() * 12);
        const ImVec2 natural = table_natural_size(widths, 15, true, kCellHeight);
        // EndTable may be called only when BeginTable returned true, so it stays inside this
        // block.
        if (ImGui::BeginTable("json-fields-table", kCount,
                              ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                                  ImGuiTableFlags_SizingFixedFit,
                              fill_or_natural(ImVec2(0, 0), natural))) {
            for (const Column& column : kColumns) {
                ImGui::TableSetupColumn(translate(column.title),
                                        column.width > 0 ? ImGuiTableColumnFlags_WidthFixed : ImGuiTableColumnFlags_WidthStretch,
                                        column.width);
            }
            // Keeps the title row in view while scrolling. ImGui needs this and the column setup
            // before the first row begins.
            ImGui::TableSetupScrollFreeze(0, 1);
            field_table_header_row();
            ImGuiListClipper clipper;
            // With one height given for every row, the clipper can work out the visible range, and
            // only those rows have their cells built.
            clipper.Begin(static_cast<int>(rows.size()), kCellHeight + ImGui::GetStyle().ItemSpacing.y);
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    // The index counts the filtered rows and not the fields of the result, and so
                    // does the row number noted below.
                    const std::vector<std::string> cells = field_row_cells(*rows[std::size_t(i)]);
                    ImGui::TableNextRow(ImGuiTableRowFlags_None, kCellHeight);
                    std::string joined;
                    for (std::size_t c = 0; c < cells.size(); ++c) {
                        ImGui::TableNextColumn();
                        outside_text(cells[c]);
                        if (c > 0) joined += '\t';
                        joined += cells[c];
                    }
                    note_item(fmt::format("json-fields/row/{}", i), true, joined);
                }
            }
            ImGui::EndTable();
        }
    }
    // Stands outside the visible block, so a collapsed window can be closed too. choice_ holds one
    // value, and a button pressed in the same frame is not overwritten.
    if (window.closed() && !choice_) choice_ = Close{};
}

void JsonFieldsWindow::apply(App& app) {
    const auto choice = std::exchange(choice_, std::nullopt);
    // Without a result there is nothing to copy, export or close, so the choice is dropped.
    if (!choice || !result_) return;
    const JsonFieldsResult& result = *result_;
    if (std::holds_alternative<CopySchema>(*choice)) {
        // The status line reports the copy only when it was accepted; otherwise
        // copy_or_show_refusal has dealt with it.
        if (copy_or_show_refusal(app, json_schema_document(result)))
            app.set_status(std::string(translate("Copied the JSON Schema sketch.")));
    }
    if (std::holds_alternative<Export>(*choice)) {
        // The result is captured as a copy, because the window may be closed or filled by a new
        // scan before the path is chosen and the task has run.
        ask_output_path_then(app, translate("Export CSV"), field_stats_csv_name(name_),
                             [result](App& app, const std::filesystem::path& target) {
                                 start_task(app.tasks, std::string(translate("Saving")),
                                            [result, target, sender = app.message_sender, repaint = app.repaint](TaskEntry entry) {
                                                (void)sender.send(msg::TaskFinished{export_field_stats(result, target), entry.id});
                                                notify(repaint);
                                            });
                             });
    }
    // The reference above leads into result_, so this reset has to come after its last use.
    // filter_ is left as it is.
    if (std::holds_alternative<Close>(*choice)) result_.reset();
    notify(app.repaint);
}

void run_json_fields(CommandContext& context, Command) { start_json_fields(context.app); }

}  // namespace quorvel
