/*
 * Shows the active tab's mined templates and turns clicks on them into filters, jumps, copies and
 * CSV exports. runs_ holds at most one run per document id: start replaces it, and apply drops it
 * once the tab is gone. draw gets a const App, so it records settings in edited_ and an action in
 * choice_, which apply takes out and carries out. The worker and the window share the run's state,
 * read here under its mutex, and cache_ keeps the row order between frames.
 */
#include "app/logs/tools/patterns_window.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/tab_filter.h"
#include "app/format.h"
#include "app/find/search/search_bar.h"
#include "app/tabs/output_paths.h"
#include "app/ui/frames.h"
#include "app/ui/job_line.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "jobs/task_list.h"
#include "jobs/thread_names.h"
#include "lines.h"
#include "log/times.h"
#include "log/timestamp.h"
#include "view/fonts/widget_font.h"
#include "view/text_view.h"
#include "app/ui/error.h"
#include "app/ui/ui_context.h"

namespace quorvel {

namespace {

// The tooltip's first line: the template's first line as the document has it, at most 4096 bytes.
std::optional<std::string> first_line_text(const Document& doc, std::uint64_t offset) {
    const PieceTree& text = doc.tree;
    // A line at offset 0 is read from content_start on, so bytes before the content stay out of
    // the tooltip. The min keeps the start inside a text shorter than that.
    const std::uint64_t from = std::max(offset, std::min(text.encoding().content_start, text.len()));
    // The last line has no next one and ends with the text.
    const std::uint64_t end = scan_next_line_start(text, offset).value_or(text.len());
    // The cap keeps hovering over a huge line cheap: from 100, with the line ending at 10000,
    // bytes 100 to 4196 are read.
    const auto bytes = text.read_range(from, std::min(end, from + 4096));
    if (!bytes) return std::nullopt;
    std::string line = text.encoding().decode_to_string(bytes->as_chars());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

void template_tooltip(const Document& doc, const MessagePattern& row) {
    ImGui::BeginTooltip();
    if (auto line = first_line_text(doc, row.first_offset)) outside_text(*line);
    const std::optional<Timestamp> first = line_timestamp(doc.tree, row.first_offset);
    const std::optional<Timestamp> last = line_timestamp(doc.tree, row.last_offset);
    // A lookup can give nothing, or a timestamp that is not present; the times are shown when both
    // ends have a real one.
    if (first && last && first->present() && last->present()) {
        const std::string times = translate_format("first {time}", {{"time", format_timestamp(first->ms, first->has_date, true)}}) +
                                  " \u00b7 " +
                                  translate_format("last {time}", {{"time", format_timestamp(last->ms, last->has_date, true)}});
        ImGui::TextDisabled("%s", times.c_str());
    }
    ImGui::TextDisabled("%s", translate("Click: show only these lines; right-click: more"));
    ImGui::EndTooltip();
}

}  // namespace

// The query has to be in the search bar first, because start_filter is given nothing but the App.
void filter_pattern_lines(App& app, std::string_view template_text, bool hide) {
    put_in_search_bar(app, SearchQuery{template_regex(template_text), true, true, false, false}, hide);
    start_filter(app);
}

// Nothing means no usable result: no filter run, one for another version of the document, or one
// not done. An empty list means that the filter finished without a hit.
std::optional<std::vector<std::uint64_t>> finished_filter_hits(const App& app, const Document& doc) {
    const std::shared_ptr<const FilterRun> run = filter_run(app, doc.id());
    if (!run || run->version != doc.version()) return std::nullopt;
    std::lock_guard lock(run->job->mutex);
    const FilterJobState& s = run->job->state;
    if (!s.done) return std::nullopt;
    std::vector<std::uint64_t> out;
    out.reserve(s.matches);
    for (std::size_t i = 0; i < s.line_starts.size(); ++i) {
        // Context lines are not hits and are left out. The flags may be fewer than the lines; a
        // line without a flag counts as a hit.
        const bool context = i < s.line_flags.size() && (s.line_flags[i] & kContextLineFlag);
        if (!context) out.push_back(s.line_starts[i]);
    }
    return out;
}

// The pointer leads into runs_ and must not be used after start or apply has erased that run.
const PatternsRun* PatternsWindow::run_of(std::uint64_t document_id) const {
    const auto it = runs_.find(document_id);
    return it == runs_.end() ? nullptr : &it->second;
}

// Runs that start has replaced are no longer in the map, so a cancelled worker still winding down
// does not count.
bool PatternsWindow::any_running() const {
    return std::any_of(runs_.begin(), runs_.end(), [](const auto& r) { return patterns_running(r.second); });
}

void PatternsWindow::show(App& app) {
    open_ = true;
    notify(app.repaint);
    const Document* doc = app.active_document();
    if (!doc) return;
    const PatternsRun* run = run_of(doc->id());
    // restricted tells what the run covered, not what the box asked for. With the box on but no
    // finished filter it is false, so showing the window again mines again and can pick up hits
    // that are ready by then.
    if (run && run->version == doc->version() && run->restricted == only_filtered_) return;
    start(app);
}

void PatternsWindow::start(App& app) {
    Document* doc = app.active_document();
    if (!doc || !doc->ready()) return;
    std::optional<std::vector<std::uint64_t>> lines;
    // Without finished hits lines stays absent, and the run covers the whole document even with
    // the box ticked.
    if (only_filtered_) lines = finished_filter_hits(app, *doc);
    if (auto old = runs_.find(doc->id()); old != runs_.end()) {
        // The flag is reached through the run, so it is set before the run is erased. The old
        // worker is not waited for; it has its own handles to the flag and the state.
        old->second.cancel.set();
        runs_.erase(old);
    }
    PatternsRun run;
    run.progress = ProgressPair::new_pair(doc->text_length());
    run.version = doc->version();
    run.restricted = lines.has_value();
    // The worker gets a snapshot and its own handles, with no reference to the tab or this window.
    // They are captured before run is moved into the map below.
    spawn_worker(thread_names::patterns, [text = doc->tree.snapshot(), lines = std::move(lines), cancel = run.cancel,
                                          progress = run.progress, shared = run.shared, repaint = app.repaint] {
        run_patterns_job(text, lines, cancel, progress, shared, repaint);
    });
    runs_.emplace(doc->id(), std::move(run));
    // The new list may be as long as the old one, which the test in draw_body would take for
    // unchanged without this reset.
    cache_.built = false;
}

void PatternsWindow::draw(const App& app, WindowFrame&) {
    choice_.reset();
    // The widgets change this copy of the settings, and apply compares it with the members. Its
    // presence also tells apply that a draw took place.
    edited_ = Edited{.rarest_first = rarest_first_, .only_filtered = only_filtered_};
    ToolWindow frame("patterns", translate("Message patterns"), ToolWindowOptions{.fit = ToolWindowFit::First, .collapsible = true});
    if (frame.visible()) {
        // The templates arrive after the window first shows: it is sized for rows of about a
        // hundred characters and about sixteen of them from the start.
        const float mono = text_pixels(13.0f) * 0.6f;
        // With text_pixels(13) at 13, a character counts as 7.8 wide, so the hundred ask for a
        // width of 780.
        measure_at_least(ImVec2(mono * 100, ImGui::GetFrameHeightWithSpacing() * 3 + 16 * ImGui::GetTextLineHeightWithSpacing()));
        if (const Document* doc = app.active_document()) {
            if (const PatternsRun* run = run_of(doc->id())) {
                draw_body(app, *doc, *run);
            } else {
                ImGui::TextDisabled("%s", translate("Open a log first."));
                note_item("patterns/no-run", true, translate("Open a log first."));
            }
        }
    }
    // An action chosen in the same frame wins over closing the window.
    if (frame.closed() && !choice_) choice_ = Close{};
}

void PatternsWindow::draw_body(const App& app, const Document& doc, const PatternsRun& run) {
    const bool dark = is_dark(UiTheme(app.settings.theme));
    // The job stores into the state only under this lock; the frame reads the list in place.
    std::lock_guard lock(run.shared->mutex);
    // The lock is held to the end of the method, draw_rows included. patterns_running and
    // export_dialog take the same mutex, which is not recursive, so neither may be called from
    // here.
    const PatternsState& state = run.shared->state;
    // Offsets belong to the version that was mined; after an edit they may point into other lines.
    const bool stale = run.version != doc.version();

    if (state.list) {
        const std::string counts = translate_format("{n} templates in {lines} lines",
                                                    {{"n", group_thousands(state.list->size())},
                                                     {"lines", group_thousands(state.lines_seen)}});
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_Text));
        outside_text(counts);
        ImGui::PopStyleColor();
        note_item("patterns/counts", true, counts);
        if (state.other_lines > 0) {
            ImGui::SameLine();
            const std::string other =
                translate_format("(+{n} lines of other templates)", {{"n", group_thousands(state.other_lines)}});
            ImGui::TextDisabled("%s", other.c_str());
            note_item("patterns/other", true, other);
        }
        ImGui::SameLine();
    }
    // The button's mark follows edited_ at once, while the rows below keep the order of
    // rarest_first_ until apply has run.
    if (ImGui::RadioButton(translate("Most lines"), !edited_->rarest_first)) edited_->rarest_first = false;
    note_item("patterns/most", true, edited_->rarest_first ? "off" : "on");
    ImGui::SameLine();
    if (ImGui::RadioButton(translate("Rarest"), edited_->rarest_first)) edited_->rarest_first = true;
    note_item("patterns/rarest", true, edited_->rarest_first ? "on" : "off");
    // Once on, the box stays usable so that it can always be cleared.
    const bool filter_ready = finished_filter_hits(app, doc).has_value();
    const bool can_restrict = filter_ready || edited_->only_filtered;
    same_line_if_room(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                      ImGui::CalcTextSize(translate("Only the filtered lines")).x);
    ImGui::BeginDisabled(!can_restrict);
    ImGui::Checkbox(translate("Only the filtered lines"), &edited_->only_filtered);
    ImGui::EndDisabled();
    note_item("patterns/only-filtered", can_restrict, edited_->only_filtered ? "on" : "off");
    // The bar goes on with its button, and the stale note with Run again, on the next line when
    // the row is full.
    // A stopped run can only be made whole by hand: the command keeps an unchanged tab's run.
    const JobLineChoice line = job_line("patterns", {.running = !state.done,
                                                     .fraction = run.progress.fraction(),
                                                     .bar_width = 120,
                                                     .stale = stale,
                                                     .run_again_when_done = state.cancelled,
                                                     .wrap = true});
    if (line.cancel) choice_ = Cancel{};
    if (line.run_again) choice_ = RunAgain{};
    // A cancelled run counts as done too, so its last snapshot can be exported.
    if (state.done && state.list) {
        same_line_if_room(button_width(translate("Export CSV\u2026")));
        if (ImGui::Button(translate("Export CSV\u2026"))) choice_ = ExportCsv{};
        note_item("patterns/export");
    }
    // An error does not remove the list: snapshots published before the failure are still drawn
    // below it.
    if (state.error) {
        const Rgba red = role_text_colour(ColourRole::Bad, dark);
        ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(red));
        outside_text(*state.error);
        ImGui::PopStyleColor();
        note_item("patterns/error", true, *state.error);
    }
    // Without a list the run was cancelled before its first snapshot, has failed with the error
    // already shown, or is still reading.
    if (!state.list) {
        if (state.cancelled) {
            ImGui::TextDisabled("%s", translate("No result: the scan was cancelled."));
            note_item("patterns/reading", true, translate("No result: the scan was cancelled."));
        } else if (!state.error) {
            ImGui::TextDisabled("%s", translate("Reading the lines\u2026"));
            note_item("patterns/reading", true, translate("Reading the lines\u2026"));
        }
        return;
    }
    const std::vector<MessagePattern>& list = *state.list;
    // Saves sorting on every frame: the order is built again for another tab, another list length
    // or the other order, and after start has reset built.
    if (!cache_.built || cache_.document_id != doc.id() || cache_.length != list.size() ||
        cache_.rarest_first != rarest_first_) {
        cache_.document_id = doc.id();
        cache_.length = list.size();
        cache_.rarest_first = rarest_first_;
        if (rarest_first_) {
            cache_.order = order_rarest_first(list);
        } else {
            cache_.order.resize(list.size());
            // The list is taken to arrive with the most lines first, so this order is simply 0, 1,
            // 2 and on.
            for (std::size_t i = 0; i < list.size(); ++i) cache_.order[i] = std::uint32_t(i);
        }
        cache_.built = true;
    }
    ImGui::Separator();
    draw_rows(app, doc, list, stale);
}

