// The time gaps panel's pieces and its job: the minimum's conversion, the largest-first order
// (a clock that went back counted by its size, ties in document order), a row's text, the
// empty-list messages, the job's published report, cancellation and read failure, and the
// caret line's time since the previous timestamped line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/logs/report/caret_time_gap.h"
#include "app/logs/report/gaps_panel.h"
#include "app/logs/report/gaps_pieces.h"
#include "log/log_docs.h"
#include "log/timestamp.h"
#include "support/app_files.h"

namespace quorvel {
namespace {

using test::LogDoc;
using test::log_encodings;

// Results never fall below 1 ms: 0.0004 s is only 0.4 ms, yet it gives 1, as do zero, negative and
// NaN input. At the other end 1e30 s must saturate at the int64 maximum, because converting an
// out-of-range double to an integer is undefined behaviour.
TEST(GapsPieces, MinimumInMilliseconds) {
    const struct {
        double seconds;
        std::int64_t ms;
    } cases[] = {
        {30, 30'000}, {0.001, 1}, {0.0004, 1}, {0, 1}, {-5, 1}, {std::nan(""), 1}, {2.5, 2'500},
        {1e30, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(gaps_minimum_ms(c.seconds), c.ms) << c.seconds;
}

TEST(GapsPieces, LargestFirstCountsTheSizeAndKeepsTiesInOrder) {
    const std::int64_t m = 60'000;
    // The last two values of each gap are its from and to times, so the signed sizes are +5, -10,
    // +5 and +1 minutes. By magnitude the backward gap 1 leads; a signed comparison would put it
    // last. Gaps 0 and 2 tie at 5 minutes and must stay in that order.
    const std::vector<TimeGap> gaps = {
        {0, 10, 0, 5 * m}, {10, 20, 20 * m, 10 * m}, {20, 30, 30 * m, 35 * m}, {30, 40, 40 * m, 41 * m}};
    std::vector<std::uint32_t> order = {0, 1, 2, 3};
    sort_gaps_largest_first(order, gaps);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 0, 2, 3}));
}

TEST(GapsPieces, RowTextAndEmptyMessages) {
    const std::int64_t ten = parse_user_time("2024-03-01 10:00:00")->ms;
    // The second LineNumber value chooses how the line is printed: true gives the grouped "1,234",
    // false the approximate "~7" of the backward row below.
    const std::string forward = gap_row_text({0, 99, ten, ten + 40'000}, true, LineNumber{1234, true});
    EXPECT_EQ(forward, "         +40.000 s   2024-03-01 10:00:00 \u2192 2024-03-01 10:00:40   line 1,234");
    const std::string back = gap_row_text({0, 99, ten, ten - 120'000}, true, LineNumber{7, false});
    EXPECT_TRUE(back.ends_with("   line ~7  (clock went back)")) << back;
    // The sign is U+2212, not an ASCII hyphen, so the bytes differ from what a plain "-" would
    // give.
    EXPECT_TRUE(back.starts_with("     \u22122 m 00.000 s")) << back;
    // The argument separates two reasons for an empty list: nonzero means times were found but no
    // gap was long enough, zero means no times were found.
    EXPECT_EQ(no_gaps_text(3), "No gaps that long.");
    EXPECT_EQ(no_gaps_text(0), "No timestamps found at the start of the file's lines.");
}

// Runs the job on the calling thread and reads the slot as soon as it returns. The slot is a
// local, so the job must be finished with it by then.
GapsState run_gaps(const PieceTree& text, std::int64_t minimum, CancelFlag cancel = {}) {
    JobSlot<GapsState> slot;
    time_gaps_job(text, minimum, slot, cancel, ProgressPair::new_pair(text.len()), [] {});
    return slot.get();
}

// Gaps of 40 s and 5 min, then the clock set back 2 min for good.
const char* const kGapsLog =
    "2024-03-01T10:00:00Z INFO start\n"
    "2024-03-01T10:00:40Z INFO after 40 s\n"
    "  a line without a time\n"
    "2024-03-01T10:05:40Z INFO after 5 min\n"
    "2024-03-01T10:03:40Z WARN clock set back\n"
    "2024-03-01T10:03:45Z INFO steady again\n";

TEST(GapsJob, FindsForwardAndBackwardGaps) {
    LogDoc doc(kGapsLog, log_encodings()[0]);
    const GapsState s = run_gaps(doc.first(), 30'000);
    EXPECT_TRUE(s.done);
    EXPECT_FALSE(s.error);
    // Five timed lines make four neighbouring pairs: +40 s, +300 s, -120 s and +5 s. Only the last
    // is under the 30 s minimum. The minimum therefore applies to the size, or the backward step
    // would be dropped.
    ASSERT_EQ(s.report.entries.size(), 3u);
    EXPECT_EQ(s.report.entries[0].to_time - s.report.entries[0].from_time, 40'000);
    // This gap spans the line without a time, which neither breaks the pair nor counts in
    // timed_lines below.
    EXPECT_EQ(s.report.entries[1].to_time - s.report.entries[1].from_time, 300'000);
    EXPECT_EQ(s.report.entries[2].to_time - s.report.entries[2].from_time, -120'000);
    EXPECT_EQ(s.report.timed_lines, 5u);

    // One hour exceeds the largest gap of 300 s, so the list is empty.
    EXPECT_TRUE(run_gaps(doc.first(), 3'600'000).report.entries.empty());

    CancelFlag cancel;
    // Setting the flag before the run makes the outcome independent of timing. A cancelled run
    // still ends as done, and cancelled rather than error tells it apart from a failure.
    cancel.set();
    const GapsState cancelled = run_gaps(doc.first(), 30'000, cancel);
    EXPECT_TRUE(cancelled.done);
    EXPECT_FALSE(cancelled.error);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(s.cancelled);

    // A failed read must also set done, so whoever waits on that flag is released. The value_or
    // check rejects a missing error and an empty message alike.
    const GapsState failed = run_gaps(test::failing_tree(kGapsLog, Encoding{}), 30'000);
    EXPECT_TRUE(failed.done);
    EXPECT_FALSE(failed.error.value_or("").empty());
}

// The gaps list is switched on for every tab but shows only beside a tab that has one: another
// tab keeps the whole height for its text (an empty strip was left where the panel would be).
struct GapsPanelTest : test::AppFilesTest {
    GapsPanelTest() : AppFilesTest("gaps-panel") {}
};

TEST_F(GapsPanelTest, ShownOnlyBesideATabWithAGapsList) {
    GapsPanel& panel = app.windows.find<GapsPanel>();
    Document& log = open("app.log", "2026-12-28 10:10:10 INFO one\n2026-12-28 11:10:10 INFO two\n");
    ASSERT_TRUE(loaded(log));
    panel.show(app);
    EXPECT_TRUE(panel.shown(app));
    Document& other = open("notes.txt", "no times here\n");
    ASSERT_TRUE(loaded(other));
    // Opening the second tab changes what is shown but not the switch. That is why returning to
    // tab 0 brings the panel back without another show call.
    EXPECT_TRUE(panel.switched_on());
    EXPECT_FALSE(panel.shown(app)) << "a tab without a gaps list";
    app.active_tab = 0;
    EXPECT_TRUE(panel.shown(app)) << "back beside its own tab";
}

TEST(CaretTimeGap, TimeSinceThePreviousTimestampedLine) {
    const struct {
        const char* name;
        std::string text;
        std::string caret_line;  // the start of the caret's line
        // An empty optional means no gap can be told, which differs from a gap of zero. With
        // zones, 10:00+02:00 is 08:00 UTC, so 09:30 UTC lies 90 minutes later, although the
        // written times alone would give -30. In the last case the 70,000-byte filler exceeds
        // 65,536 bytes and puts the earlier time out of reach.
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"first line", "2024-03-01T10:00:00Z a\n", "2024-03-01T10:00:00Z a", std::nullopt},
        {"untimed lines skipped", "2024-03-01T10:00:00Z a\n  detail\n\n2024-03-01T10:00:55Z b\n", "2024-03-01T10:00:55Z",
         55'000},
        {"zones taken in UTC", "2024-03-01T10:00:00+02:00 a\n2024-03-01T09:30:00+00:00 b\n", "2024-03-01T09:30", 90 * 60'000},
        {"without zones as written", "2024-03-01 10:00:00 a\n2024-03-01 09:30:00 b\n", "2024-03-01 09:30", -30 * 60'000},
        {"a date on one line only", "10:00:00 a\n2024-03-01 10:00:05 b\n", "2024-03-01 10:00:05", std::nullopt},
        {"caret line without a time", "2024-03-01 10:00:00 a\nplain\n", "plain", std::nullopt},
        {"nothing timed above", "plain\n2024-03-01 10:00:05 b\n", "2024-03-01 10:00:05", std::nullopt},
        {"more than 64 KiB above", "2024-03-01 10:00:00 a\n" + std::string(70'000, 'x') + "\n2024-03-01 10:00:05 b\n",
         "2024-03-01 10:00:05", std::nullopt},
    };
    for (const auto& c : cases) {
        for (const std::size_t e : {0u, 1u, 3u}) {
            LogDoc doc(c.text, log_encodings()[e]);
            // rfind counts bytes in the source string, while the job of finding the line works on
            // the encoded document. The offset has to be converted, since encodings with wider
            // characters shift each line start.
            const std::uint64_t start = test::encoded_offset(c.text, c.text.rfind(c.caret_line), log_encodings()[e]);
            EXPECT_EQ(caret_time_gap(doc.first(), start), c.expected) << c.name << " / " << log_encodings()[e].name;
        }
    }
}

}  // namespace
}  // namespace quorvel
