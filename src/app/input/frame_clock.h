// The time the interface toolkit is told for a frame.
#pragma once

#include <chrono>
#include <span>

#include "app/input/input_events.h"

namespace quorvel {

// The toolkit counts double clicks by its own clock, so a frame that shows a pointer press is
// dated when the press arrived, and a frame before a held-back press no later than that press:
// on a busy machine two clicks 80 ms apart can be shown 400 ms apart. `shown` is what the frame
// shows, `held_back` what waits for later frames. The clock only moves forward (by at least a
// tenth of a millisecond a frame) and catches up with `now` at the next frame without a press.
std::chrono::steady_clock::time_point toolkit_frame_time(std::chrono::steady_clock::time_point now,
                                                         std::chrono::steady_clock::time_point last,
                                                         std::span<const InputEvent> shown,
                                                         std::span<const InputEvent> held_back);

}  // namespace quorvel
