// The figures of the properties window, counted over a snapshot of the document on worker
// threads: the byte-level statistics with partial figures on the way, the first and last time
// in the text, and on request the SHA-256 of the whole text. Both workers write only into the
// shared state; the window copies it once a frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jobs.h"
#include "jobs/job_slot.h"
#include "log/times.h"
#include "stats.h"
#include "text/tree.h"

namespace quorvel {

struct PropertiesState {
    std::optional<Stats> stats;
    std::optional<std::string> sha256;
    std::optional<FirstLastTimes> times;
    bool failed = false;      // the count stopped on a read error
    bool sha_failed = false;  // the digest stopped on a read error
};

// The SHA-256 of the text's bytes from offset 0 to its end, as 64 lower-case hexadecimal
// digits; none when a read failed or the flag was set.
// `repaint` is called at most every 100 ms on the way, so that a progress bar moves.
std::optional<std::string> sha256_of_document(const PieceTree& text, const CancelFlag& cancel, const ProgressPair* progress,
                                              const RepaintNotifier& repaint = {}, std::uint64_t window = 4 * 1024 * 1024);

// Counts the statistics, storing a copy of the partial record at most every `publish_every`
// and the finished one (with the first and last times) at the end.
void properties_job(const PieceTree& text, const CancelFlag& cancel, const ProgressPair& progress,
                    const JobSlot<PropertiesState>& state, const RepaintNotifier& repaint,
                    std::chrono::milliseconds publish_every = std::chrono::milliseconds(250),
                    std::uint64_t window = 4 * 1024 * 1024);

}  // namespace quorvel
