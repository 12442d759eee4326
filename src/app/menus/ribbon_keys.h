// The ribbon's keys: a tab's chord opens its drop-down; while the File drop-down is open a
// letter runs the File-menu entry it is the access key of (or, shared by several entries, moves
// the File-menu cursor between the first two, and Enter runs the marked one); Escape closes the
// open drop-down. They are handled before the commands' chords, and a key used here is taken out
// of the frame's input.
#pragma once

#include <memory>

#include "app/shell/frame_loop.h"

struct ImGuiContext;

namespace quorvel {

struct App;
class FrameInput;

void handle_ribbon_keys(App& app, ImGuiContext* ui, FrameInput& input);

// Puts the ribbon's key handling into the frame's keyboard step, ahead of the command chords.

}  // namespace quorvel
