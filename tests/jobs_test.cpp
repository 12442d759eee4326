#include "jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvel {
namespace {

TEST(ProgressPair, FractionIsClampedAndZeroWithoutTotal) {
    auto p = ProgressPair::new_pair(0);
    p.done.store(10);
    EXPECT_EQ(p.fraction(), 0.0);
    p.total.store(20);
    EXPECT_DOUBLE_EQ(p.fraction(), 0.5);
    p.done.store(50);
    EXPECT_DOUBLE_EQ(p.fraction(), 1.0);
}

TEST(CancelFlag, CopiesShareOneFlag) {
    CancelFlag a;
    CancelFlag b = a;
    EXPECT_FALSE(b.is_set());
    a.set();
    EXPECT_TRUE(b.is_set());
    EXPECT_FALSE(CancelFlag().is_set());
}

TEST(SpawnWorker, LongNamesKeepTheirFullNameAndAThrowingBodyEndsOnlyItsThread) {
    std::mutex m;
    std::condition_variable cv;
    std::string seen;
    bool done = false;
    spawn_worker("find-next-server-long-name", [&] {
        std::lock_guard lock(m);
        seen = current_thread_name();
        char os_name[32] = {};
        pthread_getname_np(pthread_self(), os_name, sizeof os_name);
        seen += "|";
        seen += os_name;
        done = true;
        cv.notify_all();
    });
    spawn_worker("thrower", [] { throw std::runtime_error("boom"); });
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    EXPECT_EQ(seen, "find-next-server-long-name|find-next-serve");
}

}  // namespace
}  // namespace quorvel
