/*
 * Draws the search bar as a docked panel and carries out what was pressed in it, in two phases
 * each frame. draw() sees the App as const: it copies the pattern and replacement into scratch
 * strings, lets the controls edit those, and records edits, history steps and at most one choice.
 * apply() then writes the edits into the bar's state, acts on the choice, compiles the pattern for
 * its error text and refreshes the search overlay. The free functions at the top give other code
 * access to that same state, and the history travels to and from the saved session through
 * remember() and restore().
 */
#include "app/find/search/search_panel.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/find/filter/filter_commands.h"
#include "app/find/search/saved_searches.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_commands.h"
#include "app/find/search/search_ops.h"
#include "app/find/search/search_routes.h"
#include "app/logs/values/time_range.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/take_keyboard.h"
#include "app/ui/theme.h"
#include "app/ui/press_through_popups.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "replace.h"
#include "state/records.h"
#include "state/session_state.h"
#include "utf8.h"
#include "view/fonts/widget_font.h"

namespace quorvel {

// Looked up from the App's windows on each call. The reference is to the panel's own state, so a
// write through it is what the next draw() copies into its fields.
SearchBarState& search_bar_state(App& app) { return app.windows.find<SearchPanel>().state(); }
const SearchBarState& search_bar_state(const App& app) { return app.windows.find<SearchPanel>().state(); }

SearchWaits& search_waits(App& app) { return app.windows.find<SearchPanel>().waits(); }

const SearchQuery& search_bar_query(const App& app) { return search_bar_state(app).query; }
bool search_bar_invert(const App& app) { return search_bar_state(app).negate; }
std::optional<std::uint64_t> search_bar_column(const App& app) { return search_bar_state(app).column; }

// Replaces the query and the invert switch only. The column limit, the browsing position in the
// history and the message stay as they were.
void put_in_search_bar(App& app, SearchQuery query, bool invert) {
    SearchBarState& bar = search_bar_state(app);
    bar.query = std::move(query);
    bar.negate = invert;
}

// The column counts from 0, while the bar shows it counted from 1.
void limit_search_bar_to_column(App& app, std::uint64_t column) { search_bar_state(app).column = column; }

// Records the query passed in, which need not be the one in the bar; the bar's own query is left
// alone.
void remember_search(App& app, const SearchQuery& query) {
    SearchBarState& bar = search_bar_state(app);
    push_search_history(bar.history, bar.history_pos, query);
}

const std::string& search_bar_message(const App& app) { return search_bar_state(app).message; }
void set_search_bar_message(App& app, std::string text) { search_bar_state(app).message = std::move(text); }
void clear_search_bar_message(App& app) { search_bar_state(app).message.clear(); }

namespace {

// The widest the pattern field gets, and the fixed width of the replacement field.
constexpr float kFieldWidth = 320;
// The least the pattern field gives way to in a narrow bar: still room to read a pattern.
constexpr float kFieldLeastWidth = 100;
// Counted in characters, not bytes, so cutting a long pattern for the menu does not split a UTF-8
// sequence.
constexpr std::size_t kHistoryMenuChars = 80;

bool dark_theme(const App& app) { return is_dark(UiTheme(app.settings.theme)); }

// A button named `id` for the tests, with a tooltip when given.
bool named_button(const char* label, std::string_view id, const char* tooltip = nullptr, bool enabled = true) {
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(label);
    ImGui::EndDisabled();
    note_item(std::string("search/") + std::string(id), enabled);
    // ImGui does not report a disabled item as hovered unless asked to, and the tooltip is wanted
    // on a greyed button too.
    if (tooltip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tooltip);
    return pressed;
}

// The first `n` characters of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0, chars = 0;
    while (i < text.size() && chars < n) {
        // Steps over the lead byte, then over the continuation bytes (10xxxxxx) that belong to it.
        // For the bytes C3 A9 3D and n = 1, i goes to 1, A9 takes it to 2, and the result is the
        // two bytes of one whole character. A text shorter than n characters comes back complete.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return std::string(text.substr(0, i));
}

}  // namespace

// Answers false, leaving the message untouched, when it is not a find next result. A result with a
// match needs a document, because the match is selected in it; a result without one only sets the
// text.
bool SearchPanel::take(App& app, Document* doc, AppMessage& message) {
    const auto* m = std::get_if<msg::FindNextResult>(&message);
    if (!m) return false;
    std::string text;
    if (m->found) {
        select_and_centre(*doc, m->start, m->end);
        doc->mark_jump(m->start);
        if (m->wrapped) text = std::string(translate("Wrapped around"));
    } else {
        text = std::string(translate("No matches"));
    }
    // Announces only when there is something to say, but replaces the bar's message in each case,
    // so a plain hit clears an earlier "No matches".
    if (!text.empty()) app.status.announcement = text;
    state_.message = std::move(text);
    return true;
}

void take_find_next_result(App& app, Document* doc, AppMessage& message) {
    (void)app.windows.find<SearchPanel>().take(app, doc, message);
}

// Writes one line per entry in the order of the list, and restore() appends them in the same
// order, so the newest entry stays at the front.
void SearchPanel::remember(const App&, SessionState& state) const {
    std::vector<std::string> lines;
    for (const SearchQuery& entry : state_.history) lines.push_back(search_history_text(entry));
    state.lines.set(kSearchHistoryKey, std::move(lines));
}

void SearchPanel::restore(App&, const SessionState& state) {
    const auto history = state.lines.values(kSearchHistoryKey.key);
    // A session without stored history keeps the current list; otherwise the stored one replaces
    // it entirely.
    if (history.empty()) return;
    state_.history.clear();
    for (const auto& line : history) {
        // A line that yields an empty pattern is skipped, so the history holds no entry that would
        // search for nothing.
        if (SearchQuery entry = parse_search_history(line); !entry.pattern.empty())
            state_.history.push_back(std::move(entry));
    }
}

bool SearchPanel::shown(const App&) const { return switched_on(); }

// The pattern field: history browsing with Up and Down, Enter to search, Escape to close.
void SearchPanel::draw_pattern_field(bool was_refocus) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(translate("Find"));
    ImGui::SameLine();
    // Two requests lead here: focus_field, set from outside or by a history pick, and was_refocus,
    // left by Enter in the previous frame. Only the first can also select the text.
    if (state_.focus_field || was_refocus) {
        // After a pick from the history menu the text is not selected. The exchange runs only when
        // focus_field is set, so the mark waits for the focus request it belongs to.
        const bool select = state_.focus_field && !std::exchange(refocus_after_history_, false);
        // Find again while the field is being typed into: it takes the keyboard afresh, so that
        // its text is selected as when the bar opens.
        if (select && ImGui::GetActiveID() == ImGui::GetID("##pattern")) ImGui::ClearActiveID();
        take_keyboard_here();
        // The request itself is cleared later, in apply(), once this flag shows that the field was
        // drawn with it.
        focus_taken_ = state_.focus_field;
        // Stays set until the field is really active, which can be a later frame than the one
        // asking for the keyboard.
        if (select) select_on_focus_ = true;
    }
    // What must stay on the row after the field (the history's arrow, the "⋯" menu the other
    // buttons fold into and the close box) keeps its room: in a narrow bar the field gives way
    // first, down to its least width, so that those are never pushed past the bar's edge.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float kept = spacing + ImGui::GetFrameHeight() + spacing + folding_more_width() + spacing +
                       button_width("\xC3\x97##close");
    // With 500 units left and 120 kept, 380 is cut to 320; with 180 left, 60 is raised to 100.
    const float width = std::clamp(ImGui::GetContentRegionAvail().x - kept, kFieldLeastWidth, kFieldWidth);
    ImGui::SetNextItemWidth(width);
    let_press_through_popups(width);
    // The text as the frame began: the measure of whether anything was typed, and what history
    // steps and Escape put back.
    const std::string before = pattern_;
    // Read before the field is drawn and from the previous frame's activity, because the field
    // gives up the keyboard on Escape while it is being drawn.
    const bool escape = field_active_ && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    const ImGuiIO& io = ImGui::GetIO();
    // Up and Down browse the history; the field holds its own copy of the text while it is
    // edited, so the entry is put into that copy here and into the App after drawing.
    struct Browse {
        SearchPanel* panel;
    } browse{this};
    // ImGui takes a plain function pointer here, so the lambda captures nothing and reaches the
    // panel through UserData.
    const auto on_history = [](ImGuiInputTextCallbackData* data) {
        auto* b = static_cast<Browse*>(data->UserData);
        const ImGuiIO& keys = ImGui::GetIO();
        // Arrow keys pressed with Ctrl or Super do not browse; the field's text stays as it is.
        if (data->EventFlag != ImGuiInputTextFlags_CallbackHistory || keys.KeyCtrl || keys.KeySuper) return 0;
        const bool up = data->EventKey == ImGuiKey_UpArrow;
        if (up) b->panel->history_up_ = true;
        else b->panel->history_down_ = true;
        // Browses with copies of the position and the query, just to learn which text to show. The
        // real step is made once in apply_field_edits(); moving the position here as well would
        // skip an entry.
        std::optional<std::size_t> pos = b->panel->state_.history_pos;
        SearchQuery shown = b->panel->state_.query;
        // The field's buffer can be ahead of the stored query while it is being edited, so the
        // step starts from the buffer.
        shown.pattern.assign(data->Buf, std::size_t(data->BufTextLen));
        browse_search_history(b->panel->state_.history, pos, b->panel->history_up_, b->panel->history_down_, shown);
        // Goes through ImGui's own edit calls, which keep the cursor and text length right and
        // mark the buffer as changed.
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, shown.pattern.c_str());
        return 0;
    };
    // Enter ends the field's editing and is answered by the field itself (the toolkit's own
    // report of it), so a key seen by no one else never goes missing.
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackHistory;
    // ImGui applies this flag when the field becomes active, so it must already be passed in the
    // frame where that happens.
    if (select_on_focus_) flags |= ImGuiInputTextFlags_AutoSelectAll;
    const bool entered = ImGui::InputTextWithHint("##pattern", translate("text or regex"), &pattern_, flags,
                                                  on_history, &browse);
    if (ImGui::IsItemActive()) select_on_focus_ = false;
    if (history_up_ || history_down_) pattern_ = before;  // the App's pattern follows the browse itself
    // After a history step both texts are equal again, so a step does not count as typing;
    // otherwise apply_field_edits() would reset the very position it is about to move.
    if (pattern_ != before) pattern_edited_ = true;
    note_item("search/field", true, pattern_);
    if (entered) {
        // Enter searches forward and Shift+Enter backward. Enter also ends the editing, so
        // refocus_ makes the field take the keyboard again in the next frame.
        choice_ = Find{.forward = !io.KeyShift};
        refocus_ = true;
    }
    if (escape) {
        // The toolkit puts back the text the field had when it took the keyboard; closing keeps
        // what was typed.
        pattern_ = before;
        // The flag is not needed here, as apply_field_edits() stores the pattern for a Close
        // choice as well.
        pattern_edited_ = false;
        choice_ = Close{};
    }
    // Serves the Escape test of the next frame; an Escape already answered leaves it false.
    field_active_ = ImGui::IsItemActive() && !escape;

}

