// The frame's accessibility tree: begun at the start of a frame when a screen reader listens
// (the accessibility bridge says so), filled by the text view and the status panel as they draw,
// completed with the window and the item that holds the keyboard, and handed to the bridge at
// the end of the frame. In frames without a listener nothing of it runs beyond one check.
#pragma once

struct ImGuiContext;

namespace quorvel {

namespace platform {
class A11yBridge;
}
class Probe;
struct FrameContext;

void begin_a11y_frame(platform::A11yBridge* bridge, const FrameContext& ctx);
void publish_a11y_frame(platform::A11yBridge* bridge, const FrameContext& ctx, const Probe* probe);

}  // namespace quorvel
