/*
 * Shows the web log report of the active tab and carries out what the user picks in it. Drawing
 * gets a const App, so it only records: settings go into `edited_` and at most one action into
 * `choice_`, and `apply` later takes both out and acts on them. Runs are kept per document in
 * `jobs_`, and their state is read under its lock because a worker may be writing it. A run
 * remembers the document version it was started for; once the text has changed, actions that rely
 * on its offsets are switched off.
 */
#include "app/logs/report/log_report_window.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/app.h"
#include "app/ops/convert/output_beside.h"
#include "app/commands/dispatcher.h"
#include "app/document/line_commands.h"
#include "app/find/filter/filter_ops.h"
#include "app/format.h"
#include "app/logs/report/logreport_commands.h"
#include "app/find/search/search_bar.h"
#include "app/tabs/output_paths.h"
#include "app/task_outcome.h"
#include "app/ui/error.h"
#include "app/ui/frames.h"
#include "app/ui/job_line.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "decompress/unpacked.h"
#include "file/paths.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "log/weblog_output.h"
#include "view/fonts/widget_font.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kTooltipLineLimit = 4096;
constexpr float kChartHeight = 110;

ImU32 amber_colour() {
    return pack_abgr(role_text_colour(ColourRole::Warning, style_is_dark()));
}

void coloured_text(ImU32 colour, std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    outside_text(text);
    ImGui::PopStyleColor();
}

void weak_text(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    outside_text(text);
    ImGui::PopStyleColor();
}

// The columns of a list row at `at`: the interface font is proportional, so each column is
// placed by the width of a digit rather than padded with spaces.
void draw_cells(const ReportCells& cells, ImVec2 at, ImU32 colour) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float digit = ImGui::CalcTextSize("0").x;
    float x = at.x;
    for (const ReportCell& cell : cells) {
        // Gaps and widths are counted in digits: with a digit 7 pixels wide, a gap of 2 moves the
        // cell 14 pixels right.
        x += static_cast<float>(cell.gap) * digit;
        const std::string text = widget_text(cell.text);
        const float w = ImGui::CalcTextSize(text.c_str()).x;
        // Width 0 means a free cell: it is drawn from the left whatever `right` says, and takes as
        // much room as its text.
        if (cell.width == 0) {
            draw->AddText(ImVec2(x, at.y), colour, text.c_str());
            x += w;
            continue;
        }
        const float span = static_cast<float>(cell.width) * digit;
        // A right-aligned text of 50 pixels in a span of 70 starts 20 pixels in, so numbers line
        // up at their last digit.
        draw->AddText(ImVec2(cell.right ? x + span - w : x, at.y), colour, text.c_str());
        // Advancing by the wider of the two keeps the next cell clear of a left-aligned text that
        // outgrows its column.
        x += std::max(span, w);
    }
}

// A probe item at an explicit place (the chart's bars are drawn, not laid out as widgets).
void note_at(std::string id, ImVec2 centre, std::string text) {
    if (Probe* probe = current_probe()) probe->note(ProbeItem{std::move(id), centre.x, centre.y, true, true, std::move(text)});
}

// The text of the line holding `offset`, for the slowest request's tooltip.
std::optional<std::string> line_text_at(const Document& doc, std::uint64_t offset) {
    // When the line can't be found or read the result is empty, and the tooltip then shows just
    // its hint.
    const auto span = line_around(doc, offset, kTooltipLineLimit);
    if (!span) return std::nullopt;
    // Clamped to where the encoding says the content starts, so bytes before that point are not
    // decoded as text.
    const std::uint64_t start = std::max<std::uint64_t>(span->start, doc.tree.encoding().content_start);
    const auto bytes = doc.tree.read_vec(start, span->text_end);
    if (!bytes) return std::nullopt;
    return doc.tree.encoding().decode_to_string(*bytes);
}