// The history's arrow button and its menu.
void SearchPanel::draw_history_menu() {
    ImGui::BeginDisabled(state_.history.empty());
    // The toolkit's own down arrow: the interface font has no glyph for a small triangle.
    if (ImGui::ArrowButton("##history", ImGuiDir_Down)) ImGui::OpenPopup("search-history");
    ImGui::EndDisabled();
    note_item("search/history", !state_.history.empty());
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", translate("Search history (Up/Down in the field)"));
    if (ImGui::BeginPopup("search-history")) {
        for (std::size_t i = 0; i < state_.history.size(); ++i) {
            const SearchQuery& entry = state_.history[i];
            // Two long patterns can share their first 80 characters, so the row's index keeps
            // their ids apart.
            ImGui::PushID(int(i));
            if (outside_row(first_chars(entry.pattern, kHistoryMenuChars), false)) {
                // Only recorded here. The history is changed in apply(), after this loop over it
                // has ended.
                choice_ = HistoryEntry{entry};
                ImGui::CloseCurrentPopup();
            }
            ImGui::PopID();
            note_item("search/history/" + std::to_string(i));
        }
        ImGui::Separator();
        if (ImGui::MenuItem(translate("Clear history"))) choice_ = ClearHistory{};
        note_item("search/history/clear");
        ImGui::EndPopup();
    }

}

