// What a window sees of the frame it draws in: the frame's input, the list keys the host gave
// it, the text layer, the toolkit context and the probe, and a list of commands it asks the
// host to run. The host builds one per frame and hands it to every window it draws, instead of
// giving each window its part of the frame through setters before the draw.
#pragma once

#include <cstdint>
#include <vector>

#include "app/commands/command.h"
#include "app/ui/ui_context.h"

struct ImGuiContext;

namespace quorvel {

class FrameInput;
class Probe;
class TextLayer;

struct WindowFrame {
    FrameInput* input = nullptr;
    ImGuiContext* ui = nullptr;
    TextLayer* text = nullptr;
    Probe* probe = nullptr;  // where named items are noted this frame (null: not noted)
    std::uint64_t number = 0;  // 1 for the first frame
    // The list keys taken out of this frame's input for the window being drawn (none for the
    // others): the host sets them before each window's draw.
    ListKeys list_keys;
    // Commands the windows chose this frame: the host runs them in order after the windows'
    // `apply`.
    std::vector<Command> commands;
};

}  // namespace quorvel