// Draws the status codes, most frequent first, with each one's share on hover.
void show_status_codes(const WebLogSummary& summary) {
    const std::vector<StatusCount> shown = status_codes_shown(summary.statuses);
    // The window's right edge in screen coordinates, to match the cursor position it is compared
    // with below.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const StatusCount& s = shown[i];
        const std::string label = status_code_label(s);
        if (i > 0) {
            // The cursor is put on the same row first, because only then does its position tell
            // whether the label fits there; NewLine takes the move back when it doesn't.
            ImGui::SameLine(0, 14);
            // Wraps onto another line when the label would leave the window.
            if (ImGui::GetCursorScreenPos().x + ImGui::CalcTextSize(label.c_str()).x > right) ImGui::NewLine();
        }
        if (s.status >= 500 && s.status <= 599) {
            coloured_text(error_text_colour(), label);
        } else if (s.status >= 400 && s.status <= 499) {
            coloured_text(amber_colour(), label);
        } else if (s.status == 0 || (s.status >= 300 && s.status <= 399)) {
            // Status 0 shares the weak colour of the 3xx codes; 1xx, 2xx and codes of 600 and
            // above fall through to the plain one.
            weak_text(label);
        } else {
            outside_text(label);
        }
        // Hover refers to the item submitted last, so this has to follow the label directly.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", format_percent(s.count, summary.requests).c_str());
        note_item(fmt::format("report/status/{}", i), true, label);
    }
}

// The requests-per-minute chart; the first offset of a clicked bar.
std::optional<std::uint64_t> minute_chart(const WebLogSummary& summary) {
    // At least 100 pixels, so a very narrow window still gives the bars a positive width to be
    // divided over.
    const float width = std::max(100.0f, ImGui::GetContentRegionAvail().x);
    const auto bars = minute_bars(summary.minutes, width);
    if (!bars) return std::nullopt;
    // Read before the button below, which moves the cursor past the chart.
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    // The button reserves the chart's room and catches the mouse; everything visible is painted
    // over it through the draw list. Hover and click are read at once, before another item becomes
    // the last one.
    ImGui::InvisibleButton("report-chart", ImVec2(width, kChartHeight));
    const bool hovered = ImGui::IsItemHovered();
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    note_item("report/chart", true, fmt::format("{} bars, {} min per bar", bars->count(), bars->per));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float left = top_left.x;
    const float top = top_left.y;
    const float bottom = top + kChartHeight;
    // 0.6 of 110 puts the split 66 pixels down: requests stand on that line, and errors stand on
    // the bottom edge in the 44 pixels below it.
    const float split_y = top + std::round(0.6f * kChartHeight);
    draw->AddRectFilled(top_left, ImVec2(left + width, bottom), ImGui::GetColorU32(ImGuiCol_FrameBg), 2);
    draw->AddLine(ImVec2(left, split_y), ImVec2(left + width, split_y), ImGui::GetColorU32(ImGuiCol_Separator), 1);
    const float step = bars->step;
    // From 4 pixels per bar on, one pixel is left free between neighbours: a step of 6 draws 5
    // wide, a step of 3 draws 3. Steps below 1 still draw a full pixel, so such bars overlap.
    const float bar_width = step >= 4 ? std::max(1.0f, step - 1) : std::max(1.0f, step);
    ImVec4 weak = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    // The theme's disabled colour with all four channels, alpha included, scaled by 0.6 and
    // rounded to steps of 1/255.
    const ImU32 grey = ImGui::GetColorU32(ImVec4(std::round(weak.x * 255 * 0.6f) / 255, std::round(weak.y * 255 * 0.6f) / 255,
                                                 std::round(weak.z * 255 * 0.6f) / 255, std::round(weak.w * 255 * 0.6f) / 255));
    // At least 1, so a chart without requests or without errors never divides by zero.
    const double max_r = static_cast<double>(std::max<std::uint64_t>(1, bars->max_requests));
    const double max_e = static_cast<double>(std::max<std::uint64_t>(1, bars->max_errors));
    const bool probing = current_probe() != nullptr;
    for (std::size_t i = 0; i < bars->count(); ++i) {
        const float x = left + static_cast<float>(i) * step;
        if (bars->requests[i] > 0) {
            // The highest bar is 63 pixels, which leaves 3 free at the top: 1000 requests against
            // a maximum of 4000 give 15.75. The minimum of one pixel keeps a nearly idle minute
            // visible beside a busy one.
            const float h = std::max(1.0f, static_cast<float>(bars->requests[i] / max_r) * (split_y - top - 3));
            draw->AddRectFilled(ImVec2(x, split_y - h), ImVec2(x + bar_width, split_y), grey);
            // The bars' labels are made only for a probe that reads them, not in every frame.
            if (probing) {
                note_at(fmt::format("report/bar/{}", i), ImVec2(x + step / 2, split_y - h / 2), bar_label(*bars, i));
            }
        }
        if (bars->errors[i] > 0) {
            // Errors are scaled to their own maximum, at most 41 pixels, so heights in the two
            // halves can't be compared: 5 errors of at most 10 draw 20.5 pixels, however many
            // requests there were. The legend gives both maxima for this reason.
            const float h = std::max(1.0f, static_cast<float>(bars->errors[i] / max_e) * (bottom - split_y - 3));
            draw->AddRectFilled(ImVec2(x, bottom - h), ImVec2(x + bar_width, bottom), error_text_colour());
        }
    }
    std::optional<std::uint64_t> clicked_offset;
    if (hovered) {
        // `bar_at` is given the distance from the chart's left edge, and may find no bar there;
        // then there is neither tooltip nor jump.
        if (const auto i = bar_at(*bars, ImGui::GetIO().MousePos.x - left)) {
            ImGui::SetTooltip("%s\n%s", bar_label(*bars, *i).c_str(),
                              translate_format("{n} requests, {e} 5xx", {{"n", group_thousands(bars->requests[*i])},
                                                                         {"e", group_thousands(bars->errors[*i])}})
                                  .c_str());
            if (clicked) clicked_offset = bars->offsets[*i];
        }
    }
    // The legend wraps at the window's edge instead of running out of it.
    ImGui::PushTextWrapPos(0);
    weak_text(minute_span_text(summary.minutes));
    ImGui::SameLine();
    const std::string legend =
        translate_format("Grey: requests (highest bar {m}); red, below: 5xx errors (highest bar {n}); {per} min per bar.",
                         {{"m", group_thousands(bars->max_requests)},
                          {"n", group_thousands(bars->max_errors)},
                          {"per", std::to_string(bars->per)}});
    weak_text(legend);
    ImGui::PopTextWrapPos();
    note_item("report/legend", true, legend);
    return clicked_offset;
}

