// Waking the window's loop: a RepaintNotifier that any thread may call (it pushes one user event
// into the window library's queue, coalesced until the loop has seen it), and the delayed repaint
// a frame step asks for instead of polling. Calls after the window is gone do nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "jobs.h"

namespace quorvel {

class RepaintHub {
public:
    using Clock = std::chrono::steady_clock;

    // Registers the wake-up event with the window library; the library must be initialised.
    RepaintHub();
    ~RepaintHub();  // later notifier calls do nothing
    RepaintHub(const RepaintHub&) = delete;
    RepaintHub& operator=(const RepaintHub&) = delete;

    // A notifier for worker jobs; safe from any thread and after this hub is destroyed.
    RepaintNotifier notifier() const;
    // Asks for one frame no later than `delay` from now (keeps the earliest such request).
    void request_after(std::chrono::milliseconds delay);
    // Asks for one frame as soon as possible (same as notifier()()).
    void request_now();

    // Loop side: the wake-up event's type, whether a given event is it, and the deadline of the
    // earliest delayed request (cleared when taken).
    std::uint32_t event_type() const;
    void acknowledge_wake();  // the loop saw the wake event: later calls push again
    std::optional<Clock::time_point> next_deadline() const;
    bool take_due(Clock::time_point now);  // true (and cleared) when the deadline has passed
    std::uint64_t wake_count() const;      // how many wake-ups were asked for (test aid)

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace quorvel