void PatternsWindow::draw_rows(const App&, const Document& doc, const std::vector<MessagePattern>& list, bool stale) {
    // The rows in the monospace font at 13 points, so that the padded counts and levels line up,
    // and scrolled sideways for templates longer than the window: two templates that begin
    // alike are told apart by what follows.
    if (ImGui::BeginChild("pattern-rows", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
        ImFont* mono = widget_monospace_font();
        if (mono) {
            ImGui::PushFont(mono);
            // The scale can shrink the font from kMonospaceWidgetPx but not enlarge it, because of
            // the cap at 1.
            ImGui::SetWindowFontScale(std::min(1.0f, text_pixels(13.0f) / kMonospaceWidgetPx));
        }
        bool open_menu = false;
        clipped_list(cache_.order.size(), [&](std::size_t r) {
            const std::uint32_t i = cache_.order[r];
            // Keeps an index from the cached order from reading past the list.
            if (i >= list.size()) return;
            const MessagePattern& row = list[i];
            ImGui::PushID(static_cast<int>(r));
            const std::string text = template_row_text(row);
            // A click on a stale list chooses nothing, since the rows describe an earlier version
            // of the text.
            if (outside_row(text, false) && !stale) choice_ = FilterTemplate{row.template_text, false};
            if (ImGui::IsItemHovered()) template_tooltip(doc, row);
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
                // Copies the row instead of keeping its index, so the open menu stays on the same
                // template when a new snapshot replaces the list.
                menu_row_ = row;
                open_menu = true;
            }
            note_item("patterns/row/" + std::to_string(r), true, text);
            ImGui::PopID();
        });
        if (mono) {
            // Undone under the same condition as it was set; a font left pushed would carry over
            // to the widgets drawn next.
            ImGui::SetWindowFontScale(1.0f);
            ImGui::PopFont();
        }
        // One menu for whichever row opened it, so that it stays when that row scrolls away (its
        // id is taken outside the rows' own ids).
        if (open_menu) ImGui::OpenPopup("pattern-menu");
        if (menu_row_ && ImGui::BeginPopup("pattern-menu")) {
            // The choose functions hold this copy by reference, so they must run before the block
            // ends.
            const MessagePattern row = *menu_row_;
            const MenuRow rows[] = {
                {.name = "filter", .title = translate("Filter: these lines"),
                 .choose = [&] { choice_ = FilterTemplate{row.template_text, false}; }},
                {.name = "hide", .title = translate("Filter: hide these lines"),
                 .choose = [&] { choice_ = FilterTemplate{row.template_text, true}; }},
                // An edited document has moved the line the offset was taken at.
                {.name = "first", .title = translate("Go to the first line"), .enabled = !stale,
                 .choose = [&] { choice_ = GoTo{row.first_offset}; }},
                {.name = "copy", .title = translate("Copy template"), .choose = [&] { choice_ = Copy{row.template_text}; }},
            };
            draw_menu("patterns/menu", rows);
            ImGui::EndPopup();
        }
    }
    // Dear ImGui wants EndChild whatever BeginChild returned, unlike EndPopup, which goes only
    // with a popup that is open.
    ImGui::EndChild();
}

