/*
 * Searches a log for jumps in time on a worker thread and lists them in a docked panel. `start`
 * stores a job for the tab and gives a copy of it, with a snapshot of the text, to the thread;
 * both copies reach the same state, cancel flag and progress, so `draw` sees reports as they are
 * published. Drawing only records what the user chose, in `choice_` and `largest_first_`; `apply`
 * carries it out afterwards and clears both.
 */
#include "app/logs/report/gaps_panel.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/format.h"
#include "app/logs/report/gaps_pieces.h"
#include "app/logs/report/logreport_commands.h"
#include "app/ui/frames.h"
#include "app/ui/job_line.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "view/fonts/widget_font.h"
#include "view/text_view.h"
#include "jobs/thread_names.h"

namespace quorvel {

namespace {

// Bounds of the drag field in seconds; the lower one is a single millisecond, the unit in which a
// job keeps its minimum.
constexpr double kMinimumLow = 0.001;
constexpr double kMinimumHigh = 2'592'000;  // 30 days

ImU32 warning_colour() { return pack_abgr(role_text_colour(ColourRole::Warning, style_is_dark())); }

}  // namespace

void time_gaps_job(const PieceTree& text, std::int64_t minimum_ms, const JobSlot<GapsState>& state,
                   const CancelFlag& cancel, const ProgressPair& progress, const RepaintNotifier& repaint,
                   std::chrono::milliseconds publish_every) {
    const GapSink publish = [&](const GapReport& report) {
        state.update([&](GapsState& s) { s.report = report; });
        notify(repaint);
    };
    auto found = find_time_gaps(text, minimum_ms, cancel, &progress, publish, publish_every);
    // Cancelling or failing leaves the last published report in place, so the gaps found so far
    // stay listed. `done` is set in the same update as the outcome it belongs to.
    state.update([&](GapsState& s) {
        if (found) s.report = std::move(*found);
        else if (found.error().kind == WalkFailureKind::Cancelled) s.cancelled = true;
        else s.error = found.error().error.message;
        s.done = true;
    });
    notify(repaint);
}

// Switched on for every tab, but shown only beside a tab with a run of its own: a tab without
// one would keep an empty strip of the window.
bool GapsPanel::shown(const App& app) const {
    const Document* doc = app.active_document();
    return switched_on() && doc && jobs_.contains(doc->id());
}

const GapsJob* GapsPanel::job_of(std::uint64_t document_id) const { return jobs_.find(document_id); }

bool GapsPanel::running() const { return some_run_going(jobs_); }

void GapsPanel::show(App& app) {
    set_switched_on(true);
    if (const Document* doc = app.active_document()) {
        const GapsJob* job = job_of(doc->id());
        // The minimum is compared in milliseconds, as the job stored it. A run still going,
        // stopped or failed matches as well and is kept.
        if (job && job->version == doc->version() && job->minimum_ms == gaps_minimum_ms(minimum_seconds)) return;
    }
    start(app);
}

void GapsPanel::start(App& app) {
    Document* doc = app.active_document();
    // A tab that is not ready gets no run, and since `shown` asks for one, the panel stays hidden
    // there although it is switched on.
    if (!doc || !doc->ready()) return;
    GapsJob job;
    job.progress = ProgressPair::new_pair(doc->text_length());
    job.minimum_ms = gaps_minimum_ms(minimum_seconds);
    // Taken along with the snapshot below, with no edit between them; `draw` compares it with the
    // document's version to tell that the results are stale.
    job.version = doc->version();
    jobs_.put(doc->id(), job);
    // The thread owns its job copy and the snapshot, so it does not depend on the document or on
    // the entry in `jobs_`.
    spawn_worker(thread_names::gaps, [job, text = doc->tree.snapshot(), repaint = app.repaint] {
        time_gaps_job(text, job.minimum_ms, job.state, job.cancel, job.progress, repaint);
    });
    notify(app.repaint);
}

void GapsPanel::draw(const App& app, WindowFrame&) {
    choice_.reset();
    // Filling this also tells `apply` that the panel was drawn. The checkbox edits the copy, so
    // the list keeps its present order until the next frame.
    largest_first_ = largest_first;
    DockedPanel panel("gaps", *this, 160);
    const Document* doc = app.active_document();
    if (!doc) return;
    const GapsJob* found = jobs_.find(doc->id());
    if (!found) return;
    const GapsJob& job = *found;
    // Whatever reads the report stays inside this callback, because the worker replaces the report
    // through the same slot.
    job.state.update([&](const GapsState& state) {
        const bool stale = job.version != doc->version();
        const GapReport& report = state.report;
        ImGui::AlignTextToFramePadding();
        std::string count = translate_format("{n} time gaps", {{"n", group_thousands(report.entries.size())}});
        if (state.cancelled) count += translate(" (cancelled)");
        outside_text(count);
        note_item("gaps/count", true, count);
        ImGui::SameLine();
        outside_text(translate("of at least"));
        ImGui::SameLine();
        double minimum = minimum_seconds;
        ImGui::SetNextItemWidth(90);
        if (ImGui::DragScalar("##gaps-minimum", ImGuiDataType_Double, &minimum, 1.0f, &kMinimumLow, &kMinimumHigh, "%.3g s",
                              ImGuiSliderFlags_AlwaysClamp)) {
            choice_ = Minimum{minimum};
        }
        note_item("gaps/minimum", true, fmt::format("{:g}", minimum_seconds));
        ImGui::SameLine();
        ImGui::Checkbox(translate("Largest first"), &*largest_first_);
        note_item("gaps/largest-first", true, *largest_first_ ? "on" : "off");
        if (report.capped) {
            ImGui::SameLine();
            outside_text(translate_format("(list capped at {n})", {{"n", group_thousands(kMaxStoredGaps)}}));
        }
        // A stopped search can only be made whole by hand: the command keeps an unchanged tab's run.
        const JobLineChoice line = job_line("gaps", {.running = !state.done,
                                                     .fraction = job.progress.fraction(),
                                                     .bar_width = 120,
                                                     .stale = stale,
                                                     .run_again_when_done = state.cancelled});
        if (line.cancel) choice_ = Cancel{};
        if (line.run_again) choice_ = RunAgain{};
        at_row_end(ImGui::GetFrameHeight());
        if (ImGui::Button("\u00d7")) choice_ = Close{};
        note_item("gaps/close");
        if (state.error) {
            ImGui::PushStyleColor(ImGuiCol_Text, error_text_colour());
            outside_text(*state.error);
            ImGui::PopStyleColor();
            note_item("gaps/error", true, *state.error);
        }
        if (report.entries.empty()) {
            if (state.done) {
                // A search stopped early found no gap so far, which says nothing about the file.
                const std::string none =
                    state.cancelled ? std::string(translate("No result: the scan was cancelled.")) : no_gaps_text(report.timed_lines);
                outside_text(none);
                note_item("gaps/none", true, none);
            }
            return;
        }
        // The order is rebuilt only when one of these differs, not each frame. A running search
        // that publishes more gaps changes the count, and an equal count guarantees that each
        // stored index still lies within `entries`.
        if (!order_.valid || order_.document_id != doc->id() || order_.count != report.entries.size() ||
            order_.largest_first != largest_first) {
            order_.indices.resize(report.entries.size());
            for (std::size_t i = 0; i < order_.indices.size(); ++i) order_.indices[i] = static_cast<std::uint32_t>(i);
            if (largest_first) sort_gaps_largest_first(order_.indices, report.entries);
            // The index vector moves into the new value and back with the assignment, so its
            // storage is reused by the next rebuild.
            order_ = OrderCache{doc->id(), report.entries.size(), largest_first, true, std::move(order_.indices)};
        }
        if (ImGui::BeginChild("gaps-list")) {
            // Monospace at the text's size, at most 14 points: the durations are right-aligned
            // in 18 characters and line up only when every character is as wide as the next.
            ImFont* mono = widget_monospace_font();
            if (mono) {
                ImGui::PushFont(mono);
                // The scale never exceeds 1: a text size of 20 points counts as 14, and the font
                // is only ever shrunk from its built size.
                ImGui::SetWindowFontScale(std::min(1.0f, text_pixels(std::min(app.settings.font_size, 14.0f)) / kMonospaceWidgetPx));
            }
            clipped_list(order_.indices.size(), [&](std::size_t i) {
                const TimeGap& gap = report.entries[order_.indices[i]];
                const LineNumber line = doc->tree.line_of_offset(gap.to_offset);
                // Lines count from zero in the tree and from one on screen, so 41 is shown as 42;
                // `exact` is passed on unchanged.
                const std::string text = gap_row_text(gap, report.dated, LineNumber{line.line + 1, line.exact});
                // The clock went back, for example from 10:00:05 to 10:00:02; such rows take the
                // warning colour.
                const bool back = gap.to_time < gap.from_time;
                // The index keeps rows with identical text apart for ImGui.
                ImGui::PushID(static_cast<int>(i));
                if (back) ImGui::PushStyleColor(ImGuiCol_Text, warning_colour());
                // The offsets belong to the text that was searched, so clicks are ignored once the
                // document has another version.
                if (outside_row(text, false) && !stale) choice_ = Jump{gap.to_offset};
                if (back) ImGui::PopStyleColor();
                note_item(fmt::format("gaps/row/{}", i), true, text);
                ImGui::PopID();
            });
            if (mono) {
                ImGui::SetWindowFontScale(1.0f);
                ImGui::PopFont();
            }
        }
        // ImGui needs this call even when BeginChild returned false, hence its place outside the
        // `if`.
        ImGui::EndChild();
    });
}

void GapsPanel::apply(App& app) {
    // Comes before the early return so that runs of closed tabs are dropped even while the panel
    // is hidden.
    jobs_.drop_closed([&](std::uint64_t id) { return app.find_tab(id) != nullptr; });
    const std::optional<bool> shown_largest_first = std::exchange(largest_first_, std::nullopt);
    if (!shown_largest_first) return;
    const auto choice = std::exchange(choice_, std::nullopt);
    // Has to be worked out before the next line, which makes the two orders equal.
    const bool acted = choice || *shown_largest_first != largest_first;
    largest_first = *shown_largest_first;
    if (chosen<Close>(choice)) set_switched_on(false);
    Document* doc = app.active_document();
    if (chosen<Cancel>(choice) && doc) {
        // This only raises the flag. The job stays in `jobs_`, and the worker marks it cancelled
        // and done when its search returns.
        if (auto* run = jobs_.find(doc->id())) run->cancel.set();
    }
    // Each changed value starts a new run, so dragging from 30 to 45 replaces the run at every
    // step that a frame records.
    if (const Minimum* minimum = chosen<Minimum>(choice); minimum && minimum->seconds != minimum_seconds) {
        minimum_seconds = minimum->seconds;
        start(app);
    }
    if (chosen<RunAgain>(choice)) start(app);
    // The offset was recorded during drawing, so it is checked against the text's length as it is
    // now.
    if (const Jump* jump = chosen<Jump>(choice); jump && doc && jump->offset <= doc->text_length())
        doc->jump_to_offset(jump->offset);
    // The frame just drawn still shows the old state; another one is needed to show the change.
    if (acted) notify(app.repaint);
}

bool gaps_job_running(const App& app) { return app.windows.find<GapsPanel>().running(); }

void run_time_gaps(CommandContext& c, Command) { c.app.windows.find<GapsPanel>().show(c.app); }

}  // namespace quorvel
