// The time range over an App: the description the search bar shows, texts that are not times,
// the range found by its job and then kept for the document version (an edit finds it again),
// Find All narrowed to it with the whole last second included, a log without times; and the
// export of the lines between two times.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/frame/frame_test_documents.h"
#include "app/find/filter/filter_ops.h"
#include "app/find/filter/filter_panel.h"
#include "app/find/filter/tab_filter.h"
#include "app/logs/values/export_between.h"
#include "app/logs/values/time_range.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/results_panel.h"
#include "app/find/search/search_ops.h"
#include "app/find/search/search_panel.h"
#include "app/shell/file_dialog.h"
#include "app/ui/error.h"
#include "log/timestamp.h"
#include "support/app_drain.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(TimeRangeDescription, BothEndsOneEndAndTrimmed) {
    // An end made only of spaces counts as missing, so "10:00" with two spaces reads as an open
    // range.
    const struct {
        const char* from;
        const char* to;
        const char* text;
    } cases[] = {{" 10:00 ", "10:15", "between 10:00 and 10:15"},
                 {"10:00", "  ", "from 10:00"},
                 {"", "10:15:30", "up to 10:15:30"}};
    for (const auto& c : cases) EXPECT_EQ(time_range_description(c.from, c.to), c.text) << c.from << "|" << c.to;
}

// An end without a date takes the start's day, or the next day when it would otherwise lie before
// the start: 23:00 to 01:00 ends on 2024-05-02. An end with its own date is left as it is, and a
// missing end stays missing.
TEST(EndOnStartDay, AnUndatedEndTakesTheStartsDayOrTheNext) {
    const auto at = [](const char* text) { return parse_user_time(text); };
    const auto end = [&](const char* from, const char* to) {
        const auto e = end_on_start_day(at(from), at(to));
        // has_date is passed on, so an end that got no day prints as a bare time and the cases can
        // tell the two apart.
        return e ? format_timestamp(e->ms, e->has_date, true) : std::string("none");
    };
    EXPECT_EQ(end("2024-05-01 10:00", "11:30"), "2024-05-01 11:30:00");
    EXPECT_EQ(end("2024-05-01 23:00", "01:00"), "2024-05-02 01:00:00");
    EXPECT_EQ(end("10:00", "09:00"), "09:00:00") << "an undated start changes nothing";
    EXPECT_EQ(end("2024-05-01 10:00", "2024-05-03 09:00"), "2024-05-03 09:00:00");
    EXPECT_FALSE(end_on_start_day(at("2024-05-01 10:00"), std::nullopt));
}

// The lines are one second apart except c, which has a fraction. It lies after 10:00:02 but within
// that second, so it shows whether a range ending at 10:00:02 takes in the whole last second.
const char* const kLog =
    "2024-05-01 10:00:00 a start\n"
    "2024-05-01 10:00:01 b start\n"
    "2024-05-01 10:00:02.500 c start\n"
    "2024-05-01 10:00:03 d start\n";

// An App with helpers for the time range. The range's state lives in TimeRangeWindow: applied()
// for the texts that were set, range() for the lines found from them, and pending() while a job is
// still looking.
class TimeRangeTest : public ::testing::Test {
protected:
    TimeRangeTest() : app(RepaintNotifier{}) {}
    const TimeRangeWindow& record() { return app.windows.find<TimeRangeWindow>(); }
    std::string status() const { return app.status.message ? app.status.message->text : std::string(); }
    // Find All of "start", waiting for the range to be found first when it is not known yet.
    std::vector<MatchSpan> find_all_matches(Document& doc) {
        search_bar_state(app).query.pattern = "start";
        // Without this a finished run from an earlier search of the same document would satisfy
        // the wait below at once and return old matches.
        app.windows.find<ResultsPanel>().drop_run(doc.id());
        find_all(app);
        EXPECT_TRUE(drain_until(app, [&] {
            // Looked up again on each check, since there is no run until the range has been found
            // and its answer has started the search.
            const auto job = find_all_run(app, doc.id());
            if (!job) return false;
            std::lock_guard lock(job->mutex);
            return job->state.done;
        }));
        const auto job = find_all_run(app, doc.id());
        if (!job) return {};
        std::lock_guard lock(job->mutex);
        // The matches are copied into the return value before the lock is released.
        return job->state.matches;
    }
    App app;
};

