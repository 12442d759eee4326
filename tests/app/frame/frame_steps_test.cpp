// The frame's own steps over a real App: the scripted runs and the sample log, and the per-tab
// upkeep's pending find, Find All announcement and folder refresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/side/sample_log_job.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/document/document.h"
#include "app/side/folder/folder_ops.h"
#include "app/side/folder/folder_tree.h"
#include "app/find/filter/filter_ops.h"
#include "app/frame/scripted_run.h"
#include "app/frame/upkeep.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/results_panel.h"
#include "app/find/search/search_panel.h"
#include "app/side/welcome_page.h"
#include "app/tabs/open_requested.h"
#include "self_test/self_test.h"
#include "app/ui/error.h"
#include "search/query.h"
#include "support/app_drain.h"
#include "support/app_files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// A fresh App and a temporary folder come with each test through the base, so tabs, jobs and focus
// state never carry over between tests.
struct FrameStepsTest : test::AppFilesTest {
    FrameStepsTest() : AppFilesTest("frame-steps") {}
};

// The log is borrowed and must outlive the run; the successor is owned until the call hands it
// over.
struct CountingRun : ScriptedRun {
    std::vector<std::string>* log;
    std::string name;
    std::unique_ptr<ScriptedRun> successor;  // put into the App's slot by the call
    CountingRun(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    // The slot is read before the successor goes in. In the other order the successor itself would
    // make the entry say "still-present".
    void frame(App& app, FrameContext&) override {
        // Taken out of the App for the call.
        log->push_back(name + (scripted_run(app) ? " still-present" : " taken-out"));
        if (successor) scripted_run(app) = std::move(successor);
    }
    void end_frame(float, const std::vector<std::string>&) override {}
};

// Four calls give three entries: the empty slot logs nothing, "first" leaves "second" in the slot,
// and "second", which has no successor, is put back and so runs in both remaining calls.
TEST_F(FrameStepsTest, TheScriptedRunIsTakenOutForItsCallAndPutBackUnlessItPutAnotherInItsPlace) {
    std::vector<std::string> log;
    FrameContext ctx;
    run_scripted_runs(app, ctx);  // none: nothing to call
    auto first = std::make_unique<CountingRun>(&log, "first");
    first->successor = std::make_unique<CountingRun>(&log, "second");
    scripted_run(app) = std::move(first);
    run_scripted_runs(app, ctx);
    run_scripted_runs(app, ctx);
    run_scripted_runs(app, ctx);
    EXPECT_EQ(log, (std::vector<std::string>{"first taken-out", "second taken-out", "second taken-out"}));
    EXPECT_TRUE(scripted_run(app)) << "put back after the call";
}

// The job's result is the signal: while it is unset the step leaves the job and the tabs alone,
// and once it is set the step takes the job and either opens the file or shows the error.
TEST_F(FrameStepsTest, ASampleLogOpensWhenWrittenAndItsFailureShowsTheErrorWindow) {
    const fs::path sample = dir.write("sample.log", "2024-01-01 INFO hello\n");
    sample_log(app).job = SampleLogJob{sample, {}};
    take_sample_log(app);  // still running
    EXPECT_TRUE(sample_log(app).job.has_value());
    EXPECT_TRUE(app.tabs.empty());
    sample_log(app).job->result.set(SampleLogOutcome{true, std::nullopt});
    take_sample_log(app);
    EXPECT_FALSE(sample_log(app).job.has_value());
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.tabs[0]->path(), sample);

    // Both outcomes have true as their first field, so only the error text tells them apart. The
    // tab count stays at 1 because the failed log is not opened.
    sample_log(app).job = SampleLogJob{dir / "none.log", {}};
    sample_log(app).job->result.set(SampleLogOutcome{true, std::string("disk full")});
    take_sample_log(app);
    EXPECT_EQ(error_text(app), "Could not write the sample log: disk full");
    EXPECT_EQ(app.tabs.size(), 1u);
}

TEST_F(FrameStepsTest, APendingFindRunsOnceItsTabHasLoadedAndReachedItsLine) {
    std::string text;
    for (int i = 1; i <= 50; ++i) text += "line " + std::to_string(i) + "\n";
    const fs::path file = dir.write("lines.txt", text);
    OpenRequest request;
    request.files.push_back({file.string(), 30});
    request.find = OpenSearch{"line 4"};
    handle_open_request(app, request);
    app.open_path(dir.write("other.txt", "other\n"));  // another tab is active meanwhile
    ASSERT_TRUE(search_waits(app).pending_find.has_value());
    // Tabs are held by pointer, so this reference stays good while the list changes. Index 0 is
    // the requested file, as it was opened before other.txt.
    Document& doc = *app.tabs[0];
    // Loading goes on in the background, so upkeep and settling are repeated as the frames would
    // do, until the find has been taken.
    ASSERT_TRUE(drain_until(app, [&] {
        app.tab_upkeep();
        settle_pending_find(app);
        return !search_waits(app).pending_find.has_value();
    }));
    EXPECT_EQ(app.active_document(), &doc);
    EXPECT_EQ(search_bar_query(app).pattern, "line 4");
    EXPECT_TRUE(app.windows.find<SearchPanel>().switched_on());
    // Searched forward from the line the go-to reached: the first match after line 30.
    const std::uint64_t match = text.find("line 4", text.find("line 30\n"));
    ASSERT_TRUE(drain_until(app, [&] { return doc.anchor() == match; }));
    EXPECT_EQ(doc.caret(), match + 6);
}