// The switches and buttons of the row, folding into a menu where the window is narrow; answers
// whether "Saved searches" was pressed.
bool SearchPanel::draw_option_bar(const App& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const SearchQuery& q = state_.query;
    // The rest of the row folds into a "⋯" menu where the window is too narrow for it; the close
    // box and the bar's message always stay.
    enum Item : std::size_t {
        // The order here is the order on the row, and each value is also an index into items.
        // Cancel must stay last, since the list's size is taken from it.
        Saved, Case, Word, Regex, Multiline, Selection, Time, Prev, Next, FindAll, Bar, Invert, Fields, Filter,
        Column, AllColumns, Mark, Cancel
    };
    const std::optional<std::string> range = time_range_text(app);
    const std::string time = translate("Time");
    // The stored column counts from 0: column 2 reads "in column 3".
    const std::string column_text =
        state_.column ? translate_format("in column {n}", {{"n", std::to_string(*state_.column + 1)}}) : std::string();
    // The limit is shown only for an active document in table view. Elsewhere it is hidden but
    // stays set, and appears again with the next table.
    const bool column_shown = [&] {
        const Document* doc = app.active_document();
        return doc && doc->table_view && state_.column;
    }();
    const bool dark = dark_theme(app);
    // One slot for each enumerator, 18 in all. A slot that is not filled keeps an empty name,
    // which marks it as not applicable in this frame.
    std::vector<BarItem> items(std::size_t(Cancel) + 1);
    const auto set = [&](Item at, BarItem item) { items[std::size_t(at)] = std::move(item); };
    set(Saved, {.name = "saved", .label = "\xE2\x98\x85##saved", .menu_text = std::string(translate("Saved searches")) + "\xE2\x80\xA6",
                .tooltip = translate("Saved searches")});
    set(Case, {.name = "case", .label = "Aa", .menu_text = translate("Case sensitive"), .tooltip = translate("Case sensitive"),
               .on = q.case_sensitive});
    set(Word, {.name = "word", .label = "W", .menu_text = translate("Whole word"), .tooltip = translate("Whole word"),
               .on = q.whole_word});
    set(Regex, {.name = "regex", .label = ".*", .menu_text = translate("Regular expression (linear time)"),
                .tooltip = translate("Regular expression (linear time)"), .on = q.regex});
    set(Multiline, {.name = "multiline", .label = "\\n", .menu_text = translate("Multiline: dot matches newline"),
                    .tooltip = translate("Multiline: dot matches newline"), .on = q.multiline});
    set(Selection, {.name = "selection", .label = "Sel", .menu_text = translate("Search in selection (Find All / Replace All)"),
                    .tooltip = translate("Search in selection (Find All / Replace All)"), .on = state_.in_selection});
    {
        // The time range: shown selected while one is set, its description as the tooltip.
        BarItem item{.name = "time", .label = time, .menu_text = time,
                     .tooltip = range ? *range : std::string(translate("Search and filter only between two times")),
                     .on = range.has_value()};
        item.width = ImGui::CalcTextSize(time.c_str()).x;
        // time and range are captured by reference and must outlive the drawing, which they do as
        // locals of this function. The tooltip is captured by value because item is moved into the
        // list below.
        item.draw = [&time, &range, tip = item.tooltip] {
            ImGui::AlignTextToFramePadding();
            const bool clicked =
                ImGui::Selectable((time + "##time-range").c_str(), range.has_value(), 0, ImGui::CalcTextSize(time.c_str()));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip.c_str());
            note_item("search/time", true, range ? *range : std::string());
            return clicked;
        };
        set(Time, std::move(item));
    }
    const std::string prev_hover = text_with_chord(translate("Find previous"), Command(cmd::kFindPrev), app.key_bindings);
    const std::string next_hover = text_with_chord(translate("Find next"), Command(cmd::kFindNext), app.key_bindings);
    set(Prev, {.name = "prev", .label = "\xE2\x97\x80##prev", .menu_text = prev_hover, .tooltip = prev_hover});
    set(Next, {.name = "next", .label = "\xE2\x96\xB6##next", .menu_text = next_hover, .tooltip = next_hover});
    set(FindAll, {.name = "find-all", .label = std::string(translate("Find All")) + "##find-all"});
    set(Bar, {.name = "bar", .separator = true});
    set(Invert, {.name = "invert", .label = "!", .menu_text = translate("Filter: keep the lines WITHOUT a match"),
                 .tooltip = translate("Filter: keep the lines WITHOUT a match"), .on = state_.negate});
    const std::string fields_tip = translate("Filter by fields: JSON Lines, logfmt (key=value), or the columns of web server and syslog "
                                             "logs. .status >= 500 and (.method = POST or .time >= 10:00); also ==, !=, <, in (a, b), "
                                             "contains, ~ regex, exists, missing, not");
    set(Fields, {.name = "fields", .label = "{}", .menu_text = translate("Filter by fields"), .tooltip = fields_tip,
                 .on = state_.filter_by_fields});
    const std::string filter_hover =
        text_with_chord(translate("Show only the lines with a match"), Command(cmd::kFilter), app.key_bindings);
    set(Filter, {.name = "filter", .label = std::string(translate("Filter")) + "##filter", .tooltip = filter_hover});
    if (column_shown) {
        BarItem text{.name = "column", .label = column_text,
                     .tooltip = translate("Filter looks at this column only (set from a column header's menu)"), .enabled = false};
        text.width = ImGui::CalcTextSize(column_text.c_str()).x;
        // Answers false because this is plain text: it has a tooltip but cannot be pressed.
        text.draw = [&column_text, dark, tip = text.tooltip] {
            ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(role_text_colour(ColourRole::Info, dark)));
            ImGui::TextUnformatted(column_text.c_str());
            ImGui::PopStyleColor();
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip.c_str());
            note_item("search/column", true, column_text);
            return false;
        };
        set(Column, std::move(text));
        set(AllColumns, {.name = "all-columns", .label = "\xC3\x97##all-columns", .menu_text = translate("Filter in all columns"),
                         .tooltip = translate("Filter in all columns")});
    }
    set(Mark, {.name = "mark", .label = std::string(translate("Mark")) + "##mark",
               .tooltip = translate("Highlight this pattern in its own colour (View \xE2\x86\x92 Highlights)")});
    if (find_all_running(app)) set(Cancel, {.name = "cancel", .label = std::string(translate("Cancel")) + "##cancel"});
    // Items that do not apply now are left out, not folded.
    std::vector<Item> order;
    // order maps a position on the row back to its enumerator. With no column shown and no Find
    // All running, Column, AllColumns and Cancel are left out, so Mark (16) stands at position 14
    // and a press there is read as order[14].
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].name.empty()) order.push_back(Item(i));
    std::vector<BarItem> shown_items;
    for (const Item i : order) shown_items.push_back(items[std::size_t(i)]);
    const float spacing = style.ItemSpacing.x;
    // Room for what is drawn after the folding bar on the same row: the close box and, when there
    // is one, the message.
    float keep = spacing + button_width("\xC3\x97##close");
    if (!state_.message.empty()) keep += spacing + ImGui::CalcTextSize(state_.message.c_str()).x;
    const FoldingBar bar = folding_bar("search", shown_items, keep);
    // Passed on to apply(), which asks for another frame while the bar's layout is settling.
    bar_settling_ = bar.settling;
    bool open_saved = false;
    if (bar.pressed) {
        switch (order[*bar.pressed]) {
        case Saved: open_saved = true; break;
        case Case: choice_ = Flip{Option::Case}; break;
        case Word: choice_ = Flip{Option::Word}; break;
        case Regex: choice_ = Flip{Option::Regex}; break;
        case Multiline: choice_ = Flip{Option::Multiline}; break;
        case Selection: choice_ = Flip{Option::Selection}; break;
        case Time: choice_ = TimeRange{}; break;
        case Prev: choice_ = Find{.forward = false}; break;
        case Next: choice_ = Find{.forward = true}; break;
        case FindAll: choice_ = SearchPanel::FindAll{}; break;
        case Invert: choice_ = Flip{Option::Invert}; break;
        case Fields: choice_ = Flip{Option::Fields}; break;
        case Filter: choice_ = SearchPanel::Filter{}; break;
        case AllColumns: choice_ = SearchPanel::AllColumns{}; break;
        case Mark: choice_ = SearchPanel::Mark{}; break;
        case Cancel: choice_ = CancelFindAll{}; break;
        // Neither the separator nor the column text leads to a choice; they are listed so that the
        // switch covers each enumerator.
        case Bar:
        case Column: break;
        }
    }
    return open_saved;
}

