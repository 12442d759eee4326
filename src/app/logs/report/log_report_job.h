// The web log report of one tab, computed on a worker thread over a snapshot of its text: the
// format found, the latest summary (a snapshot while the pass goes on, the finished one at the
// end), why no report could be made, and whether the run has ended. The window and the job share
// the state behind its mutex; a new run gets a fresh state, so an old run's late writes go where
// nobody looks any more.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "jobs.h"
#include "jobs/job_slot.h"
#include "log/formats.h"
#include "log/weblog_report.h"
#include "text/tree.h"

namespace quorvel {

struct LogReportState {
    std::optional<LogFormat> format;  // set once a web server format is recognised
    std::optional<WebLogSummary> summary;
    std::optional<std::string> error;
    bool done = false;  // the run ended: finished, failed or cancelled
    bool cancelled = false;  // it ended because it was stopped: what it shows is partial
};

// One run on one tab, with the document version it was started for.
struct LogReportJob {
    JobSlot<LogReportState> state;
    CancelFlag cancel;
    ProgressPair progress;
    std::uint64_t version = 0;
};

// The refusal of a recognised format that has no web requests (a syslog, or a web log without
// a URL or status column); none when the format can be reported.
std::optional<std::string> report_format_refusal(const LogFormat& format);

// The body of the "log-report" thread: detects the format of `text`, reads every line into the
// report and publishes into `state` (a snapshot at most every `publish_every`, between the
// blocks the lines are read in on `blocks.threads` threads), then marks the run done. `repaint`
// is called after each snapshot and at the end.
void log_report_job(const PieceTree& text, const JobSlot<LogReportState>& state, const CancelFlag& cancel,
                    const ProgressPair& progress, const RepaintNotifier& repaint,
                    std::chrono::milliseconds publish_every = std::chrono::seconds(2),
                    const LineTimesOptions& blocks = {log_walk_threads()});

// Starts a run on its own detached thread.
void spawn_log_report_job(LogReportJob job, PieceTree text, RepaintNotifier repaint);

}  // namespace quorvel