TEST_F(TimeRangeTest, AWordThatIsNoTimeSaysSoAndSetsNoRange) {
    add_text_tab(app, kLog);
    // A valid range comes first, so that the wrong text is seen to drop a range already applied,
    // not merely to set none.
    set_time_range(app, "10:00", "10:01");
    ASSERT_TRUE(record().applied());
    EXPECT_EQ(time_range_text(app), "between 10:00 and 10:01");
    set_time_range(app, "yesterday", "10:01");
    EXPECT_EQ(status(), "Not a time: yesterday");
    EXPECT_FALSE(record().applied());
    EXPECT_FALSE(time_range_text(app));
    set_time_range(app, "  ", "");
    EXPECT_FALSE(record().applied()) << "two empty texts are no range";
}

TEST_F(TimeRangeTest, FindAllReadsOnlyTheLinesBetweenTheTimesAndTheRangeIsKeptPerVersion) {
    Document& doc = add_text_tab(app, kLog);
    set_time_range(app, "10:00:01", "10:00:02");
    // The first run waits for the range; the answer runs it again with the range.
    const std::vector<MatchSpan> first = find_all_matches(doc);
    ASSERT_EQ(first.size(), 2u) << "the b line and the c line stamped 10:00:02.500";
    // The first line is 28 bytes long with its newline, so searching from 28 finds the "start" of
    // the b line. This also shows that the spans count from the beginning of the document, not of
    // the range.
    EXPECT_EQ(first[0].start, std::string(kLog).find("start", 28));
    ASSERT_TRUE(record().range());

    // Again without an edit: no job, the kept range.
    const ResolvedTimeRange again = resolve_time_range(app, TimeRangeFollowUp::FindAll);
    // Kind::Range means the caller can go on at once; Kind::Pending below means a job has to
    // answer first, and the follow-up passed in names the action to run then.
    EXPECT_EQ(again.kind, ResolvedTimeRange::Kind::Range);
    EXPECT_FALSE(record().pending());

    // An edit makes a new version: the range is found again.
    doc.set_caret(0);
    // A range found in the old text no longer fits once bytes have been inserted before it, so the
    // kept one must not be used for the new version.
    doc.insert_text("x");
    const ResolvedTimeRange edited = resolve_time_range(app, TimeRangeFollowUp::FindAll);
    EXPECT_EQ(edited.kind, ResolvedTimeRange::Kind::Pending);
    EXPECT_TRUE(record().pending());
}

TEST_F(TimeRangeTest, ALogWithoutTimesDropsTheRangeAndSearchesEverything) {
    Document& doc = add_text_tab(app, "no start here\nnor start here\n");
    // The empty second text leaves the end open.
    set_time_range(app, "10:00", "");
    // The job finds no line with a time, so its answer drops the range and starts the search over
    // the whole text. That is why this wait ends although the range was never found.
    const std::vector<MatchSpan> matches = find_all_matches(doc);
    EXPECT_EQ(status(), "No timestamps found at the start of the file's lines.");
    EXPECT_FALSE(record().applied());
    EXPECT_EQ(matches.size(), 2u) << "the search runs again without a range";
}

TEST_F(TimeRangeTest, TheFilterPanelNamesTheTimeRangeItsRunKeeps) {
    Document& doc = add_text_tab(app, kLog);
    search_bar_state(app).query.pattern = "start";
    // Runs the filter with or without a range, draws the panel and returns the text of its time
    // range item, or nothing when the item is not drawn. Two empty texts clear the range.
    const auto header_range = [&](bool with_range) -> std::optional<std::string> {
        set_time_range(app, with_range ? "10:00:01" : "", with_range ? "10:00:02" : "");
        start_filter(app);
        // The first start waits for the range; the answer starts the filter again with it.
        EXPECT_TRUE(drain_until(app, [&] {
            const auto run = filter_run(app, doc.id());
            // In the second call the finished run of the first may still be there. Comparing
            // whether the run has a range with what was asked for keeps that old run from ending
            // the wait.
            return run && !run->job->is_running() && run->request.options.range.has_value() == with_range;
        }));
        test::HeadlessUi ui;
        FilterPanel& panel = app.windows.find<FilterPanel>();
        for (int i = 0; i < 2; ++i) ui.frame([&] { test::draw_window(panel, app); });
        const ProbeItem* item = ui.probe().find("filter/time-range");
        if (!item) return std::nullopt;
        return item->text;
    };
    EXPECT_EQ(header_range(true), "between 10:00:01 and 10:00:02");
    EXPECT_EQ(header_range(false), std::nullopt) << "a filter over the whole text names no range";
}

