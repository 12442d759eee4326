// The frame's step for alerts: the per-frame pass of the alerts window, a repaint asked for
// when pending notices wait for their 10 seconds, and the window's bell for the beep.
#pragma once

#include <memory>

namespace quorvel {

struct App;
struct FrameHooks;

void install_live_hooks(std::shared_ptr<App> app, FrameHooks& hooks);

}  // namespace quorvel
