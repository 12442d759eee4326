// A scripted run over the window (the self-test, the demo, the interface benchmark): held in the
// window set while it lasts; the frame gives it one step a frame and, once the frame is drawn,
// its duration.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/window.h"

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

// The run while it lasts (none in an ordinary session), held by a window that draws nothing
// (found by its type).
class ScriptedRunSlot : public StateHolder {
public:
    std::string_view id() const override { return "scripted-run"; }

    std::unique_ptr<ScriptedRun> run;
};

// The App's slot of the scripted run.
std::unique_ptr<ScriptedRun>& scripted_run(App& app);

}  // namespace quorvel
