/*
 * Runs the commands whose chords were pressed in the frame, then those of the pointer's back and
 * forward buttons, unless an open window holds the keyboard. Both ways end in one function that
 * checks the command before it is executed. The open tab switcher then reads its own keys from the
 * same input, whatever holds the keyboard, and the tab order is pruned last.
 */
#include "app/tabs/command_keys.h"

#include <algorithm>
#include <iterator>

#include "app/app.h"
#include "app/commands/bindings.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/find/navigation/nav_commands.h"
#include "app/find/search/search_commands.h"
#include "app/find/textops/edit_commands.h"
#include "app/find/textops/text_op_commands.h"
#include "app/frame/view_commands.h"
#include "app/input/chord_match.h"
#include "app/tabs/file_commands.h"
#include "app/tabs/tab_switcher.h"
#include "app/ui/confirm.h"
#include "app/ui/error.h"
#include "app/ui/ui_context.h"

namespace quorvel {

namespace {

// The commands a focused text field handles itself with the same keys.
constexpr const CommandRow* kTextFieldKeys[] = {
    &cmd::kUndo,       &cmd::kRedo,           &cmd::kCut,           &cmd::kCopy,
    &cmd::kPaste,      &cmd::kSelectAll,      &cmd::kSelectWord,    &cmd::kInsertDateTime,
    &cmd::kDeleteToLineStart, &cmd::kDeleteToLineEnd, &cmd::kDuplicateLine, &cmd::kDeleteLine,
    &cmd::kNavBack,    &cmd::kNavForward,
};

// All text operations share the row kText, so the payload has to tell JoinLines, which a field
// handles, from the others. Every other command is found by the address of its row.
bool text_field_handles(Command c) {
    if (c.is(cmd::kText)) return text_op_of(c) == TextOp::JoinLines;
    return std::ranges::find(kTextFieldKeys, c.row) != std::end(kTextFieldKeys);
}

// These are only candidates: second_chord still drops one that is rebound or taken. The flag
// `true` adds Shift.
std::optional<Chord> fixed_second_chord(Command c) {
    if (c.is(cmd::kRedo)) return Chord::ctrl_of(Key::Z, true);
    if (c.is(cmd::kFind)) return Chord::of(Key::F3, Modifiers{.alt = true});
    if (c.is(cmd::kFindNext)) return Chord::of(Key::F3, Modifiers{.shift = true});
    if (c.is(cmd::kNextTab)) return Chord::ctrl_of(Key::Tab);
    if (c.is(cmd::kPrevTab)) return Chord::ctrl_of(Key::Tab, true);
    return std::nullopt;
}

ClipboardBindings clipboard_bindings(const KeyBindings& b) {
    // The values are matched to the fields by position: copy, cut, paste.
    return {b.chord_for_command(cmd::kCopy), b.chord_for_command(cmd::kCut), b.chord_for_command(cmd::kPaste)};
}

void run_pressed(App& app, ImGuiContext* ui, FrameInput& input, Command command) {
    // An unavailable command is still executed so that the user gets a message, while a merely
    // disabled one does nothing and says nothing.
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
    // Filled by the call below and then handed to every chord test, so that call has to come
    // before the loop.
    std::vector<Chord> swallowed;
    drop_rebound_clipboard_events(input, field_focused, clipboard_bindings(app.key_bindings), swallowed);
    const Document* doc = app.active_document();
    // Worked out once before the loop, which uses this flag and not `doc`, since a command run in
    // the loop may close that tab.
    const bool has_selection = doc && doc->has_selection();
    for (const auto& [command, chord] : all_commands_with_chords(app.key_bindings)) {
        if (field_focused && text_field_handles(command)) continue;
        // With Shift held these two commands are passed over, and the key stays in the input.
        if ((command == Command(cmd::kNavBack) || command == Command(cmd::kNavForward)) && input.modifiers.shift) continue;
        const bool case_op = command == cmd::text(TextOp::Upper) || command == cmd::text(TextOp::Lower);
        if (case_op && !has_selection) continue;  // the key is left to the view
        const auto second = second_chord(app.key_bindings, command);
        // The main chord or the second one is enough. The loop goes on after a match, so several
        // commands can run in one frame.
        if (!command_chord_pressed(input, swallowed, chord, second, command == Command(cmd::kZoomIn))) continue;
        run_pressed(app, ui, input, command);
    }
}

void handle_tab_switcher(App& app, FrameInput& input) {
    TabSwitcher& switcher = app.windows.find<TabSwitcher>();
    if (!switcher.state()) return;
    const Chord next = app.key_bindings.chord_for_command(cmd::kNextTab);
    const Chord prev = app.key_bindings.chord_for_command(cmd::kPrevTab);
    const auto next_second = second_chord(app.key_bindings, cmd::kNextTab);
    const auto prev_second = second_chord(app.key_bindings, cmd::kPrevTab);
    // The second chords are taken out before switcher_keys reads the input, so that one press does
    // not count twice. The one with Shift is looked for first.
    const bool prev_extra = prev_second && consume_chord(input, *prev_second);
    const bool next_extra = next_second && consume_chord(input, *next_second);
    const SwitcherKeys keys = switcher_keys(input, next, prev);
    if (keys.next_tab || next_extra || keys.down) app.open_tab_switcher(true);
    if (keys.prev_tab || prev_extra || keys.up) app.open_tab_switcher(false);
    // Comes before the choice below, so Escape leaves the active tab as it was.
    if (keys.escape) {
        switcher.close();
        return;
    }
    // The switcher stays open as long as Ctrl is held; letting go of Ctrl or pressing Enter takes
    // the selected tab.
    if (keys.ctrl_held && !keys.enter) return;
    // Read only after the steps above, so it shows the selection they left.
    const TabSwitcherState& s = *switcher.state();
    if (s.selected < s.snapshot.size()) {
        // The snapshot can name a tab that has closed since; it has no index then, and the active
        // tab stays.
        if (const auto index = app.tab_index_of(s.snapshot[s.selected])) app.active_tab = *index;
    }
    switcher.close();
}

// The pointer's back and forward buttons move through the navigation history.
void handle_history_buttons(App& app, ImGuiContext* ui, FrameInput& input) {
    const HistoryButtons buttons = mouse_history_buttons(input);
    if (buttons.back) run_pressed(app, ui, input, cmd::kNavBack);
    if (buttons.forward) run_pressed(app, ui, input, cmd::kNavForward);
}

}  // namespace

bool window_takes_keyboard(const App& app) { return app.windows.takes_keyboard(app); }

std::optional<Chord> second_chord(const KeyBindings& bindings, Command command) {
    const auto chord = fixed_second_chord(command);
    if (!chord) return std::nullopt;
    const BindingTarget self = BindingTarget::of(command);
    // Any entry of the command's own in the bindings ends its fixed chord, whatever that entry
    // holds.
    if (bindings.has_entry(self)) return std::nullopt;
    // If Shift+F3 is given to some other command, FindNext no longer answers to it and keeps its
    // main chord only.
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
    // Stands outside the test above because the open switcher itself counts as a window that holds
    // the keyboard.
    handle_tab_switcher(app, input);
    // Comes last, after the commands and the switcher have opened, closed or changed tabs.
    app.prune_tab_order();
}

}  // namespace quorvel
