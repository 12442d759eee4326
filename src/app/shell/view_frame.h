// The frame of a painter over a rectangle of the window: the frame's text layer, input and number,
// the backdrop it paints over, and its repaint requests going to the frame's repaint hub.
#pragma once

#include "view/view_frame.h"

namespace quorvel {

struct FrameContext;

ViewFrame central_view_frame(float left, float top, float right, float bottom, const FrameContext& ctx);

}  // namespace quorvel
