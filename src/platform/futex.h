// Wait-on-address for one 32-bit word, with a time-out: a thread sleeps while the word still
// holds the value it last saw, until another thread wakes the address or the time runs out.
// std::atomic::wait offers no time-out, which the indexer and the parallel search need.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quorvel {

enum class FutexWait {
    Woken,         // a wake arrived, or the wait ended early for another reason: look again
    ValueChanged,  // the word no longer held the expected value when the wait began
    TimedOut,      // the deadline passed with no wake
};

// Sleeps while `word` holds `expected`, until a wake. Spurious returns are possible: callers
// re-check their condition in a loop.
FutexWait futex_wait(const std::atomic<std::uint32_t>& word, std::uint32_t expected);

// As futex_wait, but gives up at `deadline` (a steady-clock time point).
FutexWait futex_wait_until(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                           std::chrono::steady_clock::time_point deadline);

// As futex_wait, but gives up after `timeout`; a time-out of zero or less only checks the word.
FutexWait futex_wait_for(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
                         std::chrono::nanoseconds timeout);

// Wake one, or every, thread sleeping on `word`; returns how many were woken.
int futex_wake_one(const std::atomic<std::uint32_t>& word);
int futex_wake_all(const std::atomic<std::uint32_t>& word);

}  // namespace quorvel
