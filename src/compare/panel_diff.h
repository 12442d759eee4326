// The file-compare panel's feed: the changes of a running comparison reach the panel's shared
// list in batches, at most once per 50 ms, and at most 100,000 changes are ever delivered.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/line_diff.h"
#include "jobs/job_slot.h"

namespace quorvel {

// The panel's shared result: the changes it draws, and what the job stores when it ends.
struct FileCompareResult {
    std::vector<Change> changes;
    std::optional<DiffOutcome> outcome;  // set when the job has ended
    bool capped = false;
    double elapsed_seconds = 0;
    std::optional<std::string> error;  // "Reading one of the files failed." for a failed read
};

inline constexpr std::uint64_t kPanelChangeLimit = 100'000;

struct PanelDiffSink {
    std::uint64_t counter = 0;  // changes received
    bool capped = false;
    std::vector<Change> batch;  // not yet published
    std::chrono::steady_clock::time_point last_publication = std::chrono::steady_clock::now();
    JobSlot<FileCompareResult> shared;
    RepaintNotifier repaint;

    // Appends the batch to the shared list (under its lock), empties it and wakes the window.
    void publish();
};

// Finished, Stopped (100,000 changes reached; capped set), Cancelled or ReadFailed. The caller
// publishes the last batch afterwards.
DiffOutcome diff_for_panel(const DiffInput& a, const DiffInput& b, const CompareOptions& options,
                           const CancelFlag& cancel, const ProgressPair* progress, PanelDiffSink& sink,
                           const DiffSizes& sizes = {});

}  // namespace quorvel