// The saved searches' menu: a name to save the search under, each saved one to run or delete.
void SearchPanel::draw_saved_searches(const App& app, bool open) {
    const SearchQuery& q = state_.query;
    // ImGui forms a popup's id from the current id stack, so it is opened at the same level where
    // it is begun. A call from inside the folded menu would produce another id and nothing would
    // show.
    if (open) ImGui::OpenPopup("saved-searches");
    if (ImGui::BeginPopup("saved-searches")) {
        // An empty item that gives the popup a least width of 260.
        ImGui::Dummy(ImVec2(260, 0));
        ImGui::SetNextItemWidth(150);
        ImGui::InputTextWithHint("##saved-name", translate("Name"), &saved_name_);
        note_item("search/saved/name", true, saved_name_);
        ImGui::SameLine();
        // A name of white space only does not count, and there must be a pattern to save.
        const bool savable = !utf8::trim_white_space(saved_name_).empty() && !q.pattern.empty();
        if (named_button(translate("Save search"), "saved/save",
                         translate("Saves the pattern with its options, \xE2\x80\x9C!\xE2\x80\x9D and the column"), savable))
            choice_ = SaveSearch{std::exchange(saved_name_, std::string())};
        if (!app.memory.saved_searches.empty()) ImGui::Separator();
        for (std::size_t i = 0; i < app.memory.saved_searches.size(); ++i) {
            const SavedSearch& entry = app.memory.saved_searches[i];
            const std::string row = "search/saved/" + std::to_string(i);
            ImGui::PushID(int(i));
            if (ImGui::Button(outside_label(entry.name, "run").c_str())) {
                // An index, not the entry itself: it is used in apply() of the same frame, after
                // this loop has finished with the list.
                choice_ = RunSaved{i};
                ImGui::CloseCurrentPopup();
            }
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", widget_text(saved_search_tip(entry)).c_str());
            note_item(row, true, entry.name);
            ImGui::SameLine();
            // Does not close the popup, so several searches can be deleted one after the other.
            if (ImGui::SmallButton("\xC3\x97")) choice_ = DeleteSaved{i};
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate("Delete"));
            note_item(row + "/delete");
            ImGui::PopID();
        }
        ImGui::EndPopup();
    }
}