// Writes through a temporary file beside the target, which replaces the target only when whole.
std::shared_ptr<TaskOutcome> export_report_table(const WebLogSummary& summary, ReportTable table, const fs::path& target) {
    return std::make_shared<TaskOutcome>(write_output_beside(target, [&](const ByteWriter& out) {
        OutputBodyResult result;
        // On failure the result goes back with its error and no message, so the success text is
        // made only after a whole write.
        if (auto wrote = write_report_table_csv(summary, table, out); !wrote) {
            result.error = wrote.error();
            return result;
        }
        // The number of rows is taken from the summary, as the CSV writer's result is used here
        // just for its error.
        result.message = translate_format("Saved {n} rows to {file}.", {{"n", group_thousands(report_table_rows(summary, table))},
                                                                       {"file", display_path(target)}});
        return result;
    }));
}

// Runs inside a task and reports through the outcome it returns: either a failure text, or the
// finished file with the title and message to open it under. The folder has to exist before the
// table is written into it.
std::shared_ptr<TaskOutcome> open_report_table(const WebLogSummary& summary, ReportTable table, const fs::path& output,
                                               std::string title) {
    auto outcome = std::make_shared<TaskOutcome>();
    const auto fail = [&](std::string text) {
        // Both failures pass through here, so a partly written copy is not left behind.
        remove_temp_copy(output);
        outcome->value = TaskOutcome::Failed{std::move(text)};
        return outcome;
    };
    if (auto made = create_temp_output_folder(output); !made) return fail(made.error().message);
    const IoResult<std::uint64_t> rows = write_report_table_file(summary, table, output);
    if (!rows) return fail(rows.error().message);
    outcome->value = TaskOutcome::OpenOutput{
        output, std::move(title),
        translate_format("Saved {n} rows to {file}.", {{"n", group_thousands(*rows)}, {"file", display_path(output)}})};
    return outcome;
}

}  // namespace

bool LogReportWindow::shown(const App&) const { return open; }

// Null when the document has no run. The pointer leads into `jobs_`, so don't keep it across a
// change to that collection.
const LogReportJob* LogReportWindow::job_of(std::uint64_t document_id) const { return jobs_.find(document_id); }

// Asks about the runs of every document in `jobs_`, not just the active tab's.
bool LogReportWindow::running() const { return some_run_going(jobs_); }

// The window opens even without a document. An existing run is kept as long as the document's
// version is the one it was started for, whether it is still going, finished or was cancelled;
// after an edit a new run replaces it.
void LogReportWindow::show(App& app) {
    open = true;
    const Document* doc = app.active_document();
    if (doc) {
        if (const LogReportJob* job = job_of(doc->id()); job && job->version == doc->version()) return;
    }
    start(app);
}

