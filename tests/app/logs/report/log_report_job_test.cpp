// The report job over real-shaped documents: what it stores for an access log, the refusals of
// logs that are not web server logs (a syslog by its kind's name, plain text, UTF-16), the
// snapshots of a long log, a cancelled run, and a read failure.
#include <gtest/gtest.h>

#include <atomic>

#include "app/logs/report/log_report_job.h"
#include "log/log_docs.h"
#include "log/log_samples.h"

namespace quorvel {
namespace {

using test::LogDoc;
using test::log_encodings;

// The job's final state together with the number of repaint calls, which shows how often it
// published.
struct JobRun {
    LogReportState state;
    int repaints = 0;
};

// The default interval of one hour keeps short runs from publishing midway. A test that wants
// snapshots passes a zero interval and small blocks.
JobRun run_job(const PieceTree& text, CancelFlag cancel = {}, std::chrono::milliseconds every = std::chrono::hours(1),
            std::vector<WebLogSummary>* snapshots = nullptr, const LineTimesOptions& blocks = {log_walk_threads()}) {
    JobSlot<LogReportState> slot;
    std::atomic<int> repaints = 0;
    const ProgressPair progress = ProgressPair::new_pair(text.len());
    // The callback captures the slot and the counter by reference, so the job must make its last
    // call before run_job returns.
    const RepaintNotifier repaint = [&] {
        ++repaints;
        if (snapshots) {
            slot.update([&](const LogReportState& s) {
                // Skipping the finished state keeps the final summary out of the list, so each
                // stored entry is a partial one.
                if (s.summary && !s.done) snapshots->push_back(*s.summary);
            });
        }
    };
    log_report_job(text, slot, cancel, progress, repaint, every, blocks);
    return {slot.get(), repaints.load()};
}

// Builds lines with predictable totals: seven addresses, three paths, a 503 on every tenth line
// starting with the first, and minutes alternating between 13:56 and 13:55. The times are
// therefore not in ascending order.
std::string access_lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += "10.0.0." + std::to_string(i % 7) + " - - [10/Oct/2024:13:" + (i % 2 ? "55" : "56") +
                ":36 +0000] \"GET /p/" + std::to_string(i % 3) + " HTTP/1.1\" " + (i % 10 == 0 ? "503" : "200") +
                " 100 \"-\" \"curl/8.0\"\n";
    }
    return text;
}

TEST(LogReportJob, AccessLogGivesFormatAndFinishedSummary) {
    LogDoc doc(access_lines(30) + "\nnot a request line\n", log_encodings()[0]);
    const JobRun run = run_job(doc.first());
    EXPECT_TRUE(run.state.done);
    EXPECT_FALSE(run.state.cancelled);
    EXPECT_FALSE(run.state.error);
    ASSERT_TRUE(run.state.format);
    EXPECT_EQ(run.state.format->kind, LogKind::Access);
    ASSERT_TRUE(run.state.summary);
    EXPECT_EQ(run.state.summary->requests, 30u);
    // The 503 lines are i = 0, 10 and 20. The two alternating minutes likewise give two entries,
    // however often each one returns.
    EXPECT_EQ(run.state.summary->total_5xx, 3u);
    EXPECT_EQ(run.state.summary->unparsed_lines, 1u) << "the blank line is no request and not another format";
    EXPECT_EQ(run.state.summary->minutes.size(), 2u);
    EXPECT_EQ(run.repaints, 1) << "a short log publishes only the end";
}

