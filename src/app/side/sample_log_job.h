// The sample log the welcome page offers to write: the job writing it, and where it goes and how
// large it is (the self-test writes a small one into its own folder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/ui/window.h"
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

// The welcome page's sample log, held in the window set (it draws nothing).
class SampleLogHolder : public StateHolder {
public:
    std::string_view id() const override { return "sample-log"; }
    SampleLog& state() { return state_; }
    const SampleLog& state() const { return state_; }

private:
    SampleLog state_;
};

SampleLog& sample_log(App& app);
const SampleLog& sample_log(const App& app);

}  // namespace quorvel
