/*
 * Works out one column's statistics in a task and shows the latest result in a tool window. The
 * starting function copies what the task needs out of the tab, and the task sends its outcome back
 * as a TaskFinished message. The window's take moves a statistics outcome into stats_, which is
 * also what makes the window shown. After that draw reads stats_ and only records what the user
 * chose, and apply acts on it, so the result is not dropped while draw still refers to it.
 */
#include "app/tables/column_stats_window.h"

#include <imgui.h>

#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/tables/table_grid.h"
#include "view/table_view.h"
#include "app/tables/table_tabs.h"
#include "app/task_outcome.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "table/statistics.h"
#include "view/fonts/widget_font.h"

namespace quorvel {

namespace {

// A value of the statistics: in the monospace font, so that numbers of the rows line up.
void monospace_text(std::string_view text) {
    // The font may be null; the text then uses the current font, and the pop is skipped with the
    // push so that the font stack stays balanced.
    ImFont* mono = widget_monospace_font();
    if (mono) ImGui::PushFont(mono);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (mono) ImGui::PopFont();
}

}  // namespace

std::string format_stat_number(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    if (std::fabs(x) < 1e15 && x - std::trunc(x) == 0) return fmt::format("{:.0f}", x);
    // The fixed format puts a point before the zeros, so trimming stops there at the latest: 1e15
    // loses its six decimals and the point but keeps the zeros of its whole part.
    std::string text = fmt::format("{:.6f}", x);
    while (!text.empty() && text.back() == '0') text.pop_back();
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::vector<std::pair<std::string, std::string>> stats_rows(const ColumnStats& s) {
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back(translate("Rows"), group_thousands(s.rows));
    rows.emplace_back(translate("Empty"), group_thousands(s.empty));
    rows.emplace_back(translate("Distinct values"), (s.distinct_capped ? "≥ " : "") + group_thousands(s.distinct));
    rows.emplace_back(translate("Longest value"), translate_format("{n} characters", {{"n", std::to_string(s.longest)}}));
    rows.emplace_back(translate("Numbers"), group_thousands(s.numeric));
    // A column without numbers gets no sum, mean, minimum or maximum row, which also keeps the
    // mean from dividing by zero.
    if (s.numeric > 0) {
        rows.emplace_back(translate("Sum"), format_stat_number(s.sum));
        rows.emplace_back(translate("Mean"), format_stat_number(s.sum / double(s.numeric)));
        rows.emplace_back(translate("Minimum"), format_stat_number(s.min.value_or(0)));
        rows.emplace_back(translate("Maximum"), format_stat_number(s.max.value_or(0)));
    }
    return rows;
}

// The grid pointer is used only before the task starts. The task owns copies of the dialect,
// header flag and title plus a snapshot of the text, so it does not reach back into the Document
// or the grid.
void start_column_statistics(App& app, Document& doc, std::uint64_t column) {
    const TableGrid* grid = table_with_dialect(app, doc.id());
    if (!grid) return;
    start_task(app.tasks, std::string(translate("Column statistics")),
               [snapshot = doc.tree.snapshot(), dialect = *grid->dialect, column,
                header = grid->has_header, title = doc.tab_name(), sender = app.message_sender,
                repaint = app.repaint](TaskEntry entry) {
                   const ProgressPair progress{entry.done, entry.total};
                   auto outcome = std::make_shared<TaskOutcome>();
                   auto stats = csv_column_stats(snapshot, dialect, column, header, entry.cancel, &progress);
                   // A cancelled walk and a failed read both come back without statistics; the
                   // error value tells them apart, and anything but Cancelled is reported as a
                   // failed read.
                   if (stats) outcome->value = TaskOutcome::ColumnStats{std::move(*stats), title};
                   else if (stats.error() == WalkOutcome::Cancelled) outcome->value = TaskOutcome::Cancelled{};
                   else outcome->value = TaskOutcome::Failed{std::string(translate("Could not read the document."))};
                   (void)sender.send(msg::TaskFinished{std::move(outcome), entry.id});
                   // Asked for after the message is sent, so that the frame it causes can find the
                   // result.
                   notify(repaint);
               });
}

// A message without a statistics outcome returns false and leaves the shown result as it was.
bool ColumnStatsWindow::take(App&, Document*, AppMessage& message) {
    auto* result = finished_outcome<TaskOutcome::ColumnStats>(message);
    if (!result) return false;
    stats_ = std::move(result->stats);
    source_title_ = std::move(result->source_title);
    return true;
}

// Needs a held result, since stats_ is dereferenced without a test; shown gives that condition.
void ColumnStatsWindow::draw(const App&, WindowFrame&) {
    choice_.reset();
    const ColumnStats& s = *stats_;
    bool closed = false;
    {
        // Fitted to its values like every tool window, so a long name is never cut at 800×600; the
        // user may fold it away.
        ToolWindow window("column-stats", translate_format("Column “{name}”", {{"name", s.name}}),
                          ToolWindowOptions{.collapsible = true});
        if (window.visible()) {
            // A window that fits its content is measured in its first frame and shown in the
            // next: ask for that frame.
            if (ImGui::IsWindowAppearing()) appearing_ = true;
            // The column index counts from zero and is shown from one: col 0 reads "column 1".
            const std::string weak = source_title_ + "  ·  " +
                                     translate_format("column {n}", {{"n", std::to_string(s.col + 1)}});
            // A long file name wraps instead of widening the window past the main one.
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetFontSize() * 30);
            // The text goes through "%s" because a file name may contain a percent sign, which
            // would otherwise be read as a format.
            ImGui::TextDisabled("%s", weak.c_str());
            ImGui::PopTextWrapPos();
            if (ImGui::BeginTable("stats", 2, ImGuiTableFlags_RowBg)) {
                for (const auto& [label, value] : stats_rows(s)) {
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(label.data(), label.data() + label.size());
                    ImGui::TableNextColumn();
                    monospace_text(value);
                    note_item(fmt::format("column-stats/{}", label), true, value);
                }
                ImGui::EndTable();
            }
            if (!s.top.empty()) {
                ImGui::Separator();
                strong_text(translate(s.distinct_capped ? "Most frequent (approximate)" : "Most frequent"));
                if (ImGui::BeginTable("top", 2, ImGuiTableFlags_RowBg)) {
                    for (std::size_t i = 0; i < s.top.size(); ++i) {
                        // Cut to 60 characters so that one long cell does not stretch the window.
                        const std::string value = take_chars(s.top[i].first, 60);
                        const std::string count = group_thousands(s.top[i].second);
                        ImGui::TableNextRow();
                        ImGui::TableNextColumn();
                        monospace_text(value);
                        ImGui::TableNextColumn();
                        monospace_text(count);
                        note_item(fmt::format("column-stats/top/{}", i), true, value + "\t" + count);
                    }
                    ImGui::EndTable();
                }
            }
        }
        // Read while the window object still exists; the choice is recorded after its scope has
        // ended it.
        closed = window.closed();
    }
    if (closed) choice_ = Close{};
}

void ColumnStatsWindow::apply(App& app) {
    // The exchange clears the flag, so one appearance asks for one extra frame and not for endless
    // repaints.
    if (std::exchange(appearing_, false)) notify(app.repaint);
    const auto choice = std::exchange(choice_, std::nullopt);
    if (chosen<Close>(choice)) stats_.reset();
}

}  // namespace quorvel
