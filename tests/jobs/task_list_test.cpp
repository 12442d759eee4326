/*
 * Covers the list of background tasks and the threads started for its rows. start_task adds a row
 * and gives the body a TaskEntry that shares the row's counters and cancel flag, so progress shows
 * in the list and a cancel reaches the body. A row stays until it is removed by id; here the body
 * sends its id through a channel when it ends, and the test then removes the row. For a body that
 * throws, the list's hook does the reporting, so it is set before any task starts.
 */
#include "jobs/task_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "jobs/channel.h"

namespace quorvel {
namespace {

TEST(TaskProgress, TextShowsTheClampedRoundedPercentage) {
    struct Case {
        std::uint64_t done, total;
        const char* text;
    };
    // Without a total the text shows 0% whatever is done. Halves round up: 1 of 200 is 0.5% and
    // shows 1%, while 999 of 1000 is 99.9% and already shows 100%. The last case is one where
    // multiplying done by 100 in 64 bits would overflow.
    const Case cases[] = {
        {0, 0, "Saving 0%"},     {500, 0, "Saving 0%"},   {0, 10, "Saving 0%"},
        {1, 3, "Saving 33%"},    {2, 3, "Saving 67%"},    {1, 200, "Saving 1%"},
        {1, 1000, "Saving 0%"},  {999, 1000, "Saving 100%"}, {10, 10, "Saving 100%"},
        {25, 10, "Saving 100%"}, {UINT64_MAX, 1, "Saving 100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << "/" << c.total);
        TaskEntry e{"Saving", ProgressCounter(c.done), ProgressCounter(c.total), CancelFlag(), 1};
        EXPECT_EQ(e.progress_text(), c.text);
        EXPECT_LE(e.fraction(), 1.0);
        EXPECT_GE(e.fraction(), 0.0);
    }
}

TEST(TaskList, IdsCountFromOneInStartOrderAndAreNeverReused) {
    TaskList list;
    // The field holds the last id given, not the coming one: 0 before the first add and 3 after
    // the third.
    EXPECT_EQ(list.next_task_id, 0u);
    const TaskEntry a = list.add("a");
    const TaskEntry b = list.add("b");
    EXPECT_EQ(a.id, 1u);
    EXPECT_EQ(b.id, 2u);
    EXPECT_TRUE(list.remove(1));
    EXPECT_FALSE(list.remove(1));
    EXPECT_TRUE(list.remove(2));
    ASSERT_TRUE(list.tasks.empty());
    const TaskEntry c = list.add("c");
    // Counting goes on although the list is empty, so a late report with an old id cannot hit a
    // newer row.
    EXPECT_EQ(c.id, 3u);
    EXPECT_EQ(list.next_task_id, 3u);

    // A new row starts at 0 of 0 with a clear flag of its own.
    EXPECT_EQ(c.done.get(), 0u);
    EXPECT_EQ(c.total.get(), 0u);
    EXPECT_FALSE(c.cancel.is_set());
    EXPECT_FALSE(c.cancel.same_as(a.cancel));
}

TEST(TaskList, CancelSetsTheFlagTheTaskHoldsAndKeepsTheRow) {
    TaskList list;
    // The returned entry shares its flag with the row in the list, as a task's own entry does.
    const TaskEntry first = list.add("first");
    const TaskEntry second = list.add("second");
    EXPECT_TRUE(list.cancel(second.id));
    EXPECT_TRUE(second.cancel.is_set());
    EXPECT_FALSE(first.cancel.is_set());
    // Cancelling only asks the task to stop; both rows are still there.
    ASSERT_EQ(list.tasks.size(), 2u);
    EXPECT_EQ(list.find(second.id)->label, "second");
    EXPECT_FALSE(list.cancel(99));
    EXPECT_EQ(list.find(99), nullptr);

    list.cancel_all();
    // The second flag was set before, so only the first shows what cancel_all does.
    EXPECT_TRUE(first.cancel.is_set());
}

TEST(StartTask, BodyRunsAsTaskWithTheRowsCountersAndReportsItsId) {
    struct Finished {
        std::uint64_t id;
        std::string thread;
        bool cancelled;
    };
    auto [sender, receiver] = make_channel<Finished>();
    TaskList list;
    const std::uint64_t id = start_task(list, "Counting", [sender = sender](TaskEntry task) {
        // Stored before done, because the test takes 10 done as the sign that the row can show 10
        // of 40, which is 25%.
        task.total.store(40);
        task.done.add(10);
        while (!task.cancel.is_set()) std::this_thread::yield();
        sender.send({task.id, current_thread_name(), task.cancel.is_set()});
    });
    ASSERT_EQ(list.tasks.size(), 1u);
    // Refers into the list's vector, so it is used only before the row is removed.
    const TaskEntry& row = list.tasks.front();
    EXPECT_EQ(row.id, id);
    // The row sees what the body stores.
    while (row.done.get() != 10) std::this_thread::yield();
    EXPECT_EQ(row.progress_text(), "Counting 25%");

    ASSERT_TRUE(list.cancel(id));
    // The time limit turns a body that never reports into a failure instead of a hang.
    auto report = receiver.recv_for(std::chrono::seconds(30));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->id, id);
    // The thread carries the common name of all tasks; the label stays in the row.
    EXPECT_EQ(report->thread, "task");
    EXPECT_TRUE(report->cancelled);
    EXPECT_TRUE(list.remove(report->id));
}

// A body that throws instead of reporting its end is reported by the list's hook, with the row
// and what was thrown, so that its row does not stay forever.
TEST(StartTask, ABodyThatThrowsIsReportedWithItsRow) {
    struct Ended {
        std::uint64_t id;
        std::string label;
        std::string what;
    };
    auto [sender, receiver] = make_channel<Ended>();
    TaskList list;
    list.report_unexpected_end = [sender = sender](const TaskEntry& entry, std::string_view what) {
        // The message outlives the hook's call, so the viewed text is copied into a string of its
        // own.
        sender.send({entry.id, entry.label, std::string(what)});
    };
    const std::uint64_t first = start_task(list, "Exporting", [](TaskEntry) { throw std::runtime_error("disk on fire"); });
    // An int has no what(), so the hook gets the fixed text "unknown error".
    const std::uint64_t second = start_task(list, "Joining", [](TaskEntry) { throw 42; });
    std::vector<Ended> ended;
    for (int i = 0; i < 2; ++i) {
        auto e = receiver.recv_for(std::chrono::seconds(30));
        ASSERT_TRUE(e.has_value());
        ended.push_back(std::move(*e));
    }
    // The two threads may end in either order; sorting by id restores the order in which they were
    // started.
    std::sort(ended.begin(), ended.end(), [](const Ended& a, const Ended& b) { return a.id < b.id; });
    EXPECT_EQ(ended[0].id, first);
    EXPECT_EQ(ended[0].label, "Exporting");
    EXPECT_EQ(ended[0].what, "disk on fire");
    EXPECT_EQ(ended[1].id, second);
    EXPECT_EQ(ended[1].what, "unknown error");
}

}  // namespace
}  // namespace quorvel
