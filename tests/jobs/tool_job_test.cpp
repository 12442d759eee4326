/*
 * Runs a tool's background job twice and checks that the replaced run can no longer be seen.
 * start_tool_job cancels the run before it and gives the new body its own cancel flag, progress
 * and result slot, so a late store from the old run lands where the job no longer looks. A body
 * can deliver through finish_into_slot or finish_with_message, which do nothing once the flag is
 * set.
 */
#include "jobs/tool_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace quorvel {
namespace {

struct Counted {
    std::uint64_t lines = 0;
    bool finished = false;
};
struct Query {
    std::string text;
};

TEST(ToolJob, StartingAgainStopsTheFirstRunBeforeTheSecondBeginsAndIgnoresItsLateResult) {
    ToolJob<Counted, Query> job;
    EXPECT_FALSE(job.started());

    // Holds the first run back until the second has been started, so its result is certain to come
    // late.
    std::atomic<bool> first_may_finish{false};
    std::atomic<bool> first_done{false};
    std::atomic<bool> second_saw_first_cancelled{false};
    RepaintNotifier repaint;  // none: nothing to wake in this test

    // The 7 is the number is_stale compares against later, and the 100 becomes the progress total.
    start_tool_job(job, "gaps", Query{"first"}, 7, 100, [&](ToolJobRun<Counted> run) {
        while (!first_may_finish) std::this_thread::yield();
        // The late store of a replaced run goes into the old slot only.
        run.slot.set({1, true});
        first_done = true;
    });
    // Taken now, because after the next start the job gives out the second run's flag and slot.
    const CancelFlag first_flag = job.cancel_flag();
    const JobSlot<Counted> first_slot = job.slot();
    EXPECT_EQ(job.progress().total.get(), 100u);

    start_tool_job(job, "gaps", Query{"second"}, 8, 50, [&, first_flag](ToolJobRun<Counted> run) {
        // Read as the body's first step, so the old run has to be cancelled before the new body
        // begins.
        second_saw_first_cancelled = first_flag.is_set();
        run.progress.done.store(50);
        finish_into_slot(run.cancel, run.slot, Counted{2, true}, repaint);
    });
    first_may_finish = true;

    while (!job.slot().get().finished || !first_done) std::this_thread::yield();
    EXPECT_TRUE(second_saw_first_cancelled);
    EXPECT_TRUE(first_flag.is_set());
    EXPECT_FALSE(job.cancel_flag().is_set());
    // The first run stored 1 in its own slot; the job shows the second run's 2.
    EXPECT_EQ(job.slot().get().lines, 2u);
    EXPECT_EQ(job.params().text, "second");
    EXPECT_EQ(job.progress().total.get(), 50u);
    EXPECT_FALSE(job.slot().same_as(first_slot));

    EXPECT_FALSE(job.is_stale(8));
    EXPECT_TRUE(job.is_stale(9));

    // A copy shares the flag, so the cancel can still be observed after the job has let go of its
    // run.
    const CancelFlag second_flag = job.cancel_flag();
    job.cancel();
    EXPECT_TRUE(second_flag.is_set());
    EXPECT_FALSE(job.started());
}

TEST(FinishJob, ACancelledJobReportsNothingAndAsksForNoRepaint) {
    int repaints = 0;
    RepaintNotifier repaint = [&] { ++repaints; };

    JobSlot<int> slot(0);
    CancelFlag live;
    EXPECT_TRUE(finish_into_slot(live, slot, 5, repaint));
    EXPECT_EQ(slot.get(), 5);
    EXPECT_EQ(repaints, 1);

    CancelFlag cancelled;
    cancelled.set();
    // The slot keeps its 5 and the repaint count stays at 1.
    EXPECT_FALSE(finish_into_slot(cancelled, slot, 9, repaint));
    EXPECT_EQ(slot.get(), 5);
    EXPECT_EQ(repaints, 1);

    auto [tx, rx] = make_channel<int>();
    EXPECT_FALSE(finish_with_message(cancelled, tx, 1, repaint));
    EXPECT_TRUE(rx.drain().empty());
    EXPECT_TRUE(finish_with_message(live, tx, 2, repaint));
    EXPECT_EQ(rx.drain(), (std::vector<int>{2}));
    EXPECT_EQ(repaints, 2);

    // The window went away meanwhile: the message is dropped without failing the job.
    { auto gone = std::move(rx); }
    EXPECT_FALSE(finish_with_message(live, tx, 3, repaint));
}

}  // namespace
}  // namespace quorvel
