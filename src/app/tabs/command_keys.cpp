#include "app/tabs/command_keys.h"

#include "app/app.h"
#include "app/document/document.h"
#include "app/ui/confirm.h"
#include "app/tabs/tab_switcher.h"
#include "app/input/chord_match.h"
#include "app/commands/bindings.h"
#include "app/commands/dispatcher.h"
#include "app/ui/error.h"
#include "app/ui/ui_context.h"

namespace quorvel {

namespace {

using K = CommandKind;

// The commands a focused text field handles itself with the same keys.
bool text_field_handles(Command c) {
    switch (c.kind) {
    case K::Undo: case K::Redo: case K::Cut: case K::Copy: case K::Paste: case K::SelectAll:
    case K::SelectWord: case K::InsertDateTime: case K::DeleteToLineStart: case K::DeleteToLineEnd:
    case K::DuplicateLine: case K::DeleteLine: case K::NavBack: case K::NavForward:
        return true;
    case K::Text:
        return c.text_op() == TextOp::JoinLines;
    default:
        return false;
    }
}

std::optional<Chord> fixed_second_chord(Command c) {
    switch (c.kind) {
    case K::Redo: return Chord::ctrl_of(Key::Z, true);
    case K::Find: return Chord::of(Key::F3, Modifiers{.alt = true});
    case K::FindNext: return Chord::of(Key::F3, Modifiers{.shift = true});
    case K::NextTab: return Chord::ctrl_of(Key::Tab);
    case K::PrevTab: return Chord::ctrl_of(Key::Tab, true);
    default: return std::nullopt;
    }
}

ClipboardBindings clipboard_bindings(const KeyBindings& b) {
    return {b.chord_for_command(K::Copy), b.chord_for_command(K::Cut), b.chord_for_command(K::Paste)};
}

void run_pressed(App& app, ImGuiContext* ui, FrameInput& input, Command command) {
    if (!command_available(command)) {
        CommandContext context{app, ui, &input};
        execute_command(context, command);  // says that it is not available
        return;
    }
    if (!command_enabled(app, command)) return;
    CommandContext context{app, ui, &input};
    execute_command(context, command);
}

void handle_chords(App& app, ImGuiContext* ui, FrameInput& input) {
    const bool field_focused = ui && ctx_memory_flag(ui).has_value();
    std::vector<Chord> swallowed;
    drop_rebound_clipboard_events(input, field_focused, clipboard_bindings(app.key_bindings), swallowed);
    const Document* doc = app.active_document();
    const bool has_selection = doc && doc->has_selection();
    for (const auto& [command, chord] : all_commands_with_chords(app.key_bindings)) {
        if (field_focused && text_field_handles(command)) continue;
        if ((command == Command(K::NavBack) || command == Command(K::NavForward)) && input.modifiers.shift) continue;
        const bool case_op = command == Command::text(TextOp::Upper) || command == Command::text(TextOp::Lower);
        if (case_op && !has_selection) continue;  // the key is left to the view
        const auto second = second_chord(app.key_bindings, command);
        if (!command_chord_pressed(input, swallowed, chord, second, command == Command(K::ZoomIn))) continue;
        run_pressed(app, ui, input, command);
    }
}

void handle_tab_switcher(App& app, FrameInput& input) {
    TabSwitcher& switcher = app.windows.find<TabSwitcher>();
    if (!switcher.state()) return;
    const Chord next = app.key_bindings.chord_for_command(K::NextTab);
    const Chord prev = app.key_bindings.chord_for_command(K::PrevTab);
    const auto next_second = second_chord(app.key_bindings, K::NextTab);
    const auto prev_second = second_chord(app.key_bindings, K::PrevTab);
    const bool prev_extra = prev_second && consume_chord(input, *prev_second);
    const bool next_extra = next_second && consume_chord(input, *next_second);
    const SwitcherKeys keys = switcher_keys(input, next, prev);
    if (keys.next_tab || next_extra || keys.down) app.open_tab_switcher(true);
    if (keys.prev_tab || prev_extra || keys.up) app.open_tab_switcher(false);
    if (keys.escape) {
        switcher.close();
        return;
    }
    if (keys.ctrl_held && !keys.enter) return;
    const TabSwitcherState& s = *switcher.state();
    if (s.selected < s.snapshot.size()) {
        if (const auto index = app.tab_index_of(s.snapshot[s.selected])) app.active_tab = *index;
    }
    switcher.close();
}

// The pointer's back and forward buttons move through the navigation history.
void handle_history_buttons(App& app, ImGuiContext* ui, FrameInput& input) {
    const HistoryButtons buttons = mouse_history_buttons(input);
    if (buttons.back) run_pressed(app, ui, input, K::NavBack);
    if (buttons.forward) run_pressed(app, ui, input, K::NavForward);
}

}  // namespace

bool window_takes_keyboard(const App& app) {
    return pending_confirm(app).has_value() || error_shown(app) || app.windows.find<TabSwitcher>().state().has_value();
}

std::optional<Chord> second_chord(const KeyBindings& bindings, Command command) {
    const auto chord = fixed_second_chord(command);
    if (!chord) return std::nullopt;
    const BindingTarget self = BindingTarget::of(command);
    if (bindings.has_entry(self)) return std::nullopt;
    for (const BindingTarget& candidate : all_binding_targets()) {
        if (action_has_chord(self, bindings, *chord, candidate)) return std::nullopt;
    }
    return chord;
}

void handle_command_keys(App& app, ImGuiContext* ui, FrameInput& input) {
    if (!window_takes_keyboard(app)) {
        handle_chords(app, ui, input);
        handle_history_buttons(app, ui, input);
    }
    handle_tab_switcher(app, input);
    app.prune_tab_order();
}

}  // namespace quorvel
