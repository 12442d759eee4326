#include "app/split/split_link.h"

#include <utility>

#include "app/app.h"

namespace quorvel {

std::uint64_t SplitLinkState::start_job(CancelFlag cancel, Clock::time_point now) {
    if (job_) job_->set();
    job_ = std::move(cancel);
    started_ = now;
    return ++generation_;
}

void SplitLinkState::stop_job() {
    if (job_) job_->set();
    job_.reset();
}

SplitLinkState& split_link(App& app) { return app.windows.find<SplitLinkState>(); }

const SplitLinkState& split_link(const App& app) { return app.windows.find<SplitLinkState>(); }

}  // namespace quorvel
