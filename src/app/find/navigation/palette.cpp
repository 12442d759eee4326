/*
 * Finds commands by typed words and runs the one chosen. A frame goes through draw, which first
 * has step_keys work out the matches and move the highlight, then lists them and notes a choice or
 * Escape in members. Only apply, which gets a mutable App, acts on those notes. The query doubles
 * as the open state: while query_ holds no value the palette is closed. Matching works on
 * lower-cased text and falls back to abbreviations when no command holds the words as typed.
 */
#include "app/find/navigation/palette.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/chord_text.h"
#include "app/commands/dispatcher.h"
#include "app/input/input_events.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/window_frame.h"
#include "i18n.h"
#include "json/unicode.h"

namespace quorvel {

namespace {

constexpr float kPaletteWidth = 520;
constexpr float kPaletteTop = 60;
constexpr float kListHeight = 360;

// Splits at Unicode white space and drops empty words, so "  go   to " gives "go" and "to".
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    std::int32_t i = 0;
    const auto n = std::int32_t(text.size());
    while (i < n) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(text.data(), i, n, c);
        // U8_NEXT moves i past at least one byte and gives a negative c for ill-formed bytes;
        // those stay in the word unchanged.
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // collects in it.
            word.clear();
        } else {
            word.append(text.substr(std::size_t(start), std::size_t(i - start)));
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Lets the abbreviation test step by character instead of by byte, so a part of a multi-byte
// letter cannot count as a match.
std::u32string code_points(std::string_view text) {
    std::u32string out;
    std::int32_t i = 0;
    const auto n = std::int32_t(text.size());
    while (i < n) {
        UChar32 c = 0;
        U8_NEXT(text.data(), i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : char32_t(c));
    }
    return out;
}

// What a query is matched against: the translated title, the English title and the translated
// name of the command's ribbon tab.
std::string command_text(Command c) {
    // The English title stays in the text, so a command can be found by it under another interface
    // language too.
    const std::string_view title = command_title(c);
    return fmt::format("{} {} {}", translate(title), title, translate(command_tab(c)));
}

std::string palette_label(Command c) {
    return fmt::format("{}: {}", translate(command_tab(c)), translate(command_title(c)));
}

}  // namespace

// Each word may stand anywhere, also inside a longer word, and their order does not matter: "line
// go" finds "Go to line…".
bool text_matches_words(std::string_view query, std::string_view text) {
    const std::vector<std::string> words = words_of(lower_full(query));
    if (words.empty()) return true;
    const std::string haystack = lower_full(text);
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& w) { return haystack.find(w) != std::string::npos; });
}

bool command_matches_query(Command command, std::string_view query) { return text_matches_words(query, command_text(command)); }

bool text_abbreviates_words(std::string_view query, std::string_view text) {
    const std::vector<std::string> query_words = words_of(lower_full(query));
    if (query_words.empty()) return true;
    std::vector<std::u32string> text_words;
    for (const std::string& w : words_of(lower_full(text))) text_words.push_back(code_points(w));
    // Each query word looks for a text word of its own accord, so two of them may be met by the
    // same one.
    return std::all_of(query_words.begin(), query_words.end(), [&](const std::string& q) {
        const std::u32string letters = code_points(q);
        return std::any_of(text_words.begin(), text_words.end(), [&](const std::u32string& w) {
            std::size_t next = 0;
            for (const char32_t c : w) {
                // Taking the first occurrence of each letter is enough: if the letters fit in
                // order at all, they fit this way. For "wrp" in "wrap", next goes 1, 2, stays at 2
                // for the a, then reaches 3.
                if (next < letters.size() && c == letters[next]) ++next;
            }
            return next == letters.size();
        });
    });
}

std::vector<Command> palette_matches(std::string_view query) {
    std::vector<Command> out;
    for (const Command& c : all_commands()) {
        if (command_matches_query(c, query)) out.push_back(c);
    }
    // Abbreviations are tried only when nothing matched, so they never mix with literal matches.
    if (!out.empty()) return out;
    // No command holds the words as typed (a query of no words matched every one above): a word
    // typed short, its letters in order inside one word of the text ("wrp" for "wrap"), still
    // finds the command.
    for (const Command& c : all_commands()) {
        if (text_abbreviates_words(query, command_text(c))) out.push_back(c);
    }
    return out;
}

bool CommandPalette::shown(const App&) const { return query_.has_value(); }

// Leaves the notes of the last frame alone: the next step_keys overwrites chosen_ and escape_
// before apply reads them in that frame.
void CommandPalette::open() {
    query_ = std::string();
    selected_ = 0;
    focus_request_ = true;
}

void CommandPalette::set_query(std::string query) {
    query_ = std::move(query);
    selected_ = 0;
}

// Must run before the rows are drawn, since draw lists exactly the vector returned here and
// selected_ is an index into it.
std::vector<Command> CommandPalette::step_keys(const ListKeys& keys) {
    std::vector<Command> matches = palette_matches(query_ ? *query_ : std::string_view());
    // The list may have shrunk since the last frame: a highlight on row 7 moves to row 2 when
    // three matches remain. The empty case is apart because size() - 1 would wrap.
    selected_ = matches.empty() ? 0 : std::min(selected_, matches.size() - 1);
    const std::size_t before = selected_;
    for (int i = 0; i < keys.up; ++i) {
        if (selected_ > 0) --selected_;
    }
    // Up steps are taken before down steps, and both stop at the ends instead of wrapping round.
    for (int i = 0; i < keys.down; ++i) {
        if (selected_ + 1 < matches.size()) ++selected_;
    }
    if (selected_ != before) scroll_to_selected_ = true;
    escape_ = keys.escape;
    // A choice lasts for one frame; a click on a row may still set it later in the same draw.
    chosen_.reset();
    // Enter also chooses a disabled command; apply then leaves it unrun and the palette open.
    if (keys.enter && !matches.empty()) chosen_ = matches[selected_];
    return matches;
}

