// Waiting for a state in tests: `done()` is asked every few milliseconds until it holds or the
// bound has passed. The bound only matters when the state never comes, so it is generous: a
// sanitizer build on a busy machine may take many times as long as a quiet one.
#pragma once

#include <chrono>
#include <thread>

namespace quorvel::test {

inline constexpr std::chrono::seconds kGenerousWait{60};

// The last answer of `done()`.
template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds bound = kGenerousWait) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace quorvel::test
