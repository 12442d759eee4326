// The frame's keyboard handling of commands: the commands' chords (commands/command_keys.h) with
// what the frame sees (a focused text field, the active tab's selection, the clipboard commands'
// chords), the pointer's back and forward buttons, then the keys of the open tab switcher.
// None of the first two run while a window holds the keyboard.
#pragma once

struct ImGuiContext;

namespace quorvel {

struct App;
class FrameInput;

// Runs the commands whose chords were pressed in this frame, then the tab switcher's keys.
void handle_command_keys(App& app, ImGuiContext* ui, FrameInput& input);

}  // namespace quorvel
