// What every whole-document walk of the log engine shares: how it ends when it does not
// finish (cancelled, or the read error of the line reader), and how often it looks at its
// CancelFlag, updates its progress and publishes a running result.
//
// A walk that ends early returns only the failure, never a result about the lines it read, so
// no caller can report "nothing found" about a walk that did not finish.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "error.h"

namespace quorvel {

// Lines between two looks at the CancelFlag, the progress counter and the publication clock.
inline constexpr std::uint64_t kWalkCheckLines = 4096;

// A walk over blocks of lines scanned on several threads (see log/line_times.h).
struct LineTimesOptions {
    unsigned threads = 1;
    std::uint64_t block_bytes = 4u << 20;
};

// The threads a whole-document walk of the log engine scans on: the cores, at most 8 (the
// page cache's bandwidth bounds the rest).
unsigned log_walk_threads();

enum class WalkFailureKind { Cancelled, ReadError, WriteError, Unsupported, WorkerFailed };

// The failure of a walk one of whose threads died.
inline constexpr std::string_view kWalkWorkerFailed = "a scoped thread panicked";

struct WalkFailure {
    WalkFailureKind kind = WalkFailureKind::Cancelled;
    IoError error;  // the read or write error; empty when cancelled

    static WalkFailure cancelled() { return {WalkFailureKind::Cancelled, {}}; }
    static WalkFailure read_error(IoError e) { return {WalkFailureKind::ReadError, std::move(e)}; }
    static WalkFailure write_error(IoError e) { return {WalkFailureKind::WriteError, std::move(e)}; }
    // A walk over a document whose reader gave up (the reader keeps its own cause).
    static WalkFailure unreadable() { return read_error(IoError::other("could not read the file")); }
    // A thread of the walk ended by throwing: the walk ends, without its result.
    static WalkFailure worker_failed() {
        return {WalkFailureKind::WorkerFailed, IoError::other(std::string(kWalkWorkerFailed))};
    }
    // The input cannot be walked at all (the message says why).
    static WalkFailure unsupported(std::string message) {
        return {WalkFailureKind::Unsupported, IoError::other(std::move(message))};
    }
};

// Receives output bytes; an error ends the writer's run.
using ByteSink = std::function<IoStatus(std::string_view)>;

template <class T>
using WalkResult = std::expected<T, WalkFailure>;

// Publication clock of a walk: due when at least `every` has passed since the last one.
class PublishClock {
public:
    explicit PublishClock(std::chrono::milliseconds every) : every_(every), last_(std::chrono::steady_clock::now()) {}
    bool due() {
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < every_) return false;
        last_ = now;
        return true;
    }
    // Counts the next period from now: a publication that took longer than the period does not
    // make the next one due at once.
    void restart() { last_ = std::chrono::steady_clock::now(); }

private:
    std::chrono::milliseconds every_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace quorvel