void CommandPalette::draw(const App& app, WindowFrame& window_frame) {
    // Kept for apply, which builds the command's context from them after the drawing is over.
    ui_ = window_frame.ui;
    input_ = window_frame.input;
    const std::vector<Command> matches = step_keys(window_frame.list_keys);
    std::vector<bool> enabled(matches.size());
    for (std::size_t i = 0; i < matches.size(); ++i) enabled[i] = command_enabled(app, matches[i]);

    ChooserFrame frame("palette", {.top = kPaletteTop, .width = kPaletteWidth});
    ImGui::SetNextItemWidth(-1);
    // Opened again while being typed into: the toolkit's copy of the old query goes.
    const bool focus = std::exchange(focus_request_, false);
    if (focus) focus_given_ = true;
    // The matches were taken before this field, so an edit made here shows in the list from the
    // next frame on.
    if (frame.query(*query_, translate("Type a command"), focus)) {
        selected_ = 0;
        scroll_to_selected_ = true;
    }
    ImGui::Separator();

    const float row_height = ImGui::GetTextLineHeightWithSpacing();
    // At least one row high, which leaves room for the "no match" line, and at most kListHeight.
    // With rows of 20, five matches give 104 and eighteen give 360 instead of 364.
    const float list_height = std::min(kListHeight, std::max(1.0f, float(matches.size())) * row_height + 4);
    ImGui::BeginChild("palette-list", ImVec2(0, list_height));
    if (matches.empty()) {
        const std::string none(translate("No command matches."));
        ImGui::TextUnformatted(none.c_str());
        note_item("palette/none", true, none);
    }
    ImGuiListClipper clipper;
    clipper.Begin(int(matches.size()), row_height);
    // The clipper submits only visible rows; without this a highlighted row outside the view would
    // not be submitted and could not scroll itself into view.
    if (scroll_to_selected_ && !matches.empty()) clipper.ForceDisplayRangeByIndices(int(selected_), int(selected_) + 1);
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            const std::size_t i = std::size_t(r);
            const Command c = matches[i];
            const std::string label = palette_label(c);
            ImGui::PushID(r);
            // Disabled commands stay in the list, greyed, so that a search still shows they exist.
            const ImGuiSelectableFlags flags = enabled[i] ? 0 : ImGuiSelectableFlags_Disabled;
            if (ImGui::Selectable(label.c_str(), i == selected_, flags, ImVec2(ImGui::GetContentRegionAvail().x, 0)) &&
                enabled[i]) {
                chosen_ = c;
            }
            note_item(fmt::format("palette/row/{}", i), enabled[i], label);
            // Read from the current bindings rather than from the command's row, so a changed
            // chord is shown as changed.
            const Chord chord = app.key_bindings.chord_for_command(c);
            if (!chord.is_none()) {
                const std::string keys = chord_display_text(chord);
                const float width = ImGui::CalcTextSize(keys.c_str()).x;
                ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - width);
                ImGui::TextDisabled("%s", keys.c_str());
            }
            // The exchange stands after the row test, so only the highlighted row uses up the
            // request.
            if (i == selected_ && std::exchange(scroll_to_selected_, false)) {
                // The least scrolling that shows the row.
                const float top = ImGui::GetItemRectMin().y, bottom = ImGui::GetItemRectMax().y;
                const float view_top = ImGui::GetWindowPos().y, view_bottom = view_top + ImGui::GetWindowHeight();
                if (top < view_top) ImGui::SetScrollHereY(0.0f);
                else if (bottom > view_bottom) ImGui::SetScrollHereY(1.0f);
            }
            ImGui::PopID();
        }
    }
    // The window takes its height from the last frame's content: a list of another length
    // needs one more frame to be shown whole.
    resized_ = std::exchange(drawn_rows_, matches.size()) != matches.size();
    ImGui::EndChild();
}

void CommandPalette::apply(App& app) {
    if (!query_) return;
    // The toolkit gives the focus a frame later: that frame is drawn without waiting for input.
    if (std::exchange(focus_given_, false) || std::exchange(resized_, false)) notify(app.repaint);
    // Taken out at once, so a choice that may not run now is dropped and not tried again in a
    // later frame.
    const std::optional<Command> chosen = std::exchange(chosen_, std::nullopt);
    // Asked again here because Enter does not look at the enabled state.
    if (chosen && command_enabled(app, *chosen)) {
        // Closed before the command runs, not after: the palette command chosen from the palette
        // opens it again, and a later reset would undo that.
        query_.reset();
        escape_ = false;
        CommandContext context{app, ui_, input_};
        (void)execute_command(context, *chosen);
        notify(app.repaint);  // the palette goes and the command's effect shows next frame
        return;
    }
    if (std::exchange(escape_, false)) {
        query_.reset();
        notify(app.repaint);
    }
}

}  // namespace quorvel
