// The frame's keyboard handling of commands: every command's effective chord is looked for in
// the frame's key events (most modifiers first) and the command runs through the dispatcher
// when it is enabled; then the keys of the open tab switcher. A key that ran a command is taken
// out of the input, so the text view does not also type or move on it.
#pragma once

#include <optional>

#include "app/commands/command.h"

struct ImGuiContext;

namespace quorvel {

struct App;
class FrameInput;
class KeyBindings;

// Whether an open window holds the keyboard (a question, the error window, the tab switcher, the
// palette, the go-to and other windows with a field), so that no chord runs a command.
bool window_takes_keyboard(const App& app);

// The fixed second chord a command also answers while the person has not rebound it and no
// other target holds that chord: Redo Ctrl+Shift+Z, Find Alt+F3, FindNext Shift+F3, and the
// tab switcher's Ctrl+Tab and Ctrl+Shift+Tab for NextTab and PrevTab.
std::optional<Chord> second_chord(const KeyBindings& bindings, Command command);

// Runs the commands whose chords were pressed in this frame, then the tab switcher's keys.
void handle_command_keys(App& app, ImGuiContext* ui, FrameInput& input);

}  // namespace quorvel
