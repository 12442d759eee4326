/*
 * Turns the chords pressed in one frame into commands. run_command_chords takes the bound commands
 * in the order all_commands_with_chords gives, drops those that their chord facts rule out for
 * this scene, and hands a match to run_pressed, which goes through the dispatcher. The swallowed
 * list is filled once before that walk and then read by the match tests, so the clipboard step has
 * to stay first.
 */
#include "app/commands/command_keys.h"

#include <vector>

#include "app/app.h"
#include "app/commands/bindings.h"
#include "app/commands/dispatcher.h"

namespace quorvel {

bool window_takes_keyboard(const App& app) { return app.windows.takes_keyboard(app); }

std::optional<Chord> second_chord(const KeyBindings& bindings, Command command) {
    const Chord chord = chord_facts(command).second;
    if (chord.is_none()) return std::nullopt;
    const BindingTarget self = BindingTarget::of(command);
    // A command with an entry of its own loses the fixed second chord, even when no other target
    // uses it.
    if (bindings.has_entry(self)) return std::nullopt;
    for (const BindingTarget& candidate : all_binding_targets()) {
        if (action_has_chord(self, bindings, chord, candidate)) return std::nullopt;
    }
    return chord;
}

void run_pressed(App& app, ImGuiContext* ui, FrameInput& input, Command command) {
    // command_enabled is also false for an unavailable command, so testing it alone would drop
    // such a command silently and the refusal would never be set.
    if (command_available(command) && !command_enabled(app, command)) return;
    CommandContext context{app, ui, &input};
    execute_command(context, command);  // one not available says so
}

void run_command_chords(App& app, ImGuiContext* ui, FrameInput& input, const ChordScene& scene) {
    std::vector<Chord> swallowed;
    drop_rebound_clipboard_events(input, scene.field_focused, scene.clipboard, swallowed);
    for (const auto& [command, chord] : all_commands_with_chords(app.key_bindings)) {
        const ChordFacts facts = chord_facts(command);
        if (scene.field_focused && facts.field_keeps) continue;
        if (facts.not_with_shift && input.modifiers.shift) continue;
        if (facts.needs_selection && !scene.has_selection) continue;
        const auto second = second_chord(app.key_bindings, command);
        if (!command_chord_pressed(input, swallowed, chord, second, facts.ctrl_plus_too)) continue;
        run_pressed(app, ui, input, command);
    }
}

}  // namespace quorvel
