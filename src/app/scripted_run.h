// A scripted run over the window (the interface benchmark, the self-test): the App holds it while
// it lasts; the frame gives it one step a frame and, once the frame is drawn, its duration.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

struct App;
struct FrameContext;

class ScriptedRun {
public:
    virtual ~ScriptedRun() = default;
    // The run's step of this frame (before the frame's keys and panels).
    virtual void frame(App& app, FrameContext& ctx) = 0;
    // After everything is drawn: the frame's duration in milliseconds and the texts it copied.
    virtual void end_frame(float frame_ms, const std::vector<std::string>& copied_this_frame) = 0;
};

}  // namespace quorvel