// The replacement row: its field and the Replace, Replace All and Preview buttons.
void SearchPanel::draw_replace_row() {
    if (state_.replace_row_shown) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(translate("Replace"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(kFieldWidth);
        const std::string hint(kReplacementHint);
        // Edits the scratch copy; without this flag apply_field_edits() would drop the new text.
        if (text_field("##replacement", replacement_, hint.c_str())) replacement_edited_ = true;
        note_item("search/replacement", true, replacement_);
        ImGui::SameLine();
        {
            const std::string label = std::string(translate("Replace")) + "##replace";
            if (named_button(label.c_str(), "replace")) choice_ = Replace{};
        }
        ImGui::SameLine();
        {
            const std::string label = std::string(translate("Replace All")) + "##replace-all";
            if (named_button(label.c_str(), "replace-all")) choice_ = ReplaceAll{};
        }
        ImGui::SameLine();
        {
            const std::string label = std::string(translate("Preview")) + "##replace-preview";
            if (named_button(label.c_str(), "replace-preview")) choice_ = Preview{};
        }
    }
}

// Begins by clearing what the last frame recorded and copying the texts afresh, so changes made to
// the state between frames show up. Several controls write the same choice_, and the last one to
// do so in a frame wins.
void SearchPanel::draw(const App& app, WindowFrame&) {
    choice_.reset();
    pattern_ = state_.query.pattern;
    replacement_ = state_.replace_text;
    pattern_edited_ = replacement_edited_ = false;
    history_up_ = history_down_ = false;
    focus_taken_ = false;
    // Taken out before the field is drawn, because Enter in this frame may set it again for the
    // next one.
    const bool was_refocus = std::exchange(refocus_, false);

    const ImGuiStyle& style = ImGui::GetStyle();
    const float row = ImGui::GetFrameHeightWithSpacing();
    int lines = 1 + (state_.replace_row_shown ? 1 : 0);
    float height = row * float(lines) + style.WindowPadding.y * 2;
    // The panel's height is needed before its contents are drawn, so it uses the error found by
    // the previous apply(). With the replace row and no error it is two rows plus the padding
    // above and below.
    if (!error_.empty()) height += ImGui::CalcTextSize(error_.c_str()).y + style.ItemSpacing.y;
    DockedPanel panel("search", *this, height);

    draw_pattern_field(was_refocus);
    ImGui::SameLine();
    draw_history_menu();
    // The option bar is drawn first, as the argument, and its answer opens the saved searches in
    // the same frame.
    draw_saved_searches(app, draw_option_bar(app));
    ImGui::SameLine();
    if (named_button("\xC3\x97##close", "close")) choice_ = Close{};
    if (!state_.message.empty()) {
        ImGui::SameLine();
        outside_text(state_.message);
        note_item("search/message", true, state_.message);
    }

    if (!error_.empty()) {
        const Rgba colour = role_text_colour(ColourRole::Bad, dark_theme(app));
        ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(colour));
        outside_text(error_);
        ImGui::PopStyleColor();
        note_item("search/error", true, error_);
    }

    draw_replace_row();
}

