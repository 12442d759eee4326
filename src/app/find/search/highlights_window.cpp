/*
 * Draws the list of highlight patterns and turns a frame's clicks into changes of the App's list.
 * `draw` sees the App as const, so it works on `rows_`, a copy taken anew each time, and leaves
 * what was asked in `choice_`. `apply` then takes the choice out, writes the list back and reports
 * the change. The two belong together: `apply` relies on the `rows_` and the row index left by the
 * `draw` just before it.
 */
#include "app/find/search/highlights_window.h"

#include <algorithm>
#include <utility>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "app/app.h"
#include "app/find/search/search_ops.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "i18n.h"
#include "view/match_overlay.h"

namespace quorvel {

// Each mark brings its own leading space, so the result can be appended straight to the pattern: a
// regex for whole words gives " .* W".
std::string highlight_flag_marks(const SearchQuery& query) {
    std::string marks;
    if (query.regex) marks += " .*";
    if (query.case_sensitive) marks += " Aa";
    if (query.whole_word) marks += " W";
    return marks;
}

bool apply_highlight_edits(std::vector<Highlight>& highlights, const HighlightEdits& edits) {
    // `edits.changed` stands for changes the caller has already written into `highlights`; here it
    // only feeds the answer.
    bool changed = edits.changed;
    // The index counts rows as they were drawn. If the list has been emptied by "Remove all" in
    // the same edits, even index 0 is out of range and is skipped.
    if (edits.remove && *edits.remove < highlights.size()) {
        highlights.erase(highlights.begin() + std::ptrdiff_t(*edits.remove));
        changed = true;
    }
    // An addition is reported as a change whatever add_highlight did with it. It comes after the
    // removal, so it cannot shift the row that the index means.
    if (edits.add) {
        add_highlight(highlights, *edits.add);
        changed = true;
    }
    return changed;
}

bool HighlightsWindow::shown(const App&) const { return open_; }

void HighlightsWindow::draw(const App& app, WindowFrame&) {
    // A choice that was not applied is dropped, because its row index may not fit the list copied
    // below.
    choice_.reset();
    HighlightEdits edits;
    rows_ = app.memory.highlights;
    ToolWindow window("highlights", translate("Highlights"), ToolWindowOptions{.collapsible = true});
    if (window.visible()) {
        outside_text(translate("Patterns painted in their own colour in every document. Click a colour to change it."));
        ImGui::Dummy(ImVec2(0, 4));
        const bool safe = (accessibility_bits() & kColourBlindSafe) != 0;
        // The window grows with its rows (and scrolls once the main window is full); the table
        // is as wide as the longest pattern (within reason).
        float pattern = 0;
        // The marks are measured with the pattern because they are drawn in the same cell.
        for (const Highlight& h : rows_) pattern = std::max(pattern, text_width(h.query.pattern + highlight_flag_marks(h.query)));
        const ImVec2 natural = table_natural_size({ImGui::GetFrameHeight(), 28, std::min(pattern, ImGui::GetFontSize() * 30),
                                                   ImGui::GetFontSize()},
                                                  int(rows_.size()), false, ImGui::GetFrameHeight());
        if (!rows_.empty() && ImGui::BeginTable("marks", 4, ImGuiTableFlags_RowBg, ImVec2(natural.x, 0))) {
            for (std::size_t k = 0; k < rows_.size(); ++k) {
                Highlight& h = rows_[k];
                const std::string row = "highlights/row/" + std::to_string(k);
                // The widgets have the same labels in every row; the row number on the ID stack
                // keeps them apart.
                ImGui::PushID(int(k));
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                if (ImGui::Checkbox("##on", &h.enabled)) edits.changed = true;
                note_item(row + "/on", true, h.enabled ? "1" : "0");
                ImGui::TableNextColumn();
                // The position is read before the button moves the cursor; the swatch is painted
                // over the button's area afterwards.
                const ImVec2 at = ImGui::GetCursorScreenPos();
                if (ImGui::InvisibleButton("##colour", ImVec2(28, 16))) {
                    // Eight colours in a circle: 6 becomes 7, and 7 becomes 0.
                    h.colour = (h.colour + 1) % 8;
                    edits.changed = true;
                }
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate("Next colour"));
                const HighlightRgb c = highlight_rgb(h.colour, safe);
                ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + 28, at.y + 16), IM_COL32(c.r, c.g, c.b, 255), 3);
                note_item(row + "/colour", true, std::to_string(h.colour));
                ImGui::TableNextColumn();
                outside_text(h.query.pattern);
                const std::string marks = highlight_flag_marks(h.query);
                if (!marks.empty()) {
                    ImGui::SameLine(0, 0);
                    ImGui::TextDisabled("%s", marks.c_str());
                }
                note_item(row + "/pattern", true, h.query.pattern + marks);
                ImGui::TableNextColumn();
                // The row is only noted, not erased, as the loop is still walking `rows_`.
                if (ImGui::SmallButton("\xC3\x97")) edits.remove = k;
                note_item(row + "/remove");
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        if (rows_.empty()) {
            ImGui::TextDisabled("%s", translate("No highlights yet. Add one below, or use Mark in the search bar."));
            note_item("highlights/empty");
        }
        ImGui::Separator();
        ImGui::SetNextItemWidth(220);
        const bool entered = ImGui::InputTextWithHint("##add", translate("text or regex"), &add_text_,
                                                      ImGuiInputTextFlags_EnterReturnsTrue);
        // This asks about the item drawn last, so it has to follow the text field directly.
        if (ImGui::IsItemEdited()) add_error_.clear();
        note_item("highlights/text", true, add_text_);
        const auto toggle = [&](const char* text, bool& flag, const char* tip, const char* name) {
            ImGui::SameLine();
            if (flag) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_ButtonActive));
            const bool pressed = ImGui::Button(text);
            // The flag is flipped only after the pop, so push and pop see the same value; flipping
            // it earlier would leave ImGui's style stack unbalanced.
            if (flag) ImGui::PopStyleColor();
            if (pressed) {
                flag = !flag;
                add_error_.clear();
            }
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", translate(tip));
            note_item(std::string("highlights/") + name, true, flag ? "1" : "0");
        };
        toggle("Aa", add_case_, "Case sensitive", "case");
        toggle(".*", add_regex_, "Regular expression (linear time)", "regex");
        ImGui::SameLine();
        const bool add = ImGui::Button(translate("Add"));
        note_item("highlights/add");
        // Enter and the button do the same; with an empty field both do nothing.
        if ((add || entered) && !add_text_.empty()) {
            SearchQuery query{add_text_, add_regex_, add_case_, false, false};
            // The compiled matcher is thrown away: this only tests the pattern, and the list keeps
            // the query. A pattern that fails stays in the field with its error below.
            if (auto compiled = Matcher::compile(query, Encoding{}); compiled) {
                edits.add = std::move(query);
                add_error_.clear();
            } else {
                add_error_ = compiled.error();
            }
        }
        if (!add_error_.empty()) {
            const bool dark = is_dark(UiTheme(app.settings.theme));
            ImGui::PushStyleColor(ImGuiCol_Text, pack_abgr(role_text_colour(ColourRole::Bad, dark)));
            outside_text(add_error_);
            ImGui::PopStyleColor();
            note_item("highlights/error", true, add_error_);
        }
        if (!rows_.empty()) {
            if (ImGui::Button(translate("Remove all"))) {
                // Only the copy is emptied here; `changed` makes `apply` write it to the App's
                // list.
                rows_.clear();
                edits.changed = true;
            }
            note_item("highlights/remove-all");
        }
    }
    // Closing discards the edits of the same frame, a ticked box included.
    if (window.closed()) {
        choice_ = Close{};
    } else if (edits.changed || edits.remove || edits.add) {
        choice_ = std::move(edits);
    }
}

void HighlightsWindow::apply(App& app) {
    // Taking the choice out leaves `choice_` empty, so a second call cannot apply the same edits
    // twice.
    const auto choice = std::exchange(choice_, std::nullopt);
    if (chosen<Close>(choice)) open_ = false;
    const HighlightEdits* chosen_edits = chosen<HighlightEdits>(choice);
    if (!open_ || !chosen_edits) return;
    const HighlightEdits& edits = *chosen_edits;
    // The copy goes in first, with its switches and colours, and then the removal and addition
    // work on it. In the other order the copy would overwrite both.
    if (edits.changed) app.memory.highlights = rows_;
    // The field is cleared only now that the pattern is really being added; its toggles stay for
    // the next one.
    if (edits.add) add_text_.clear();
    if (apply_highlight_edits(app.memory.highlights, edits)) app.session_changed();
}

}  // namespace quorvel
