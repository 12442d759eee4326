/*
 * Walks documents with find_time_gaps and checks which neighbouring timed lines it reports as too
 * far apart. Expected gaps are written as line numbers and turned into byte offsets, first in the
 * plain text and then in the encoding under test, so one table serves each encoding and tree.
 * Times and deltas are in milliseconds. Further tests cover the counts, the running reports,
 * cancelling and read errors, where a failure replaces the report. The last one checks the parser
 * for typed durations.
 */
#include "log/gaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log_docs.h"
#include "log/timestamp.h"

namespace quorvel {
namespace {

using test::encoded_offset;
using test::log_encodings;
using test::LogDoc;

// Lines are zero-based indexes into GapCase::lines. The delta is later time minus earlier time, so
// it is negative when the clock goes back.
struct ExpectedGap {
    int from_line;
    int to_line;
    std::int64_t delta;
};

struct GapCase {
    const char* name;
    std::vector<std::string> lines;
    std::int64_t minimum;
    std::vector<ExpectedGap> gaps;
};

// Appends the lines to text and returns where each one starts. An offset is taken before its line
// is added: "10:00:00 a" and its newline take 11 bytes, so the next line starts at 11. Text must
// be empty at the call if the lines are to begin at 0.
std::vector<std::uint64_t> line_offsets(const std::vector<std::string>& lines, std::string& text) {
    std::vector<std::uint64_t> offsets;
    for (const auto& l : lines) {
        offsets.push_back(text.size());
        text += l + "\n";
    }
    return offsets;
}

// Undated times have to be guessed across midnight. From 21:00 to 10:00 is 11 hours back and stays
// negative, but 23:00 to 10:00 would be 13 hours back and is read as the next day, 11 hours
// forward. Likewise 23:59:50 to 00:00:10 becomes 20,000 ms.
TEST(FindTimeGaps, StrayLinesClockBackAndRollover) {
    const std::int64_t h = 3'600'000;
    // A single line whose time jumps away and is followed by a return is passed over: with
    // 10:00:05 after 14:00:00, the next gap is measured from 10:00:05 to 11:00:00, which is
    // 3,595,000 ms. When the following line stays at the new time, the jump is a real gap. Lines
    // without a time are skipped, so a pair may span several lines. Equal times are not a gap even
    // at a minimum of zero.
    const GapCase cases[] = {
        {"forward gap", {"10:00:00 a", "10:00:10 b", "10:05:00 c"}, 30'000, {{1, 2, 290'000}}},
        {"clock went back", {"10:00:00 a", "09:59:00 b", "09:59:10 c"}, 30'000, {{0, 1, -60'000}}},
        {"single stray line", {"10:00:00 a", "14:00:00 b", "10:00:05 c"}, 30'000, {}},
        {"a real four hours", {"10:00:00 a", "14:00:00 b", "14:00:05 c"}, 30'000, {{0, 1, 4 * h}}},
        {"two gaps in a row", {"10:00:00 a", "11:00:00 b", "12:00:00 c"}, 30'000, {{0, 1, h}, {1, 2, h}}},
        {"stray then a gap", {"10:00:00 a", "14:00:00 b", "10:00:05 c", "11:00:00 d"}, 30'000,
         {{2, 3, 3'595'000}}},
        {"undated over midnight", {"23:59:50 a", "00:00:10 b"}, 10'000, {{0, 1, 20'000}}},
        {"eleven hours forward", {"10:00:00 a", "21:00:00 b"}, 30'000, {{0, 1, 11 * h}}},
        {"eleven hours back", {"21:00:00 a", "10:00:00 b"}, 30'000, {{0, 1, -11 * h}}},
        {"new day eleven hours later", {"23:00:00 a", "10:00:00 b"}, 30'000, {{0, 1, 11 * h}}},
        {"dated first then undated", {"2024-01-15 23:59:50 a", "00:00:20 b"}, 10'000, {{0, 1, 30'000}}},
        {"untimed lines do not break the pair", {"10:00:00 a", "  at x", "  at y", "10:01:00 b"}, 30'000,
         {{0, 3, 60'000}}},
        {"no timestamps", {"a", "b"}, 30'000, {}},
        {"minimum of zero", {"10:00:00 a", "10:00:00 b", "10:00:01 c", "10:00:03 d"}, 0,
         {{1, 2, 1000}, {2, 3, 2000}}},
        {"huge gap across years", {"2001-01-01 00:00:00 a", "2099-12-31 23:59:59 b", "2099-12-31 23:59:59 c"},
         30'000, {{0, 1, (days_from_civil(2099, 12, 31) - days_from_civil(2001, 1, 1)) * kMsPerDay + 86'399'000}}},
        {"epoch lines", {"1700000000 a", "1700000100 b"}, 30'000, {{0, 1, 100'000}}},
    };
    CancelFlag cancel;
    for (const auto& c : cases) {
        std::string text;
        auto offsets = line_offsets(c.lines, text);
        for (const auto& e : log_encodings()) {
            LogDoc doc(text, e);
            for (const auto& k : doc.cases()) {
                SCOPED_TRACE(std::string(c.name) + " " + e.name + "/" + k.name);
                auto report = find_time_gaps(k.tree, c.minimum, cancel);
                ASSERT_TRUE(report);
                // The run with 3 as its last argument must give the same entries and the same
                // count as the default run.
                auto parallel = find_time_gaps(k.tree, c.minimum, cancel, nullptr, {}, std::chrono::milliseconds(250), 3);
                ASSERT_TRUE(parallel);
                EXPECT_EQ(parallel->entries, report->entries);
                EXPECT_EQ(parallel->timed_lines, report->timed_lines);
                // Stops the test on a wrong count, because the loop below indexes entries by the
                // expected size.
                ASSERT_EQ(report->entries.size(), c.gaps.size());
                for (std::size_t i = 0; i < c.gaps.size(); ++i) {
                    const TimeGap& g = report->entries[i];
                    EXPECT_EQ(g.from_offset, encoded_offset(text, offsets[c.gaps[i].from_line], e));
                    EXPECT_EQ(g.to_offset, encoded_offset(text, offsets[c.gaps[i].to_line], e));
                    EXPECT_EQ(g.to_time - g.from_time, c.gaps[i].delta);
                }
                EXPECT_FALSE(report->capped);
            }
        }
    }
}

TEST(FindTimeGaps, CountsAndModes) {
    CancelFlag cancel;
    LogDoc none("no\ntimes\n", log_encodings()[0]);
    auto empty = find_time_gaps(none.first(), 1000, cancel);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->timed_lines, 0u);
    // With no timed line at all, dated stays true.
    EXPECT_TRUE(empty->dated);
    EXPECT_TRUE(empty->entries.empty());

    LogDoc undated("10:00:00 a\nx\n10:00:01 b\n2024-01-01 10:00:02 c\n", log_encodings()[0]);
    auto r = find_time_gaps(undated.first(), 1000, cancel);
    ASSERT_TRUE(r);
    // The line "x" is not counted. Two of the three timed lines lack a date, so dated is false
    // although the last one has it.
    EXPECT_EQ(r->timed_lines, 3u);
    EXPECT_FALSE(r->dated);
}

TEST(FindTimeGaps, ProgressPublicationAndCancel) {
    std::string text;
    for (int i = 0; i < 20'000; ++i) text += format_timestamp(i * 60'000LL, false, true) + " line\n";
    LogDoc doc(text, log_encodings()[0]);
    CancelFlag cancel;
    ProgressPair progress = ProgressPair::new_pair(0);
    int published = 0;
    std::uint64_t last_timed = 0;
    auto r = find_time_gaps(
        doc.first(), 30'000, cancel, &progress,
        [&](const GapReport& running) {
            ++published;
            EXPECT_GE(running.timed_lines, last_timed);
            last_timed = running.timed_lines;
        },
        std::chrono::milliseconds(0));
    ASSERT_TRUE(r);
    EXPECT_EQ(published, 4);  // every 4096 lines of 20,000
    // Progress is measured in bytes and must end with done equal to total.
    EXPECT_EQ(progress.total.get(), text.size());
    EXPECT_EQ(progress.done.get(), text.size());
    EXPECT_EQ(r->timed_lines, 20'000u);
    EXPECT_EQ(r->entries.size(), 19'999u);  // every minute is a gap of 60 s >= 30 s

    // Cancelled: the failure alone, never a report about the lines read so far.
    int calls = 0;
    // The first running report sets the flag, so the walk has to notice it part way. This run must
    // come after the one above, since the shared flag stays set.
    auto cancelled = find_time_gaps(
        doc.first(), 30'000, cancel, nullptr,
        [&](const GapReport&) {
            if (++calls == 1) cancel.set();
        },
        std::chrono::milliseconds(0));
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, WalkFailureKind::Cancelled);

    CancelFlag preset;
    preset.set();
    LogDoc small("10:00:00 a\n11:00:00 b\n", log_encodings()[0]);
    // A flag set beforehand wins even over a document of two lines that contains a gap.
    auto early = find_time_gaps(small.first(), 1000, preset);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind, WalkFailureKind::Cancelled);
}

TEST(FindTimeGaps, ReadErrorEndsTheWalk) {
    CancelFlag cancel;
    auto r = find_time_gaps(test::failing_tree("10:00:00 a\n11:00:00 b\n", {}), 1000, cancel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, WalkFailureKind::ReadError);
    EXPECT_EQ(r.error().error.message, "could not read the file");
}

// A number without a unit means seconds; unit case and surrounding spaces do not matter. Values
// round to whole milliseconds, and a result of zero is refused: 0.0004s is 0.4 ms and gives
// nothing, while 0.0005s rounds up to 1. Signs and exponents are refused, and a value too large is
// held at INT64_MAX.
TEST(ParseDurationText, Forms) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"30s", 30'000},       {"1.5m", 90'000},  {"500ms", 500},    {"2 h", 7'200'000}, {"10", 10'000},
        {"10 MIN", 600'000},   {" 1d ", 86'400'000}, {"0.0004s", std::nullopt}, {"0.0005s", 1},
        {"3 sec", 3000},       {"0s", std::nullopt}, {"-5s", std::nullopt}, {"1e3s", std::nullopt},
        {"5x", std::nullopt},  {"", std::nullopt},  {"1..2s", std::nullopt}, {".", std::nullopt},
        {"99999999999999999999d", INT64_MAX},
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(parse_duration_text(text), ms) << text;
}

}  // namespace
}  // namespace quorvel
