/*
 * Lists the rebindable targets in a filterable table and turns a click followed by a key press
 * into a new binding. Drawing sees the app as const and only records what was clicked; `apply`
 * carries that out afterwards and asks for another frame. Captured keys take a shorter path:
 * `take_keys` changes the bindings at once. It has to run before `draw`, which reads the flag that
 * keeps an Escape ending a capture from also closing the window. Both paths change a single
 * binding through `apply_rebinding`, so conflicts and the notice are handled alike.
 */
#include "app/find/navigation/shortcuts.h"

#include <imgui.h>

#include <algorithm>
#include <utility>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/chord_text.h"
#include "app/find/navigation/palette.h"
#include "app/input/chord_match.h"
#include "app/tabs/file_commands.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/theme.h"
#include "i18n.h"

namespace quorvel {

namespace {

constexpr std::string_view kNoChord = "\xE2\x80\x94";

// Gives the English text, which callers translate for display; the row's search text uses it
// untranslated as well.
std::string_view group_text(const BindingTarget& t) {
    switch (t.kind) {
    case TargetKind::Menu: return "Open menu";
    case TargetKind::FileMenu: return "File menu access key";
    case TargetKind::Command: return command_tab(t.command);
    }
    return "";
}

// Only a menu target is named by its tab; a File menu access key shares the title of the command
// it runs.
std::string_view title_text(const BindingTarget& t) {
    return t.kind == TargetKind::Menu ? t.tab_name() : command_title(t.command);
}

// `keys` is shown as written, only `description` goes through translation.
struct ControlRow {
    std::string_view keys;
    std::string_view description;
};
constexpr ControlRow kStandardControls[] = {
    {"Ctrl+\xE2\x86\x90/\xE2\x86\x92, Ctrl+Backspace/Delete", "Word movement / delete word"},
    {"Home / End, Ctrl+Home / Ctrl+End", "Line start (smart) / end, document start / end"},
    {"Ctrl+wheel", "Zoom"},
    {"Double / triple click", "Select word / line"},
    {"Alt+drag", "Column (block) selection"},
    {"Alt+click", "Add a cursor"},
    {"Esc", "Back to one cursor"},
    {"Up / Down in the find field", "Search history"},
};

ImVec4 notice_colour() {
    const bool dark = ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f;
    const Rgba c = role_text_colour(ColourRole::Warning, dark);
    return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

}  // namespace

std::vector<std::string> binding_target_titles(const std::vector<BindingTarget>& targets) {
    std::vector<std::string> out;
    for (const BindingTarget& t : targets) out.emplace_back(translate(title_text(t)));
    return out;
}

// A chord with `command` set drops its `ctrl` and `mac_cmd` marks, so the binding does not depend
// on which of them came with the press. The next and previous tab commands keep them as captured.
Chord normalised_capture(const BindingTarget& target, Chord chord) {
    const bool tab_stepping = target.kind == TargetKind::Command &&
                              (target.command == Command(cmd::kNextTab) || target.command == Command(cmd::kPrevTab));
    if (chord.command == 1 && !tab_stepping) {
        chord.ctrl = 0;
        chord.mac_cmd = 0;
    }
    return chord;
}

// With `reset` set, `chord` serves only to find conflicts and to word the notice, so the caller
// has to pass the target's default chord; the binding itself comes from dropping the target's own
// entry.
void apply_rebinding(App& app, ShortcutsState& state, const BindingTarget& target, const Chord& chord, bool reset) {
    // Looked up before anything changes, while the other targets still hold the chord.
    const std::vector<BindingTarget> conflicts = targets_holding_chord(app.key_bindings, target, chord, reset);
    if (conflicts.empty()) {
        state.notice.reset();
    } else {
        const std::vector<std::string> names = binding_target_titles(conflicts);
        state.notice = translate_format("{key} was reassigned from {cmd}.",
                                        {{"key", chord_display_text(chord)}, {"cmd", fmt::format("{}", fmt::join(names, ", "))}});
    }
    // The losers are set to no chord rather than reset: a reset would bring back their default,
    // which may be the very chord being given away.
    for (const BindingTarget& other : conflicts) app.key_bindings.set(other, Chord::none());
    if (reset) {
        app.key_bindings.reset(target);
    } else {
        app.key_bindings.set(target, chord);
    }
    app.session_changed();
}

void reset_all_bindings(App& app, ShortcutsState& state) {
    app.key_bindings.clear();
    state.notice.reset();
    state.capture.reset();
    app.session_changed();
}

std::string binding_row_label(const BindingTarget& t) {
    return fmt::format("{}: {}", translate(group_text(t)), translate(title_text(t)));
}

std::string binding_chord_text(const KeyBindings& bindings, const BindingTarget& t) {
    const Chord chord = bindings.chord_for(t);
    return chord.is_none() ? std::string(kNoChord) : chord_display_text(chord);
}

// Holds the translated label and the English group and title, so a filter finds a row in either
// language, and the chord text, so it can be found by its keys.
std::string binding_row_search_text(const KeyBindings& bindings, const BindingTarget& t) {
    return fmt::format("{} {} {} {}", binding_row_label(t), group_text(t), title_text(t), binding_chord_text(bindings, t));
}

bool ShortcutsWindow::shown(const App&) const { return state_.open; }

// Clears the filter, notice and capture too, so the next opening starts with the full list and no
// row waiting for keys.
void ShortcutsWindow::close() {
    state_.open = false;
    state_.filter.clear();
    state_.notice.reset();
    state_.capture.reset();
}

void ShortcutsWindow::take_keys(App& app, FrameInput& input) {
    if (!state_.open) return;
    if (state_.capture) {
        // Without a complete chord the capture goes on waiting, and the early return keeps the
        // closing check below from running.
        const std::optional<Chord> pressed = capture_chord(input);
        if (!pressed) return;
        // A copy, because the capture is reset below before the target is used for the last time.
        const BindingTarget target = *state_.capture;
        // Only Escape without modifiers cancels; with a modifier it is judged like other chords.
        if (*pressed == Chord::of(Key::Escape)) {
            escape_taken_ = true;  // it ends the capture, not the window
            state_.capture.reset();
            state_.notice.reset();
        } else if (chord_allowed_for(target, *pressed)) {
            state_.capture.reset();
            apply_rebinding(app, state_, target, normalised_capture(target, *pressed), false);
        } else {
            // The capture stays on after a refused chord, so another can be pressed without
            // clicking the row again.
            state_.notice = std::string(translate(target.kind == TargetKind::FileMenu
                                                      ? "Press one letter or number for a File menu access key."
                                                      : "That key is reserved."));
        }
        return;
    }
    escape_close_ = escape_pressed_exact(input);  // plain Escape only: Shift+Escape is not a close
}

void ShortcutsWindow::draw(const App& app, WindowFrame&) {
    choice_.reset();
    filter_edited_ = false;
    // The field edits a copy because drawing must not change the state; `apply` stores it when it
    // was edited.
    filter_edit_ = state_.filter;
    const KeyBindings& bindings = app.key_bindings;
    ToolWindow frame("shortcuts", translate("Keyboard shortcuts"),
                     ToolWindowOptions{.fit = ToolWindowFit::First, .collapsible = true});
    appearing_ = ImGui::IsWindowAppearing();
    if (frame.visible()) {
        ImGui::SetNextItemWidth(240);
        const std::string hint(translate("Filter commands or keys"));
        filter_edited_ = ImGui::InputTextWithHint("##shortcut-filter", hint.c_str(), &filter_edit_);
        note_item("shortcuts/filter", true, filter_edit_);
        ImGui::SameLine();
        const std::string reset(translate("Reset all"));
        if (ImGui::Button(reset.c_str())) choice_ = ResetAll{};
        note_item("shortcuts/reset");
        const std::string line1(translate("Click a binding, then press the new keys. Esc cancels."));
        const std::string line2(translate("File menu access keys work only while File is open."));
        ImGui::TextUnformatted(line1.c_str());
        ImGui::TextUnformatted(line2.c_str());
        if (state_.notice) {
            ImGui::PushStyleColor(ImGuiCol_Text, notice_colour());
            ImGui::TextUnformatted(state_.notice->c_str());
            ImGui::PopStyleColor();
            note_item("shortcuts/notice", true, *state_.notice);
        }
        ImGui::Separator();
        // The rows of the text the field holds in this frame: the list never shows what an older
        // filter found beside the new one.
        std::vector<const BindingTarget*> rows;
        // The rows are pointers into this list, so it has to live on after the loop, until the
        // table is drawn.
        for (const BindingTarget& t : all_binding_targets()) {
            if (text_matches_words(filter_edit_, binding_row_search_text(bindings, t))) rows.push_back(&t);
        }
        // The columns' widths: the longest command and keys among the listed rows (a row that
        // captures says "Press keys…"), and both buttons.
        float label = 0, chord = text_width(translate("Press keys\xE2\x80\xA6"));
        // Measures all listed rows, not just those in view, so scrolling does not shift the
        // columns.
        for (const BindingTarget* t : rows) {
            label = std::max(label, text_width(binding_row_label(*t)));
            chord = std::max(chord, text_width(binding_chord_text(bindings, *t)));
        }
        const float pad = ImGui::GetStyle().FramePadding.x * 2;
        // `pad` covers both sides of one button, hence twice for two. With texts of 30 and 45, a
        // `pad` of 8 and a spacing of 8 this gives 75 + 16 + 8 = 99.
        const float buttons = text_width(translate("Clear")) + text_width(translate("Default")) + pad * 2 +
                              ImGui::GetStyle().ItemSpacing.x;
        // The first time: as wide as those columns, about twenty rows tall.
        ImVec2 natural(0, 0);
        if (window_measuring()) natural = table_natural_size({label, chord + pad, buttons}, 20, false, ImGui::GetFrameHeight());
        // The list and its columns are laid out for the rows of this frame, so that a row stands
        // where it is first drawn. The toolkit would share the width out by what the frame before
        // held and show or drop the scroll bar a frame late: a filter or a new chord would move
        // the buttons in the next frame, which may come only when the pointer moves, and a click
        // where a button was shown would miss it.
        ImGui::BeginChild("shortcuts-list", fill_or_natural(ImVec2(0, 0), natural), false,
                          ImGuiWindowFlags_AlwaysVerticalScrollbar);
        if (ImGui::BeginTable("keys", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
            // Stretch columns share the width by weight, and the measured widths are the weights:
            // 200, 100 and 100 give the first column half. The minimum of 1 keeps the weight
            // positive when the filter leaves no rows.
            ImGui::TableSetupColumn("##command", ImGuiTableColumnFlags_WidthStretch, std::max(label, 1.0f));
            ImGui::TableSetupColumn("##keys", ImGuiTableColumnFlags_WidthStretch, chord + pad);
            ImGui::TableSetupColumn("##edit", ImGuiTableColumnFlags_WidthStretch, buttons);
            // Only the rows in view are submitted; the clipper works out the rest from one row
            // height, so the rows must stay equally tall.
            ImGuiListClipper clipper;
            clipper.Begin(int(rows.size()));
            while (clipper.Step()) {
                for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                    const BindingTarget& t = *rows[std::size_t(r)];
                    const std::string id = t.id_text();
                    // The id comes from the target, not the row number, so a button keeps its
                    // identity when the filter moves its row.
                    ImGui::PushID(id.c_str());
                    ImGui::TableNextRow();
                    ImGui::TableSetColumnIndex(0);
                    const std::string label = binding_row_label(t);
                    ImGui::TextUnformatted(label.c_str());
                    note_item("shortcuts/row/" + id, true, label);
                    ImGui::TableSetColumnIndex(1);
                    const bool capturing = state_.capture && *state_.capture == t;
                    const std::string chord = capturing ? std::string(translate("Press keys\xE2\x80\xA6")) : binding_chord_text(bindings, t);
                    // The click below only records a choice, so `capturing` holds for both the
                    // push and the pop.
                    if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
                    if (ImGui::Button(fmt::format("{}##bind", chord).c_str())) choice_ = Capture{t};
                    if (capturing) ImGui::PopStyleColor();
                    note_item("shortcuts/bind/" + id, true, chord);
                    ImGui::TableSetColumnIndex(2);
                    bool first = true;
                    if (!bindings.chord_for(t).is_none()) {
                        const std::string clear(translate("Clear"));
                        if (ImGui::Button(fmt::format("{}##clear", clear).c_str())) choice_ = RowRequest{t, Chord::none(), false};
                        // The text goes through "%s" so that a percent sign in a translation is
                        // not read as a format.
                        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(translate("Remove the shortcut")).c_str());
                        note_item("shortcuts/clear/" + id);
                        first = false;
                    }
                    if (bindings.has_entry(t)) {
                        // Without a Clear button before it, Default starts the cell.
                        if (!first) ImGui::SameLine();
                        const std::string def(translate("Default"));
                        // The default chord goes along so that a target which has taken it
                        // meanwhile gives it up.
                        if (ImGui::Button(fmt::format("{}##default", def).c_str())) choice_ = RowRequest{t, t.default_chord(), true};
                        note_item("shortcuts/default/" + id);
                    }
                    ImGui::PopID();
                }
            }
            ImGui::EndTable();
        }
        const std::string section(translate("Standard editing and mouse controls"));
        // The part after "###" alone makes the id, so the section stays open or closed when its
        // translated title changes.
        if (ImGui::CollapsingHeader(fmt::format("{}###standard-controls", section).c_str())) {
            for (const ControlRow& row : kStandardControls) {
                const std::string text = fmt::format("{}  {}", row.keys, translate(row.description));
                ImGui::TextUnformatted(text.c_str());
            }
        }
        note_item("shortcuts/standard");
        // Due whatever `BeginChild` returned, unlike `EndTable`, which belongs only to a table
        // that was begun.
        ImGui::EndChild();
    }
    // A close reported for the Escape that ended a capture is swallowed together with the flag,
    // and a button clicked in the same frame wins over closing.
    if (frame.closed() && !std::exchange(escape_taken_, false) && !choice_) choice_ = Close{};
}

void ShortcutsWindow::apply(App& app) {
    if (!state_.open) return;
    // What changes here shows only in the next frame, which nothing else may ask for.
    bool changed = std::exchange(appearing_, false);  // a new window settles in its second frame
    // Does not ask for a repaint: the list was already filtered by the edited text in this frame.
    if (std::exchange(filter_edited_, false)) state_.filter = filter_edit_;
    const auto choice = std::exchange(choice_, std::nullopt);
    if (const Capture* capture = chosen<Capture>(choice)) {
        state_.capture = capture->target;
        state_.notice.reset();
        changed = true;
    }
    if (chosen<ResetAll>(choice)) {
        reset_all_bindings(app, state_);
        changed = true;
    } else if (const RowRequest* request = chosen<RowRequest>(choice)) {
        // Ends a capture waiting in any row, so the next key press is not taken as a binding.
        state_.capture.reset();
        apply_rebinding(app, state_, request->target, request->chord, request->reset);
        changed = true;
    }
    // Comes last, so a choice made in the same frame as Escape is still carried out before the
    // state is cleared.
    if (chosen<Close>(choice) || std::exchange(escape_close_, false)) {
        close();
        changed = true;
    }
    if (changed) notify(app.repaint);
}

}  // namespace quorvel
