// The clipboard commands as rows of the command table, and the frame steps of the clipboard
// history: its list keys, and the copies of each frame taken into it at the frame's end.
#pragma once

#include <memory>

#include "app/commands/command_row.h"
#include "app/shell/frame_loop.h"

namespace quorvel {

struct App;

void run_paste_history(CommandContext& context, Command command);
bool when_history_not_empty(const App& app, Command command);

inline constexpr CommandRow kClipboardRows[] = {
    {.kind = CommandKind::PasteHistory, .name = "PasteHistory", .title = "Paste from history…", .tab = "Edit",
     .chord = chords::ctrl_shift(Key::V), .run = run_paste_history, .enabled = when_history_not_empty},
};

// Installed after the frame's own steps: it wraps the key step and the end of the frame.
void install_clipboard_hooks(const std::shared_ptr<App>& app, FrameHooks& hooks);

}  // namespace quorvel