TEST(LogReportJob, LogsWithoutWebRequestsAreRefusedByName) {
    const std::string syslog = test::kSyslogLine + "\n" + test::kSyslogLine + "\n";
    const std::string rfc5424 = test::kRfc5424Line + "\n" + test::kRfc5424Line + "\n";
    const std::string not_web = "This is not a web server log (nginx / Apache, AWS load balancer or IIS).";
    // Each row holds a text, the index of its encoding and the exact refusal. The last row is a
    // valid access log refused only because of its encoding.
    const struct {
        const char* name;
        std::string text;
        std::size_t encoding;
        std::string error;
    } cases[] = {
        {"syslog", syslog, 0,
         "This is a syslog: it has no web requests. File \u2192 Open log as table splits it into columns."},
        {"rfc5424", rfc5424, 0,
         "This is a syslog (RFC 5424): it has no web requests. File \u2192 Open log as table splits it into columns."},
        {"plain text", "hello\nworld\n", 0, not_web},
        {"utf-16 access log", access_lines(5), 3, not_web},
    };
    for (const auto& c : cases) {
        LogDoc doc(c.text, log_encodings()[c.encoding]);
        const JobRun run = run_job(doc.first());
        EXPECT_TRUE(run.state.done) << c.name;
        EXPECT_EQ(run.state.error.value_or(""), c.error) << c.name;
        // A refusal leaves the format empty even when the kind was recognised well enough to be
        // named in the error.
        EXPECT_FALSE(run.state.format) << c.name;
        EXPECT_FALSE(run.state.summary) << c.name;
    }

    // An IIS log whose fields lack the status is refused under its own kind's name.
    LogDoc iis("#Fields: date time s-ip cs-method cs-uri-stem c-ip time-taken\n"
               "2024-01-15 10:00:00 10.0.0.1 GET /index.htm 192.168.1.5 15\n",
               log_encodings()[0]);
    const JobRun run = run_job(iis.first());
    EXPECT_EQ(run.state.error.value_or(""),
              "This is a IIS log (W3C): it has no web requests. File \u2192 Open log as table splits it into columns.");
}

TEST(LogReportJob, LongLogPublishesSnapshotsThenTheWhole) {
    LogDoc doc(access_lines(3 * 4096 + 5), log_encodings()[0]);
    std::vector<WebLogSummary> snapshots;
    // Blocks of 64 KiB on two threads: a snapshot after each block but the last.
    const JobRun run = run_job(doc.first(), {}, std::chrono::milliseconds(0), &snapshots, {2, 64 * 1024});
    // Each line is 85 bytes at one byte a character, so 12,293 lines make about 1,044,905 bytes.
    // Divided by 65,536 that is 15 whole blocks, and the bound asks for at least 14 snapshots.
    ASSERT_GE(snapshots.size(), doc.first().len() / (64 * 1024) - 1);
    // Strict growth shows that no snapshot repeats or loses lines, even with two threads reading
    // blocks.
    for (std::size_t i = 1; i < snapshots.size(); ++i) EXPECT_GT(snapshots[i].lines, snapshots[i - 1].lines);
    EXPECT_GT(snapshots.front().lines, 0u);
    EXPECT_LT(snapshots.back().lines, 3u * 4096 + 5);
    // The extra repaint is the one for the finished state, which the snapshot list leaves out.
    EXPECT_EQ(run.repaints, static_cast<int>(snapshots.size()) + 1);
    ASSERT_TRUE(run.state.summary);
    EXPECT_EQ(run.state.summary->requests, 3u * 4096 + 5);
}

TEST(LogReportJob, CancelledRunKeepsTheLastSnapshotWithoutError) {
    LogDoc doc(access_lines(2 * 4096 + 5), log_encodings()[0]);
    CancelFlag cancel;
    cancel.set();
    const JobRun run = run_job(doc.first(), cancel);
    EXPECT_TRUE(run.state.done);
    EXPECT_FALSE(run.state.error);
    // The format is found before the cancellation takes effect, so it is kept. No snapshot was
    // published before the stop, so the summary stays empty.
    EXPECT_TRUE(run.state.format);
    EXPECT_FALSE(run.state.summary);
    EXPECT_TRUE(run.state.cancelled);
}

TEST(LogReportJob, ReadFailureIsTheError) {
    const std::string text = access_lines(5);
    // The text itself is a valid access log, so the error can only come from reading it, not from
    // a refusal of its format.
    const JobRun run = run_job(test::failing_tree(text, Encoding{}));
    EXPECT_TRUE(run.state.done);
    EXPECT_TRUE(run.state.error);
    EXPECT_FALSE(run.state.error.value_or("").empty());
    // Unlike a cancelled run, this one carries an error, and it must not offer figures from a
    // partial read.
    EXPECT_FALSE(run.state.summary);
}

}  // namespace
}  // namespace quorvel
