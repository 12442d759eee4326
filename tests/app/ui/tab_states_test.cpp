// The per-tab runs a window keeps: a run is stopped when a new one replaces it, when its tab goes
// and when the window holding them goes, and "some run going" sees only the runs not yet done.
#include "app/ui/tab_states.h"

#include <gtest/gtest.h>

#include <optional>

#include "jobs.h"
#include "jobs/job_slot.h"

namespace quorvel {
namespace {

struct RunState {
    bool done = false;
};

struct TabRun {
    JobSlot<RunState> state;
    CancelFlag cancel;
};

void finish(const TabRun& run) {
    run.state.update([](RunState& s) { s.done = true; });
}

TEST(TabStates, RunsAreStoppedWhenReplacedClosedOrLeftAndCountAsGoingUntilDone) {
    TabRun first, second, other, kept;
    std::optional<TabStates<TabRun>> runs(std::in_place);
    EXPECT_FALSE(some_run_going(*runs));

    runs->put(1, first);
    runs->put(2, other);
    EXPECT_TRUE(some_run_going(*runs));
    runs->put(1, second);
    EXPECT_TRUE(first.cancel.is_set()) << "the replaced run is stopped";
    EXPECT_FALSE(second.cancel.is_set());
    ASSERT_NE(runs->find(1), nullptr);
    EXPECT_TRUE(runs->find(1)->cancel.same_as(second.cancel));

    finish(second);
    EXPECT_TRUE(some_run_going(*runs)) << "tab 2's run still goes";
    finish(other);
    EXPECT_FALSE(some_run_going(*runs));

    runs->drop_closed([](std::uint64_t id) { return id == 1; });
    EXPECT_TRUE(other.cancel.is_set()) << "the closed tab's run is stopped";
    EXPECT_FALSE(runs->contains(2));
    EXPECT_TRUE(runs->contains(1));

    runs->put(3, kept);
    runs.reset();
    EXPECT_TRUE(second.cancel.is_set() && kept.cancel.is_set()) << "the window's runs stop with it";
}

}  // namespace
}  // namespace quorvel
