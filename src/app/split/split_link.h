// The scroll link of a split (the active tab beside a partner tab whose top follows it): what it
// keeps from frame to frame. A link by time asks a `link-time` job for the partner's first line
// at the active tab's time; the newest job's number is kept so that an older job's answer is
// refused as stale, and its stop flag and the two tabs it serves so that dropping the link, or
// closing either tab, stops it.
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

// The two tabs of a link, by document id: the active tab and the partner that follows it.
struct LinkedTabs {
    std::uint64_t active = 0;
    std::uint64_t partner = 0;
    bool holds(std::uint64_t document_id) const { return document_id == active || document_id == partner; }
    bool operator==(const LinkedTabs&) const = default;
};

// Held by a window that draws nothing (found by its type).
class SplitLinkState : public StateHolder {
public:
    using Clock = std::chrono::steady_clock;

    std::string_view id() const override { return "split-link"; }

    // The number of the newest link-time job, or of the stop after it (0 before the first); an
    // answer carrying another is stale.
    std::uint64_t generation() const { return generation_; }
    // The newest job's stop flag while it runs.
    const std::optional<CancelFlag>& job() const { return job_; }
    // The tabs the running job serves.
    const std::optional<LinkedTabs>& job_tabs() const { return job_tabs_; }
    // Whether a job started at `now` has to wait for the one started before it.
    bool must_wait(Clock::time_point now) const { return started_ && now - *started_ < kTimeLinkInterval; }

    // Numbers a new job for `tabs` started at `now` with its stop flag, stopping the one before.
    std::uint64_t start_job(CancelFlag cancel, Clock::time_point now, LinkedTabs tabs);
    // The newest job answered: it no longer runs.
    void job_answered();
    // Stops the running job (the link was dropped). An answer it sent already is refused as
    // stale, so the partner it was for does not move after the link is gone.
    void stop_job();
    // A tab closed: the running job stops when it serves that tab.
    void forget_tab(std::uint64_t document_id) override;

private:
    std::uint64_t generation_ = 0;
    std::optional<CancelFlag> job_;
    std::optional<LinkedTabs> job_tabs_;
    std::optional<Clock::time_point> started_;
};

// The App's split link.
SplitLinkState& split_link(App& app);
const SplitLinkState& split_link(const App& app);

// The tab `document_id` closed: every tab linked to it loses its link, so that a split whose
// partner is gone shows its tab alone and keeps no partner id. (The job serving the closed tab
// is stopped by `forget_tab`, which the window set calls for every tab the App lets go.)
void drop_links_to(App& app, std::uint64_t document_id);

}  // namespace quorvel
