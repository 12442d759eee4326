// The timeline job and chart layout: counts of lines, series matches and lines before the first
// time, the bucket of an untimed line after a timed one, midnight in an undated log, published
// copies, cancellation and read failure; the chart's step, slots and labels.
#include <gtest/gtest.h>

#include "app/logreport/timeline_job.h"
#include "app/logreport/timeline_pieces.h"
#include "log/levels.h"
#include "log/log_docs.h"

namespace quorvel {
namespace {

using test::LogDoc;
using test::log_encodings;

// A pattern that does not compile fails the test here but still returns none, so the caller goes
// on without a matcher instead of reading an empty optional.
std::optional<Matcher> error_matcher(const Encoding& encoding) {
    auto m = Matcher::compile(SearchQuery{*level_regex(Levels::of({Level::Error})), true, true, false, false}, encoding);
    EXPECT_TRUE(m);
    return m ? std::optional<Matcher>(std::move(*m)) : std::nullopt;
}

// Runs the job on the calling thread, so the slot holds its last stored state by the time it is
// read. The default interval of an hour keeps copies out of the way in short runs; a test that
// wants them passes a small interval and a counter, which the job's callback raises.
TimelineState run_timeline(const PieceTree& text, const std::optional<Matcher>& matcher, CancelFlag cancel = {},
                           std::chrono::milliseconds every = std::chrono::hours(1), int* copies = nullptr) {
    JobSlot<TimelineState> slot;
    timeline_job(text, matcher, slot, cancel, ProgressPair::new_pair(text.len()), [&] {
        if (copies) ++*copies;
    }, every);
    return slot.get();
}

TEST(TimelineJob, CountsLinesAndErrorsPerSecond) {
    const std::string text =
        "2024-05-01 10:00:00 INFO start\n"
        "2024-05-01 10:00:01 DEBUG details\n"
        "2024-05-01 10:00:02 WARN careful\n"
        "2024-05-01 10:00:03 ERROR broken\n"
        "2024-05-01 10:00:04 INFO no error here\n"
        "2024-05-01 10:00:05 [error] nginx style\n";
    for (const std::size_t e : {0u, 1u, 3u}) {
        LogDoc doc(text, log_encodings()[e]);
        // The matcher is compiled for the document's own encoding, as the same text is stored as
        // different bytes in each round.
        const TimelineState s = run_timeline(doc.first(), error_matcher(doc.first().encoding()));
        SCOPED_TRACE(log_encodings()[e].name);
        EXPECT_TRUE(s.done);
        EXPECT_FALSE(s.error);
        ASSERT_TRUE(s.result);
        EXPECT_EQ(s.result->lines, 6u);
        // The two are the ERROR line and the [error] line. "INFO no error here" has the word in
        // its message only and must not count.
        EXPECT_EQ(s.result->highlighted, 2u);
        EXPECT_EQ(s.result->histogram.buckets.size(), 6u);
        EXPECT_EQ(s.result->untimed, 0u);
        EXPECT_TRUE(s.result->dated);
    }
}

TEST(TimelineJob, UntimedLinesAndMidnight) {
    // Two lines come before any time, then a timed line with a continuation, a time past midnight
    // and a later one: 2 untimed + 2 + 1 + 1 make the 6 lines in 3 buckets.
    LogDoc doc("no time here\nnor here\n23:59:58 INFO late\n  continued\n00:00:03 INFO early\n23:00:00 INFO out of order\n",
               log_encodings()[0]);
    const TimelineState s = run_timeline(doc.first(), std::nullopt);
    ASSERT_TRUE(s.result);
    const TimelineResult& r = *s.result;
    EXPECT_EQ(r.lines, 6u);
    EXPECT_EQ(r.untimed, 2u);
    EXPECT_EQ(r.highlighted, 0u);
    EXPECT_FALSE(r.dated);
    ASSERT_EQ(r.histogram.buckets.size(), 3u);
    auto it = r.histogram.buckets.begin();
    // The continuation line counts in the bucket of 23:59:58; its offset is not the first.
    EXPECT_EQ(it->first, 86'398'000);
    // 23:59:58 is 86,398 seconds into the day. The indented line has no time of its own and raises
    // this count to 2, while the offset stays at the line that opened the bucket.
    EXPECT_EQ(it->second.lines, 2u);
    EXPECT_EQ(it->second.first_offset, doc.bytes().find("23:59:58"));
    ++it;
    EXPECT_EQ(it->first, 86'400'000 + 3'000) << "past midnight: the next day";
    ++it;
    // 23:00 falls back by less than 12 hours: the same (next) day, not a third one.
    EXPECT_EQ(it->first, 86'400'000 + 23 * 3'600'000);
}

TEST(TimelineJob, CopiesWhileRunningCancelAndReadFailure) {
    std::string text;
    // Seconds run from 10 to 49 and start over, so they keep two digits without padding.
    for (int i = 0; i < 3 * 4096; ++i) text += "2024-05-01 10:00:" + std::to_string(10 + i % 40) + " INFO line\n";
    LogDoc doc(text, log_encodings()[0]);
    int copies = 0;
    // With an interval of zero a copy is due at every check: 12,288 lines give one for each 4096,
    // and the end adds the fourth.
    const TimelineState s = run_timeline(doc.first(), std::nullopt, {}, std::chrono::milliseconds(0), &copies);
    EXPECT_EQ(copies, 4) << "three copies and the end";
    ASSERT_TRUE(s.result);
    EXPECT_EQ(s.result->lines, 3u * 4096);

    CancelFlag cancel;
    // The flag is set before the run starts, so the job has to end as done with neither a result
    // nor an error.
    cancel.set();
    const TimelineState cancelled = run_timeline(doc.first(), std::nullopt, cancel);
    EXPECT_TRUE(cancelled.done);
    EXPECT_FALSE(cancelled.error);
    EXPECT_FALSE(cancelled.result) << "a cancelled run stores nothing after its last copy";

    const TimelineState failed = run_timeline(test::failing_tree(text, Encoding{}), std::nullopt);
    EXPECT_TRUE(failed.done);
    // An error that is absent and one with an empty text both fail this check.
    EXPECT_FALSE(failed.error.value_or("").empty());
}

TEST(TimelinePieces, LayoutStepsAndTexts) {
    TimeHistogram one;
    histogram_add(one, 1'000'000, 5, false);
    const auto single = timeline_layout(one, 400);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->slots, 1);
    EXPECT_FLOAT_EQ(single->slot_width, 400) << "one bucket fills the width";

    // 10 minutes of seconds in 40 points still plan for 10 bars: a one-minute step.
    TimeHistogram minutes;
    // 600 buckets, one a second from 10:00:00 (36,000,000 ms), with every seventh line
    // highlighted.
    for (std::int64_t s = 0; s < 600; ++s) histogram_add(minutes, 36'000'000 + s * 1000, static_cast<std::uint64_t>(s), s % 7 == 0);
    const auto narrow = timeline_layout(minutes, 40);
    ASSERT_TRUE(narrow);
    // 600 seconds over 10 bars is 60 seconds a bar, and each bar then holds 60 lines, which is the
    // scale.
    EXPECT_EQ(narrow->step, 60'000);
    EXPECT_EQ(narrow->slots, 10);
    EXPECT_EQ(narrow->scale, 60u);
    // No minute is empty here, so a bar's index and its slot are the same number.
    EXPECT_EQ(slot_of(*narrow, narrow->bars[3]), 3);
    EXPECT_EQ(timeline_step_text(60'000), "1 bar = 1 min");
    EXPECT_EQ(timeline_step_text(30'000), "1 bar = 30 s");
    EXPECT_EQ(timeline_step_text(7'200'000), "1 bar = 2 h");
    EXPECT_EQ(timeline_step_text(7 * 86'400'000LL), "1 bar = 7 d");
    // The step decides whether seconds are written: whole minutes drop them, a 30-second step
    // needs them. A time past the first 24 hours of an undated log gets its day count instead of a
    // date.
    EXPECT_EQ(timeline_time_text(36'000'000, false, 60'000), "10:00");
    EXPECT_EQ(timeline_time_text(36'000'000, false, 30'000), "10:00:00");
    EXPECT_EQ(timeline_time_text(86'400'000 + 36'000'000, false, 60'000), "10:00 +1 d");
    EXPECT_FALSE(timeline_layout(TimeHistogram{}, 400));
}

}  // namespace
}  // namespace quorvel
