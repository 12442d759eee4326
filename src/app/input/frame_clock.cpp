/*
 * Computes a frame's time from the current time, the last frame's time and the pointer presses
 * shown or waiting.
 */
#include "app/input/frame_clock.h"

#include <algorithm>

namespace quorvel {

namespace {

bool dated_press(const InputEvent& e) {
    // An unset arrival time counts as zero and would pull the frame's time back to the clock's
    // epoch.
    return e.kind == InputKind::PointerButton && e.pressed && e.received.time_since_epoch().count() != 0;
}

}  // namespace

std::chrono::steady_clock::time_point toolkit_frame_time(std::chrono::steady_clock::time_point now,
                                                         std::chrono::steady_clock::time_point last,
                                                         std::span<const InputEvent> shown,
                                                         std::span<const InputEvent> held_back) {
    constexpr auto kStep = std::chrono::microseconds(100);
    auto at = now;
    for (std::span<const InputEvent> events : {shown, held_back}) {
        const auto press = std::find_if(events.begin(), events.end(), dated_press);
        if (press != events.end()) at = std::min(at, press->received);
    }
    // Raising comes last, so a press older than the last frame cannot turn the clock back: with
    // last at 130 ms and a press at 120 ms, the frame gets 130.1 ms.
    return std::max(at, last + kStep);
}

}  // namespace quorvel
