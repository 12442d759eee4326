#include "app/find/search/results_panel.h"

#include <imgui.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/logs/values/match_values.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/result_lines.h"
#include "app/find/search/search_ops.h"
#include "app/ui/frames.h"
#include "app/ui/job_line.h"
#include "app/ui/probe.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"

namespace quorvel {

namespace {

bool dark_theme(const App& app) { return is_dark(UiTheme(app.settings.theme)); }

// The rows' monospace font follows the editor's size up to this many points.
constexpr float kRowFontPoints = 14;

// Draws `text` in `colour` right after the previous piece, on `background` when given.
void piece(std::string_view text, ImU32 colour, std::optional<ImU32> background = std::nullopt) {
    if (text.empty()) return;
    ImGui::SameLine(0, 0);
    if (background) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + ImGui::GetTextLineHeight()),
                                                  *background);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    outside_text(text);
    ImGui::PopStyleColor();
}

}  // namespace

std::shared_ptr<FindAllJob> find_all_run(const App& app, std::uint64_t document_id) {
    return app.windows.find<ResultsPanel>().run(document_id);
}

bool ResultsPanel::shown(const App& app) const {
    const Document* doc = app.active_document();
    return switched_on() && doc && run(doc->id());
}

void ResultsPanel::draw(const App& app, WindowFrame&) {
    choice_.reset();
    const Document& doc = *app.active_document();
    const std::shared_ptr<FindAllJob> job = run(doc.id());
    std::size_t count = 0;
    bool capped = false, done = false;
    FindAllOutcome outcome = FindAllOutcome::Running;
    std::optional<std::string> error;
    double seconds = 0;
    {
        std::lock_guard lock(job->mutex);
        count = job->state.matches.size();
        capped = job->state.capped;
        done = job->state.done;
        outcome = job->state.outcome;
        error = job->state.error;
        seconds = std::chrono::duration<double>(job->state.elapsed).count();
    }
    stale_ = job->version != doc.version();
    running_ = !done;

    DockedPanel panel("results", *this, 220);
    const bool dark = dark_theme(app);

    // The first row: the count, then progress, the error or the time, then staleness; "×" at
    // the right end.
    ImGui::AlignTextToFramePadding();
    const std::string count_text = find_all_count_text(count, capped);
    outside_text(count_text);
    note_item("results/count", true, count_text);
    ImGui::SameLine();
    if (!done && job->on_server) {
        // The server sends its matches at the end: no share of the file to show, only that it
        // is busy (a small turning mark stands for the spinner).
        static constexpr const char* kTurns[] = {"|", "/", "-", "\\"};
        const std::string text(translate("searching on the server"));
        const std::string shown = fmt::format("{} {}", kTurns[int(ImGui::GetTime() * 8) % 4], text);
        outside_text(shown);
        note_item("results/progress", true, text);
    } else if (done && error) {
        const Rgba colour = role_text_colour(ColourRole::Bad, dark);
        ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(colour));
        outside_text(*error);
        ImGui::PopStyleColor();
        note_item("results/error", true, *error);
    } else if (done) {
        const bool cancelled = outcome == FindAllOutcome::Cancelled;
        const std::string text = job->on_server ? find_all_server_time_text(seconds, cancelled)
                                                : find_all_time_text(seconds, job->range_end - job->range_start, cancelled);
        outside_text(text);
        note_item("results/time", true, text);
    }
    // The bar of a search on this machine (its Cancel is the search bar's).
    const double fraction = job->progress.fraction();
    job_line("results", {.running = !done && !job->on_server,
                         .fraction = fraction,
                         .bar_width = 160,
                         .bar_text = fmt::format("{} {:.0f}%", translate("searching"), fraction * 100),
                         .cancel = false,
                         .stale = stale_,
                         .run_again = false});
    {
        // The actions at the right end: the lines with a match copied or saved, then "×".
        const ImGuiStyle& style = ImGui::GetStyle();
        const char* top = translate("Top values…");
        const char* matches = translate("Save matches…");
        const char* copy = translate("Copy lines");
        const char* save = translate("Save lines…");
        const auto width = [&](const char* text) { return ImGui::CalcTextSize(text).x + style.FramePadding.x * 2; };
        const float total =
            width(top) + width(matches) + width(copy) + width(save) + width("\xC3\x97") + style.ItemSpacing.x * 4;
        at_row_end(total);
        const bool ready = done && !stale_ && count > 0;
        const auto action = [&](const char* text, const char* id, const char* tip, LinesAction what) {
            ImGui::BeginDisabled(!ready);
            if (ImGui::Button((std::string(text) + "##" + id).c_str())) choice_ = what;
            ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
            note_item(std::string("results/") + id, ready);
            ImGui::SameLine();
        };
        action(top, "top-values",
               translate("Count the different matched texts (or a group of them), most frequent first"),
               LinesAction::TopValues);
        action(matches, "save-matches", translate("Save only the matched text (or a group of it), one per line"),
               LinesAction::SaveMatches);
        action(copy, "copy", translate("Copy every line with a match to the clipboard"), LinesAction::Copy);
        action(save, "save", translate("Save every line with a match to a file"), LinesAction::Save);
        if (ImGui::Button("\xC3\x97##close-results")) choice_ = Close{};
        note_item("results/close");
    }

    // The rows: only those in view are built, each from a few hundred bytes around its match.
    const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const ImU32 body = stale_ ? weak : ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 strong = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 match_bg = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    const std::uint64_t caret = doc.caret();
    ImGui::BeginChild("##result-rows", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    {
        // Monospace, so that the right-aligned line numbers line up.
        const MonospaceRows font(app.settings.font_size, kRowFontPoints);
        const float row_height = ImGui::GetTextLineHeight() + 2;
        // Each row's match is copied under the lock and its text (read from the document, with
        // its line number) built after: a running search appends under the same lock and would
        // otherwise wait for every frame's rows.
        clipped_list(count, [&](std::size_t i) {
            MatchSpan span;
            {
                std::lock_guard lock(job->mutex);
                if (i >= job->state.matches.size()) return;
                span = job->state.matches[i];
            }
            const ResultRowText row = result_row_text(doc.tree, span);
            ImGui::PushID(int(i));
            // The row of the match the caret is in, whatever the selection's other end.
            const bool selected = caret >= span.start && caret <= span.end;
            const ImVec2 start = ImGui::GetCursorPos();
            if (ImGui::Selectable("##match", selected, ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, row_height)))
                choice_ = Select{span};
            ImGui::SameLine();
            ImGui::SetCursorPos(ImVec2(start.x, start.y + 1));
            ImGui::PushStyleColor(ImGuiCol_Text, weak);
            outside_text(row.number);
            ImGui::PopStyleColor();
            std::string shown = row.number;
            if (row.failed) {
                piece("\xE2\x80\xA6", body);
                shown += "\xE2\x80\xA6";
            } else {
                piece(row.before, body);
                piece(row.match, strong, match_bg);
                if (row.cut) piece("\xE2\x80\xA6", body);
                piece(row.after, body);
                shown += row.before + "[" + row.match + "]" + (row.cut ? "\xE2\x80\xA6" : "") + row.after;
            }
            ImGui::PopID();
            note_item("results/row/" + std::to_string(i), true, shown);
            if (selected) note_item("results/selected", true, std::to_string(i));
        });
    }
    ImGui::EndChild();
}

void ResultsPanel::apply(App& app) {
    if (!shown(app)) return;
    if (running_) notify(app.repaint);
    Document& doc = *app.active_document();
    const auto choice = std::exchange(choice_, std::nullopt);
    if (!choice) return;
    if (const auto* select = std::get_if<Select>(&*choice)) {
        // What a click changed shows in the next frame, which nothing else may ask for.
        notify(app.repaint);
        if (!stale_) select_and_centre(doc, select->span.start, select->span.end);
    } else if (std::holds_alternative<Close>(*choice)) {
        notify(app.repaint);
        close_find_all(app);
    } else {
        switch (std::get<LinesAction>(*choice)) {
        case LinesAction::Copy: copy_find_all_lines(app, false); break;
        case LinesAction::Save: copy_find_all_lines(app, true); break;
        case LinesAction::TopValues: start_match_values(app, false); break;
        case LinesAction::SaveMatches: start_match_values(app, true); break;
        }
    }
}

}  // namespace quorvel
