// The scroll link of a split (the active tab beside a partner tab whose top follows it): what it
// keeps from frame to frame. A link by time asks a `link-time` job for the partner's first line
// at the active tab's time; the newest job's number is kept so that an older job's answer is
// refused as stale, and its stop flag so that dropping the link stops it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/ui/window.h"
#include "jobs.h"

namespace quorvel {

struct App;

// A `link-time` job started less than this long ago makes a new one wait.
inline constexpr std::chrono::milliseconds kTimeLinkInterval{100};

// Held by a window that draws nothing (found by its type).
class SplitLinkState : public StateHolder {
public:
    using Clock = std::chrono::steady_clock;

    std::string_view id() const override { return "split-link"; }

    // The number of the newest link-time job (0 before the first); an answer carrying another is
    // stale.
    std::uint64_t generation() const { return generation_; }
    // The newest job's stop flag while it runs.
    const std::optional<CancelFlag>& job() const { return job_; }
    // Whether a job started at `now` has to wait for the one started before it.
    bool must_wait(Clock::time_point now) const { return started_ && now - *started_ < kTimeLinkInterval; }

    // Numbers a new job started at `now` with its stop flag, stopping the one before.
    std::uint64_t start_job(CancelFlag cancel, Clock::time_point now);
    // The newest job answered: it no longer runs.
    void job_answered() { job_.reset(); }
    // Stops the running job (the link was dropped).
    void stop_job();

private:
    std::uint64_t generation_ = 0;
    std::optional<CancelFlag> job_;
    std::optional<Clock::time_point> started_;
};

// The App's split link.
SplitLinkState& split_link(App& app);
const SplitLinkState& split_link(const App& app);

}  // namespace quorvel
