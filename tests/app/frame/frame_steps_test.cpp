// The frame's own steps over a real App: a comparison waiting for its tab, the side-by-side
// document, the scripted runs, the sample log and the comparison's marks, and the per-tab
// upkeep's pending find, restored filter, Find All announcement and folder refresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/document/document.h"
#include "app/side/folder/folder_ops.h"
#include "app/side/folder/folder_tree.h"
#include "app/find/filter/filter_ops.h"
#include "app/frame/frame_steps.h"
#include "app/frame/upkeep.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/results_panel.h"
#include "app/ui/error.h"
#include "search/query.h"
#include "support/app_drain.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

struct FrameStepsTest : ::testing::Test {
    test::ScratchDir dir{"frame-steps"};
    App app{RepaintNotifier{}};

    Document& open(const std::string& name, const std::string& text) {
        app.open_path(dir.write(name, text));
        return *app.active_document();
    }
    bool loaded(const Document& doc) {
        return drain_until(app, [&] { return doc.ready(); });
    }
    // The tab the comparison runs on, none while no comparison runs.
    std::optional<std::uint64_t> compared() const {
        if (!app.frame_work.side_by_side) return std::nullopt;
        return app.frame_work.side_by_side->compared_document_id;
    }
};

TEST_F(FrameStepsTest, APendingCompareWaitsForItsTabThenStartsWithItActive) {
    Document& first = open("a.txt", "one\n");
    const std::uint64_t first_id = first.id();
    Document& second = open("b.txt", "two\n");
    ASSERT_TRUE(loaded(first) && loaded(second));
    const fs::path other = dir.write("other.txt", "one\n");
    first.load_state.phase = LoadPhase::Loading;  // still loading: it waits
    app.frame_work.pending_compare = PendingCompare{first_id, other, 3};
    settle_pending_compare(app);
    EXPECT_EQ(compared(), std::nullopt);
    EXPECT_TRUE(app.frame_work.pending_compare.has_value());
    first.load_state.phase = LoadPhase::Ready;
    settle_pending_compare(app);
    EXPECT_EQ(compared(), first_id);
    EXPECT_EQ(app.frame_work.side_by_side->other_file, other);
    // The options' bits: white space and case ignored, time stamps not.
    const CompareSettings& settings = compare_settings(app);
    EXPECT_TRUE(settings.ignore_white_space);
    EXPECT_TRUE(settings.ignore_case);
    EXPECT_FALSE(settings.ignore_timestamps);
    EXPECT_EQ(app.active_document()->id(), first_id);
    EXPECT_FALSE(app.frame_work.pending_compare.has_value());
}

TEST_F(FrameStepsTest, APendingCompareOfAClosedOrFailedTabIsDroppedSilently) {
    Document& doc = open("a.txt", "one\n");
    ASSERT_TRUE(loaded(doc));
    app.frame_work.pending_compare = PendingCompare{doc.id() + 100, "/other.txt", 0};
    settle_pending_compare(app);
    EXPECT_FALSE(app.frame_work.pending_compare.has_value());
    doc.load_state.phase = LoadPhase::Failed;
    app.frame_work.pending_compare = PendingCompare{doc.id(), "/other.txt", 0};
    settle_pending_compare(app);
    EXPECT_FALSE(app.frame_work.pending_compare.has_value());
    EXPECT_EQ(compared(), std::nullopt);
    EXPECT_TRUE(error_text(app) == std::nullopt);
}

