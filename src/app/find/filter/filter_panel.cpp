/*
 * Draws the active document's filter as a docked panel and turns clicks and edits in it into
 * filter operations. Drawing sees a const App and only records the values of the controls and one
 * choice; apply then takes both out of the members and carries them out. It needs a draw before
 * it, because that is where the values it compares with the settings are filled in. The worker may
 * still be writing the job's state, so drawing copies what it needs under the job's mutex. An
 * operation can replace or remove the run, so apply looks it up again between steps.
 */
#include "app/find/filter/filter_panel.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/kept_lines_jobs.h"
#include "app/find/filter/result_row.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/search/search_ops.h"
#include "app/logs/values/time_range.h"
#include "app/format.h"
#include "app/ui/frames.h"
#include "app/ui/job_line.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/theme.h"
#include "app/ui/press_through_popups.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "view/fonts/widget_font.h"

namespace quorvel {

namespace {

constexpr std::string_view kOpenQuote = "\xE2\x80\x9C";   // “
constexpr std::string_view kCloseQuote = "\xE2\x80\x9D";  // ”
constexpr std::string_view kNot = "\xC2\xAC ";            // ¬
constexpr std::string_view kCross = "\xC3\x97";           // ×
constexpr std::string_view kChevron = "\xE2\x80\xBA";     // ›
constexpr std::uint64_t kCaretLineReach = 65'536;
// The rows' monospace font follows the editor's size up to this many points.
constexpr float kRowFontPoints = 14;

std::string curly_quoted(std::string_view pattern) {
    return std::string(kOpenQuote) + std::string(pattern) + std::string(kCloseQuote);
}

std::string level_list(Levels levels) {
    std::string out;
    for (const std::string_view name : level_names(levels)) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

// Copies the figures in one go under the lock, so the header is drawn from a single state of the
// job and the worker does not wait on the drawing. Of the kept lines only the count is taken;
// draw_rows fetches the visible ones itself.
FilterPanelView view_of(const Document& doc, const FilterRun& run, std::optional<std::string> refusal) {
    FilterPanelView v;
    {
        std::lock_guard lock(run.job->mutex);
        const FilterJobState& s = run.job->state;
        v.listed = s.line_starts.size();
        v.matches = s.matches;
        v.capped = s.capped;
        v.done = s.done;
        v.outcome = s.outcome;
        v.elapsed = s.elapsed;
        v.id_trace = s.id_trace;
    }
    // Needs no lock: the version is part of the run record, which the worker does not hold.
    v.stale = run.version != doc.version();
    v.refusal = std::move(refusal);
    return v;
}

void label(std::string_view text) {
    ImGui::SameLine();
    outside_text(widget_text(text));
}

bool button(const std::string& text, const std::string& id, bool enabled, std::string_view tooltip = {}) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(outside_label(widget_text(text), id).c_str());
    ImGui::EndDisabled();
    // ImGui reports no hover for a disabled item unless asked to, and a disabled button's tooltip
    // is where the reason for a refusal is shown.
    if (!tooltip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", std::string(tooltip).c_str());
    note_item("filter/" + id, enabled, text);
    return clicked && enabled;
}


}  // namespace

// The special kinds are tested first, because the query of a level filter is a generated regex
// that should not be shown as if it had been typed. With 42 matches, an inverted search for error
// reads "42 lines without “error”", and a field query reads "42 lines where .level = error" in the
// untranslated wording.
std::string filter_count_text(const FilterRequest& request, std::uint64_t matches) {
    const std::string n = group_thousands(matches);
    if (request.level_filter)
        return translate_format("{n} lines of level {levels}", {{"n", n}, {"levels", level_list(request.levels)}});
    if (request.id_label)
        return translate_format("{n} lines with id \xE2\x80\x9C{id}\xE2\x80\x9D", {{"n", n}, {"id", *request.id_label}});
    if (request.field_query) {
        // The query reads as a condition of its own: no quotes around it.
        const std::string_view where = translate(request.options.invert ? "lines not where" : "lines where");
        return n + " " + std::string(where) + " " + request.query.pattern;
    }
    const std::string_view words = translate(request.options.invert ? "lines without" : "lines with");
    return n + " " + std::string(words) + " " + curly_quoted(request.query.pattern);
}

// Names the filter without its terms. An inverted search for timeout gives "¬ “timeout”"; id and
// level filters show the id or the level names with no quotes.
std::string filter_base_chip_text(const FilterRequest& request) {
    if (request.id_label) return std::string(translate("id")) + " " + *request.id_label;
    if (request.level_filter) return level_list(request.levels);
    return (request.options.invert ? std::string(kNot) : std::string()) + curly_quoted(request.query.pattern);
}

// The cross is part of the button's text, so a click anywhere on the chip removes the term: "¬
// “timeout” ×".
std::string filter_term_chip_text(const NarrowTerm& term) {
    return (term.without ? std::string(kNot) : std::string()) + curly_quoted(term.query.pattern) + " " + std::string(kCross);
}

// Null when the document has no filter. This overload gives read access only; the one below allows
// changes to the run.
std::shared_ptr<const FilterRun> filter_run(const App& app, std::uint64_t document_id) {
    return app.windows.find<FilterPanel>().run(document_id);
}

std::shared_ptr<FilterRun> filter_run(App& app, std::uint64_t document_id) {
    return app.windows.find<FilterPanel>().run(document_id);
}

// draw uses the active document and its run without testing them, so it counts on this having been
// true.
bool FilterPanel::shown(const App& app) const {
    const Document* doc = app.active_document();
    return switched_on() && doc && run(doc->id());
}

void FilterPanel::draw(const App& app, WindowFrame&) {
    requests_ = FilterPanelRequests{};
    choice_.reset();
    // The requests start from the settings because the controls are not always drawn: an inverted
    // or id filter has none, and apply then finds no difference and starts no rerun.
    requests_.context_lines = std::min(app.settings.filter_context, kMaxContextLines);
    requests_.whole_entries = app.settings.filter_whole_entries;
    requests_.without = without_;
    const Document& doc = *app.active_document();
    // Lets apply notice that another document has become active since the drawing and ignore what
    // was chosen for this one.
    document_id_ = doc.id();
    const std::shared_ptr<const FilterRun> current = run(doc.id());
    FilterPanelView view = view_of(doc, *current, collect_lines_refusal(app));
    view.time_range = time_range_text(app);
    DockedPanel panel("filter", *this, 260);
    draw_header(app, *current, view);
    draw_terms(*current);
    draw_list(app, *current, view);
}

void FilterPanel::draw_header(const App&, const FilterRun& run, const FilterPanelView& view) {
    const FilterRequest& r = run.request;
    ImGui::AlignTextToFramePadding();
    const std::string count = filter_count_text(r, view.matches);
    outside_text(widget_text(count));
    note_item("filter/count", true, count);
    // Context lines and the rest of whole entries are listed without being matches: 120 listed
    // with 100 matches shows "(+20 around them)". The test also keeps the unsigned subtraction
    // from wrapping.
    if (view.listed > view.matches)
        label(translate_format("(+{n} around them)", {{"n", group_thousands(view.listed - view.matches)}}));
    // The index counts from 0, the label from 1: index 2 reads "in column 3".
    if (r.options.column)
        label(translate_format("in column {n}", {{"n", std::to_string(r.options.column->index + 1)}}));
    if (r.options.range && view.time_range) {
        label(*view.time_range);
        note_item("filter/time-range", true, *view.time_range);
    }
    if (r.id_label) {
        // An id filter keeps whole entries and no context: a highlight of the id and its figures
        // take the place of those controls. The button comes first: the summary is long, and the
        // row's actions at the right end would cover a button after it in a narrow window.
        ImGui::SameLine();
        if (button(std::string(translate("Highlight")), "highlight-id", true,
                   translate("Highlight this id everywhere (View \xE2\x86\x92 Highlights)")))
            choice_ = HighlightId{};
        if (view.id_trace) {
            const std::string summary = id_trace_summary(*view.id_trace);
            label(summary);
            note_item("filter/id-summary", true, summary);
        }
    } else if (!r.options.invert) {
        ImGui::SameLine();
        ImGui::TextDisabled("|");
        ImGui::SameLine();
        // ImGui edits an int, the request holds an unsigned number. The value is clamped once more
        // before it is cast back, so a negative one could not wrap to a huge count.
        int context = int(requests_.context_lines);
        ImGui::SetNextItemWidth(70);
        ImGui::DragInt("##context", &context, 0.2f, 0, int(kMaxContextLines), "\xC2\xB1 %d", ImGuiSliderFlags_AlwaysClamp);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate("Lines shown before and after each line with a match"));
        note_item("filter/context", true, std::to_string(context));
        requests_.context_lines = std::uint32_t(std::clamp(context, 0, int(kMaxContextLines)));
        ImGui::SameLine();
        ImGui::Checkbox(translate("Whole entry"), &requests_.whole_entries);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", translate("Keep each log entry together: the stack trace under a line, or the "
                                              "entry's first line above it"));
        note_item("filter/whole", true, requests_.whole_entries ? "1" : "0");
    }
    if (view.capped)
        label(translate_format("(list capped at {n}; Save lines writes all)", {{"n", group_thousands(kFilterListCap)}}));
    if (view.done) {
        if (view.elapsed) {
            const std::string took = elapsed_text(*view.elapsed, view.outcome);
            label(took);
            note_item("filter/took", true, took);
        }
    }
    const double fraction = run.progress.fraction();
    const JobLineChoice line = job_line("filter", {.running = !view.done,
                                                   .fraction = fraction,
                                                   .bar_width = 160,
                                                   .bar_text = fmt::format("{} {:.0f}%", translate("filtering"), fraction * 100),
                                                   .stale = view.stale,
                                                   .run_again_id = "again"});
    if (line.cancel) choice_ = Cancel{};
    if (line.run_again) choice_ = RunAgain{};

    // The actions sit at the right end of the row; on screen they read from left to right.
    const std::string refusal = view.refusal.value_or(std::string());
    // Deleting lines needs a finished, non-empty list and no refusal. Otherwise both buttons are
    // disabled, and with a refusal their tooltip gives its text.
    const bool may_collect = view.done && view.listed > 0 && !view.refusal;
    struct Action {
        std::string text;
        const char* id;
        bool enabled;
        std::string tooltip;
    };
    // The positions matter: the switch on bar.pressed below maps 0 to save, 1 to copy, 2 to keep
    // and everything else to delete, and the last entry is taken as the close box. A new action
    // needs its case there as well.
    const Action actions[] = {
        {std::string(translate("Save lines…")), "save", view.done && !view.stale, {}},
        {std::string(translate("Copy lines")), "copy", view.done && !view.stale && view.listed > 0, {}},
        {std::string(translate("Keep only these")), "keep", may_collect,
         may_collect ? std::string(translate("Delete every other line from the document (one undo step up to 50,000 "
                                             "runs of lines)"))
                     : refusal},
        {std::string(translate("Delete these")), "delete", may_collect,
         may_collect ? std::string(translate("Delete these lines from the document (one undo step up to 50,000 runs "
                                             "of lines)"))
                     : refusal},
        {std::string(kCross), "close", true, {}},
    };
    // They end at the right edge after what the row already shows, and fold into a "⋯" menu
    // where the row is too narrow; the close box always stays.
    std::vector<BarItem> items;
    // Stops one short of the end: the close box is drawn on its own, outside the part that can
    // fold into the menu.
    for (std::size_t i = 0; i + 1 < std::size(actions); ++i) {
        const Action& a = actions[i];
        items.push_back({.name = a.id, .label = outside_label(widget_text(a.text), a.id), .menu_text = widget_text(a.text),
                         .tooltip = a.tooltip, .enabled = a.enabled});
    }
    const Action& close = actions[std::size(actions) - 1];
    const float close_width = button_width(close.text);
    // Reserves the close box's width and the spacing before it, so the folding bar does not take
    // up that room.
    const FoldingBar bar = folding_bar("filter", items, ImGui::GetStyle().ItemSpacing.x + close_width, true);
    // Kept for apply, which asks for another repaint while the bar is still settling; drawing
    // itself has no such side effect.
    bar_settling_ = bar.settling;
    if (bar.pressed) {
        switch (*bar.pressed) {
        case 0: choice_ = Save{}; break;
        case 1: choice_ = Copy{}; break;
        case 2: choice_ = Collect{.keep_only = true}; break;
        default: choice_ = Collect{.keep_only = false}; break;
        }
    }
    ImGui::SameLine();
    // Puts the close box flush right, but never to the left of what is already drawn: with the
    // content ending at 800 and a box 20 wide it sits at 780, unless the cursor is already past
    // that.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - close_width));
    if (button(close.text, close.id, close.enabled, close.tooltip)) choice_ = Close{};
}