// The order matters: the typed text goes into the query before the choice acts, so Enter searches
// for what was just typed, and the error check comes last, so it judges the query the choice left
// behind.
void SearchPanel::apply(App& app) {
    if (focus_taken_) {
        state_.focus_field = false;
        // The field takes the keyboard in the next frame: drawn at once, it is ready before the
        // first key typed after Ctrl+F arrives.
        notify(app.repaint);
    }
    if (shown(app)) {
        // What the controls changed shows in the next frame, which nothing else may ask for.
        if (pattern_edited_ || replacement_edited_ || history_up_ || history_down_ || choice_) notify(app.repaint);
        apply_field_edits();
        apply_choice(app);
        show_pattern_error(app);
    }
    if (std::exchange(bar_settling_, false)) notify(app.repaint);
    // Runs with the bar hidden too, because the highlight patterns are painted without it.
    refresh_search_overlay(app);
}

// The fields' texts into the query, closing keeping what was typed, and the history steps.
void SearchPanel::apply_field_edits() {
    SearchQuery& q = state_.query;
    if (pattern_edited_ || chosen<Close>(choice_)) {
        // Typing a different pattern ends browsing. Closing with the text unchanged keeps the
        // position.
        if (q.pattern != pattern_) state_.history_pos.reset();
        q.pattern = pattern_;
    }
    if (replacement_edited_) state_.replace_text = replacement_;
    // Called in each frame the bar is shown, usually with both flags false; this is the step that
    // really moves the position and changes the query.
    browse_search_history(state_.history, state_.history_pos, history_up_, history_down_, q);
}

