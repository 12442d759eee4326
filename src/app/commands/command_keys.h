// The commands' keys: every command's effective chord is looked for in the frame's key events
// (most modifiers first) and the command runs through the dispatcher when it is enabled, as the
// chord facts of its row say (a second chord, keys a focused text field keeps, keys left to the
// view). A key that ran a command is taken out of the input, so the text view does not also type
// or move on it. The frame's key step (frame/frame_keys.h) calls it with what it sees of the frame.
#pragma once

#include <optional>

#include "app/commands/command.h"
#include "app/input/chord_match.h"

struct ImGuiContext;

namespace quorvel {

struct App;
class FrameInput;
class KeyBindings;

// Whether an open window holds the keyboard (a question, the error window, the tab switcher, the
// palette, the go-to and other windows with a field), so that no chord runs a command.
bool window_takes_keyboard(const App& app);

// The fixed second chord of the command's row, while the person has not rebound the command and
// no other target holds that chord.
std::optional<Chord> second_chord(const KeyBindings& bindings, Command command);

// What the chords meet in this frame besides the keys.
struct ChordScene {
    bool field_focused = false;  // a text field has the keyboard
    bool has_selection = false;  // the active tab has a selection
    ClipboardBindings clipboard;  // the chords the clipboard commands have now
};

// Runs a command that a chord or a button pressed: one this build does not have says so, one
// that is disabled now does nothing.
void run_pressed(App& app, ImGuiContext* ui, FrameInput& input, Command command);

// Runs the commands whose chords were pressed in this frame.
void run_command_chords(App& app, ImGuiContext* ui, FrameInput& input, const ChordScene& scene);

}  // namespace quorvel