void FilterPanel::draw_terms(const FilterRun& run) {
    const FilterRequest& r = run.request;
    ImGui::AlignTextToFramePadding();
    if (!r.terms.empty()) {
        // The chip for the base filter appears only with terms after it, as without them there is
        // nothing to go back from.
        if (button(filter_base_chip_text(r), "base", true, translate("Back to this filter alone")))
            choice_ = BackToBase{};
        for (std::size_t i = 0; i < r.terms.size(); ++i) {
            label(kChevron);
            ImGui::SameLine();
            // The position in the id keeps two terms with the same text apart. It is also what the
            // choice carries, and it refers to the term list of the run being drawn.
            if (button(filter_term_chip_text(r.terms[i]), "term/" + std::to_string(i), true,
                       translate("Remove this condition")))
                choice_ = RemoveTerm{i};
        }
        ImGui::SameLine();
        ImGui::TextDisabled("|");
        ImGui::SameLine();
    }
    outside_text(translate("Narrow:"));
    ImGui::SameLine();
    constexpr float kNarrowWidth = 180;
    ImGui::SetNextItemWidth(kNarrowWidth);
    let_press_through_popups(kNarrowWidth);
    // With this flag the call returns true only when Enter is pressed; the text itself stays in
    // narrow_text_ from frame to frame until apply clears it.
    const bool entered = ImGui::InputTextWithHint("##narrow", translate("and also…"), &narrow_text_,
                                                  ImGuiInputTextFlags_EnterReturnsTrue);
    note_item("filter/narrow", true, narrow_text_);
    ImGui::SameLine();
    ImGui::Checkbox(translate("without"), &requests_.without);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate("Keep the lines that do not have it"));
    note_item("filter/without", true, requests_.without ? "1" : "0");
    ImGui::SameLine();
    const bool add = button(std::string(translate("Add")), "add", !narrow_text_.empty());
    // The choice carries no text: apply reads narrow_text_. Enter in an empty field does nothing.
    if (!narrow_text_.empty() && (add || entered)) choice_ = AddTerm{};
}

