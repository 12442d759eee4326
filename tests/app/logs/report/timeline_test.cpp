// The timeline job and chart layout: counts of lines, series matches and lines before the first
// time, the bucket of an untimed line after a timed one, midnight in an undated log, published
// copies, cancellation and read failure; the chart's step, slots and labels.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "lines.h"
#include "log/times.h"

#include "app/find/search/search_bar.h"
#include "app/find/search/search_panel.h"
#include "app/logs/report/timeline_job.h"
#include "app/logs/report/timeline_panel.h"
#include "app/logs/report/timeline_pieces.h"
#include "support/app_files.h"
#include "support/run_tool.h"
#include "log/levels.h"
#include "log/log_docs.h"

namespace quorvel {
namespace {

using test::LogDoc;
using test::log_encodings;

std::optional<Matcher> error_matcher(const Encoding& encoding) {
    auto m = Matcher::compile(SearchQuery{*level_regex(Levels::of({Level::Error})), true, true, false, false}, encoding);
    EXPECT_TRUE(m);
    return m ? std::optional<Matcher>(std::move(*m)) : std::nullopt;
}

TimelineState run_timeline(const PieceTree& text, const std::optional<Matcher>& matcher, CancelFlag cancel = {},
                           std::chrono::milliseconds every = std::chrono::hours(1), int* copies = nullptr,
                           LineTimesOptions blocks = {2}, std::optional<Levels> matcher_levels = std::nullopt) {
    JobSlot<TimelineState> slot;
    timeline_job(text, matcher, slot, cancel, ProgressPair::new_pair(text.len()), [&] {
        if (copies) ++*copies;
    }, every, blocks, matcher_levels);
    return slot.get();
}

// The timeline as one reader sees it, one line at a time: the count every block walk must give.
TimelineResult one_line_at_a_time(const PieceTree& text, const std::optional<Matcher>& matcher) {
    TimelineResult r;
    std::optional<bool> dated;
    std::optional<std::int64_t> previous;
    std::int64_t day = 0;
    LineReader reader(text, std::min(text.encoding().content_start, text.len()));
    for (;;) {
        auto line = reader.next_line();
        EXPECT_TRUE(line);
        if (!line || !*line) break;
        const auto [offset, bytes] = **line;
        r.lines += 1;
        bool lit = false;
        if (matcher) {
            LastMatch last;
            matcher->for_each_match(bytes, offset, 0, bytes.size(), bytes.size(), last, [&](std::uint64_t, std::uint64_t) {
                lit = true;
                return false;
            });
        }
        r.highlighted += lit ? 1 : 0;
        const auto time = timestamp_of_line_bytes(text.encoding(), bytes);
        if (time && time->present()) {
            if (!dated) dated = time->has_date;
            std::int64_t used = 0;
            if (*dated && time->has_date) {
                used = time->ms;
                day = day_of_ms(time->ms);
            } else {
                const std::int64_t tod = time->time_of_day();
                if (previous && tod + 43'200'000 < time_of_day_ms(*previous)) day += 1;
                used = day * kMsPerDay + tod;
            }
            histogram_add(r.histogram, used, offset, lit);
            previous = used;
        } else if (previous) {
            histogram_add(r.histogram, *previous, offset, lit);
        } else {
            r.untimed += 1;
        }
    }
    r.dated = dated.value_or(true);
    return r;
}

void expect_same(const TimelineResult& got, const TimelineResult& want) {
    EXPECT_EQ(got.lines, want.lines);
    EXPECT_EQ(got.untimed, want.untimed);
    EXPECT_EQ(got.highlighted, want.highlighted);
    EXPECT_EQ(got.dated, want.dated);
    EXPECT_EQ(got.histogram.width, want.histogram.width);
    EXPECT_TRUE(got.histogram.buckets == want.histogram.buckets) << got.histogram.buckets.size() << " buckets, "
                                                                  << want.histogram.buckets.size() << " wanted";
}

// The log cut into blocks scanned on several threads counts exactly as one reader: lines
// across block seams, untimed lines at a block's head (they count at the time of the block
// before), a last line without a break, times of day rolling past midnight, a dated log that
// grows past the bucket limit in blocks that each stay below it, and an edited document whose
// text differs from its file.
TEST(TimelineJob, BlocksOnThreadsCountAsOneReader) {
    struct Case {
        const char* name;
        std::string text;
    };
    std::vector<Case> cases;
    {
        std::string dated = "no time before the first\n";
        for (int i = 0; i < 4000; ++i) {
            dated += format_timestamp(days_from_civil(2024, 5, 1) * kMsPerDay + i * 1500LL, true, true);
            dated += i % 5 == 0 ? " ERROR failed " : " INFO served ";
            dated += std::string(i % 83, 'x') + (i % 13 == 0 ? "\r\n" : "\n");
            if (i % 9 == 0) dated += "    at continuation line\n";
        }
        dated += "2024-05-01 23:59:59 ERROR last line without a break";
        cases.push_back({"dated", dated});
    }
    {
        std::string undated;
        for (int i = 0; i < 3000; ++i) {
            undated += format_timestamp((20 * 3'600'000LL + i * 47'000LL) % kMsPerDay, false, true);
            undated += i % 4 == 0 ? " [error] upstream\n" : " ok\n";
            if (i % 6 == 0) undated += "untimed detail\n";
            // Dated lines in a log that began without dates count at their time of day.
            if (i % 500 == 250) undated += "2030-01-01 03:00:00 ERROR stray dated line\n";
        }
        cases.push_back({"times of day", undated});
        // Whole blocks of dated lines after the first, undated, time: their dates play no part.
        std::string then_dated = "23:00:00 INFO the first time has no date\n";
        for (int i = 0; i < 3000; ++i) {
            then_dated += format_timestamp(days_from_civil(2024, 5, 1) * kMsPerDay + i * 61'000LL, true, true) +
                          (i % 3 == 0 ? " ERROR dated\n" : " INFO dated\n");
        }
        cases.push_back({"dated after a time of day", then_dated});
    }
    {
        std::string wide;
        for (int i = 0; i < 25'000; ++i) {
            wide += format_timestamp(days_from_civil(2024, 1, 1) * kMsPerDay + i * 1000LL, true, true) + " ERROR x\n";
        }
        cases.push_back({"past the bucket limit", wide});
    }
    {
        // Level words at every place a line or a block may cut them: at a line's ends, beside a
        // CR LF break, split by a break, in lower case where only brackets make them count, in
        // lines longer than the word test looks ahead, and at the very end without a break.
        const char* const words[] = {"ERROR", "[error]", "err", "ER", "ROR", "<Fatal>", "CRIT", "level=alert",
                                     "PANIC", "emerg", "item", "page", "severity: \"SEVERE\""};
        std::string scattered;
        for (int i = 0; i < 6000; ++i) {
            if (i % 3 != 2) {
                scattered += format_timestamp(days_from_civil(2024, 5, 1) * kMsPerDay + i * 700LL, true, true) + " ";
            }
            scattered += std::string(static_cast<std::size_t>(i % 37), 'x');
            scattered += words[i % std::size(words)];
            if (i % 97 == 0) scattered += std::string(20'000, '.') + " ERROR far along";
            if (i % 5 == 0) scattered += std::string(" then ") + words[(i / 5) % std::size(words)];
            scattered += i % 7 == 0 ? "\r\n" : "\n";
        }
        scattered += "ends in ERROR";
        cases.push_back({"level words everywhere", scattered});
    }
    for (const Case& c : cases) {
        for (const std::size_t e : {0u, 2u, 3u, 6u}) {
            LogDoc doc(c.text, log_encodings()[e]);
            const PieceTree& tree = doc.first();
            const auto matcher = error_matcher(tree.encoding());
            const TimelineResult want = one_line_at_a_time(tree, matcher);
            for (const LineTimesOptions blocks : {LineTimesOptions{1, 4096}, LineTimesOptions{3, 10'001},
                                                  LineTimesOptions{8, 4u << 20}}) {
                // The job told that the matcher is the error levels' expression skips it on lines
                // without one of their words, and counts the same.
                for (const auto levels : {std::optional<Levels>(), std::optional(Levels::of({Level::Error}))}) {
                    SCOPED_TRACE(fmt::format("{} {} threads={} block={}{}", c.name, log_encodings()[e].name,
                                             blocks.threads, blocks.block_bytes, levels ? " word test" : ""));
                    const TimelineState s =
                        run_timeline(tree, matcher, {}, std::chrono::hours(1), nullptr, blocks, levels);
                    ASSERT_TRUE(s.result);
                    expect_same(*s.result, want);
                }
            }
        }
    }
    // The unsaved text is counted, not the file's.
    LogDoc doc(cases[0].text, log_encodings()[0]);
    PieceTree edited = doc.first();
    edited.replace(0, 0, "2023-01-01 00:00:00 ERROR inserted\nplain\n");
    edited.replace(edited.len() / 2, 0, "\n2023-01-02 00:00:00 INFO in the middle\n");
    edited = edited.snapshot();
    const TimelineState s = run_timeline(edited, error_matcher(edited.encoding()), {}, std::chrono::hours(1), nullptr,
                                         LineTimesOptions{3, 4096});
    ASSERT_TRUE(s.result);
    const TimelineResult want = one_line_at_a_time(edited, error_matcher(edited.encoding()));
    EXPECT_EQ(want.lines, one_line_at_a_time(doc.first(), std::nullopt).lines + 4);
    expect_same(*s.result, want);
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
        const TimelineState s = run_timeline(doc.first(), error_matcher(doc.first().encoding()));
        SCOPED_TRACE(log_encodings()[e].name);
        EXPECT_TRUE(s.done);
        EXPECT_FALSE(s.error);
        ASSERT_TRUE(s.result);
        EXPECT_EQ(s.result->lines, 6u);
        EXPECT_EQ(s.result->highlighted, 2u);
        EXPECT_EQ(s.result->histogram.buckets.size(), 6u);
        EXPECT_EQ(s.result->untimed, 0u);
        EXPECT_TRUE(s.result->dated);
    }
}

TEST(TimelineJob, UntimedLinesAndMidnight) {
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
    for (int i = 0; i < 3 * 4096; ++i) text += "2024-05-01 10:00:" + std::to_string(10 + i % 40) + " INFO line\n";
    LogDoc doc(text, log_encodings()[0]);
    int copies = 0;
    const TimelineState s = run_timeline(doc.first(), std::nullopt, {}, std::chrono::milliseconds(0), &copies,
                                         LineTimesOptions{2, 64 << 10});
    EXPECT_EQ(copies, static_cast<int>((doc.first().len() + (64 << 10) - 1) / (64 << 10)))
        << "a copy after each block but the last, and the end";
    ASSERT_TRUE(s.result);
    EXPECT_EQ(s.result->lines, 3u * 4096);

    CancelFlag cancel;
    cancel.set();
    const TimelineState cancelled = run_timeline(doc.first(), std::nullopt, cancel);
    EXPECT_TRUE(cancelled.done);
    EXPECT_FALSE(cancelled.error);
    EXPECT_FALSE(cancelled.result) << "a cancelled run stores nothing after its last copy";
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(s.cancelled);

    const TimelineState failed = run_timeline(test::failing_tree(text, Encoding{}), std::nullopt);
    EXPECT_TRUE(failed.done);
    EXPECT_FALSE(failed.cancelled);
    EXPECT_FALSE(failed.error.value_or("").empty());
}

// "Search matches" counts what the search bar's text finds as the filter reads it: a field query
// counts the lines it keeps (GNU grep counts the same lines of the access log), a plain text
// its matches, and a query that does not parse starts nothing and says why.
struct TimelineSeriesTest : test::AppFilesTest {
    TimelineSeriesTest() : AppFilesTest("timeline-series") {}
    TimelinePanel& panel() { return app.windows.find<TimelinePanel>(); }
    std::optional<TimelineResult> counted(const Document& doc) {
        panel().series = TimelineSeries::SearchMatches;
        panel().start(app);
        const TimelineJob* job = panel().job_of(doc.id());
        if (!job) return std::nullopt;
        EXPECT_TRUE(drain_until(app, [&] { return job->state.get().done; }));
        return job->state.get().result;
    }
};

TEST_F(TimelineSeriesTest, SearchMatchesCountAFieldQueryAsTheFilterReadsIt) {
    std::string log;
    for (int i = 0; i < 40; ++i) {
        const int status = i % 7 == 0 ? 503 : i % 5 == 0 ? 500 : i % 3 == 0 ? 404 : 200;
        log += "10.0.0." + std::to_string(i) + " - - [01/May/2024:10:00:" + (i < 10 ? "0" : "") + std::to_string(i) +
               " +0000] \"GET /p" + std::to_string(i) + " HTTP/1.1\" " + std::to_string(status) + " 10 \"-\" \"curl\"\n";
    }
    Document& doc = open("access.log", log);
    ASSERT_TRUE(loaded(doc));
    const std::uint64_t server_errors =
        std::stoull(test::run_tool({"grep", "-c", "-E", "\" 5[0-9][0-9] ", (dir.path() / "access.log").string()}).out);
    ASSERT_GT(server_errors, 0u);

    search_bar_state(app).query = SearchQuery{".status >= 500"};
    search_bar_state(app).filter_by_fields = true;
    auto result = counted(doc);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->lines, 40u);
    EXPECT_EQ(result->highlighted, server_errors) << "the lines the field query keeps";

    search_bar_state(app).filter_by_fields = false;
    search_bar_state(app).query = SearchQuery{"\" 404 "};
    result = counted(doc);
    ASSERT_TRUE(result);
    const std::uint64_t not_found =
        std::stoull(test::run_tool({"grep", "-c", "\" 404 ", (dir.path() / "access.log").string()}).out);
    EXPECT_EQ(result->highlighted, not_found) << "a plain text counts the lines it is found in";

    search_bar_state(app).filter_by_fields = true;
    search_bar_state(app).query = SearchQuery{".status >= 500 extra"};
    panel().start(app);
    EXPECT_FALSE(search_bar_message(app).empty()) << "the query's error is shown where the search bar shows it";
    ASSERT_TRUE(panel().job_of(doc.id()));
    EXPECT_EQ(panel().job_of(doc.id())->state.get().result->highlighted, not_found) << "and no run started";
}

// The histogram is switched on for every tab but shows only beside a tab that has one: another
// tab keeps the whole height for its text (an empty strip was left where the panel would be).
TEST_F(TimelineSeriesTest, ShownOnlyBesideATabWithAHistogram) {
    Document& log = open("app.log", "2026-12-28 10:10:10 ERROR one\n2026-12-28 10:10:11 INFO two\n");
    ASSERT_TRUE(loaded(log));
    panel().show(app);
    ASSERT_TRUE(panel().switched_on());
    EXPECT_TRUE(panel().shown(app));
    Document& other = open("notes.txt", "no times here\n");
    ASSERT_TRUE(loaded(other));
    EXPECT_TRUE(panel().switched_on()) << "still on, for the tab that has one";
    EXPECT_FALSE(panel().shown(app)) << "a tab without a histogram";
    app.active_tab = 0;
    EXPECT_TRUE(panel().shown(app)) << "back beside its own tab";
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
    for (std::int64_t s = 0; s < 600; ++s) histogram_add(minutes, 36'000'000 + s * 1000, static_cast<std::uint64_t>(s), s % 7 == 0);
    const auto narrow = timeline_layout(minutes, 40);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->step, 60'000);
    EXPECT_EQ(narrow->slots, 10);
    EXPECT_EQ(narrow->scale, 60u);
    EXPECT_EQ(slot_of(*narrow, narrow->bars[3]), 3);
    EXPECT_EQ(timeline_step_text(60'000), "1 bar = 1 min");
    EXPECT_EQ(timeline_step_text(30'000), "1 bar = 30 s");
    EXPECT_EQ(timeline_step_text(7'200'000), "1 bar = 2 h");
    EXPECT_EQ(timeline_step_text(7 * 86'400'000LL), "1 bar = 7 d");
    EXPECT_EQ(timeline_time_text(36'000'000, false, 60'000), "10:00");
    EXPECT_EQ(timeline_time_text(36'000'000, false, 30'000), "10:00:00");
    EXPECT_EQ(timeline_time_text(86'400'000 + 36'000'000, false, 60'000), "10:00 +1 d");
    EXPECT_FALSE(timeline_layout(TimeHistogram{}, 400));
}

}  // namespace
}  // namespace quorvel
