// The split text view: one tab shown in two panes, one above the other, each with its own
// scroll position (the caret and the selection are shared).
#pragma once

#include "app/split/split_view_commands.h"

namespace quorvel {

class Document;

// Opens the second pane at the first pane's place (top and sideways scroll, the rest of its
// view state fresh), or closes it.
void toggle_split_view(Document& doc);

}  // namespace quorvel
