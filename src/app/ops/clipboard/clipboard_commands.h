// The clipboard commands as rows of the command table, and the keys step's part for the clipboard
// history.
#pragma once

#include <memory>

#include "app/kit/command_row.h"
#include "app/shell/frame_loop.h"

namespace quorvel {

struct App;

void run_paste_history(CommandContext& context, Command command);
bool when_history_not_empty(const App& app, Command command);

namespace cmd {

inline constexpr CommandRow kPasteHistory{.palette = 310, .name = "PasteHistory", .title = "Paste from history…",
    .tab = "Edit", .chord = chords::ctrl_shift(Key::V), .run = run_paste_history, .enabled = when_history_not_empty};
}  // namespace cmd

inline constexpr const CommandRow* kClipboardRows[] = {&cmd::kPasteHistory};

// The keys step's part for the clipboard: the toolkit's clipboard setter noted, so that its copies
// reach the history. The copies of a frame are taken into the history at its end
// (record_copied_texts).
void watch_toolkit_clipboard(FrameContext& ctx);

}  // namespace quorvel
