/*
 * Shows the timeline and handles it in two steps: draw() reads the app as const and records at
 * most one choice, and apply() carries it out afterwards. Runs are kept by document id in `jobs_`.
 * start() builds the test for the series, stores a job and gives a copy of it to a worker with a
 * snapshot of the text; the panel and the worker then meet through the job's state, progress and
 * cancel flag. The version stored with a job tells draw() whether the text has changed since, in
 * which case the old chart stays, dimmed.
 */
#include "app/logs/report/timeline_panel.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/line_commands.h"
#include "app/format.h"
#include "app/logs/report/logreport_commands.h"
#include "app/logs/report/timeline_pieces.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/search/search_bar.h"
#include "app/ui/frames.h"
#include "app/ui/job_line.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "jsonq/query.h"
#include "log/levels.h"
#include "log/times.h"

namespace quorvel {

namespace {

// Bounds the search for the line around the caret, which draw() repeats in each frame that shows a
// dated chart.
constexpr std::uint64_t kCaretLineLimit = 64 * 1024;
// In points. A panel with less height left still gets a chart this tall.
constexpr float kLowestChart = 60;

const char* series_label(TimelineSeries series) {
    switch (series) {
        case TimelineSeries::Errors: return translate("Errors");
        case TimelineSeries::SearchMatches: return translate("Search matches");
        case TimelineSeries::LinesOnly: return translate("Lines only");
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}


// Scales alpha along with the colour, so a factor below 1 both darkens and fades: an opaque colour
// at 0.5 comes out half transparent.
ImU32 times(ImU32 colour, float factor) {
    ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
    return ImGui::GetColorU32(ImVec4(c.x * factor, c.y * factor, c.z * factor, c.w * factor));
}

// Bars and labels are painted straight into the draw list and are not ImGui items, so their
// centres are given to the probe by hand. Without a probe nothing is noted.
void note_at(std::string id, ImVec2 centre, std::string text) {
    if (Probe* probe = current_probe()) probe->note(ProbeItem{std::move(id), centre.x, centre.y, true, true, std::move(text)});
}

// Draws the chart in the space left; the first offset of a clicked bar.
std::optional<std::uint64_t> time_histogram(const TimelineResult& result, ImU32 highlight, std::optional<std::int64_t> caret_time,
                                            bool stale, std::vector<TimelineBarDrawn>& drawn) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // InvisibleButton asserts on a zero size, so the width is held to at least one point.
    const float width = std::max(1.0f, avail.x);
    const float height = std::max(kLowestChart, avail.y);
    const auto layout = timeline_layout(result.histogram, width);
    if (!layout) return std::nullopt;
    // Read before the button is placed, because the button moves the cursor on.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // One button covers the whole chart, labels included; the bar under the mouse is worked out
    // from its x position in the loop below.
    ImGui::InvisibleButton("timeline-chart", ImVec2(width, height));
    const bool hovered = ImGui::IsItemHovered();
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    note_item("timeline/chart", true, fmt::format("{} slots, {}", layout->slots, timeline_step_text(layout->step)));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float small = ImGui::GetFontSize() * 0.85f;
    // The bars stand on this line; the strip below it, a little higher than the small font, holds
    // the three labels.
    const float baseline = origin.y + height - (small + 4);
    const float bars_height = baseline - origin.y;
    const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const ImU32 bar_colour = times(weak, stale ? 0.4f : 0.7f);
    const ImU32 lit_colour = stale ? times(highlight, 0.5f) : highlight;
    const float mouse_x = ImGui::GetIO().MousePos.x;
    const HistogramBar* under = nullptr;
    std::optional<std::uint64_t> clicked_offset;
    for (const HistogramBar& bar : layout->bars) {
        // Placed by slot number and not by index in the list, so a stretch of time without a bar
        // stays visible as a gap.
        const float left = origin.x + static_cast<float>(slot_of(*layout, bar)) * layout->slot_width;
        // One point is left between bars where the slot is wider than 3: a slot of 5 gives a bar
        // of 4. In narrower slots the gap would eat too much of the bar, so they touch.
        const float right = left + layout->slot_width - (layout->slot_width > 3 ? 1 : 0);
        // The right edge is excluded, so a mouse on the border of two slots picks one bar. The
        // height is not tested: a point above a low bar still picks it.
        const bool here = hovered && mouse_x >= left && mouse_x < left + layout->slot_width;
        if (here) under = &bar;
        // `scale` is at least 1, so the division is sound. The floor keeps rare lines visible: 1
        // line at a scale of 10,000 over 100 points would be 0.01 high and is drawn 1 high.
        const float h = std::max(1.0f, static_cast<float>(bar.lines) / static_cast<float>(layout->scale) * bars_height);
        drawn.push_back(TimelineBarDrawn{PanelRect{left, origin.y, layout->slot_width, baseline - origin.y}, bar});
        draw->AddRectFilled(ImVec2(left, baseline - h), ImVec2(right, baseline),
                            here ? ImGui::GetColorU32(ImGuiCol_ButtonActive) : bar_colour);
        if (bar.matched > 0) {
            // Uses the scale of the line counts, not one of its own, so the lit part reads as a
            // share of the bar: 25 matches in 100 lines light its lowest quarter. The higher floor
            // lets a single match stand out.
            const float m = std::max(1.5f, static_cast<float>(bar.matched) / static_cast<float>(layout->scale) * bars_height);
            draw->AddRectFilled(ImVec2(left, baseline - m), ImVec2(right, baseline), lit_colour);
        }
        note_at(fmt::format("timeline/bar/{}", slot_of(*layout, bar)), ImVec2((left + right) / 2, baseline - h / 2),
                fmt::format("{} {} {}", timeline_time_text(bar.start, result.dated, layout->step), bar.lines, bar.matched));
        if (clicked && mouse_x >= left && mouse_x < left + layout->slot_width && !clicked_offset) clicked_offset = bar.first_offset;
    }
    // The end of the last slot, itself outside the chart: 3 slots of 60,000 ms from `t0` end at
    // `t0` + 180,000.
    const std::int64_t end = layout->t0 + layout->slots * layout->step;
    if (caret_time && *caret_time >= layout->t0 && *caret_time < end) {
        // Keeps the fraction of a slot: a caret 90 s after `t0`, with a step of 60 s and slots 8
        // wide, is drawn 12 points in, the middle of the second slot.
        const float x = origin.x + static_cast<float>(*caret_time - layout->t0) / static_cast<float>(layout->step) * layout->slot_width;
        draw->AddLine(ImVec2(x, origin.y), ImVec2(x, baseline), ImGui::GetColorU32(ImGuiCol_NavHighlight), 1.5f);
    }
    ImFont* font = ImGui::GetFont();
    const std::string from = timeline_time_text(layout->t0, result.dated, layout->step);
    const std::string to = timeline_time_text(end, result.dated, layout->step);
    const std::string step = timeline_step_text(layout->step);
    const float bottom = origin.y + height;
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    draw->AddText(font, small, ImVec2(origin.x + 2, bottom - small), text, from.c_str());
    // The text is measured first so that the end label can be set flush with the right edge.
    const float to_w = font->CalcTextSizeA(small, FLT_MAX, 0, to.c_str()).x;
    draw->AddText(font, small, ImVec2(origin.x + width - 2 - to_w, bottom - small), text, to.c_str());
    const float step_w = font->CalcTextSizeA(small, FLT_MAX, 0, step.c_str()).x;
    draw->AddText(font, small, ImVec2(origin.x + (width - step_w) / 2, bottom - small), weak, step.c_str());
    note_at("timeline/span", ImVec2(origin.x + width / 2, bottom - small / 2), from + " \u2013 " + to);
    // `under` points into `layout->bars`, so it may be used only while `layout` lives.
    if (under) {
        std::string counts = translate_format("{n} lines", {{"n", group_thousands(under->lines)}});
        if (under->matched != 0) counts += ", " + translate_format("{n} highlighted", {{"n", group_thousands(under->matched)}});
        ImGui::SetTooltip("%s \u2013 %s\n%s\n%s", timeline_time_text(under->start, result.dated, layout->step).c_str(),
                          timeline_time_text(under->start + layout->step, result.dated, layout->step).c_str(), counts.c_str(),
                          translate("Click to go to the first line"));
    }
    // Empty also when the click fell on a slot without a bar.
    return clicked_offset;
}

}  // namespace

// Switched on for every tab, but shown only beside a tab with a run of its own: a tab without
// one would keep an empty strip of the window.
bool TimelinePanel::shown(const App& app) const {
    const Document* doc = app.active_document();
    return switched_on() && doc && jobs_.contains(doc->id());
}

const TimelineJob* TimelinePanel::job_of(std::uint64_t document_id) const { return jobs_.find(document_id); }

// Looks at the runs of all tabs, not just the active one.
bool TimelinePanel::running() const { return some_run_going(jobs_); }

void TimelinePanel::show(App& app) {
    const Document* doc = app.active_document();
    const TimelineJob* job = doc ? job_of(doc->id()) : nullptr;
    // A second press hides the panel; the run stays for the next time it shows.
    if (job && switched_on()) {
        set_switched_on(false);
        return;
    }
    set_switched_on(true);
    // `series` belongs to the panel and not to the tab, so a tab comes here with an outdated run
    // after an edit, or after the series was changed on another tab. A run that still fits is
    // shown again without a scan.
    if (job && job->version == doc->version() && job->series == series) return;
    start(app);
}

// Works on the calling thread up to the spawn. Each early return comes before `jobs_.put`, so a
// document that is not ready or a query that fails to compile leaves the tab's previous run in
// place.
void TimelinePanel::start(App& app) {
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    const Encoding& encoding = doc->tree.encoding();
    SeriesLineTest test;
    std::optional<Levels> levels;
    const std::string& pattern = search_bar_query(app).pattern;
    if (series == TimelineSeries::Errors) {
        if (const auto re = level_regex(Levels::of({Level::Error}))) {
            if (auto m = Matcher::compile(SearchQuery{*re, true, true, false, false}, encoding)) {
                test = SeriesLineTest(std::move(*m));
                // Set only together with the matcher built from the same levels. timeline_job()
                // uses them to skip lines before the expression is tried, so levels beside another
                // matcher would lose matches.
                levels = Levels::of({Level::Error});
            }
        }
    } else if (series == TimelineSeries::SearchMatches && !pattern.empty() &&
               filter_text_is_field_query(app, *doc, pattern)) {
        // A field query (".status >= 500") is counted as the filter reads it, not as text.
        auto query = document_field_query(*doc, pattern);
        if (!query) {
            set_search_bar_message(app, query.error());
            return;
        }
        test = SeriesLineTest(std::make_shared<const FieldQuery>(std::move(*query)));
    } else if (series == TimelineSeries::SearchMatches && !pattern.empty()) {
        auto m = Matcher::compile(search_bar_query(app), encoding);
        if (!m) {
            set_search_bar_message(app, m.error());
            return;
        }
        test = SeriesLineTest(std::move(*m));
    }
    // `test` may still be empty here, for lines only or for an empty search pattern; the run
    // starts all the same, since the lines are counted too.
    TimelineJob job;
    job.progress = ProgressPair::new_pair(doc->text_length());
    // Taken in the same call as the snapshot below, so the two describe the same text.
    job.version = doc->version();
    job.series = series;
    // Stored before the worker starts, so the panel can show the run from its beginning. The
    // worker's copy must share its slot, flag and progress with this one, or neither results nor a
    // cancel would get across.
    jobs_.put(doc->id(), job);
    // The worker owns all it uses: the job, the test, the snapshot and the notifier. It holds no
    // pointer to the document or the panel, so the tab can be edited or closed during the scan.
    spawn_worker(thread_names::timeline, [job, test = std::move(test), levels, text = doc->tree.snapshot(),
                                          repaint = app.repaint] {
        timeline_job(text, test, job.state, job.cancel, job.progress, repaint, std::chrono::milliseconds(250),
                     {log_walk_threads()}, levels);
    });
    notify(app.repaint);
}

void TimelinePanel::draw(const App& app, WindowFrame&) {
    // Both are emptied ahead of the early returns, so a frame without a tab or a run leaves no old
    // choice or bars behind.
    choice_.reset();
    drawn_bars_.clear();
    DockedPanel panel("timeline", *this, 170);
    const Document* doc = app.active_document();
    if (!doc) return;
    const TimelineJob* found = jobs_.find(doc->id());
    if (!found) return;
    const TimelineJob& job = *found;
    const bool dark = style_is_dark();
    // Follows the series the run counted, not the one selected in the panel; the two can differ,
    // and the colour has to fit the counts on show.
    const ImU32 highlight = job.series == TimelineSeries::SearchMatches
                                ? pack_abgr(accessible_colour(rgb(220, 170, 0), ColourRole::Highlight, dark))
                                : pack_abgr(palette_colour(7, 0, dark));
    // `state` is used inside this callback only; what outlives it, the bars and the offset of a
    // jump, is copied out.
    job.state.update([&](const TimelineState& state) {
        const bool stale = job.version != doc->version();
        ImGui::AlignTextToFramePadding();
        outside_text(translate("Time histogram"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(150);
        if (ImGui::BeginCombo("##timeline-count", series_label(series))) {
            for (const TimelineSeries s : {TimelineSeries::Errors, TimelineSeries::SearchMatches, TimelineSeries::LinesOnly}) {
                // Picking the series already selected records nothing, so it does not start a new
                // scan.
                if (ImGui::Selectable(series_label(s), s == series) && s != series) choice_ = Series{s};
                note_item(fmt::format("timeline/series/{}", static_cast<int>(s)), true, series_label(s));
            }
            ImGui::EndCombo();
        }
        note_item("timeline/count", true, series_label(series));
        // A stopped count can only be made whole by hand: the command keeps an unchanged tab's run.
        const JobLineChoice line = job_line("timeline", {.running = !state.done,
                                                         .fraction = job.progress.fraction(),
                                                         .bar_width = 120,
                                                         .stale = stale,
                                                         .run_again_when_done = state.cancelled});
        if (line.cancel) choice_ = Cancel{};
        if (line.run_again) choice_ = RunAgain{};
        // A result can be here before the run is done: the worker publishes partial copies, so
        // these counts grow during the scan. After a read failure the last copy shows beside the
        // error.
        if (state.result) {
            const TimelineResult& r = *state.result;
            std::string summary = translate_format("{n} lines", {{"n", group_thousands(r.lines)}});
            if (job.series != TimelineSeries::LinesOnly) {
                summary += fmt::format(" \u00b7 {} {}", group_thousands(r.highlighted),
                                       translate(job.series == TimelineSeries::Errors ? "errors" : "matches"));
            }
            if (r.untimed != 0)
                summary += " \u00b7 " + translate_format("{n} before the first time", {{"n", group_thousands(r.untimed)}});
            ImGui::SameLine();
            outside_text(summary);
            note_item("timeline/summary", true, summary);
        }
        at_row_end(ImGui::GetFrameHeight());
        if (ImGui::Button("\u00d7")) choice_ = Close{};
        note_item("timeline/close");
        if (state.error) {
            ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(role_text_colour(ColourRole::Bad, dark)));
            outside_text(*state.error);
            ImGui::PopStyleColor();
            note_item("timeline/error", true, *state.error);
        }
        if (state.result && !state.result->histogram.buckets.empty()) {
            std::optional<std::int64_t> caret_time;
            // Without dates the caret's line gives a time of day only, while the scan may have
            // carried it past midnight: 00:10 met after 23:50 belongs to the next day. So no mark
            // is drawn.
            if (state.result->dated) {
                if (const auto line = line_around(*doc, doc->caret(), kCaretLineLimit)) {
                    // Reads the caret's own line; a line without a time gets no mark, although the
                    // scan counted it at the last time met.
                    if (const auto t = line_timestamp(doc->tree, line->start); t && t->present() && t->has_date) caret_time = t->ms;
                }
            }
            if (const auto offset = time_histogram(*state.result, highlight, caret_time, stale, drawn_bars_)) choice_ = Jump{*offset};
        } else {
            // A count stopped before it found a time says nothing about the file's times.
            const char* text = !state.done       ? translate("Reading the times…")
                               : state.cancelled ? translate("No result: the scan was cancelled.")
                                                 : translate("No timestamps found at the start of the file's lines.");
            outside_text(text);
            note_item("timeline/empty", true, text);
        }
    });
}

void TimelinePanel::apply(App& app) {
    // Done before the check for a choice, so runs of closed tabs are dropped even when nothing was
    // clicked.
    jobs_.drop_closed([&](std::uint64_t id) { return app.find_tab(id) != nullptr; });
    // Taken out and cleared in one step, so a choice is carried out once.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice) return;
    if (chosen<Close>(choice)) set_switched_on(false);
    Document* doc = app.active_document();
    if (chosen<Cancel>(choice) && doc) {
        // Just raises the flag. The worker ends by itself and its partial result stays on show.
        if (auto* run = jobs_.find(doc->id())) run->cancel.set();
    }
    if (const Series* shown = chosen<Series>(choice)) {
        // Set first, because start() reads it.
        series = shown->series;
        start(app);
    }
    if (chosen<RunAgain>(choice)) start(app);
    // The offset comes from the snapshot. If the text was cut since, say from 5,000 to 4,000, an
    // offset of 4,500 is past its end and the click is ignored.
    if (const Jump* jump = chosen<Jump>(choice); jump && doc && jump->offset <= doc->text_length())
        doc->jump_to_offset(jump->offset);
    // The frame that drew the choice shows the state before it: one more shows its effect.
    notify(app.repaint);
}

bool timeline_job_running(const App& app) { return app.windows.find<TimelinePanel>().running(); }

void run_timeline(CommandContext& c, Command) { c.app.windows.find<TimelinePanel>().show(c.app); }

// The same test by which show() decides to hide, so true means that the command would now hide the
// panel.
bool timeline_shown(const App& app, Command) {
    const Document* doc = app.active_document();
    return doc && app.windows.find<TimelinePanel>().switched_on() && app.windows.find<TimelinePanel>().job_of(doc->id());
}

}  // namespace quorvel
