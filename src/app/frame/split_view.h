// The split text view: one tab shown in two panes, one above the other, each with its own
// scroll position (the caret and the selection are shared).
#pragma once

#include "app/commands/command_row.h"

namespace quorvel {

class Document;

// Opens the second pane at the first pane's place (top and sideways scroll, the rest of its
// view state fresh), or closes it.
void toggle_split_view(Document& doc);

void run_split_view(CommandContext& context, Command command);
bool split_view_on(const App& app, Command command);

inline constexpr CommandRow kSplitViewRows[] = {
    {.kind = CommandKind::SplitView, .palette = 1080, .name = "SplitView", .title = "Split view", .tab = "View",
     .chord = chords::ctrl(Key::Backslash), .run = run_split_view, .is_switch = true, .checked = split_view_on},
};

}  // namespace quorvel
