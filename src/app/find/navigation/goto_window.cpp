/*
 * Runs the go-to dialog for lines, byte offsets and times. Drawing works on copies of the text and
 * mode and records the person's choice; apply writes the edits back and then goes or closes. Lines
 * and offsets are carried out at once, while a time starts a worker that searches a snapshot and
 * answers with a message, which the dialog takes. A cancel flag in the shared state marks the
 * running search and also identifies its result.
 */
#include "app/find/navigation/goto_window.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "app/app.h"
#include "app/ui/take_keyboard.h"
#include "app/find/navigation/goto_target.h"
#include "app/ui/frames.h"
#include "app/ui/probe.h"
#include "app/ui/recorded_choice.h"
#include "app/ui/widgets.h"
#include "app/ui/window_frame.h"
#include "i18n.h"
#include "jobs/thread_names.h"
#include "log/times.h"
#include "log/timestamp.h"
#include "utf8.h"

namespace quorvel {

namespace {

std::string_view title_of(GotoMode mode) {
    switch (mode) {
    case GotoMode::Line: return "Go to line";
    case GotoMode::ByteOffset: return "Go to byte offset";
    case GotoMode::Time: return "Go to time";
    }
    return "Go to line";
}

const char* example_of(GotoMode mode) {
    switch (mode) {
    case GotoMode::Line: return "1234 \xC2\xB7 50% \xC2\xB7 +100 \xC2\xB7 -100 \xC2\xB7 $-100";
    case GotoMode::ByteOffset: return "4096 \xC2\xB7 0x1F00 \xC2\xB7 50% \xC2\xB7 +0x100 \xC2\xB7 $-4096";
    case GotoMode::Time: return "14:32:05 \xC2\xB7 2024-05-01 14:32:05";
    }
    return "";
}

GotoState& goto_state(App& app) { return app.windows.find<GotoDialog>().state(); }

// The same flag is kept in the state, given to the worker and sent back in the result, so the
// receiver can tell whether the answer belongs to the search it waits for.
void start_time_search(App& app, const Document& doc, Timestamp target) {
    CancelFlag cancel;
    goto_state(app).time_cancel = cancel;
    spawn_worker(thread_names::goto_time, [sender = app.message_sender, notify = app.repaint, text = doc.tree.snapshot(),
                                           id = doc.id(), version = doc.version(), target, cancel] {
        const TimeSearchResult<std::uint64_t> found = offset_at_time(text, target, cancel);
        // A search cancelled by closing or reopening the window sends nothing.
        if (cancel.is_set()) return;
        msg::GotoTimeResult result;
        if (found) result.offset = *found;
        // An empty offset alone could mean either a cancelled search or a file without usable
        // times; this flag separates them, so that only the latter shows an error.
        result.cancelled = !found && found.error() == TimeSearchFailure::Cancelled;
        // The id and version let the receiver leave alone a document that was closed or edited
        // during the search.
        result.document_id = id;
        result.version = version;
        result.search = cancel;
        sender.send(std::move(result));
        quorvel::notify(notify);
    });
}

}  // namespace

void open_goto_window(App& app, GotoMode mode) {
    GotoState& w = goto_state(app);
    // The old search must be cancelled before the state is replaced, since the replacement drops
    // the flag that reaches it.
    if (w.time_cancel) w.time_cancel->set();
    w = GotoState{};
    w.open = true;
    w.focus = true;
    const Document* doc = app.active_document();
    // In the hex view a line means nothing: the line command asks for an offset.
    if (mode == GotoMode::Line && doc && doc->hex_view()) mode = GotoMode::ByteOffset;
    w.mode = mode;
}

void close_goto_window(App& app) {
    GotoState& w = goto_state(app);
    if (w.time_cancel) w.time_cancel->set();
    w = GotoState{};
}

// Acts on the text and mode in the state, so pending edits must be written there first. A wrong
// entry keeps the window open with an error and asks for focus again; a line or offset that can be
// read closes it, even with no active document.
void goto_go(App& app) {
    GotoState& w = goto_state(app);
    if (!w.open || w.time_cancel) return;  // a running search ignores further requests
    if (w.mode == GotoMode::Time) {
        const auto time = parse_user_time(utf8::trim_white_space(w.text));
        if (!time) {
            w.error = std::string(translate("Enter a time like 14:32:05 or 2024-05-01 14:32:05"));
            w.focus = true;  // Enter left the field: the correction is typed into it again
            return;
        }
        w.error.reset();
        // The window stays open while the search runs; the result closes it.
        if (const Document* doc = app.active_document()) start_time_search(app, *doc, *time);
        return;
    }
    const auto target = parse_goto_target(w.text, w.mode == GotoMode::ByteOffset);
    if (!target) {
        w.error = std::string(translate("Enter a number"));
        w.focus = true;
        return;
    }
    if (Document* doc = app.active_document()) doc->go_to(*target);
    close_goto_window(app);
}

// Returns false only for messages of another type. A stale result is counted and still reported as
// taken.
bool GotoDialog::take(App& app, Document*, AppMessage& message) {
    const auto* m = std::get_if<msg::GotoTimeResult>(&message);
    if (!m) return false;
    GotoState& w = state_;
    // Only the search the window now waits for ends with this result: one of a window closed
    // meanwhile (and perhaps opened again) leaves the window and its own search alone.
    if (!w.time_cancel || !w.time_cancel->same_as(m->search)) {
        ++app.frame.stale_results;
        return true;
    }
    // Dropping the flag ends the searching state, so after a failed search the person can correct
    // the time and go again.
    w.time_cancel.reset();
    if (!w.open) {
        ++app.frame.stale_results;
        return true;
    }
    if (!m->offset) {
        if (!m->cancelled) w.error = std::string(translate("No timestamps found at the start of the file's lines."));
        return true;
    }
    w.open = false;
    w.text.clear();
    w.error.reset();
    // The window closes whatever became of the text; only a document still open in the version
    // it was searched in moves.
    Document* doc = app.find_tab_or_side(m->document_id);
    if (doc && doc->version() == m->version) {
        doc->jump_to_offset(*m->offset);
        doc->mark_jump(*m->offset);
    }
    return true;
}

void take_goto_time_result(App& app, Document* doc, AppMessage& message) {
    (void)app.windows.find<GotoDialog>().take(app, doc, message);
}

bool GotoDialog::shown(const App&) const { return state_.open; }

void GotoDialog::draw(const App&, WindowFrame& window_frame) {
    const GotoState& w = state_;
    // The state is read-only here, so the widgets edit these copies, refreshed from it in each
    // drawn frame.
    text_ = w.text;
    mode_ = w.mode;
    edited_ = focus_taken_ = false;
    choice_.reset();
    ToolWindow frame("goto", translate(title_of(w.mode)), ToolWindowOptions{});
    if (frame.visible()) {
        int mode = int(mode_);
        const std::string line(translate("Line")), offset(translate("Byte offset (dec or 0x hex)")), time(translate("Time"));
        // The numbers 0, 1 and 2 are cast back to the mode below, so they must stay equal to the
        // enum's values for line, byte offset and time.
        edited_ |= ImGui::RadioButton(line.c_str(), &mode, 0);
        note_item("goto/mode/line");
        ImGui::SameLine();
        edited_ |= ImGui::RadioButton(offset.c_str(), &mode, 1);
        note_item("goto/mode/offset");
        ImGui::SameLine();
        edited_ |= ImGui::RadioButton(time.c_str(), &mode, 2);
        note_item("goto/mode/time");
        mode_ = GotoMode(mode);

        ImGui::SetNextItemWidth(-1);
        if (w.focus) {
            // A field still being edited keeps the toolkit's copy of its text: opening afresh
            // must show the empty one.
            if (ImGui::GetActiveID() == ImGui::GetID("##goto-text")) ImGui::ClearActiveID();
            take_keyboard_here();
            focus_taken_ = true;
        }
        // The example still follows the mode from the state; a mode picked in this frame shows its
        // own example in the next.
        edited_ |= ImGui::InputTextWithHint("##goto-text", example_of(w.mode), &text_);
        note_item("goto/text", true, text_);
        if (ImGui::IsItemActive()) note_item("goto/typing");  // the field has the keys
        // Enter ends the editing of the field, but so does a click elsewhere; the key test tells
        // the two apart.
        if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) choice_ = Go{};

        const std::string hint(translate(w.mode == GotoMode::Time
                                             ? "Jumps to the first line at or after this time (the log must be in time order)."
                                             : "+N / -N: from the caret; $-N: from the end; 50%: a share of the file."));
        ImGui::TextDisabled("%s", hint.c_str());
        if (w.error) {
            ImGui::PushStyleColor(ImGuiCol_Text, role_text(ColourRole::Bad));
            outside_text(*w.error);
            ImGui::PopStyleColor();
            note_item("goto/error", true, *w.error);
        }
        if (w.time_cancel) {
            // A small turning mark stands for the spinner.
            static constexpr const char* kTurns[] = {"|", "/", "-", "\\"};
            // Eight steps a second over four marks make two turns a second: at 0.3 seconds, 2.4 is
            // cut to 2, which shows "-".
            const int turn = int(ImGui::GetTime() * 8) % 4;
            const std::string searching(translate("Searching\xE2\x80\xA6"));
            ImGui::Text("%s %s", kTurns[turn], searching.c_str());
            note_item("goto/searching", true, searching);
        } else {
            const std::string go(translate("Go"));
            const RowButton buttons[] = {{.name = "go", .text = go}};
            if (button_row("goto", buttons).pressed) choice_ = Go{};
        }
    }
    // A Go from the same frame is not overwritten by a close.
    if ((frame.closed() || window_frame.list_keys.escape) && !choice_) choice_ = Close{};
}

void GotoDialog::apply(App& app) {
    if (!state_.open) return;
    GotoState& w = state_;
    // Edits are stored before the choice is acted on, so a Go uses the text typed in this very
    // frame.
    if (edited_) {
        w.text = text_;
        w.mode = mode_;
    }
    // Must come before goto_go, which sets the focus request again after a wrong entry; clearing
    // it afterwards would lose that request.
    if (focus_taken_) w.focus = false;
    const auto choice = std::exchange(choice_, std::nullopt);
    const bool go = chosen<Go>(choice) != nullptr;
    const bool closed = chosen<Close>(choice) != nullptr;
    // A Go during a running search does nothing, whereas a close cancels the search.
    if (go && !w.time_cancel) {
        goto_go(app);
    } else if (closed) {
        close_goto_window(app);
    }
    // Shown in the next frame; the toolkit also gives a requested focus only a frame later.
    if (go || closed || edited_ || focus_taken_) notify(app.repaint);
    edited_ = focus_taken_ = false;
}

}  // namespace quorvel
