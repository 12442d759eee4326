// The sample log the welcome page offers to write: the job writing it, and where it goes and how
// large it is (the self-test writes a small one into its own folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "jobs.h"
#include "jobs/job_slot.h"

namespace quorvel {

// What the sample log's writer leaves when it ends: none while it runs, else its failure text
// or none for success.
struct SampleLogOutcome {
    bool finished = false;
    std::optional<std::string> error;
};
struct SampleLogJob {
    std::filesystem::path path;
    JobSlot<SampleLogOutcome> result;
    ProgressCounter written;  // bytes written so far, for the welcome page's progress bar
    std::uint64_t target = 0;
};

struct SampleLog {
    std::optional<SampleLogJob> job;
    // Where it goes instead of the temporary folder, and its size.
    std::optional<std::filesystem::path> path_override;
    std::uint64_t size = std::uint64_t(1) << 30;
};

}  // namespace quorvel
