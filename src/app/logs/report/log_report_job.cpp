/*
 * Runs one report from format detection to the final state, on a worker thread when started
 * through the spawn function. Detection, refusal and the reading pass each either lead on to the
 * next step or leave an error. State is changed under its lock first and the window is woken
 * afterwards, so the frame that follows finds the new values.
 */
#include "app/logs/report/log_report_job.h"

#include "app/logs/report/report_pieces.h"
#include "i18n.h"
#include "jobs/thread_names.h"

namespace quorvel {

std::optional<std::string> report_format_refusal(const LogFormat& format) {
    if (is_web_log_format(format)) return std::nullopt;
    return translate_format(
        "This is a {format}: it has no web requests. File \u2192 Open log as table splits it into columns.",
        {{"format", report_format_name(format.kind)}});
}

void log_report_job(const PieceTree& text, const JobSlot<LogReportState>& state, const CancelFlag& cancel,
                    const ProgressPair& progress, const RepaintNotifier& repaint,
                    std::chrono::milliseconds publish_every, const LineTimesOptions& blocks) {
    std::optional<std::string> error;
    bool cancelled = false;
    auto detected = detect_document_log_format(text);
    // Two layers: a failed detection carries an error, while a successful one may still hold no
    // format.
    if (!detected) {
        error = detected.error().message;
    } else if (!*detected) {
        error = std::string(translate("This is not a web server log (nginx / Apache, AWS load balancer or IIS)."));
    } else if (auto refused = report_format_refusal(**detected)) {
        error = std::move(refused);
    } else {
        const LogFormat& format = **detected;
        // Published before the pass, so the window can name the format while there is no summary
        // yet.
        state.update([&](LogReportState& s) { s.format = format; });
        const ReportSink publish = [&](const WebLogSummary& snapshot) {
            state.update([&](LogReportState& s) { s.summary = snapshot; });
            notify(repaint);
        };
        auto report = build_log_report(text, format, cancel, &progress, publish, publish_every, blocks);
        if (report) {
            state.update([&](LogReportState& s) { s.summary = std::move(*report); });
        } else if (report.error().kind == WalkFailureKind::Cancelled) {
            // The summary stays as the last snapshot left it, or empty if none was published.
            cancelled = true;
        } else {
            // A failure midway keeps the last snapshot beside the error.
            error = report.error().error.message;
        }
    }
    // One update sets all three, so a reader that sees `done` also sees why the run ended.
    state.update([&](LogReportState& s) {
        if (error) s.error = std::move(error);
        s.cancelled = cancelled;
        s.done = true;
    });
    notify(repaint);
}

void spawn_log_report_job(LogReportJob job, PieceTree text, RepaintNotifier repaint) {
    // The closure owns the text, so the worker doesn't depend on the caller's copy.
    spawn_worker(thread_names::log_report, [job = std::move(job), text = std::move(text), repaint = std::move(repaint)] {
        log_report_job(text, job.state, job.cancel, job.progress, repaint);
    });
}

}  // namespace quorvel
