/*
 * Lets the user pick an earlier copied text to paste, and carries the texts from one session to
 * the next. Drawing changes nothing in the app: draw notes what the frame chose in choice_ and
 * keep_changed_, and apply, called after it, takes both out and acts on them. selected_ is the
 * open flag as well as the selection, set by open and cleared by choose or by a Close choice. New
 * texts enter the history through record_copied_texts, also when the window is closed.
 */
#include "app/ops/clipboard/paste_history_window.h"

#include <imgui.h>

#include <cfloat>

#include <fmt/format.h>

#include "app/app.h"
#include "app/document/document.h"
#include "app/ui/error.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/widgets.h"
#include "app/ui/window_frame.h"
#include "i18n.h"
#include "state/session_state.h"
#include "app/ui/ui_context.h"

namespace quorvel {

void PasteHistoryWindow::open(App& app) {
    if (history_.entries.empty()) {
        app.set_status(std::string(translate("Nothing copied yet.")));
        return;
    }
    selected_ = 0;
    focus_ = true;
    scroll_ = true;
}

void PasteHistoryWindow::draw(const App&, WindowFrame& window_frame) {
    // A choice that apply has not collected is dropped here, so that it cannot act a frame late on
    // a history whose indexes have shifted.
    choice_.reset();
    keep_changed_.reset();
    const ListKeys keys = window_frame.list_keys;
    const std::size_t n = history_.entries.size();
    if (n == 0) {
        choice_ = Close{};
        return;
    }
    // This needs an open window, since the reference exists only while selected_ holds a value.
    // The clamp covers a history that became shorter: with 3 entries left, a selection of 5
    // becomes 2. n is at least 1 here, so n - 1 cannot wrap around.
    std::size_t& selected = *selected_;
    selected = std::min(selected, n - 1);
    if (keys.up && selected > 0) {
        --selected;
        scroll_ = true;
    }
    if (keys.down && selected + 1 < n) {
        ++selected;
        scroll_ = true;
    }
    // Enter, or a click on a row, pastes even when Escape came in the same frame.
    if (keys.enter) choice_ = Paste{selected};
    if (keys.escape && !choice_) choice_ = Close{};

    const ChooserFrame frame("paste-history", {.top = 80,
                                               .min_width = 420,
                                               .max_height_share = 0.7f,
                                               .title = translate("Paste from history"),
                                               .focus = std::exchange(focus_, false)});
    if (frame.visible()) {
        note_item("paste-history/title", true, translate("Paste from history"));
        ImGui::TextDisabled("%s", std::string(translate("↑ ↓ to choose, Enter to paste, Esc to close")).c_str());
        ImGui::Separator();
        for (std::size_t i = 0; i < n; ++i) {
            const std::string label = label_with_line_count(history_.entries[i]);
            // The index serves as the ImGui id, so that two entries with the same label stay
            // separate rows.
            ImGui::PushID(int(i));
            if (outside_row(label, i == selected)) choice_ = Paste{i};
            // ImGui scrolls to the item just laid out, so the call has to sit inside the loop,
            // right after the selected row.
            if (i == selected && scroll_) ImGui::SetScrollHereY();
            note_item(fmt::format("paste-history/{}", i), true, label);
            ImGui::PopID();
        }
        scroll_ = false;
        ImGui::Separator();
        // The checkbox edits a local copy; history_.keep itself changes in apply, which also
        // reports the session as changed.
        bool keep = history_.keep;
        if (ImGui::Checkbox(translate("Keep across restarts"), &keep)) keep_changed_ = keep;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", std::string(translate("Writes the copied texts into the settings file; off, they "
                                                          "are forgotten when Pendrasolve closes"))
                                        .c_str());
        note_item("paste-history/keep", true, keep ? "on" : "off");
    }
}

void PasteHistoryWindow::choose(App& app, std::size_t index) {
    if (index >= history_.entries.size()) return;
    const std::string text = history_.entries[index];
    // The list closes before the outcome of the copy or the insertion is known, so it is closed
    // for a read-only document too.
    selected_.reset();
    // Through the toolkit, so that the frame's end records it as the newest entry again.
    // A refusal is told either way: the pasted text is not on the clipboard for another program.
    const bool copied = copy_or_show_refusal(app, text);
    Document* doc = app.active_document();
    if (doc && doc->editable()) {
        doc->insert_text(text);
    } else if (copied) {
        app.set_status(std::string(translate("The document is read-only: the text was copied to the clipboard.")));
    }
}

void PasteHistoryWindow::apply(App& app) {
    // The switch is handled first because the paste branch below returns early.
    if (const auto keep = std::exchange(keep_changed_, std::nullopt)) {
        history_.keep = *keep;
        app.session_changed();
    }
    const auto choice = std::exchange(choice_, std::nullopt);
    if (const Paste* paste = chosen<Paste>(choice)) {
        choose(app, paste->index);
        return;
    }
    if (chosen<Close>(choice)) selected_.reset();
}

void PasteHistoryWindow::remember(const App&, SessionState& state) const {
    std::vector<std::string> kept;
    if (history_.keep) {
        for (const std::string& entry : history_.entries) kept.push_back(escape_clip(entry));
    }
    state.lines.set(kPasteHistoryKey, std::move(kept));
}

void PasteHistoryWindow::restore(App&, const SessionState& state) {
    // A state without entries (a settings file imported) leaves the history and its switch.
    const auto kept = state.lines.values(kPasteHistoryKey.key);
    if (kept.empty()) return;
    std::vector<std::string> entries;
    for (const std::string& line : kept) entries.push_back(unescape_clip(line));
    history_.restore(entries);
    // Entries are saved only while keeping is on, so finding some means that the switch was on. It
    // is read from the history after restoring, and stays off if no entry was taken in.
    history_.keep = !history_.entries.empty();
}

void record_copied_texts(App& app) {
    ClipboardHistory& history = app.windows.find<PasteHistoryWindow>().history();
    app.frame.copied_this_frame = take_copied_texts();
    for (const std::string& text : app.frame.copied_this_frame) history.record(text);
}

}  // namespace quorvel
