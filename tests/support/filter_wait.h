// Waiting for a line filter in App tests (only tests that link the window layer include this):
// the active tab's filter run is drained until its job ends, and its state copied out.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "app/app.h"
#include "app/find/filter/tab_filter.h"
#include "support/app_drain.h"

namespace quorvel::test {

// The state the active tab's filter job ended with, read under its lock. A tab without a filter
// or a job that does not end fails the test (the former with an empty state).
inline FilterJobState finished_filter(App& app) {
    Document* doc = app.active_document();
    const std::shared_ptr<FilterRun> run = doc ? filter_run(app, doc->id()) : nullptr;
    EXPECT_TRUE(run);
    if (!run) return {};
    const auto job = run->job;
    EXPECT_TRUE(drain_until(app, [&] { return !job->is_running(); }));
    std::lock_guard lock(job->mutex);
    return job->state;
}

}  // namespace quorvel::test