void LogReportWindow::start(App& app) {
    Document* doc = app.active_document();
    // A document that is not ready yet gets no run, and the window then says there is none.
    if (!doc || !doc->ready()) return;
    LogReportJob job;
    // The total is the text's length, against which the job line's fraction is measured.
    job.progress = ProgressPair::new_pair(doc->text_length());
    job.version = doc->version();
    // A copy is stored here before the original is moved into the worker; the other way round,
    // `jobs_` would keep an emptied job.
    jobs_.put(doc->id(), job);
    // The worker reads a snapshot of the tree, so it doesn't walk the tree the user goes on
    // editing.
    spawn_log_report_job(std::move(job), doc->tree.snapshot(), app.repaint);
    notify(app.repaint);
}

// With `ask` the user chooses the target and the table is saved there; without it the table goes
// to a temporary file that is opened in the program. Nothing happens until the active document's
// run has published a summary.
void LogReportWindow::export_csv(App& app, ReportTable table, bool ask) {
    const Document* doc = app.active_document();
    if (!doc) return;
    const LogReportJob* job = job_of(doc->id());
    if (!job) return;
    // Copies the summary out under the lock. The slow writing then holds no lock, and later
    // snapshots can't change the table halfway through.
    auto summary = job->state.update([](const LogReportState& s) { return s.summary; });
    if (!summary) return;
    const std::string name = report_csv_name(doc->tab_name(), table);
    const auto sender = app.message_sender;
    const auto repaint = app.repaint;
    if (ask) {
        // The callback is handed the App again, and the task inside it captures copies of what it
        // needs, since it outlives this call.
        ask_output_path_then(app, translate("Export CSV"), name,
                             [summary = std::move(*summary), table](App& app, const std::filesystem::path& target) {
            start_task(app.tasks, std::string(translate("Saving")),
                       [summary, table, target, sender = app.message_sender, repaint = app.repaint](TaskEntry entry) {
                           (void)sender.send(msg::TaskFinished{export_report_table(summary, table, target), entry.id});
                           // Sent first, notified second: the frame this wakes can already find
                           // the message.
                           notify(repaint);
                       });
                             });
        return;
    }
    // Tells the opened table apart from its log: the table's title, with the log tab's name in
    // brackets.
    std::string title = fmt::format("{} ({})", translate(report_table_title(table)), doc->tab_name());
    start_task(app.tasks, std::string(translate("Saving")),
               [summary = std::move(*summary), table, output = temp_output_path(name), title = std::move(title), sender,
                repaint](TaskEntry entry) {
                   (void)sender.send(msg::TaskFinished{open_report_table(summary, table, output, title), entry.id});
                   notify(repaint);
               });
}

void LogReportWindow::filter_url(App& app, const std::string& url) {
    const Document* doc = app.active_document();
    if (!doc) return;
    const LogReportJob* job = job_of(doc->id());
    if (!job) return;
    // The format is needed because the pattern for a URL depends on how the log lays out its
    // lines.
    const auto format = job->state.update([](const LogReportState& s) { return s.format; });
    if (!format) return;
    // `start_filter` is given no query of its own, so the search bar has to hold it before the
    // call.
    put_in_search_bar(app, SearchQuery{url_filter_regex(*format, url), true, true, false, false}, false);
    start_filter(app);
}

// Returns the minutes to list as indices into `summary.minutes`, kept between frames so they
// aren't filtered and sorted in each one. The count of minutes belongs to the key because a
// growing summary brings new minutes. The reference leads into the cache and its content changes
// at the next rebuild.
const std::vector<std::uint32_t>& LogReportWindow::minute_list(std::uint64_t document_id, const WebLogSummary& summary) {
    if (!minutes_.valid || minutes_.document_id != document_id || minutes_.minutes != summary.minutes.size() ||
        minutes_.most_5xx_first != most_5xx_first || minutes_.only_5xx != only_5xx) {
        minutes_.indices = minute_row_indices(summary, only_5xx);
        // The indices are sorted, not the minutes, which the chart still needs in their own order.
        if (most_5xx_first) sort_minutes_by_5xx(minutes_.indices, summary);
        minutes_.document_id = document_id;
        minutes_.minutes = summary.minutes.size();
        minutes_.most_5xx_first = most_5xx_first;
        minutes_.only_5xx = only_5xx;
        minutes_.valid = true;
    }
    return minutes_.indices;
}