// No tab is open here, so the id 42 can match none. The find must be dropped, or it would wait for
// ever.
TEST_F(FrameStepsTest, APendingFindWithoutItsTabIsDropped) {
    search_waits(app).pending_find = PendingFind{42, OpenSearch{"x"}};
    settle_pending_find(app);
    EXPECT_FALSE(search_waits(app).pending_find.has_value());
    EXPECT_EQ(search_bar_query(app).pattern, "") << "nothing searched";
}

TEST_F(FrameStepsTest, TheEndOfFindAllIsAnnouncedOnce) {
    Document& doc = open("a.txt", "a a a\n");
    ASSERT_TRUE(loaded(doc));
    // Without this the check below for no announcement would fail on the text left by opening the
    // file.
    app.status.announcement.reset();  // the opened file's own
    ResultsPanel& results = app.windows.find<ResultsPanel>();
    const auto job = std::make_shared<FindAllJob>();
    results.put_run(doc.id(), job);
    note_find_all_end(app);
    EXPECT_TRUE(search_waits(app).find_all_running);
    EXPECT_FALSE(app.status.announcement.has_value());
    {
        // Matches and the done flag change under one lock, so a reader that takes the lock never
        // sees a finished job without its matches.
        std::lock_guard lock(job->mutex);
        job->state.matches = {{0, 1}, {2, 3}, {4, 5}};
        job->state.done = true;
    }
    note_find_all_end(app);
    EXPECT_EQ(app.status.announcement, "3 matches");
    app.status.announcement.reset();
    note_find_all_end(app);
    EXPECT_FALSE(app.status.announcement.has_value()) << "only in the frame it ended";
    results.drop_run(doc.id());
    // Sets up a run that vanished while it was noted as running: with no job left to finish, the
    // flag itself has to be cleared.
    search_waits(app).find_all_running = true;
    note_find_all_end(app);
    EXPECT_FALSE(search_waits(app).find_all_running);
}

// A short Find All ends before any frame sees it running: its count is announced all the same,
// once.
TEST_F(FrameStepsTest, AFindAllThatEndedBeforeAFrameSawItRunIsAnnouncedOnce) {
    Document& doc = open("a.txt", "a a\n");
    ASSERT_TRUE(loaded(doc));
    ResultsPanel& results = app.windows.find<ResultsPanel>();
    const auto job = std::make_shared<FindAllJob>();
    // No lock is needed yet, since the panel gets the job only afterwards.
    job->state.matches = {{0, 1}, {2, 3}};
    job->state.done = true;
    results.put_run(doc.id(), job);
    note_find_all_end(app);
    EXPECT_EQ(app.status.announcement, "2 matches");
    app.status.announcement.reset();
    note_find_all_end(app);
    EXPECT_FALSE(app.status.announcement.has_value()) << "announced once";
    // The next run is a new one.
    const auto next = std::make_shared<FindAllJob>();
    next->state.matches = {{0, 1}};
    next->state.done = true;
    results.put_run(doc.id(), next);
    note_find_all_end(app);
    EXPECT_EQ(app.status.announcement, "1 matches");
    results.drop_run(doc.id());
}

// Only the change from unfocused to focused rereads. The first call sets the starting state to
// focused, so the frames false, true, true, true, false, true reread at the second and the last.
TEST_F(FrameStepsTest, ComingBackToTheWindowRereadsTheFoldersOnce) {
    folder_side_bar(app).root = dir.path();
    folder_side_bar(app).expanded.insert(folder_key(dir.path()));
    FolderTree& tree = folder_tree(app);
    folder_side_bar_upkeep(app, true);
    EXPECT_TRUE(tree.loading.empty()) << "the first frame, focused, reads nothing again";
    // A reread lists the open folder again; the listing is taken by a later frame's upkeep.
    const auto listed = [&] {
        return drain_until(app, [&] {
            take_folder_results(app);
            return tree.loading.empty();
        });
    };
    const bool frames[] = {false, true, true, true, false, true};
    std::vector<bool> reread;
    for (const bool focused : frames) {
        // Each frame starts with nothing loading; otherwise a listing left from the frame before
        // would be counted as a new reread.
        ASSERT_TRUE(listed());
        folder_side_bar_upkeep(app, focused);
        reread.push_back(!tree.loading.empty());
    }
    EXPECT_EQ(reread, (std::vector<bool>{false, true, false, false, false, true}));
    ASSERT_TRUE(listed());
    folder_side_bar(app).root.reset();
    // The same change of focus that caused a reread above, now without a root.
    folder_side_bar_upkeep(app, false);
    folder_side_bar_upkeep(app, true);
    EXPECT_TRUE(tree.loading.empty()) << "no open folder";
}

// The second argument is the state before the frame. It is chosen opposite to the expected result
// where events exist, so the answer can only come from them; with no events or no input it is
// returned unchanged.
TEST(WindowFocus, TheLastFocusChangeOfTheFrameCounts) {
    FrameInput input;
    EXPECT_TRUE(window_focused(&input, true));
    InputEvent lost = InputEvent::simple(InputKind::Focus);
    InputEvent gained = lost;
    gained.pressed = true;
    input.events = {gained, lost};
    EXPECT_FALSE(window_focused(&input, true));
    input.events = {lost, gained};
    EXPECT_TRUE(window_focused(&input, false));
    EXPECT_FALSE(window_focused(nullptr, false));
}

}  // namespace
}  // namespace quorvel
