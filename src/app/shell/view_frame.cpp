/*
 * Packs a rectangle and the current frame's context into a ViewFrame whose repaint requests reach
 * the hub in milliseconds.
 */
#include "app/shell/view_frame.h"

#include <chrono>

#include "app/shell/frame_loop.h"
#include "app/shell/repaint.h"
#include "app/ui/frames.h"

namespace quorvel {

ViewFrame central_view_frame(float left, float top, float right, float bottom, const FrameContext& ctx) {
    ViewFrame frame;
    frame.left = left;
    frame.top = top;
    frame.right = right;
    frame.bottom = bottom;
    frame.text = ctx.text;
    frame.input = ctx.input;
    frame.frame_number = ctx.frame_number;
    frame.painted_under = backdrop_colour();
    RepaintHub* hub = ctx.repaint;
    // The hub pointer is captured by value, so the callback doesn't refer back to ctx; a null hub
    // makes requests do nothing.
    frame.repaint_after = [hub](int ms) {
        if (hub) hub->request_after(std::chrono::milliseconds(ms));
    };
    return frame;
}

}  // namespace quorvel
