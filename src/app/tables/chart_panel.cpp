/*
 * Counts a table column's values on a worker thread and draws the result as horizontal bars in a
 * docked panel, one run per document. Starting a run stores a job under the document's id and
 * hands a copy to the worker, which publishes partial charts through the job's slot while drawing
 * reads that slot each frame. Drawing only records what the user clicked; apply must run after it
 * to carry the click out, and the next draw discards anything left over. Clicking a bar either
 * jumps into the text or passes row conditions to the open_conditions callback.
 */
#include "app/tables/chart_panel.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/document/document.h"
#include "app/format.h"
#include "app/tables/filter_rows_window.h"
#include "view/table_view.h"
#include "app/tables/table_tabs.h"
#include "app/ui/frames.h"
#include "app/ui/job_line.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "text/tree.h"

namespace quorvel {

namespace {

constexpr float kRowHeight = 18;
constexpr std::size_t kLabelCut = 35;


// A bound as a condition value: whole numbers without a point, others in the shortest form that
// reads back as the same number.
std::string condition_bound(double x) {
    // The size test comes first because it keeps the cast within long long; infinities and NaN
    // fail it and go to the general format. So 12.0 gives "12", 0.5 gives "0.5", and whole numbers
    // from 1e15 up also take the second path.
    if (std::fabs(x) < 1e15 && x == std::trunc(x)) return fmt::format("{}", static_cast<long long>(x));
    return fmt::format("{}", x);
}

void note_point(std::string id, float x, float y, std::string text) {
    if (Probe* probe = current_probe()) probe->note(ProbeItem{std::move(id), x, y, true, true, std::move(text)});
}

}  // namespace

// Runs on the worker. Each partial chart replaces the previous one in the slot and wakes the
// interface, so the bars grow while the scan goes on.
void column_chart_job(const PieceTree& tree, const Dialect& dialect, std::uint64_t column, bool header,
                      const JobSlot<ChartSlot>& state, const CancelFlag& cancel, const ProgressPair& progress,
                      const RepaintNotifier& repaint, std::uint64_t window) {
    const auto publish = [&](const ColumnChart& partial) {
        state.update([&](ChartSlot& s) { s.result = partial; });
        notify(repaint);
    };
    auto chart = column_chart_scan(tree, dialect, column, header, cancel, &progress, publish, window);
    state.update([&](ChartSlot& s) {
        // A cancelled scan sets no error, and on either failure the last partial chart stays in
        // the slot. The done flag is set in the same update as the outcome, so a reader that sees
        // done also sees the final result or error.
        if (chart) s.result = std::move(*chart);
        else if (chart.error() != WalkOutcome::Cancelled) s.error = std::string(translate("Could not read the document."));
        s.done = true;
    });
    notify(repaint);
}

// Labels of up to 34 characters stay whole; longer ones keep 33 and gain an ellipsis, so the
// result is never over 34. The cut counts characters, not bytes; comparing byte sizes only tells
// whether something was cut off.
std::string chart_row_label(std::string_view label) {
    if (take_chars(label, kLabelCut - 1).size() == label.size()) return std::string(label);
    return take_chars(label, kLabelCut - 2) + "\u2026";
}

// The 90 units held back leave space for the count written after the bar. With a row 800 wide, the
// label gets 260 (35% would be 280) and the room is 450, so a count of 50 against a largest of 200
// gives a bar of 112.5. The lower limits keep a bar visible in a very narrow row or for a tiny
// count, and a largest of 0 is divided as 1.
ChartRowGeometry chart_row_geometry(float row_width, std::uint64_t count, std::uint64_t largest) {
    ChartRowGeometry g;
    g.label_width = std::min(row_width * 0.35f, 260.0f);
    const float room = std::max(10.0f, row_width - g.label_width - 90);
    g.bar_width = std::max(1.0f, room * float(double(count) / double(std::max<std::uint64_t>(largest, 1))));
    return g;
}

std::vector<RowCondition> chart_bar_conditions(const ChartBar& bar, ChartKind kind, std::uint64_t column) {
    switch (kind) {
    case ChartKind::Numbers:
        return {RowCondition{column, ConditionOp::Greater, condition_bound(bar.start)},
                RowCondition{column, ConditionOp::Less, condition_bound(bar.end)}};
    // Uses the bar's full label; the shortened one from chart_row_label would match different
    // text.
    case ChartKind::Text: return {RowCondition{column, ConditionOp::Is, bar.label}};
    // Times bars have no conditions: open_bar_rows jumps to the bar's first offset before it would
    // ask for any.
    case ChartKind::Times: break;
    }
    return {};
}

ChartHeaderTexts chart_header_texts(const ColumnChart& chart) {
    ChartHeaderTexts t;
    const char* mode = chart.kind == ChartKind::Numbers ? "numbers" : chart.kind == ChartKind::Times ? "times" : "text";
    t.counted = std::string(translate(mode)) + " \u00b7 " +
                translate_format("{n} rows", {{"n", group_thousands(chart.values)}});
    // Both kinds of uncharted values are reported as one number: 12 skipped and 3 overflowing read
    // as 15. At zero the text stays empty, which tells draw to leave it out.
    const std::uint64_t other = chart.skipped + chart.overflow;
    if (other > 0) t.other = translate_format("({n} empty or other)", {{"n", group_thousands(other)}});
    if (chart.kind == ChartKind::Text && chart.bars.size() >= kChartTextBars)
        t.most_frequent = translate_format("the {n} most frequent", {{"n", std::to_string(kChartTextBars)}});
    return t;
}

// A tab without a job of its own shows no panel even while the panel is switched on, so changing
// tabs hides or reveals it.
bool ChartPanel::shown(const App& app) const {
    const Document* doc = app.active_document();
    return switched_on() && doc && jobs_.contains(doc->id());
}

const ChartJob* ChartPanel::job_of(std::uint64_t document_id) const { return jobs_.find(document_id); }

// Asks the whole job list, not just the active tab's entry, and ignores the on/off switch, so a
// run hidden by closing the panel is still asked about.
bool ChartPanel::running() const { return some_run_going(jobs_); }

void ChartPanel::start(App& app, std::uint64_t column) {
    Document* doc = app.active_document();
    const TableGrid* grid = doc ? table_with_dialect(app, doc->id()) : nullptr;
    if (!grid) return;
    const std::vector<std::string> names = table_header_names(app, *doc);
    ChartJob job;
    // A column beyond the header names gets an empty name; the run still starts.
    job.name = column < names.size() ? names[column] : std::string();
    job.progress = ProgressPair::new_pair(doc->text_length());
    job.column = column;
    // Remembered so that draw can mark the chart stale once the document's version moves on.
    job.version = doc->version();
    // The list and the worker hold separate copies of the job, so slot, cancel flag and progress
    // must refer to shared state across copies; otherwise results and cancelling would not get
    // through.
    jobs_.put(doc->id(), job);
    set_switched_on(true);
    // Everything is captured by value, with a snapshot of the text, because the worker outlives
    // this call and the document can be edited or closed meanwhile.
    spawn_worker(thread_names::column_chart, [job, dialect = *grid->dialect, header = grid->has_header,
                                              text = doc->tree.snapshot(), repaint = app.repaint] {
        column_chart_job(text, dialect, job.column, header, job.state, job.cancel, job.progress, repaint);
    });
    notify(app.repaint);
}

void ChartPanel::draw(const App& app, WindowFrame&) {
    choice_.reset();
    DockedPanel panel("chart", *this, 200);
    const Document* doc = app.active_document();
    if (!doc) return;
    const ChartJob* found = jobs_.find(doc->id());
    if (!found) return;
    const ChartJob& job = *found;
    // The whole panel is drawn inside the slot update, so the chart cannot be swapped for a newer
    // partial one between reading the bars and drawing them. An early return in here leaves only
    // this callback.
    job.state.update([&](const ChartSlot& slot) {
        ImGui::AlignTextToFramePadding();
        const std::string title = translate_format("Values of “{name}”", {{"name", job.name}});
        strong_text(title);
        note_item("chart/title", true, title);
        if (slot.result) {
            const ChartHeaderTexts texts = chart_header_texts(*slot.result);
            ImGui::SameLine();
            outside_text(texts.counted);
            note_item("chart/counted", true, texts.counted);
            for (const std::string* weak : {&texts.other, &texts.most_frequent}) {
                if (weak->empty()) continue;
                ImGui::SameLine();
                // The text goes through "%s" because a percent sign in it would otherwise be read
                // as a format.
                ImGui::TextDisabled("%s", weak->c_str());
            }
            if (!texts.other.empty()) note_item("chart/other", true, texts.other);
            if (!texts.most_frequent.empty()) note_item("chart/most-frequent", true, texts.most_frequent);
        }
        const JobLine line{.running = !slot.done,
                           .fraction = job.progress.fraction(),
                           .stale = job.version != doc->version(),
                           .run_again = false};
        if (job_line("chart", line).cancel) choice_ = Cancel{};
        at_row_end(ImGui::GetFrameHeight());
        if (ImGui::Button("\u00d7")) choice_ = Close{};
        note_item("chart/close");
        if (slot.error) {
            ImGui::PushStyleColor(ImGuiCol_Text, error_text_colour());
            outside_text(*slot.error);
            ImGui::PopStyleColor();
            note_item("chart/error", true, *slot.error);
        }
        if (!slot.result || slot.result->bars.empty()) return;
        const std::vector<ChartBar>& bars = slot.result->bars;
        // Starts at 1, so the scale never divides by zero.
        std::uint64_t largest = 1;
        for (const ChartBar& b : bars) largest = std::max(largest, b.count);
        if (ImGui::BeginChild("chart-bars")) {
            // The labels and counts of the rows are in the monospace font at 12 points.
            const MonospaceRows mono(12, 12);
            ImDrawList* list = ImGui::GetWindowDrawList();
            const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
            const ImU32 weak_colour = ImGui::GetColorU32(ImGuiCol_TextDisabled);
            const ImU32 bar_colour = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
            const ImU32 hover_colour = ImGui::GetColorU32(ImGuiCol_HeaderHovered);
            ImGuiListClipper clipper;
            // The step includes the item spacing because ImGui adds it after each row's button;
            // without it the clipper would pick the wrong rows when scrolled.
            clipper.Begin(int(bars.size()), kRowHeight + ImGui::GetStyle().ItemSpacing.y);
            while (clipper.Step()) {
                for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                    const ChartBar& bar = bars[std::size_t(i)];
                    const float width = ImGui::GetContentRegionAvail().x;
                    const ImVec2 top = ImGui::GetCursorScreenPos();
                    // All the buttons share the name "bar", so the row index is what keeps their
                    // ids apart.
                    ImGui::PushID(i);
                    // ImGui does not accept a zero-sized invisible button, hence the minimum width
                    // of 1.
                    if (ImGui::InvisibleButton("bar", ImVec2(std::max(width, 1.0f), kRowHeight))) choice_ = OpenBar{std::size_t(i)};
                    const bool hovered = ImGui::IsItemHovered();
                    ImGui::PopID();
                    const ChartRowGeometry g = chart_row_geometry(width, bar.count, largest);
                    // Drawn before the label, bar and count so that it lies beneath them.
                    if (hovered) list->AddRectFilled(top, ImVec2(top.x + width, top.y + kRowHeight), hover_colour);
                    const std::string label = chart_row_label(bar.label);
                    const ImVec2 size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
                    const float text_y = top.y + (kRowHeight - size.y) / 2;
                    list->AddText(ImVec2(top.x + g.label_width - 6 - size.x, text_y), text_colour, label.data(),
                                  label.data() + label.size());
                    const float bar_left = top.x + g.label_width;
                    list->AddRectFilled(ImVec2(bar_left, top.y + 3), ImVec2(bar_left + g.bar_width, top.y + kRowHeight - 3),
                                        bar_colour, 2);
                    const std::string count = group_thousands(bar.count);
                    list->AddText(ImVec2(bar_left + g.bar_width + 6, text_y), weak_colour, count.data(),
                                  count.data() + count.size());
                    if (hovered)
                        ImGui::SetTooltip("%s", (bar.label + "\n" + std::string(translate("Click: the rows of this bar"))).c_str());
                    note_point(fmt::format("chart/bar/{}", i), top.x + width / 2, top.y + kRowHeight / 2,
                         fmt::format("{}\t{}\t{}", bar.label, bar.count, int(g.bar_width)));
                }
            }
        }
        // ImGui requires EndChild even when BeginChild returned false, so it stands outside the
        // if.
        ImGui::EndChild();
    });
}

