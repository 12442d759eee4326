// The only-in window's side of a comparison run: the shared record the window draws (the first
// million offsets of lines only in A, in A's order, then the counts and the outcome), and the
// sink that fills it in batches published at most every 100 ms.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/only_in.h"
#include "jobs/job_slot.h"

namespace quorvel {

inline constexpr std::size_t kOnlyInListLimit = 1'000'000;

struct OnlyInResult {
    std::optional<OnlyInStatus> status;  // Cancelled or Done once the run ended; unset on failure
    std::uint64_t only = 0;
    std::uint64_t common = 0;
    std::vector<std::uint64_t> offsets;  // at most kOnlyInListLimit
    std::optional<std::string> error;    // the failure's text
    std::uint64_t elapsed_seconds = 0;
    std::uint32_t elapsed_nanoseconds = 0;
    bool capped = false;    // done, and more lines than offsets kept
    bool finished = false;  // the job stored its final state
};

class OnlyInListSink {
public:
    OnlyInListSink(JobSlot<OnlyInResult> slot, RepaintNotifier repaint);

    // The engine's sink: keeps the offset (while fewer than the limit are kept) and answers go on.
    bool operator()(std::uint64_t offset);

    // Stores the rest of the batch and the final state of a run that started at `started`.
    void finish(const OnlyInOutcome& outcome, std::chrono::steady_clock::time_point started);

private:
    void publish_batch(OnlyInResult& r);

    JobSlot<OnlyInResult> slot_;
    RepaintNotifier repaint_;
    std::vector<std::uint64_t> batch_;
    std::size_t kept_ = 0;
    std::chrono::steady_clock::time_point last_publication_ = std::chrono::steady_clock::now();
};

}  // namespace quorvel
