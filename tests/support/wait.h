// Waiting for a state in tests: `done()` is asked every few milliseconds until it holds or the
// bound has passed. The bound only matters when the state never comes, so it is generous, and it
// stretches by how busy the machine is and by the build's instrumentation (patient()): a
// sanitizer build on a machine with three runnable threads per processor takes many times as
// long as a normal build on a quiet one.
#pragma once

#include <chrono>
#include <thread>

#include "platform/machine_load.h"

namespace quorvel::test {

inline constexpr std::chrono::seconds kGenerousWait{60};

// A bound set for a quiet machine and a normal build, stretched for this build and the machine's
// load now (platform::slowdown_now()).
inline std::chrono::milliseconds patient(std::chrono::milliseconds bound) { return platform::stretched(bound); }

// Lets a moment pass between two looks at something that must hold over both (an item's place
// over two dumps, a window drawing a frame or two more), stretched like the bounds: on a busy
// machine a frame takes longer. Never a wait for a state by itself.
inline void pause(std::chrono::milliseconds moment) { std::this_thread::sleep_for(patient(moment)); }

// The last answer of `done()`.
template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds bound = kGenerousWait) {
    const auto until = std::chrono::steady_clock::now() + patient(bound);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace quorvel::test