void LogReportWindow::draw(const App& app, WindowFrame&) {
    // A choice left over from an earlier frame must not be carried out with this one's.
    choice_.reset();
    // The controls edit this copy. `apply` compares it with the members to learn whether a setting
    // changed, then stores it.
    edited_ = Edited{.table = table, .most_5xx_first = most_5xx_first, .only_5xx = only_5xx};
    ToolWindow frame("report", translate("Web log report"), ToolWindowOptions{.fit = ToolWindowFit::First, .collapsible = true});
    if (frame.visible()) {
        draw_body(app);
        // The results arrive after the window first shows: it is sized for its widest list
        // and about fifteen rows from the start.
        const float digit = ImGui::CalcTextSize("0").x;
        float widest = 0;
        // The URL header is measured with its time columns, so the window is wide enough for a log
        // that has them.
        for (const ReportCells& cells : {url_header_cells(true), minute_header_cells(), slow_header_cells()}) {
            // Measured as `draw_cells` advances, except that a free cell counts as at least 48
            // digits, since its header says little about the length of a URL: at 7 pixels a digit
            // that is 336.
            float x = 0;
            for (const ReportCell& cell : cells)
                x += float(cell.gap) * digit + std::max(float(cell.width == 0 ? 48 : cell.width) * digit,
                                                         ImGui::CalcTextSize(widget_text(cell.text).c_str()).x);
            widest = std::max(widest, x);
        }
        // Four rows of controls and the chart, above the fifteen list rows added below.
        const float lines = ImGui::GetFrameHeightWithSpacing() * 4 + kChartHeight;
        // The row height of text plus 4 is the one `draw_tables` uses; change the two together.
        measure_at_least(ImVec2(widest, lines + 15 * (ImGui::GetTextLineHeight() + 4 + ImGui::GetStyle().ItemSpacing.y)));
    }
    // Closing gives way to an action already picked in the same frame, as there is room for one
    // choice.
    if (frame.closed() && !choice_) choice_ = Close{};
}

void LogReportWindow::draw_body(const App& app) {
    const Document* doc = app.active_document();
    if (!doc) return;
    const LogReportJob* found = jobs_.find(doc->id());
    if (!found) {
        outside_text(translate("Open a log first."));
        note_item("report/no-log", true, translate("Open a log first."));
        return;
    }
    const LogReportJob& job = *found;
    // The lock is held while the body draws, so a frame never mixes two snapshots.
    job.state.update([&](const LogReportState& state) {
        // Offsets in the report belong to the text as it was at the start of the run; after an
        // edit they may point elsewhere, so jumps and filters are blocked.
        const bool stale = job.version != doc->version();
        if (state.format) {
            const std::string name = report_format_name(state.format->kind);
            outside_text(name);
            note_item("report/format", true, name);
            ImGui::SameLine(0, 16);
        }
        if (state.summary) {
            const WebLogSummary& s = *state.summary;
            const std::string requests = translate_format("{n} requests", {{"n", group_thousands(s.requests)}});
            outside_text(requests);
            note_item("report/requests", true, requests);
            ImGui::SameLine(0, 16);
            const std::string c4 = "4xx " + format_percent(s.total_4xx, s.requests);
            outside_text(c4);
            note_item("report/4xx", true, c4);
            ImGui::SameLine(0, 16);
            const std::string c5 = "5xx " + format_percent(s.total_5xx, s.requests);
            // Red is kept for logs with at least one 5xx, so its appearance means something.
            if (s.total_5xx > 0) coloured_text(error_text_colour(), c5);
            else outside_text(c5);
            note_item("report/5xx", true, c5);
            ImGui::SameLine(0, 16);
            const std::string sent = translate_format("{size} sent", {{"size", format_size(s.bytes_sent)}});
            outside_text(sent);
            note_item("report/sent", true, sent);
            if (s.unparsed_lines > 0) {
                ImGui::SameLine(0, 16);
                const std::string other =
                    translate_format("{n} lines in another format", {{"n", group_thousands(s.unparsed_lines)}});
                weak_text(other);
                note_item("report/unparsed", true, other);
            }
            ImGui::SameLine(0, 16);
        }
        // A stopped run can only be made whole by hand: the command keeps an unchanged tab's run.
        const JobLineChoice line = job_line("report", {.running = !state.done,
                                                       .fraction = job.progress.fraction(),
                                                       .bar_width = 120,
                                                       .stale = stale,
                                                       .run_again_when_done = state.cancelled,
                                                       .starts_line = !state.format && !state.summary,
                                                       .spacing = 16,
                                                       .wrap = true});
        if (line.cancel) choice_ = Cancel{};
        if (line.run_again) choice_ = RunAgain{};
        // The figures under the line begin a row of their own.
        ImGui::SameLine();
        // After SameLine this ends the row already begun, instead of adding an empty one below it.
        ImGui::NewLine();
        // An error doesn't end the drawing: a pass that failed midway still shows its last
        // snapshot underneath.
        if (state.error) {
            coloured_text(error_text_colour(), *state.error);
            note_item("report/error", true, *state.error);
        }
        // `draw_tables` reads both without checking, so it is not reached until both are set. What
        // stands here instead depends on the run: cancelled, failed with the error already shown
        // above, or still reading.
        if (!state.format || !state.summary) {
            if (state.cancelled) {
                outside_text(translate("No result: the scan was cancelled."));
                note_item("report/reading", true, translate("No result: the scan was cancelled."));
            } else if (!state.error) {
                outside_text(translate("Reading the lines…"));
                note_item("report/reading", true, translate("Reading the lines…"));
            }
            return;
        }
        show_status_codes(*state.summary);
        ImGui::Separator();
        draw_tables(app, *doc, job, state, stale);
    });
}

