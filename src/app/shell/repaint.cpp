/*
 * A mutex-guarded state, owned jointly by the hub and its notifiers, carries two kinds of frame
 * request. A wake pushes an SDL event and sets `pending`, which holds back further events until
 * the loop calls acknowledge_wake. A delayed request pushes nothing: it stores a deadline, which
 * the loop reads with next_deadline and clears with take_due.
 */
#include "app/shell/repaint.h"

#include <SDL.h>

namespace quorvel {

struct RepaintHub::Shared {
    std::mutex mutex;
    bool alive = true;
    std::uint32_t event_type = 0;
    std::atomic<bool> pending{false};
    std::atomic<std::uint64_t> wakes{0};
    std::optional<Clock::time_point> deadline;  // guarded by mutex

    void wake() {
        // Held across the push, so the hub's destructor waits for a push in progress and no later
        // one can start.
        std::lock_guard lock(mutex);
        if (!alive) return;
        // Counted before the coalescing: three calls ahead of an acknowledgement add 3 here but
        // push one event.
        wakes.fetch_add(1, std::memory_order_relaxed);
        if (pending.exchange(true)) return;  // the loop has not seen the last one yet
        SDL_Event event{};
        event.type = event_type;
        SDL_PushEvent(&event);
    }
};

RepaintHub::RepaintHub() : shared_(std::make_shared<Shared>()) {
    shared_->event_type = SDL_RegisterEvents(1);
    if (shared_->event_type == std::uint32_t(-1)) shared_->event_type = SDL_USEREVENT;
}

RepaintHub::~RepaintHub() {
    std::lock_guard lock(shared_->mutex);
    shared_->alive = false;
}

RepaintNotifier RepaintHub::notifier() const {
    return [shared = shared_] { shared->wake(); };
}

void RepaintHub::request_now() { shared_->wake(); }

void RepaintHub::request_after(std::chrono::milliseconds delay) {
    const auto when = Clock::now() + delay;
    std::lock_guard lock(shared_->mutex);
    // With 500 ms outstanding, a request for 100 ms replaces it and one for 900 ms is dropped.
    if (!shared_->deadline || when < *shared_->deadline) shared_->deadline = when;
}

std::uint32_t RepaintHub::event_type() const { return shared_->event_type; }

void RepaintHub::acknowledge_wake() { shared_->pending.store(false); }

std::optional<RepaintHub::Clock::time_point> RepaintHub::next_deadline() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->deadline;
}

bool RepaintHub::take_due(Clock::time_point now) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->deadline || *shared_->deadline > now) return false;
    shared_->deadline.reset();
    return true;
}

std::uint64_t RepaintHub::wake_count() const { return shared_->wakes.load(); }

}  // namespace quorvel
