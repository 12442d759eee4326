/*
 * Tests the functions that start worker threads, along with the progress and cancel handles that
 * jobs share. Detached workers cannot be joined, so their bodies store what they saw under a mutex
 * and wake the test through a condition variable; where the list of running names matters, the
 * worker is parked until the test lets it go. A ScopedWorker is joined instead, either by join,
 * which tells whether the body returned or threw, or by leaving its scope.
 */
#include "jobs.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "jobs/thread_names.h"

namespace quorvel {
namespace {

TEST(ProgressPair, FractionIsClampedAndZeroWithoutTotal) {
    auto p = ProgressPair::new_pair(0);
    p.done.store(10);
    // A total of 0 gives 0 instead of a division by zero. Later 10 of 20 gives 0.5, and 50 of 20
    // is cut from 2.5 to 1.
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
    // A flag made anew shares nothing with the two above, so it is still clear.
    EXPECT_FALSE(CancelFlag().is_set());
}

TEST(SpawnWorker, LongNamesKeepTheirFullNameAndAThrowingBodyEndsOnlyItsThread) {
    std::mutex m;
    std::condition_variable cv;
    std::string seen;
    bool done = false;
    // Linux limits a thread name to 15 bytes plus the terminator, so this 26-byte name has to be
    // cut for the OS, while current_thread_name still gives it whole.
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
    // An exception leaving a thread's function would call std::terminate and end the whole test
    // program, so the worker has to catch it.
    spawn_worker("thrower", [] { throw std::runtime_error("boom"); });
    std::unique_lock lock(m);
    // The predicate is checked before waiting, so a worker that finished earlier is not missed and
    // a spurious wake-up does no harm.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    EXPECT_EQ(seen, "find-next-server-long-name|find-next-serve");
}

TEST(SpawnWorker, TableNamesLongerThanTheOsLimitAreCutOnlyForTheOs) {
    // Names of the table beyond 15 bytes: the OS sees the cut name, the registry the full one.
    for (std::string_view name : {thread_names::cleanup_unpacked, thread_names::find_next_server,
                                  thread_names::json_checkpoints, thread_names::open}) {
        SCOPED_TRACE(std::string(name));
        // The worker is detached and may still be leaving cv.wait when this iteration ends, so
        // what it touches is shared with it rather than living on this stack.
        struct State {
            std::mutex m;
            std::condition_variable cv;
            bool started = false;
            bool release = false;
            std::string own_name;
            std::string os_name;
        };
        const auto state = std::make_shared<State>();
        spawn_worker(name, [state] {
            char buf[32] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            std::unique_lock lock(state->m);
            state->own_name = current_thread_name();
            state->os_name = buf;
            state->started = true;
            state->cv.notify_all();
            // Parks the worker so that it is surely still running when the test reads the list of
            // names. The wait gives up the mutex, which lets the test go on.
            state->cv.wait(lock, [&] { return state->release; });
        });
        std::unique_lock lock(state->m);
        ASSERT_TRUE(state->cv.wait_for(lock, std::chrono::seconds(10), [&] { return state->started; }));
        EXPECT_EQ(state->own_name, name);
        EXPECT_EQ(state->os_name, name.substr(0, 15));
        const auto running = running_worker_names();
        EXPECT_NE(std::find(running.begin(), running.end(), std::string(name)), running.end());
        // Set while the test still holds the mutex; the worker can leave its wait only after the
        // lock goes at the end of the iteration.
        state->release = true;
        state->cv.notify_all();
    }
}

TEST(SpawnWorker, TrySpawnRunsTheBodyDetached) {
    std::mutex m;
    std::condition_variable cv;
    std::string seen;
    ASSERT_TRUE(try_spawn_worker(thread_names::stdin, [&] {
        std::lock_guard lock(m);
        // The name doubles as the ready signal: the test waits until it is no longer empty.
        seen = current_thread_name();
        cv.notify_all();
    }));
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !seen.empty(); }));
    EXPECT_EQ(seen, "stdin");
}

// An engine's helper thread, started without a name, keeps the name it inherits and is not
// listed among the named workers.
TEST(SpawnWorker, AHelperWithoutANameIsNeitherRenamedNorListed) {
    char parent[32] = {};
    // Read before the start, because a new Linux thread takes the OS name of the thread that
    // creates it.
    pthread_getname_np(pthread_self(), parent, sizeof parent);
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool started = false;
        bool release = false;
        std::string os_name;
        std::vector<std::string> running;
    };
    const auto state = std::make_shared<State>();
    spawn_worker("", [state] {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        std::unique_lock lock(state->m);
        state->os_name = buf;
        // Taken by the worker itself, so it is certainly running at that moment and its absence
        // from the list means something.
        state->running = running_worker_names();
        state->started = true;
        state->cv.notify_all();
        state->cv.wait(lock, [&] { return state->release; });
    });
    std::unique_lock lock(state->m);
    ASSERT_TRUE(state->cv.wait_for(lock, std::chrono::seconds(10), [&] { return state->started; }));
    EXPECT_EQ(state->os_name, parent);
    // A registered nameless worker would show up as an empty string.
    EXPECT_EQ(std::find(state->running.begin(), state->running.end(), std::string()), state->running.end());
    state->release = true;
    state->cv.notify_all();
}

TEST(ScopedWorker, JoinTellsAReturningBodyFromAThrowingOne) {
    std::vector<ScopedWorker> workers;
    // Sized up front, so each worker writes its own element without a lock and no element moves.
    // The joins come before the test reads them.
    std::vector<std::string> names(3);
    for (int i = 0; i < 3; ++i) {
        auto w = try_spawn_scoped_worker(search_thread_name(i), [&names, i] {
            names[i] = current_thread_name();
            // Thrown after the name is stored, so all three names are present although the second
            // join returns false.
            if (i == 1) throw std::runtime_error("worker failed");
        });
        ASSERT_TRUE(w.has_value());
        workers.push_back(std::move(*w));
    }
    std::vector<bool> joined;
    for (auto& w : workers) joined.push_back(w.join());
    EXPECT_EQ(joined, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(names, (std::vector<std::string>{"search-0", "search-1", "search-2"}));
    for (auto& w : workers) EXPECT_FALSE(w.joinable());
}

TEST(ScopedWorker, LeavingTheScopeJoins) {
    // Declared outside the inner block, so it outlives the worker that writes it.
    std::atomic<bool> ran{false};
    {
        auto w = try_spawn_scoped_worker("scoped", [&] {
            // The delay makes a missing join visible: without one, ran would most likely still be
            // false at the check.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ran = true;
        });
        ASSERT_TRUE(w.has_value());
    }
    EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace quorvel
