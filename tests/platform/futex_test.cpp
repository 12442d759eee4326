#include "platform/futex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TEST(Futex, WaitTimesOutWhileTheWordKeepsItsValueAndReturnsAtOnceWhenItDiffers) {
    std::atomic<std::uint32_t> word{7};

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(futex_wait_for(word, 7, 30ms), FutexWait::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    EXPECT_EQ(futex_wait_until(word, 7, std::chrono::steady_clock::now() - 1s), FutexWait::TimedOut);
    EXPECT_EQ(futex_wait_for(word, 7, 0ns), FutexWait::TimedOut);

    // A stale expectation never sleeps, with or without a deadline.
    EXPECT_EQ(futex_wait_for(word, 8, 10s), FutexWait::ValueChanged);
    EXPECT_EQ(futex_wait(word, 8), FutexWait::ValueChanged);
    EXPECT_EQ(futex_wait_for(word, 8, 0ns), FutexWait::ValueChanged);
    // A huge time-out must not overflow into a deadline in the past.
    EXPECT_EQ(futex_wait_for(word, 8, std::chrono::nanoseconds::max()), FutexWait::ValueChanged);
}

TEST(Futex, WakeWithNobodyWaitingWakesNone) {
    std::atomic<std::uint32_t> word{0};
    EXPECT_EQ(futex_wake_one(word), 0);
    EXPECT_EQ(futex_wake_all(word), 0);
}

// Waiters sleep on an unchanged word with a long deadline, so only a wake can end their wait
// with Woken; each wake call must wake no more than it promises.
void wake_every_waiter(bool one_at_a_time) {
    constexpr int kWaiters = 4;
    std::atomic<std::uint32_t> word{0};
    std::atomic<int> finished{0};
    std::vector<FutexWait> results(kWaiters, FutexWait::ValueChanged);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&, i] {
            results[i] = futex_wait_for(word, 0, 120s);
            finished.fetch_add(1);
        });
    }
    int woken = 0;
    while (finished.load() < kWaiters) {
        const int n = one_at_a_time ? futex_wake_one(word) : futex_wake_all(word);
        if (one_at_a_time) {
            EXPECT_LE(n, 1);
        }
        woken += n;
        std::this_thread::yield();
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(woken, kWaiters);
    for (FutexWait r : results) EXPECT_EQ(r, FutexWait::Woken);
}

TEST(Futex, WakeOneAndWakeAllEndWaitsBeforeTheirDeadline) {
    wake_every_waiter(true);
    wake_every_waiter(false);
}

TEST(Futex, UntimedWaitEndsOnWake) {
    std::atomic<std::uint32_t> word{0};
    std::thread waiter([&] {
        while (word.load() == 0) futex_wait(word, 0);
    });
    word.store(1);
    futex_wake_all(word);
    waiter.join();
    EXPECT_EQ(word.load(), 1u);
}

}  // namespace
}  // namespace quorvel
