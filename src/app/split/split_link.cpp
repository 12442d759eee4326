/*
 * Keeps the one link-time job of a split and removes links to closed tabs. Starting or stopping a
 * job changes the generation, which marks earlier answers as stale.
 */
#include "app/split/split_link.h"

#include <utility>

#include "app/app.h"
#include "app/document/document.h"

namespace quorvel {

std::uint64_t SplitLinkState::start_job(CancelFlag cancel, Clock::time_point now, LinkedTabs tabs) {
    if (job_) job_->set();
    job_ = std::move(cancel);
    job_tabs_ = tabs;
    started_ = now;
    return ++generation_;
}

void SplitLinkState::job_answered() {
    // The start time is kept, so must_wait still spaces out the next job after a quick answer.
    job_.reset();
    job_tabs_.reset();
}

void SplitLinkState::stop_job() {
    if (!job_) return;
    job_->set();
    job_.reset();
    job_tabs_.reset();
    // Stopping job 4 makes the number 5, so a late answer carrying 4 no longer matches.
    ++generation_;
}

void SplitLinkState::forget_tab(std::uint64_t document_id) {
    if (job_tabs_ && job_tabs_->holds(document_id)) stop_job();
}

SplitLinkState& split_link(App& app) { return app.windows.find<SplitLinkState>(); }

const SplitLinkState& split_link(const App& app) { return app.windows.find<SplitLinkState>(); }

void drop_links_to(App& app, std::uint64_t document_id) {
    for (const auto& tab : app.tabs) {
        if (tab->split_partner && tab->split_partner->document_id == document_id) tab->split_partner.reset();
    }
}

}  // namespace quorvel
