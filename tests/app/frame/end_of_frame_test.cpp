// The frame's last steps: which running work keeps the window repainting (and that a remote
// file read in place does not), the overlay's lines and its memory figure, the overlay's
// command, and the optional hooks of the benchmark and the self-test.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/logs/live/sources_window.h"
#include "app/comparison/compare/compare_state.h"
#include "app/comparison/onlyin/only_in_window.h"
#include "app/side/properties/properties_window.h"
#include "app/side/sample_log_job.h"
#include "app/app.h"
#include "app/document/document.h"
#include "app/logs/values/time_range.h"
#include "app/commands/dispatcher.h"
#include "app/find/filter/filter_panel.h"
#include "app/find/filter/tab_filter.h"
#include "app/find/filter/find_in_files_window.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/results_panel.h"
#include "app/frame/end_of_frame.h"
#include "app/frame/scripted_run.h"
#include "app/side/update_window.h"
#include "app/ui/window_set.h"
#include "search/find_all_job.h"
#include "app/shell/frame_loop.h"
#include "index.h"
#include "textutil.h"
#include <fmt/format.h>
#include "app/appearance/view_commands.h"
#include "support/scratch_dir.h"
#include "support/source_kinds.h"

namespace quorvel {
namespace {

struct Fixture {
    App app{RepaintNotifier{}};
    Document& add_tab() {
        app.tabs.push_back(std::make_unique<Document>(app.tab_counters.next_document_id++, "t.log"));
        app.active_tab = app.tabs.size() - 1;
        return *app.tabs.back();
    }
    // A loaded tab over `source` whose index has counted nothing yet and has no indexer.
    Document& loaded_unindexed(SharedSource source) {
        Document& doc = add_tab();
        const std::uint64_t size = source->size();
        doc.tree = PieceTree::open(std::move(source), LineIndex::from_blocks(size, {0}), Encoding{});
        doc.load_state.phase = LoadPhase::Ready;
        return doc;
    }
};

TEST(RepaintSchedule, ChecksTheRunningWorkInItsOrder) {
    std::vector<std::string_view> names;
    for (const RunningWorkCheck& c : running_work_checks()) names.push_back(c.what);
    EXPECT_EQ(names, (std::vector<std::string_view>{"loading", "indexing", "on-disk job", "next-level job", "find all",
                                                    "filter", "timeline", "time gaps", "message patterns",
                                                    "web-log report", "SQL dump scan", "table check", "column chart", "time range",
                                                    "JSON check", "JSON diff", "tasks", "find in files",
                                                    "lines only in one file", "file comparison", "properties", "sample log",
                                                    "log sources listing", "update check", "update download"}));
}

TEST(RepaintSchedule, AListingUnderWayRepaintsWhileItsWindowShowsIt) {
    App app(RepaintNotifier{});
    LogSourcesWindow& window = app.windows.find<LogSourcesWindow>();
    LogListing running;
    running.running = true;
    window.slot.set(running);
    EXPECT_EQ(running_work(app), std::nullopt);  // the window is closed: no spinner to turn
    window.state().open = true;
    EXPECT_EQ(running_work(app), "log sources listing");
    window.slot.set(LogListing{});
    EXPECT_EQ(running_work(app), std::nullopt);
}

TEST(RepaintSchedule, ALinesOnlyInOneFileRunRepaintsUntilItEnds) {
    App app(RepaintNotifier{});
    OnlyInRun run;
    run.result = JobSlot<OnlyInResult>(OnlyInResult{});
    app.windows.find<OnlyInPanel>().run() = run;
    EXPECT_EQ(running_work(app), "lines only in one file");
    run.result.update([](OnlyInResult& r) { r.finished = true; });
    EXPECT_EQ(running_work(app), std::nullopt);
}

// A comparison over equal lines hands over no differences, the properties count publishes
// seldom and the sample log's writer moves only its counter: their bars move only while the window repaints on the schedule, from the start until
// the job's end is stored, and no longer.
TEST(RepaintSchedule, AComparisonAndThePropertiesCountRepaintUntilTheyEnd) {
    Fixture f;
    CompareState& compare = compare_state(f.app);
    compare.side_by_side = SideBySideCompare{};
    EXPECT_EQ(running_work(f.app), "file comparison");
    compare.side_by_side->result.update([](FileCompareResult& r) { r.outcome = DiffOutcome::Finished; });
    EXPECT_EQ(running_work(f.app), std::nullopt);
    compare.side_by_side = SideBySideCompare{};
    compare.side_by_side->result.update([](FileCompareResult& r) { r.error = "File not found"; });
    EXPECT_EQ(running_work(f.app), std::nullopt);  // the other file could not be opened
    compare.side_by_side.reset();

    Document& doc = f.add_tab();
    doc.load_state.phase = LoadPhase::Ready;
    std::optional<PropertiesJob>& job = f.app.windows.find<PropertiesWindow>().job();
    job = PropertiesJob{};
    job->document_id = doc.id();
    EXPECT_EQ(running_work(f.app), "properties");
    Stats partial;
    job->state.update([&](PropertiesState& s) { s.stats = partial; });
    EXPECT_EQ(running_work(f.app), "properties");  // partial figures: still counting
    Stats finished;
    finished.done = true;
    job->state.update([&](PropertiesState& s) { s.stats = finished; });
    EXPECT_EQ(running_work(f.app), std::nullopt);
    job->sha_progress = ProgressPair::new_pair(10);
    EXPECT_EQ(running_work(f.app), "properties");  // the digest's bar
    job->state.update([](PropertiesState& s) { s.sha256 = std::string(64, '0'); });
    EXPECT_EQ(running_work(f.app), std::nullopt);
    job->state.update([](PropertiesState& s) {
        s.stats.reset();
        s.failed = true;
    });
    EXPECT_EQ(running_work(f.app), std::nullopt);  // a count that failed draws no bar
    job->state.update([](PropertiesState& s) { s.failed = false; });
    f.app.tabs.clear();
    EXPECT_EQ(running_work(f.app), std::nullopt);  // its tab is gone: the window is not drawn

    sample_log(f.app).job = SampleLogJob{.path = "sample.log", .result = {}, .written = ProgressCounter(0), .target = 100};
    EXPECT_EQ(running_work(f.app), "sample log");
    sample_log(f.app).job.reset();  // taken by the frame once written
    EXPECT_EQ(running_work(f.app), std::nullopt);
}

// A check the user asked for turns its spinner and the download's job only moves its counters:
// the window repaints on the schedule until the result has moved the state on.
TEST(RepaintSchedule, AnUpdateCheckOrDownloadRepaintsUntilItsResultArrives) {
    App app(RepaintNotifier{});
    UpdateRecord& update = update_record(app);
    update.state.value = UpdateState::Checking{};
    EXPECT_EQ(running_work(app), "update check");
    update.state.value = UpdateState::Available{};
    EXPECT_EQ(running_work(app), std::nullopt);
    update.state.value = UpdateState::Downloading{UpdateRelease{}, ProgressCounter(0), ProgressCounter(0), CancelFlag()};
    EXPECT_EQ(running_work(app), "update download");
    update.state.value = UpdateState::Ready{};
    EXPECT_EQ(running_work(app), std::nullopt);
}

TEST(RepaintSchedule, RepaintsWhileWorkRunsAndNeverWhenIdle) {
    Fixture f;
    EXPECT_EQ(running_work(f.app), std::nullopt);  // no tab, nothing running
    f.app.new_untitled_tab();
    EXPECT_EQ(running_work(f.app), std::nullopt);

    // A task in the status bar with no tab open still repaints.
    f.app.tabs.clear();
    (void)f.app.tasks.add("Saving");
    EXPECT_EQ(running_work(f.app), "tasks");
    f.app.tasks.tasks.clear();

    Document& loading = f.add_tab();
    EXPECT_EQ(running_work(f.app), "loading");
    loading.load_state.phase = LoadPhase::Finalizing;
    EXPECT_EQ(running_work(f.app), "loading");
    loading.load_state.phase = LoadPhase::Failed;
    EXPECT_EQ(running_work(f.app), std::nullopt);
    loading.load_state.phase = LoadPhase::Ready;
    loading.begin_disk_op(RunningDiskOp{});
    EXPECT_EQ(running_work(f.app), "on-disk job");
    loading.end_disk_op();
    loading.nav_cancel = CancelFlag();
    EXPECT_EQ(running_work(f.app), "next-level job");
    loading.nav_cancel.reset();
    EXPECT_EQ(running_work(f.app), std::nullopt);
}

// Find All, a filter, a time range and find in files show their progress as they run: each
// keeps the window repainting from its start until its job says it is done, and no longer.
TEST(RepaintSchedule, SearchJobsRepaintFromTheirStartUntilTheyEnd) {
    struct Case {
        std::string_view what;
        std::function<void(App&)> start;
        std::function<void(App&)> finish;
    };
    const auto doc = [](App& app) -> Document& { return *app.active_document(); };
    const Case cases[] = {
        {"find all",
         [&](App& app) { app.windows.find<ResultsPanel>().put_run(doc(app).id(), std::make_shared<FindAllJob>()); },
         [&](App& app) {
             const auto job = find_all_run(app, doc(app).id());
             std::lock_guard lock(job->mutex);
             job->state.done = true;
         }},
        {"filter",
         [&](App& app) { app.windows.find<FilterPanel>().put_run(doc(app).id(), std::make_shared<FilterRun>()); },
         [&](App& app) {
             const auto run = filter_run(app, doc(app).id());
             std::lock_guard lock(run->job->mutex);
             run->job->state.done = true;
         }},
        {"time range", [&](App& app) { app.windows.find<TimeRangeWindow>().pending() = PendingTimeRange{doc(app).id()}; },
         [](App& app) { app.windows.find<TimeRangeWindow>().pending().reset(); }},
        {"find in files", [](App& app) { app.windows.find<FilesPanel>().run() = FindInFilesRun{}; },
         [](App& app) {
             auto& run = *app.windows.find<FilesPanel>().run();
             std::lock_guard lock(run.results->mutex);
             run.results->results.done = true;
         }},
    };
    for (const Case& c : cases) {
        Fixture f;
        Document& tab = f.add_tab();
        tab.load_state.phase = LoadPhase::Ready;
        ASSERT_EQ(running_work(f.app), std::nullopt) << c.what;
        c.start(f.app);
        EXPECT_EQ(running_work(f.app), c.what);
        c.finish(f.app);
        EXPECT_EQ(running_work(f.app), std::nullopt) << c.what;
    }
}

// A Find All on an ssh server sends no progress until it ends: its spinner and the other
// searches' rows turn only while the frame keeps repainting.
TEST(RepaintSchedule, SearchesRepaintUntilTheyEnd) {
    Fixture f;
    Document& doc = f.add_tab();
    doc.load_state.phase = LoadPhase::Ready;
    const auto search = std::make_shared<FindAllJob>();
    search->on_server = true;
    f.app.windows.find<ResultsPanel>().put_run(doc.id(), search);
    EXPECT_EQ(running_work(f.app), "find all");
    search->state.done = true;
    EXPECT_EQ(running_work(f.app), std::nullopt);

    const auto filter = std::make_shared<FilterRun>();
    f.app.windows.find<FilterPanel>().put_run(doc.id(), filter);
    EXPECT_EQ(running_work(f.app), "filter");
    filter->job->state.done = true;
    EXPECT_EQ(running_work(f.app), std::nullopt);

    auto& pending_range = f.app.windows.find<TimeRangeWindow>().pending();
    pending_range = PendingTimeRange{doc.id(), TimeRangeFollowUp::StartFilter, 0, CancelFlag()};
    EXPECT_EQ(running_work(f.app), "time range");
    pending_range.reset();

    std::optional<FindInFilesRun>& files = f.app.windows.find<FilesPanel>().run();
    files.emplace();
    EXPECT_EQ(running_work(f.app), "find in files");
    files->results->results.done = true;
    EXPECT_EQ(running_work(f.app), std::nullopt);
}

TEST(RepaintSchedule, AnIncompleteIndexRepaintsUnlessTheFileIsReadInPlaceRemotely) {
    test::ScratchDir dir("end-of-frame");
    const auto path = dir.path() / "a.log";
    std::ofstream(path) << "one\ntwo\n";
    {
        Fixture f;
        auto source = open_source(path, false);
        ASSERT_TRUE(source.has_value());
        f.loaded_unindexed(*source);
        EXPECT_EQ(running_work(f.app), "indexing");
        f.app.active_document()->tree.line_index()->mark_finished();
        EXPECT_EQ(running_work(f.app), std::nullopt);
    }
    {
        Fixture f;
        const std::vector<std::uint8_t> bytes{'a', '\n', 'b', '\n'};
        f.loaded_unindexed(ByteSource::from_remote_reader(std::make_unique<test::FakeReader>(bytes), bytes.size(),
                                                         std::nullopt));
        ASSERT_FALSE(f.app.active_document()->tree.line_index()->complete());
        EXPECT_EQ(running_work(f.app), std::nullopt);
    }
}

TEST(FrameStats, PrivateMemoryIsAnonymousPlusSwappedMemory) {
    struct Case {
        std::string_view status;
        std::optional<std::uint64_t> bytes;
    };
    const Case cases[] = {
        {"Name:\tquorvel\nRssAnon:\t    2048 kB\nVmSwap:\t       1 kB\n", 2049 * 1024},
        {"RssAnon:\t10 kB\n", 10 * 1024},
        {"Name:\tx\nVmSwap:\t3 kB\n", 3 * 1024},
        {"Name:\tx\nVmRSS:\t9 kB\n", std::nullopt},
        {"Name:\tRssAnon: 5 kB\n", std::nullopt},  // not at a line's start
        {"RssAnon:\tmany kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(private_bytes_from_status(c.status), c.bytes) << c.status;
    // This process has some.
    EXPECT_GT(private_memory_bytes().value_or(0), 0u);
}

TEST(FrameStats, LinesLeaveOutWhatIsNotKnown) {
    Fixture f;
    EXPECT_EQ(frame_stats_lines(f.app, std::nullopt), (std::vector<std::string>{"frame 0.00 ms  avg 0.00  max 0.00"}));

    const auto t0 = std::chrono::steady_clock::now();
    f.app.started_at = t0 - std::chrono::milliseconds(250);
    f.app.note_frame_time(t0, t0 + std::chrono::milliseconds(10));
    f.app.note_frame_time(t0, t0 + std::chrono::milliseconds(30));
    const std::vector<std::string> lines = frame_stats_lines(f.app, 3 * 1024 * 1024);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "frame 30.00 ms  avg 20.00  max 30.00");
    EXPECT_EQ(lines[1], "private memory 3.00 MB");
    EXPECT_EQ(lines[2], "startup \xE2\x86\x92 first frame 260.0 ms");

    test::ScratchDir dir("end-of-frame");
    const auto path = dir.path() / "b.log";
    std::ofstream(path) << std::string(1000, 'x');
    auto source = open_source(path, false);
    ASSERT_TRUE(source.has_value());
    Document& doc = f.loaded_unindexed(*source);
    const std::uint64_t index_bytes = doc.tree.line_index()->memory_bytes();
    const std::vector<std::string> with_tab = frame_stats_lines(f.app, std::nullopt);
    ASSERT_EQ(with_tab.size(), 3u);
    EXPECT_EQ(with_tab[1], fmt::format("index {} ({:.4f}% of file)  pieces {}", format_size(index_bytes),
                                       double(index_bytes) * 100.0 / 1000.0, doc.tree.piece_count()));

    // The open timings show once the tab has both: opened and painted.
    doc.open_took = std::chrono::milliseconds(40);
    EXPECT_EQ(frame_stats_lines(f.app, std::nullopt).size(), 3u) << "not painted yet";
    doc.view.first_paint = doc.created + std::chrono::milliseconds(55);
    const std::vector<std::string> painted = frame_stats_lines(f.app, std::nullopt);
    ASSERT_EQ(painted.size(), 4u);
    EXPECT_EQ(painted[2], "open 40.0 ms, first paint 55.0 ms");
}

TEST(FrameStats, TheOverlayCommandSwitchesItAndIsAvailable) {
    Fixture f;
    const Command perf(cmd::kPerfOverlay);
    EXPECT_TRUE(command_available(perf));
    EXPECT_TRUE(is_switch_command(perf));
    CommandContext context{f.app};
    EXPECT_EQ(execute_command(context, perf), CommandOutcome::Ran);
    EXPECT_TRUE(f.app.settings.frame_stats_on);
    EXPECT_TRUE(command_checked(f.app, perf));
    (void)execute_command(context, perf);
    EXPECT_FALSE(f.app.settings.frame_stats_on);
}

// A scripted run that notes the frame times it is given.
struct TimedRun : ScriptedRun {
    std::vector<float>* times;
    explicit TimedRun(std::vector<float>* t) : times(t) {}
    void frame(App&, FrameContext&) override {}
    void end_frame(float frame_ms, const std::vector<std::string>&) override { times->push_back(frame_ms); }
};

TEST(EndOfFrame, HandsTheFrameTimeToTheScriptedRunWhenOneRuns) {
    Fixture f;
    FrameContext ctx;
    ctx.start = FrameContext::Clock::now();
    finish_frame(f.app, ctx);  // no run: nothing to call
    std::vector<float> times;
    scripted_run(f.app) = std::make_unique<TimedRun>(&times);
    finish_frame(f.app, ctx);
    finish_frame(f.app, ctx);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times.back(), f.app.frame.last_ms);
    EXPECT_EQ(f.app.frame.times.size(), 3u);
    EXPECT_EQ(f.app.frame.last_title, "Pendrasolve");
}

}  // namespace
}  // namespace quorvel