// Needs `state.format` and `state.summary` to be set, and runs under the state's lock, so it
// records choices and leaves the work to `apply`. In every list a row is an item that catches the
// mouse, with its cells painted over it.
void LogReportWindow::draw_tables(const App&, const Document& doc, const LogReportJob&, const LogReportState& state,
                                  bool stale) {
    const WebLogSummary& s = *state.summary;
    const bool timed = state.format->duration.kind != DurationColumn::Kind::None;
    // A reference into `edited_`, so a table picked in this frame is already the one drawn and
    // exported below.
    ReportTable& shown = edited_->table;
    // A log without durations has no slowest list. The switch to URLs is stored by `apply`, so it
    // also holds when the user goes on to a tab that does have times.
    if (!timed && shown == ReportTable::Slowest) shown = ReportTable::Urls;

    const auto choice = [&](ReportTable t, const char* name, bool enabled) {
        ImGui::BeginDisabled(!enabled);
        // Sized to its label; a Selectable of default width would take the rest of the row and
        // leave no room for the next one.
        if (ImGui::Selectable(translate(report_table_title(t).data()), shown == t, 0,
                              ImGui::CalcTextSize(translate(report_table_title(t).data())))) {
            shown = t;
        }
        ImGui::EndDisabled();
        note_item(fmt::format("report/table/{}", name), enabled, !enabled ? "disabled" : shown == t ? "on" : "off");
    };
    choice(ReportTable::Urls, "urls", true);
    ImGui::SameLine(0, 16);
    choice(ReportTable::Minutes, "minutes", true);
    ImGui::SameLine(0, 16);
    choice(ReportTable::Slowest, "slowest", timed);
    // A disabled item reports no hover unless asked to, and it is the disabled one that needs
    // explaining.
    if (!timed && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", translate("This log has no request times (for nginx, add $request_time to log_format)."));
    // Offered once the run has ended, cancelled runs included, whose partial table can be saved
    // too.
    if (state.done) {
        const char* export_text = translate("Export CSV…");
        const char* open_text = translate("Open as table");
        const ImGuiStyle& style = ImGui::GetStyle();
        // A button is its text plus the padding on both sides; the sum of both buttons and the
        // space between them places the pair at the row's end.
        const float export_w = ImGui::CalcTextSize(export_text).x + style.FramePadding.x * 2;
        const float open_w = ImGui::CalcTextSize(open_text).x + style.FramePadding.x * 2;
        at_row_end(export_w + open_w + style.ItemSpacing.x);
        if (ImGui::Button(open_text)) choice_ = OpenAsTable{shown};
        note_item("report/open-table");
        ImGui::SameLine();
        if (ImGui::Button(export_text)) choice_ = ExportCsv{shown};
        note_item("report/export");
    }

    const float row_height = ImGui::GetTextLineHeight() + 4;
    const auto header = [&](const ReportCells& cells) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // Painting cells takes no room in the layout, so a Dummy as high as the text reserves the
        // header's row.
        ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, ImGui::GetTextLineHeight()));
        draw_cells(cells, at, ImGui::GetColorU32(ImGuiCol_Text));
        note_item("report/header", true, cells_text(cells));
    };
    // `draw_cells` adds no item, so the Selectable is still the last one when the caller asks
    // about hover or attaches a menu. Adding a widget in between would redirect both.
    const auto row = [&](const std::string& id, const ReportCells& cells, bool error) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // After "##" the text serves as an identifier and isn't shown.
        const bool clicked = ImGui::Selectable(("##" + id).c_str(), false, 0, ImVec2(0, row_height));
        // Two pixels down centres the text in a row that is 4 higher than it.
        draw_cells(cells, ImVec2(at.x, at.y + 2), error ? error_text_colour() : ImGui::GetColorU32(ImGuiCol_Text));
        return clicked;
    };
    switch (shown) {
        case ReportTable::Urls: {
            header(url_header_cells(timed));
            if (s.other_url_requests > 0) {
                weak_text(translate_format("(+{n} requests to other URLs)", {{"n", group_thousands(s.other_url_requests)}}));
            }
            if (ImGui::BeginChild("report-urls")) {
                clipped_list(s.urls.size(), [&](std::size_t i) {
                    const UrlStats& u = s.urls[i];
                    const std::string id = fmt::format("report/url/{}", i);
                    const ReportCells cells = url_row_cells(u, s.requests, timed);
                    // Gives each row's menu an identity of its own; the same popup name is used in
                    // all of them.
                    ImGui::PushID(static_cast<int>(i));
                    if (row(id, cells, report_row_in_error(u.count_5xx, u.requests)) && !stale) choice_ = FilterUrl{u.url};
                    note_item(id, true, cells_text(cells));
                    if (ImGui::IsItemHovered())
                        ImGui::SetTooltip("%s", translate("Click: show only the requests to this URL; right-click: more"));
                    if (ImGui::BeginPopupContextItem("report-url-menu")) {
                        ImGui::BeginDisabled(stale);
                        if (ImGui::Button(translate("Filter: the requests to this URL"))) {
                            choice_ = FilterUrl{u.url};
                            // A plain Button leaves the popup open, so each entry closes it
                            // itself.
                            ImGui::CloseCurrentPopup();
                        }
                        note_item("report/url-menu/filter", !stale);
                        if (ImGui::Button(translate("Go to the first request"))) {
                            choice_ = GoTo{u.first_offset};
                            ImGui::CloseCurrentPopup();
                        }
                        note_item("report/url-menu/goto", !stale);
                        ImGui::EndDisabled();
                        // Outside the disabled block: a URL can be copied even when the document
                        // has changed since the run.
                        if (ImGui::Button(translate("Copy URL"))) {
                            choice_ = Copy{u.url};
                            ImGui::CloseCurrentPopup();
                        }
                        note_item("report/url-menu/copy");
                        ImGui::EndPopup();
                    }
                    ImGui::PopID();
                });
            }
            // EndChild is due whatever BeginChild returned, unlike EndPopup above.
            ImGui::EndChild();
            break;
        }
        case ReportTable::Minutes: {
            if (const auto offset = minute_chart(s); offset && !stale) choice_ = GoTo{*offset};
            if (ImGui::RadioButton(translate("In time order"), !edited_->most_5xx_first)) edited_->most_5xx_first = false;
            note_item("report/time-order", true, edited_->most_5xx_first ? "off" : "on");
            ImGui::SameLine();
            if (ImGui::RadioButton(translate("Most 5xx first"), edited_->most_5xx_first)) edited_->most_5xx_first = true;
            note_item("report/most-5xx", true, edited_->most_5xx_first ? "on" : "off");
            ImGui::SameLine();
            ImGui::Checkbox(translate("Only minutes with 5xx"), &edited_->only_5xx);
            note_item("report/only-5xx", true, edited_->only_5xx ? "on" : "off");
            // Asked for after the controls, so a changed order or filter shows in this same frame.
            const std::vector<std::uint32_t>& list = minute_list(doc.id(), s);
            header(minute_header_cells());
            if (ImGui::BeginChild("report-minutes")) {
                clipped_list(list.size(), [&](std::size_t i) {
                    // Goes through the index list: with a list of {5, 2}, row 0 shows minute 5.
                    // Identifiers use the row's place, not the minute's.
                    const MinuteStats& m = s.minutes[list[i]];
                    const std::string id = fmt::format("report/minute/{}", i);
                    const ReportCells cells = minute_row_cells(m);
                    ImGui::PushID(static_cast<int>(i));
                    if (row(id, cells, report_row_in_error(m.count_5xx, m.requests)) && !stale) choice_ = GoTo{m.first_offset};
                    note_item(id, true, cells_text(cells));
                    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate("Click: go to the minute's first line"));
                    ImGui::PopID();
                });
            }
            ImGui::EndChild();
            break;
        }
        case ReportTable::Slowest: {
            header(slow_header_cells());
            if (ImGui::BeginChild("report-slow")) {
                clipped_list(s.slowest.size(), [&](std::size_t i) {
                    const SlowRequest& r = s.slowest[i];
                    const std::string id = fmt::format("report/slow/{}", i);
                    const ReportCells cells = slow_row_cells(r);
                    ImGui::PushID(static_cast<int>(i));
                    if (row(id, cells, false) && !stale) choice_ = GoTo{r.offset};
                    note_item(id, true, cells_text(cells));
                    if (ImGui::IsItemHovered()) {
                        ImGui::BeginTooltip();
                        // With a stale run the offset may lie in another line, so no text is
                        // quoted and just the recorded line number is shown.
                        if (!stale) {
                            if (auto line = line_text_at(doc, r.offset)) outside_text(*line);
                        }
                        weak_text(translate_format("{line} · click: go to the line",
                                                   {{"line", fmt::format("{} {}", translate("Line"), group_thousands(r.line))}}));
                        ImGui::EndTooltip();
                    }
                    ImGui::PopID();
                });
            }
            ImGui::EndChild();
            break;
        }
    }
}

