// The owner's side of a tool-window or per-document job: next to the shared result slot it
// keeps the run's stop flag, its progress pair, the parameters it was started with and the
// document version it runs on. Starting a run again first stops the previous one, so at most
// one run of a kind is live per owner; the old run's late stores land in a slot nobody reads.
//
// Also the two ways a job ends: store into its slot, or send its message, each followed by a
// repaint request, and neither when the job finds itself cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "jobs.h"
#include "jobs/channel.h"
#include "jobs/job_slot.h"

namespace quorvel {

// What a started run receives: handles shared with its owner.
template <class Result>
struct ToolJobRun {
    JobSlot<Result> slot;
    CancelFlag cancel;
    ProgressPair progress;
};

template <class Result, class Params>
class ToolJob {
public:
    // Stops the running one, if any (sets its flag and lets go of its handles), then installs a
    // fresh flag, a progress pair with `total`, a fresh slot, the parameters and the version.
    // Returns the handles for the new run's body.
    ToolJobRun<Result> restart(Params params, std::uint64_t document_version, std::uint64_t total) {
        cancel();
        current_.emplace(Current{ToolJobRun<Result>{JobSlot<Result>(), CancelFlag(), ProgressPair::new_pair(total)},
                                 std::move(params), document_version});
        return current_->run;
    }

    // Sets the running job's flag and lets go of it (closing the window or the document).
    void cancel() {
        if (current_) current_->run.cancel.set();
        current_.reset();
    }

    bool started() const { return current_.has_value(); }

    // The current run's pieces; only while started().
    const JobSlot<Result>& slot() const { return current_->run.slot; }
    const CancelFlag& cancel_flag() const { return current_->run.cancel; }
    const ProgressPair& progress() const { return current_->run.progress; }
    const Params& params() const { return current_->params; }
    std::uint64_t document_version() const { return current_->document_version; }

    // Whether the current run's result belongs to an older version of the document (shown as
    // "stale (document changed)" with "Run again").
    bool is_stale(std::uint64_t current_version) const {
        return current_ && current_->document_version != current_version;
    }

private:
    struct Current {
        ToolJobRun<Result> run;
        Params params;
        std::uint64_t document_version;
    };
    std::optional<Current> current_;
};

// Restarts `job` and runs `body` with the new run's handles on a detached worker named `name`.
template <class Result, class Params, class Body>
void start_tool_job(ToolJob<Result, Params>& job, std::string_view name, Params params,
                    std::uint64_t document_version, std::uint64_t total, Body body) {
    ToolJobRun<Result> run = job.restart(std::move(params), document_version, total);
    spawn_worker(name, [run = std::move(run), body = std::move(body)]() mutable { body(run); });
}

// Ends a job that reports through a slot: stores `result` and asks for a repaint, unless the
// job was cancelled, in which case nothing is reported. Returns whether it stored.
template <class Result>
bool finish_into_slot(const CancelFlag& cancel, const JobSlot<Result>& slot, Result result,
                      const RepaintNotifier& repaint) {
    if (cancel.is_set()) return false;
    slot.set(std::move(result));
    notify(repaint);
    return true;
}

// Ends a job that reports by message: sends it and asks for a repaint, unless the job was
// cancelled. A receiver that is gone drops the message silently. Returns whether it was queued.
template <class Message>
bool finish_with_message(const CancelFlag& cancel, const MessageSender<Message>& sender, Message message,
                         const RepaintNotifier& repaint) {
    if (cancel.is_set()) return false;
    const bool queued = sender.send(std::move(message));
    notify(repaint);
    return queued;
}

}  // namespace quorvel
