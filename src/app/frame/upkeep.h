// The per-tab upkeep of a frame after the keys: each tab's index and pending go-to, the
// recovery journals and a journal waiting to be restored, the side-by-side document's index,
// then the one-shot work that waits for a tab to load (a search asked on the command line), the
// Find All announcement and the folder side bar's refresh when the window comes back to the
// front.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "app/app.h"
#include "app/kit/tab_wait.h"
#include "app/shell/frame_loop.h"

namespace quorvel {

// A pending find whose tab is gone or failed to load is dropped; once the tab has loaded and
// reached any requested line it becomes active and the next match is searched.
void settle_pending_find(App& app);

// "{n} matches" is announced in the frame in which the active tab's Find All ends.
void note_find_all_end(App& app);

// Takes finished folder listings; reads the folders again when the window has just come to the
// front. `focused` is whether the window has the keyboard focus in this frame.
void folder_side_bar_upkeep(App& app, bool focused);

// Whether the window has the keyboard focus after this frame's input: the last focus change
// among the events, else as in the previous frame.
bool window_focused(const FrameInput* input, bool was_focused);

// The whole step; the time until the next journal write may be due.
std::optional<App::Clock::duration> run_tab_upkeep(App& app, App::Clock::time_point now, bool focused);

// The frame's step: the upkeep at this frame's focus, a repaint asked for when the next journal
// write is due.
void tab_upkeep_step(App& app, FrameContext& ctx);

}  // namespace quorvel