void PatternsWindow::apply(App& app) {
    // Runs of tabs that were closed go with them.
    std::erase_if(runs_, [&](const auto& entry) {
        const bool open_tab = std::any_of(app.tabs.begin(), app.tabs.end(),
                                          [&](const auto& tab) { return tab->id() == entry.first; });
        // Without this the worker would go on mining the snapshot of a closed tab, with nobody
        // left to read the result.
        if (!open_tab) entry.second.cancel.set();
        return !open_tab;
    });
    // Empty when no draw came before this call, so input from an earlier frame is not carried out
    // twice.
    const std::optional<Edited> edited = std::exchange(edited_, std::nullopt);
    if (!edited) return;
    const std::optional<Choice> choice = std::exchange(choice_, std::nullopt);
    // A new restriction mines again, unless the frame chose to act on the rows it showed.
    bool run_again = edited->only_filtered != only_filtered_;
    // Worked out before the members are overwritten below; after that the order would compare as
    // unchanged and no repaint would follow.
    const bool acted = choice || run_again || edited->rarest_first != rarest_first_;
    rarest_first_ = edited->rarest_first;
    only_filtered_ = edited->only_filtered;
    Document* doc = app.active_document();
    if (choice) {
        std::visit(
            [&](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                // Close, Cancel and Copy leave run_again as it was, so a restriction changed in
                // the same frame still mines. Filtering, jumping and exporting clear it.
                if constexpr (std::is_same_v<C, Close>) {
                    open_ = false;
                } else if constexpr (std::is_same_v<C, Cancel>) {
                    // This returns from the visitor alone; the rest of apply still runs.
                    if (!doc) return;
                    if (auto it = runs_.find(doc->id()); it != runs_.end()) it->second.cancel.set();
                } else if constexpr (std::is_same_v<C, Copy>) {
                    (void)copy_or_show_refusal(app, c.text);
                } else if constexpr (std::is_same_v<C, FilterTemplate>) {
                    filter_pattern_lines(app, c.template_text, c.hide);
                    run_again = false;
                } else if constexpr (std::is_same_v<C, GoTo>) {
                    // The bound covers a document that has become shorter: at a length of 500 a
                    // jump to 800 is ignored, while 500 itself, the end, is allowed.
                    if (doc && c.offset <= doc->text_length()) doc->jump_to_offset(c.offset);
                    run_again = false;
                } else if constexpr (std::is_same_v<C, ExportCsv>) {
                    // Mining now would replace the run whose list the export is about to read.
                    export_dialog(app);
                    run_again = false;
                } else {
                    // RunAgain lands here, and so would any new choice type that gets no branch of
                    // its own.
                    run_again = true;
                }
            },
            *choice);
    }
    // Comes after the settings are stored, because start reads only_filtered_, and mines once even
    // if both the box and the button asked for it.
    if (run_again) start(app);
    // The frame that drew the choice shows the state before it: one more shows its effect.
    if (acted) notify(app.repaint);
}