void SearchPanel::apply_choice(App& app) {
    // Taken out before acting, so a choice is carried out once.
    const std::optional<Choice> choice = std::exchange(choice_, std::nullopt);
    if (!choice) return;
    SearchQuery& q = state_.query;
    if (const Flip* flip = chosen<Flip>(choice)) {
        switch (flip->option) {
            case Option::Case: q.case_sensitive = !q.case_sensitive; break;
            case Option::Word: q.whole_word = !q.whole_word; break;
            case Option::Regex: q.regex = !q.regex; break;
            case Option::Multiline: q.multiline = !q.multiline; break;
            case Option::Selection: state_.in_selection = !state_.in_selection; break;
            case Option::Invert: state_.negate = !state_.negate; break;
            case Option::Fields: state_.filter_by_fields = !state_.filter_by_fields; break;
        }
    }
    if (const HistoryEntry* entry = chosen<HistoryEntry>(choice)) {
        take_history_entry(entry->entry, q);
        // Puts the keyboard back into the field after the menu, with the mark that stops the text
        // from being selected.
        state_.focus_field = true;
        refocus_after_history_ = true;
    }
    if (chosen<ClearHistory>(choice)) {
        state_.history.clear();
        state_.history_pos.reset();
    }
    if (const SaveSearch* save = chosen<SaveSearch>(choice);
        save && add_saved_search(app.memory.saved_searches, save->name, q, state_.negate, state_.column))
        app.session_changed();
    // The index is checked against the current length, so one past the end deletes nothing.
    if (const DeleteSaved* gone = chosen<DeleteSaved>(choice); gone && gone->index < app.memory.saved_searches.size()) {
        app.memory.saved_searches.erase(app.memory.saved_searches.begin() + std::ptrdiff_t(gone->index));
        app.session_changed();
    }
    if (const RunSaved* run = chosen<RunSaved>(choice)) {
        run_saved_search(app, run->index);
        // q refers to the bar's own query, so this brings the scratch copy in line with whatever
        // pattern the run left there.
        pattern_ = q.pattern;
    }
    if (chosen<TimeRange>(choice)) app.windows.find<TimeRangeWindow>().open(app);
    if (chosen<AllColumns>(choice)) state_.column.reset();
    // Only hides the bar; the query, the history and the options remain for the next opening.
    if (chosen<Close>(choice)) set_switched_on(false);
    if (chosen<CancelFindAll>(choice)) cancel_find_all(app);
    if (chosen<FindAll>(choice)) find_all(app);
    if (const Find* find = chosen<Find>(choice)) find_next(app, find->forward);
    if (chosen<Replace>(choice)) replace_selected_match(app);
    if (chosen<ReplaceAll>(choice)) start_replace_all(app);
    if (chosen<Preview>(choice)) start_replace_preview(app);
    if (chosen<Filter>(choice)) {
        // Goes through the command dispatcher, so the button runs the same command as its key
        // chord.
        CommandContext context{app, ImGui::GetCurrentContext(), nullptr};
        execute_command(context, Command(cmd::kFilter));
    }
    if (chosen<Mark>(choice)) mark_pattern(app);
}

// The error under the row follows the pattern and the active document's encoding.
void SearchPanel::show_pattern_error(App& app) {
    const SearchQuery& q = state_.query;
    std::string error;
    // An empty pattern is no error. Without an active document the pattern is compiled for a
    // default Encoding, so a mistake in it still shows.
    if (!q.pattern.empty()) {
        const Document* doc = app.active_document();
        const auto matcher = search_matcher(app, doc ? doc->tree.encoding() : Encoding{});
        if (!matcher) error = search_error_text(matcher.error());
    }
    // Asks for a frame only when the text changed; doing so each time would keep the window
    // repainting without end.
    if (error != error_) {
        error_ = std::move(error);
        notify(app.repaint);
    }
    // A pending request for the keyboard is met only by drawing the field again, so another frame
    // is asked for.
    if (refocus_ || state_.focus_field) notify(app.repaint);
}

}  // namespace quorvel