// Carries out what the last drawing recorded. Taking the values out of `edited_` and `choice_`
// makes sure a click acts once, even if the window isn't drawn again before the next call.
void LogReportWindow::apply(App& app) {
    // Comes before the early return, so runs of closed tabs are dropped also while the window is
    // hidden.
    jobs_.drop_closed([&](std::uint64_t id) { return app.find_tab(id) != nullptr; });
    const std::optional<Edited> edited = std::exchange(edited_, std::nullopt);
    // Empty when nothing was drawn since the last call.
    if (!edited) return;
    const std::optional<Choice> choice = std::exchange(choice_, std::nullopt);
    // Compared before the members are overwritten below; afterwards there would be no difference
    // left to see.
    const bool acted = choice || edited->table != table || edited->most_5xx_first != most_5xx_first ||
                       edited->only_5xx != only_5xx;
    table = edited->table;
    most_5xx_first = edited->most_5xx_first;
    only_5xx = edited->only_5xx;
    Document* doc = app.active_document();
    if (chosen<Close>(choice)) open = false;
    if (chosen<Cancel>(choice) && doc) {
        // This just raises the flag. The run ends when the worker notices it, and the worker then
        // marks the state as cancelled and done.
        if (LogReportJob* job = jobs_.find(doc->id())) job->cancel.set();
    }
    if (const Copy* copy = chosen<Copy>(choice)) (void)copy_or_show_refusal(app, copy->text);
    if (const FilterUrl* filter = chosen<FilterUrl>(choice)) filter_url(app, filter->url);
    // Checked against the present length, so an offset beyond the end of a shortened text is
    // ignored.
    if (const GoTo* go = chosen<GoTo>(choice); go && doc && go->offset <= doc->text_length()) doc->jump_to_offset(go->offset);
    if (const OpenAsTable* as_table = chosen<OpenAsTable>(choice)) export_csv(app, as_table->table, false);
    if (const ExportCsv* to_file = chosen<ExportCsv>(choice)) export_csv(app, to_file->table, true);
    if (chosen<RunAgain>(choice)) start(app);
    // The frame that drew the choice shows the state before it: one more frame shows its effect.
    if (acted) notify(app.repaint);
}

bool log_report_running(const App& app) { return app.windows.find<LogReportWindow>().running(); }

// Goes through `show`, so repeating the command on an unchanged document brings back its report
// without reading the log again.
void run_log_report(CommandContext& c, Command) { c.app.windows.find<LogReportWindow>().show(c.app); }

}  // namespace quorvel