void ChartPanel::open_bar_rows(App& app, std::size_t index) {
    Document* doc = app.active_document();
    if (!doc) return;
    const ChartJob* found = jobs_.find(doc->id());
    if (!found) return;
    const ChartJob& job = *found;
    // The bar is copied out so that nothing refers into the result after the update, when a
    // running job may replace it. The index is checked again because it comes from an earlier
    // draw.
    const auto picked = job.state.update([&](const ChartSlot& s) -> std::optional<std::pair<ChartBar, ChartKind>> {
        if (!s.result || s.result->bars.size() <= index) return std::nullopt;
        return std::pair{s.result->bars[index], s.result->kind};
    });
    if (!picked) return;
    const auto& [bar, kind] = *picked;
    if (kind == ChartKind::Times) {
        // The offset belongs to the scanned snapshot; if the document has since become shorter
        // than that, the click does nothing.
        if (bar.first_offset <= doc->text_length()) doc->jump_to_offset(bar.first_offset);
        return;
    }
    if (open_conditions) open_conditions(*doc, chart_bar_conditions(bar, kind, job.column));
}

// Jobs of closed tabs are dropped first, on every call, even when there was no click. Taking the
// choice out of the member makes each click act once.
void ChartPanel::apply(App& app) {
    jobs_.drop_closed([&](std::uint64_t id) { return app.find_tab(id) != nullptr; });
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice) return;
    // Closing only hides the panel: the job stays in the list and its cancel flag is not set, so a
    // run goes on and its chart is there when the panel is switched on again.
    if (std::holds_alternative<Close>(*choice)) set_switched_on(false);
    if (std::holds_alternative<Cancel>(*choice)) {
        if (const Document* doc = app.active_document()) {
            if (auto* run = jobs_.find(doc->id())) run->cancel.set();
        }
    }
    if (const auto* open = std::get_if<OpenBar>(&*choice)) open_bar_rows(app, open->bar);
    notify(app.repaint);
}

bool chart_job_running(const App& app) { return app.windows.find<ChartPanel>().running(); }

}  // namespace quorvel