// A directory of its own for the exported files, named by process id and removed after each test,
// so a file left by one test cannot make a check in another pass or fail.
class ExportBetweenTest : public ::testing::Test {
protected:
    ExportBetweenTest() : app(RepaintNotifier{}) {
        dir = fs::path(::testing::TempDir()) / ("quorvel-between-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~ExportBetweenTest() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string file_text(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    App app;
    fs::path dir;
};

TEST_F(ExportBetweenTest, WritesTheLinesBetweenOrSaysWhyNot) {
    Document& doc = add_text_tab(app, kLog);
    // The export reads a snapshot of the text rather than the document itself.
    const PieceTree text = doc.tree.snapshot();
    const CancelFlag cancel;
    const fs::path target = dir / "between.txt";
    // The times have no date and still select from dated lines. The end covers its whole second,
    // so the line stamped 10:00:02.500 is written.
    TaskOutcome done =
        export_between_times(text, parse_user_time("10:00:01"), parse_user_time("10:00:02"), target, nullptr, cancel);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(done.value));
    EXPECT_EQ(file_text(target), "2024-05-01 10:00:01 b start\n2024-05-01 10:00:02.500 c start\n");

    // The end lies before the start and neither has a date, so it is not moved to the next day and
    // no line qualifies.
    TaskOutcome empty =
        export_between_times(text, parse_user_time("10:00:02"), parse_user_time("10:00:01"), dir / "none.txt", nullptr, cancel);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Failed>(empty.value));
    EXPECT_EQ(std::get<TaskOutcome::Failed>(empty.value).text, "No lines between these times.");
    // A failed export must leave no file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(dir / "none.txt"));

    Document& plain = add_text_tab(app, "no times\nat all\n");
    // A text without any timestamps fails with a message of its own, so the user can tell it from
    // a range that holds no lines.
    TaskOutcome untimed =
        export_between_times(plain.tree.snapshot(), parse_user_time("10:00"), std::nullopt, dir / "none.txt", nullptr, cancel);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Failed>(untimed.value));
    EXPECT_EQ(std::get<TaskOutcome::Failed>(untimed.value).text, "The document has no timestamps to go by.");
}

TEST_F(ExportBetweenTest, TheTaskAsksForTheFileAndWritesIt) {
    Document& doc = add_text_tab(app, kLog);
    doc.name = "app.log";
    std::vector<FileDialogRequest> asked;
    const fs::path target = dir / "out.txt";
    // The stub refers to locals of this test while the App lives on in the fixture, so the chooser
    // must not be called after the test body ends.
    file_dialogs(app).choose_files = [&](const FileDialogRequest& r) {
        asked.push_back(r);
        return FileDialogAnswer{{target}, std::nullopt};
    };
    // No end means up to the last line. The start is 10:00:02 exactly, so the line at 10:00:02.500
    // is the first one written.
    export_lines_between_times(app, parse_user_time("2024-05-01 10:00:02"), std::nullopt);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Export lines");
    EXPECT_EQ(asked[0].proposed_name, "app.log.txt.between.txt") << "a document without a file: its tab name and .txt";
    // The file is asked for during the call itself, and the task exists only once a path has been
    // given. The file is complete when the task has left the list.
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    EXPECT_EQ(app.tasks.tasks.front().label, "Exporting lines between times");
    ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); }));
    ASSERT_FALSE(error_shown(app)) << *error_text(app);
    EXPECT_EQ(file_text(target), "2024-05-01 10:00:02.500 c start\n2024-05-01 10:00:03 d start\n");
}

}  // namespace
}  // namespace quorvel