TEST_F(FrameStepsTest, TheSideBySideDocumentIsMadeWhileShownAndDroppedWhenHidden) {
    Document& doc = open("left.txt", "left\n");
    ASSERT_TRUE(loaded(doc));
    const fs::path right = dir.write("right.txt", "right side\n");
    struct Case {
        const char* what;
        std::optional<fs::path> other;
        bool compared_exists;
        bool made;
        std::optional<fs::path> opened;
    };
    const Case cases[] = {
        {"another file", right, true, true, right},
        {"the compared tab's saved file", std::nullopt, true, true, doc.path()},
        {"the compared tab is gone", std::nullopt, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.side_by_side_document.reset();
        SideBySideCompare compare;
        compare.other_file = c.other;
        compare.compared_document_id = c.compared_exists ? doc.id() : doc.id() + 100;
        app.frame_work.side_by_side = std::move(compare);
        app.frame_work.side_by_side_shown = true;
        const std::uint64_t next = app.tab_counters.next_document_id;
        keep_side_by_side_document(app);
        ASSERT_EQ(app.side_by_side_document != nullptr, c.made);
        if (!c.made) continue;
        EXPECT_EQ(app.side_by_side_document->id(), next + 1);
        EXPECT_EQ(app.tab_counters.next_document_id, next + 1);
        EXPECT_FALSE(app.tab_index_of(next + 1)) << "an id no tab has";
        EXPECT_EQ(app.side_by_side_document->path(), c.opened);
        Document* side = app.side_by_side_document.get();
        ASSERT_TRUE(drain_until(app, [&] { return side->ready(); }));
        keep_side_by_side_document(app);
        EXPECT_EQ(app.side_by_side_document.get(), side) << "made once";
    }
    app.frame_work.side_by_side_shown = false;
    keep_side_by_side_document(app);
    EXPECT_EQ(app.side_by_side_document, nullptr);
}

struct CountingRun : ScriptedRun {
    std::vector<std::string>* log;
    std::string name;
    CountingRun(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    void frame(App& app, FrameContext&) override {
        // Taken out of the App for the call.
        log->push_back(name + (app.frame_work.benchmark || app.frame_work.self_test ? " other-present" : " alone"));
    }
};

TEST_F(FrameStepsTest, TheBenchmarkStepRunsBeforeTheSelfTestEachTakenOutForItsCall) {
    std::vector<std::string> log;
    app.frame_work.benchmark = std::make_unique<CountingRun>(&log, "bench");
    FrameContext ctx;
    run_scripted_runs(app, ctx);
    app.frame_work.self_test = std::make_unique<CountingRun>(&log, "self");
    run_scripted_runs(app, ctx);
    EXPECT_EQ(log, (std::vector<std::string>{"bench alone", "bench other-present", "self other-present"}));
    EXPECT_TRUE(app.frame_work.benchmark && app.frame_work.self_test) << "put back after the call";
}

TEST_F(FrameStepsTest, ASampleLogOpensWhenWrittenAndItsFailureShowsTheErrorWindow) {
    const fs::path sample = dir.write("sample.log", "2024-01-01 INFO hello\n");
    app.frame_work.sample_log = SampleLogJob{sample, {}};
    take_sample_log(app);  // still running
    EXPECT_TRUE(app.frame_work.sample_log.has_value());
    EXPECT_TRUE(app.tabs.empty());
    app.frame_work.sample_log->result.set(SampleLogOutcome{true, std::nullopt});
    take_sample_log(app);
    EXPECT_FALSE(app.frame_work.sample_log.has_value());
    ASSERT_EQ(app.tabs.size(), 1u);
    EXPECT_EQ(app.tabs[0]->path(), sample);

    app.frame_work.sample_log = SampleLogJob{dir / "none.log", {}};
    app.frame_work.sample_log->result.set(SampleLogOutcome{true, std::string("disk full")});
    take_sample_log(app);
    EXPECT_EQ(error_text(app), "Could not write the sample log: disk full");
    EXPECT_EQ(app.tabs.size(), 1u);
}

TEST_F(FrameStepsTest, CompareMarksGoToTheComparedTabWhenTheirCountChanges) {
    Document& compared = open("a.txt", "a\nb\nc\n");
    Document& other = open("b.txt", "x\n");
    other.difference_marks = {1, 2};
    SideBySideCompare compare;
    compare.compared_document_id = compared.id();
    compare.result.update([](FileCompareResult& r) {
        r.changes.push_back(Change{0, 1, 0, 2, 0, 1, 0, 2});
        return 0;
    });
    app.frame_work.side_by_side = compare;
    copy_compare_marks(app);
    EXPECT_EQ(compared.difference_marks, std::vector<std::uint64_t>{0});
    EXPECT_TRUE(other.difference_marks.empty());
    // The count is unchanged: marks moved by hand stay.
    compared.difference_marks = {9};
    copy_compare_marks(app);
    EXPECT_EQ(compared.difference_marks, std::vector<std::uint64_t>{9});
    compare.result.update([](FileCompareResult& r) {
        r.changes.push_back(Change{2, 1, 4, 6, 2, 1, 4, 6});
        return 0;
    });
    copy_compare_marks(app);
    EXPECT_EQ(compared.difference_marks, (std::vector<std::uint64_t>{0, 4}));
}

TEST_F(FrameStepsTest, APendingFindRunsOnceItsTabHasLoadedAndReachedItsLine) {
    std::string text;
    for (int i = 1; i <= 50; ++i) text += "line " + std::to_string(i) + "\n";
    const fs::path file = dir.write("lines.txt", text);
    OpenRequest request;
    request.files.push_back({file.string(), 30});
    request.find = OpenSearch{"line 4"};
    app.handle_open_request(request);
    app.open_path(dir.write("other.txt", "other\n"));  // another tab is active meanwhile
    ASSERT_TRUE(app.frame_work.pending_find.has_value());
    Document& doc = *app.tabs[0];
    ASSERT_TRUE(drain_until(app, [&] {
        app.tab_upkeep();
        settle_pending_find(app);
        return !app.frame_work.pending_find.has_value();
    }));
    EXPECT_EQ(app.active_document(), &doc);
    EXPECT_EQ(search_bar_query(app).pattern, "line 4");
    EXPECT_TRUE(app.windows.switches.search_bar);
    // Searched forward from the line the go-to reached: the first match after line 30.
    const std::uint64_t match = text.find("line 4", text.find("line 30\n"));
    ASSERT_TRUE(drain_until(app, [&] { return doc.anchor() == match; }));
    EXPECT_EQ(doc.caret(), match + 6);
}

TEST_F(FrameStepsTest, APendingFindWithoutItsTabIsDropped) {
    app.frame_work.pending_find = PendingFind{42, OpenSearch{"x"}};
    settle_pending_find(app);
    EXPECT_FALSE(app.frame_work.pending_find.has_value());
    EXPECT_EQ(search_bar_query(app).pattern, "") << "nothing searched";
}

TEST_F(FrameStepsTest, OneRestoredFilterStartsAFrameAndThePreviousTabStaysActive) {
    Document& a = open("a.log", "ERROR one\n");
    Document& b = open("b.log", "INFO two\n");
    Document& c = open("c.log", "x\n");
    ASSERT_TRUE(loaded(a) && loaded(b) && loaded(c));
    app.settings.filter_context = 5000;
    RestoredFilter by_text;
    by_text.query = SearchQuery{"one", false, true, false, false};
    by_text.keep_matching = false;
    a.restored_filter = by_text;
    RestoredFilter by_levels;
    by_levels.by_levels = true;
    by_levels.levels = Levels::of({Level::Error});
    by_levels.keep_matching = false;
    b.restored_filter = by_levels;
    RestoredFilter broken;
    broken.query = SearchQuery{"(", true, true, false, false};
    c.restored_filter = broken;
    const std::size_t active = app.active_tab;

    start_restored_filter(app);
    ASSERT_TRUE(a.filter);
    EXPECT_FALSE(b.filter) << "one a frame";
    EXPECT_EQ(a.filter->request.query.pattern, "one");
    EXPECT_TRUE(a.filter->request.options.invert) << "the saved filter dropped its matches";
    EXPECT_EQ(a.filter->request.options.before, 999u) << "context capped";
    EXPECT_EQ(a.filter->request.options.after, 999u);
    EXPECT_EQ(app.active_tab, active) << "the previous tab is active again";

    start_restored_filter(app);
    ASSERT_TRUE(b.filter);
    EXPECT_FALSE(b.filter->request.options.invert) << "a level filter keeps its lines";
    EXPECT_TRUE(b.filter->request.level_filter);
    EXPECT_EQ(b.filter->request.query.pattern, level_regex(Levels::of({Level::Error})).value());

    start_restored_filter(app);  // a query that no longer compiles is dropped without a word
    EXPECT_FALSE(c.filter);
    EXPECT_FALSE(c.restored_filter.has_value());
    EXPECT_FALSE(error_shown(app));
}

TEST_F(FrameStepsTest, TheEndOfFindAllIsAnnouncedOnce) {
    Document& doc = open("a.txt", "a a a\n");
    ASSERT_TRUE(loaded(doc));
    ResultsPanel& results = app.windows.find<ResultsPanel>();
    const auto job = std::make_shared<FindAllJob>();
    results.put_run(doc.id(), job);
    note_find_all_end(app);
    EXPECT_TRUE(app.frame_work.find_all_running);
    EXPECT_FALSE(app.status.announcement.has_value());
    {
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
    app.frame_work.find_all_running = true;
    note_find_all_end(app);
    EXPECT_FALSE(app.frame_work.find_all_running);
}

TEST_F(FrameStepsTest, ComingBackToTheWindowRereadsTheFoldersOnce) {
    folder_side_bar(app).root = dir.path();
    folder_side_bar(app).expanded.insert(folder_key(dir.path()));
    FolderTree& tree = folder_tree(app);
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
        ASSERT_TRUE(listed());
        folder_side_bar_upkeep(app, focused);
        reread.push_back(!tree.loading.empty());
    }
    EXPECT_EQ(reread, (std::vector<bool>{false, true, false, false, false, true}));
    ASSERT_TRUE(listed());
    folder_side_bar(app).root.reset();
    folder_side_bar_upkeep(app, false);
    folder_side_bar_upkeep(app, true);
    EXPECT_TRUE(tree.loading.empty()) << "no open folder";
}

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
