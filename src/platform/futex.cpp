/*
 * Puts threads to sleep on a 32-bit atomic word and wakes them through the Linux futex call. A
 * relative timeout becomes an absolute deadline and goes through the deadline wait. Woken is only
 * a hint, so callers check the word again in a loop, and a waker changes the word before it wakes.
 */
#include "platform/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace quorvel {
namespace {

// The kernel reads the word as a plain 32-bit integer, so the atomic may hold nothing else, such
// as a lock.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t* address_of(const std::atomic<std::uint32_t>& word) {
    // The kernel only compares and queues on the address; it never writes through it.
    return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&word));
}

long futex_call(std::uint32_t* addr, int op, std::uint32_t val, const timespec* ts, std::uint32_t val3) {
    return syscall(SYS_futex, addr, op, val, ts, nullptr, val3);
}

// 2'500'000'000 ns becomes 2 s and 500'000'000 ns. A deadline at or before the epoch becomes zero,
// which has already passed, because the kernel rejects negative times.
timespec to_monotonic_timespec(std::chrono::steady_clock::time_point deadline) {
    // steady_clock is CLOCK_MONOTONIC on Linux, so its epoch is the kernel's.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    timespec ts{};
    if (ns <= 0) return ts;
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return ts;
}

// The private flag limits matching to this process and must agree with the waits. A failed call
// counts as nobody woken.
int wake(const std::atomic<std::uint32_t>& word, std::uint32_t count) {
    const long r = futex_call(address_of(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, count, nullptr, 0);
    return r < 0 ? 0 : static_cast<int>(r);
}

}  // namespace

FutexWait futex_wait(const std::atomic<std::uint32_t>& word, std::uint32_t expected) {
    // The kernel compares and queues as one step, so a change made just before the call returns
    // EAGAIN instead of a missed wake.
    const long r = futex_call(address_of(word), FUTEX_WAIT | FUTEX_PRIVATE_FLAG, expected, nullptr, 0);
    if (r == 0) return FutexWait::Woken;
    if (errno == EAGAIN) return FutexWait::ValueChanged;
    return FutexWait::Woken;  // EINTR: the caller looks again
}

FutexWait futex_wait_until(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                           std::chrono::steady_clock::time_point deadline) {
    // FUTEX_WAIT_BITSET takes an absolute deadline, so a signal that interrupts the wait does
    // not stretch it: the loop resumes with the same deadline.
    const timespec ts = to_monotonic_timespec(deadline);
    for (;;) {
        // Matching any bit lets a plain FUTEX_WAKE reach this waiter.
        const long r = futex_call(address_of(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, &ts,
                                  FUTEX_BITSET_MATCH_ANY);
        if (r == 0) return FutexWait::Woken;
        if (errno == EAGAIN) return FutexWait::ValueChanged;
        if (errno == ETIMEDOUT) return FutexWait::TimedOut;
        if (errno != EINTR) return FutexWait::Woken;
    }
}

FutexWait futex_wait_for(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                         std::chrono::nanoseconds timeout) {
    // No time left means no sleep, just a look at the word.
    if (timeout <= std::chrono::nanoseconds::zero()) {
        return word.load(std::memory_order_acquire) == expected ? FutexWait::TimedOut : FutexWait::ValueChanged;
    }
    const auto now = std::chrono::steady_clock::now();
    // Comparing with the room left keeps now + timeout from overflowing for huge timeouts.
    const auto room = std::chrono::steady_clock::time_point::max() - now;
    const auto deadline = timeout >= room ? std::chrono::steady_clock::time_point::max()
                                          : now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    return futex_wait_until(word, expected, deadline);
}

int futex_wake_one(const std::atomic<std::uint32_t>& word) { return wake(word, 1); }

// The kernel takes the count as a signed int, so this is the largest.
int futex_wake_all(const std::atomic<std::uint32_t>& word) { return wake(word, INT_MAX); }

}  // namespace quorvel
