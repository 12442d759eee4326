// The frame's steps for following files and for alerts: the follow list's pass over tabs whose
// follow ended, the per-frame pass of the alerts window with a repaint asked for when pending
// notices wait for their 10 seconds, and the window's bell for the beep.
#pragma once

namespace quorvel {

struct App;
struct FrameContext;

// The beep rings the window's bell from now on.
void use_window_bell();

void follow_ended_step(App& app);
void alerts_step(App& app, FrameContext& ctx);

}  // namespace quorvel