void FilterPanel::draw_list(const App& app, const FilterRun& run, const FilterPanelView& view) {
    const Document& doc = *app.active_document();
    std::optional<std::uint64_t> caret_line;
    // The starts in a stale run are offsets in an older text, so comparing them with the caret's
    // line could mark the wrong row. With no value, no row is marked.
    if (!view.stale) caret_line = doc.line_start_around(doc.caret(), kCaretLineReach);
    // The result is not tested because ImGui wants EndChild after BeginChild even when the child
    // is not visible.
    ImGui::BeginChild("##rows", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    draw_rows(app, run, view, caret_line);
    ImGui::EndChild();
}

// Draws only the rows in view. Each row is one invisible selectable for the click and the marking,
// with the coloured sections painted over it through the draw list.
void FilterPanel::draw_rows(const App& app, const FilterRun& run, const FilterPanelView& view,
                            std::optional<std::uint64_t> caret_line) {
    const Document& doc = *app.active_document();
    const MonospaceRows font(app.settings.font_size, kRowFontPoints);
    const float row_height = ImGui::GetTextLineHeight() + 2;
    const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const ImU32 body = view.stale ? weak : ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 strong = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 match_bg = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    ImGuiListClipper clipper;
    // The clipper works out positions from one fixed height, so each row has to take exactly this
    // much: its own height plus the spacing ImGui puts after an item.
    clipper.Begin(int(view.listed), row_height + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
        std::vector<std::uint64_t> starts;
        std::vector<std::uint8_t> flags;
        {
            // Holds the lock only to copy the visible part; laying out rows reads the document and
            // would keep the worker waiting.
            std::lock_guard lock(run.job->mutex);
            const FilterJobState& s = run.job->state;
            // The range is held to the list's present size, which may differ from the count given
            // to the clipper: for rows 40 to 70 of a list with 60 entries, a is 40 and b is 60,
            // and 20 rows are drawn.
            const std::size_t a = std::min<std::size_t>(std::size_t(clipper.DisplayStart), s.line_starts.size());
            const std::size_t b = std::min<std::size_t>(std::size_t(clipper.DisplayEnd), s.line_starts.size());
            starts.assign(s.line_starts.begin() + std::ptrdiff_t(a), s.line_starts.begin() + std::ptrdiff_t(b));
            for (std::size_t i = a; i < b; ++i) flags.push_back(i < s.line_flags.size() ? s.line_flags[i] : 0);
        }
        for (std::size_t k = 0; k < starts.size(); ++k) {
            // The position in the whole list, not in the visible part, so that ids stay the same
            // for a row while the list scrolls.
            const std::size_t row = std::size_t(clipper.DisplayStart) + k;
            const bool context = flags[k] & kContextLineFlag;
            const std::vector<RowSection> sections =
                result_row_layout(doc.tree, starts[k], run.request.matcher.get(), context,
                                  run.request.options.column ? &*run.request.options.column : nullptr);
            // `whole` collects the sections' own text for the probe, `shown` the form prepared for
            // the font, which is what gets measured and painted.
            std::string whole;
            std::vector<std::string> shown;
            for (const RowSection& s : sections) {
                shown.push_back(widget_text(s.text));
                whole += s.text;
            }
            float width = 0;
            for (const std::string& s : shown) width += ImGui::CalcTextSize(s.c_str()).x;
            // Taken before the selectable, which moves the cursor on; the painting below needs the
            // row's top left corner.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::PushID(int(row));
            const bool selected = caret_line && *caret_line == starts[k];
            // At least as wide as the panel, so a click to the right of a short line counts too; a
            // longer line widens the content and gives the horizontal scrollbar its range.
            if (ImGui::Selectable("##row", selected, 0,
                                  ImVec2(std::max(width, ImGui::GetContentRegionAvail().x), row_height)))
                choice_ = GoToLine{starts[k]};
            ImGui::PopID();
            note_item("filter/row/" + std::to_string(row), true, whole);
            ImDrawList* draw = ImGui::GetWindowDrawList();
            // A line between rows marked as having a gap before them, drawn in the spacing above
            // the row. The first row never gets one, as nothing stands above it.
            if (row > 0 && (flags[k] & kGapBeforeFlag)) {
                const float y = at.y - 1;
                draw->AddLine(ImVec2(at.x, y), ImVec2(at.x + std::max(width, ImGui::GetContentRegionAvail().x), y), weak);
            }
            float x = at.x;
            const float y = at.y + 1;
            for (std::size_t i = 0; i < sections.size(); ++i) {
                const ImVec2 size = ImGui::CalcTextSize(shown[i].c_str());
                // Prefixes are weak in every row, body text only in context rows or a stale list,
                // and matches keep the strong colour on their background in all of them.
                ImU32 colour = (context && sections[i].format == RowFormat::Body) ? weak : body;
                if (sections[i].format == RowFormat::Prefix) colour = weak;
                if (sections[i].format == RowFormat::Match) {
                    draw->AddRectFilled(ImVec2(x, y), ImVec2(x + size.x, y + size.y), match_bg);
                    colour = strong;
                }
                draw->AddText(ImVec2(x, y), colour, shown[i].c_str());
                // Advances by the same measured width the background uses, so sections join
                // without gaps and the highlight lies exactly behind its text.
                x += size.x;
            }
        }
    }
    clipper.End();
}

void FilterPanel::apply(App& app) {
    // Exchanging the members for empty ones makes each choice count once: a second call with no
    // draw between would find no choice.
    const FilterPanelRequests r = std::exchange(requests_, FilterPanelRequests{});
    const std::optional<Choice> choice = std::exchange(choice_, std::nullopt);
    if (std::exchange(bar_settling_, false)) notify(app.repaint);
    Document* doc = app.active_document();
    const std::shared_ptr<FilterRun> current = doc && doc->id() == document_id_ ? run(doc->id()) : nullptr;
    if (!current) return;
    // Stops the worker but keeps the run, so the lines found so far stay listed.
    if (chosen<Cancel>(choice)) current->cancel.set();
    const bool stale = current->version != doc->version();
    // The row's offset belongs to the text the run was made for; after an edit it could land in
    // another line, so a stale list does not jump.
    if (const GoToLine* go = chosen<GoToLine>(choice); go && !stale) doc->jump_to_offset(go->offset);
    // Returns at once, since the later steps would act on a filter that is gone.
    if (chosen<Close>(choice)) {
        remove_filter(app, *doc);
        set_switched_on(false);
        return;
    }
    bool run_again = chosen<RunAgain>(choice) != nullptr;
    // A changed control is stored for all filters and saved with the session. A stored context
    // above the maximum differs from the limited value draw offered, so it is replaced here too.
    if (r.context_lines != app.settings.filter_context || r.whole_entries != app.settings.filter_whole_entries) {
        app.settings.filter_context = r.context_lines;
        app.settings.filter_whole_entries = r.whole_entries;
        app.session_changed();
        run_again = true;
    }
    // One rerun serves both the button and a changed setting, and it comes before AddTerm, so that
    // a new term narrows the run with the new settings.
    if (run_again) rerun_filter(app);
    if (const Collect* collect = chosen<Collect>(choice))
        collect_lines(app, collect->keep_only ? CollectMode::KeepOnly : CollectMode::DeleteKept);
    without_ = r.without;
    if (chosen<AddTerm>(choice)) {
        // Takes the inversion recorded during the draw; the field is cleared whether or not the
        // term compiled.
        add_filter_term(app, narrow_text_, r.without);
        narrow_text_.clear();
    }
    // The steps above may have replaced or removed the filter: each step below asks again.
    const auto filter_now = [&] { return run(app.active_document()->id()); };
    // An empty list is passed on purpose: with no argument rerun_filter would keep the terms.
    if (chosen<BackToBase>(choice) && filter_now()) rerun_filter(app, std::vector<NarrowTerm>{});
    if (const RemoveTerm* remove = chosen<RemoveTerm>(choice)) remove_filter_term(app, remove->index);
    if (chosen<Save>(choice) && filter_now()) save_kept_lines(app);
    if (chosen<Copy>(choice) && filter_now()) copy_kept_lines_to_clipboard(app);
    // The lookup happens only when the button was pressed, and a filter that is gone by now gives
    // null and skips the block.
    if (const std::shared_ptr<FilterRun> id_run = chosen<HighlightId>(choice) ? filter_now() : nullptr) {
        add_highlight(app.memory.highlights, id_run->request.query);
        app.session_changed();
    }
}

}  // namespace quorvel
