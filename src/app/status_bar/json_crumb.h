// The status bar's breadcrumb of one tab: the caret's JSON path as last computed, with the jobs
// that compute it (checkpoints every 8 MiB in a large document, so that a path deep in it is read
// from the nearest one). The status bar keeps one per tab (StatusBar::json_crumbs); results reach
// it only through the drain.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs.h"
#include "json/path.h"

namespace quorvel {

// The running checkpoint job of a large JSON document: the version it reads, its stop flag and
// its progress (done: the offset of the last checkpoint, total: the length).
struct JsonCheckpointJob {
    std::uint64_t version = 0;
    CancelFlag cancel;
    ProgressPair progress;
};

using JsonCheckpointList = std::vector<std::shared_ptr<const JsonCheckpoint>>;

// The caret's JSON path (the status bar's breadcrumb) and the jobs that compute it.
struct JsonCrumbState {
    using Clock = std::chrono::steady_clock;
    // The path shown: each step with the offset where its value starts, and the version and caret
    // it was computed for.
    std::vector<std::pair<JsonPathStep, std::uint64_t>> parts;
    // The whole path as text, made once per computed path: the status bar shows and copies it
    // every frame, and a document nested a million deep has a path of megabytes.
    std::shared_ptr<const std::string> path_text;
    std::optional<std::uint64_t> version;
    std::uint64_t caret = 0;
    bool stale = false;  // the last computation failed: the path shown is not the caret's
    // The caret's rest: the version and caret seen last and when either changed.
    std::optional<std::uint64_t> seen_version;
    std::uint64_t seen_caret = 0;
    Clock::time_point changed_at{};
    std::optional<CancelFlag> path_job;  // the running "json-path" job
    // The checkpoints of a large document, with the version they belong to.
    std::shared_ptr<const JsonCheckpointList> checkpoints;
    std::uint64_t checkpoints_version = 0;
    std::optional<JsonCheckpointJob> checkpoint_job;

    // Stops both jobs and forgets them (the tab closed).
    void stop_jobs() {
        if (path_job) path_job->set();
        if (checkpoint_job) checkpoint_job->cancel.set();
        path_job.reset();
        checkpoint_job.reset();
    }
};

}  // namespace quorvel