void PatternsWindow::export_dialog(App& app) {
    const Document* doc = app.active_document();
    const PatternsRun* run = doc ? run_of(doc->id()) : nullptr;
    if (!run) return;
    {
        // Checked before a path is asked for, so that the user does not pick a name with nothing
        // to write. The lock is released before the dialog is requested.
        std::lock_guard lock(run->shared->mutex);
        if (!run->shared->state.list) return;
    }
    // The callback keeps no pointer to the run, which start or apply may erase before a path is
    // chosen; export_to looks it up again.
    ask_output_path_then(app, translate("Export CSV"), patterns_csv_name(doc->tab_name()),
                         [this](App& app, const std::filesystem::path& target) { export_to(app, target); });
}

void PatternsWindow::export_to(App& app, const std::filesystem::path& target) {
    const Document* doc = app.active_document();
    const PatternsRun* run = doc ? run_of(doc->id()) : nullptr;
    if (!run) return;
    std::vector<MessagePattern> rows;
    {
        std::lock_guard lock(run->shared->mutex);
        if (!run->shared->state.list) return;
        // Copied under the lock, so that sorting and writing hold up neither the worker nor a
        // frame.
        rows = *run->shared->state.list;
    }
    // The file follows the order chosen in the window; otherwise the list's own order is kept.
    if (rarest_first_) {
        std::vector<MessagePattern> ordered;
        ordered.reserve(rows.size());
        // The order is computed once, before the first row is moved out, and names each index
        // once, so no emptied row is read.
        for (const std::uint32_t i : order_rarest_first(rows)) ordered.push_back(std::move(rows[i]));
        rows = std::move(ordered);
    }
    // The task owns its rows and holds no pointer to this window or the run, so the tab may close
    // while the file is written.
    start_task(app.tasks, std::string(translate("Saving")),
               [rows = std::move(rows), target, sender = app.message_sender, repaint = app.repaint](TaskEntry task) {
                   auto outcome = std::make_shared<TaskOutcome>(export_patterns(target, rows));
                   (void)sender.send(msg::TaskFinished{std::move(outcome), task.id});
                   notify(repaint);
               });
}

}  // namespace quorvel
