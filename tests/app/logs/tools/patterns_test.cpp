// Message patterns against a real App: the job's states (snapshots capped at 1000 templates
// while it runs, every template at the end, the UTF-16 refusal, a cancelled run), the rarest
// order, the listed row, the CSV export with its compression and failures, and the window's
// runs: when the command mines again, the run over the filter's lines, and filtering by a
// template.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/app.h"
#include "app/find/filter/tab_filter.h"
#include "app/logs/tools/patterns_window.h"
#include "app/find/search/search_panel.h"
#include "app/frame/frame_test_documents.h"
#include "log/log_docs.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "support/scratch_dir.h"
#include "support/typed_text.h"
#include "support/wait.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// A word per number, so that each number gives a template of its own (digits would be masked).
std::string word_of(std::size_t n) {
    // Writes n in base 26 with the lowest digit first: 0 gives "a", 25 gives "z" and 26 gives
    // "ab". The loop body runs before the test, so 0 still yields a letter, and no two numbers
    // share a word.
    std::string w;
    do {
        w += char('a' + n % 26);
        n /= 26;
    } while (n);
    return w;
}

// Waits for the run to end, then copies its state while holding the lock, so callers can read the
// result without locking. A run that never ends is recorded as a failure, and the state it had
// reached is still returned.
PatternsState wait_done(const PatternsRun& run) {
    EXPECT_TRUE(test::wait_until([&] { return !patterns_running(run); }));
    std::lock_guard lock(run.shared->mutex);
    return run.shared->state;
}

TEST(PatternsJob, SnapshotsHoldTheThousandMostFrequentAndTheEndHoldsEveryTemplate) {
    std::string text;
    // 300 lines share one template and 5000 lines have one each: 5300 lines and 5001 templates.
    // That is well over the snapshot cap, with a single template clearly the most frequent.
    for (int i = 0; i < 300; ++i) text += "INFO request " + std::to_string(i) + " done\n";
    for (std::size_t i = 0; i < 5000; ++i) text += "WARN unit " + word_of(i) + " late\n";
    const PieceTree tree = test::typed(text);

    PatternsRun run;
    run.progress = ProgressPair::new_pair(tree.len());
    std::size_t snapshots = 0, largest = 0;
    std::uint64_t snapshot_lines = 0;
    std::string first_of_snapshot;
    // The repaint comes after each store: what the window would then draw.
    const RepaintNotifier repaint = [&] {
        // The notifier takes the same mutex that guards the stored state, so the job has to
        // release it before it asks for a repaint.
        std::lock_guard lock(run.shared->mutex);
        const PatternsState& s = run.shared->state;
        // Only snapshots count here. The final state holds every template and would push the
        // largest size past the cap.
        if (s.done || !s.list) return;
        ++snapshots;
        largest = std::max(largest, s.list->size());
        first_of_snapshot = s.list->front().template_text;
        snapshot_lines = s.lines_seen;
    };
    run_patterns_job(tree, std::nullopt, run.cancel, run.progress, run.shared, repaint, std::chrono::milliseconds(0),
                     LineTimesOptions{2, 16 << 10});
    // The counters are written inside the notifier, so they are compared only once the run is
    // done. A repaint arriving later sees the done state and returns before touching them.
    const PatternsState end = wait_done(run);
    EXPECT_GE(snapshots, 1u);
    // Exactly 1000 shows that the cap was reached and also held. The complete list further down
    // has 5001 entries, so the cap applies to snapshots alone.
    EXPECT_EQ(largest, 1000u);
    EXPECT_EQ(first_of_snapshot, "INFO request <n> done");
    // A snapshot's header counts the lines read so far, not the whole log.
    EXPECT_GT(snapshot_lines, 0u);
    EXPECT_LT(snapshot_lines, 5300u);
    ASSERT_TRUE(end.list);
    EXPECT_EQ(end.list->size(), 5001u);
    EXPECT_EQ(end.lines_seen, 5300u);
    EXPECT_FALSE(end.error);
    EXPECT_EQ(end.list->front().lines, 300u);
    // Progress is counted in bytes of the document and must end at its full length.
    EXPECT_EQ(run.progress.done.get(), tree.len());
}

TEST(PatternsJob, RefusedCancelledAndRestrictedRuns) {
    // The lines start at bytes 0, 18, 33 and 51. The restricted case below passes 0 and 18, the
    // starts of the first two lines, and so sees 2 lines of the 4.
    const std::string text = "ERROR disk 1 full\nINFO user 7 in\nERROR disk 2 full\nINFO user 9 in\n";
    const test::LogDoc utf16(text, test::log_encodings()[3]);
    const PieceTree utf8 = test::typed(text);
    CancelFlag cancelled;
    cancelled.set();
    struct Case {
        const char* name;
        const PieceTree& tree;
        std::optional<std::vector<std::uint64_t>> lines;
        const CancelFlag* cancel;
        std::optional<std::string> error;
        std::optional<std::uint64_t> lines_seen;  // none: no list
    };
    const Case cases[] = {
        {"UTF-16 is refused", utf16.first(), std::nullopt, nullptr, "Message patterns need a UTF-8 file", std::nullopt},
        {"cancelled stores nothing", utf8, std::vector<std::uint64_t>{0}, &cancelled, std::nullopt, std::nullopt},
        {"only the listed lines", utf8, std::vector<std::uint64_t>{0, 18}, nullptr, std::nullopt, 2},
        {"every line", utf8, std::nullopt, nullptr, std::nullopt, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatternsRun run;
        // The run's own flag, which nobody sets, is passed unless the case brings one. The repaint
        // notifier is empty, so the job has to work without a listener.
        run_patterns_job(c.tree, c.lines, c.cancel ? *c.cancel : run.cancel, run.progress, run.shared, {});
        const PatternsState s = wait_done(run);
        EXPECT_TRUE(s.done);
        EXPECT_EQ(s.error, c.error);
        // Refusal and cancellation must stay distinct: a refused file carries an error and is not
        // cancelled, while a cancelled run carries no error. Both still end as done, since
        // anything waiting for the run would otherwise never stop.
        EXPECT_EQ(s.cancelled, c.cancel != nullptr);
        ASSERT_EQ(s.list.has_value(), c.lines_seen.has_value());
        if (c.lines_seen) {
            EXPECT_EQ(s.lines_seen, *c.lines_seen);
        }
    }
}

TEST(PatternsRows, RarestFirstOrderAndTheListedText) {
    // The fields are the template, its line count, its first and last offsets and its level. The
    // order comes back as indices into the rows, which stay where they are. "b" and "c" both have
    // one line, and "c" goes first because it starts at 10 and "b" at 30; then come "d" with 4
    // lines and "a" with 9.
    const std::vector<MessagePattern> rows = {
        {"a <n>", 9, 40, 90, 2}, {"b", 1, 30, 30, 0}, {"c", 1, 10, 10, kNoLevel}, {"d", 4, 0, 50, 1}};
    EXPECT_EQ(order_rarest_first(rows), (std::vector<std::uint32_t>{2, 1, 3, 0}));
    EXPECT_TRUE(order_rarest_first({}).empty());

    struct Case {
        MessagePattern row;
        std::string text;
    };
    // The count is right-aligned in ten characters, which 1,234,567 with its separators nearly
    // fills. Two spaces follow, then a level column of five and two more spaces. A template
    // without a level keeps that column blank, so the template texts stay aligned.
    const Case cases[] = {
        {{"disk <n> full", 1234567, 0, 0, 1}, " 1,234,567  WARN   disk <n> full"},
        {{"no level here", 3, 0, 0, kNoLevel}, "         3         no level here"},
        {{"boom", 12, 0, 0, 0}, "        12  ERROR  boom"},
    };
    for (const Case& c : cases) EXPECT_EQ(template_row_text(c.row), c.text);
    // The suffix goes after the whole name, so the log's own extension is kept.
    EXPECT_EQ(patterns_csv_name("app.log"), "app.log.patterns.csv");
}

TEST(PatternsExport, WritesTheRowsWholeOrNothing) {
    const test::ScratchDir dir("patterns");
    // The first template contains both quotes and a comma, so its CSV field must be quoted and its
    // inner quotes doubled. The second has no level, which must give an empty field and not a
    // number.
    const std::vector<MessagePattern> rows = {{"say \"hi\", then <n>", 2, 0, 40, 2}, {"plain", 1, 20, 20, kNoLevel}};

    const TaskOutcome plain = export_patterns(dir.path() / "out.csv", rows);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(plain.value));
    EXPECT_EQ(std::get<TaskOutcome::Done>(plain.value).message,
              "Saved 2 templates to " + (dir.path() / "out.csv").string() + ".");
    EXPECT_EQ(test::read_file(dir.path() / "out.csv"),
              "lines,level,template,first offset,last offset\n2,INFO,\"say \"\"hi\"\", then <n>\",0,40\n1,,plain,20,20\n");

    // The target's extension alone asks for compression. The two bytes checked below are the
    // signature that starts a gzip file.
    const TaskOutcome packed = export_patterns(dir.path() / "out.csv.gz", rows);
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Done>(packed.value));
    EXPECT_NE(std::get<TaskOutcome::Done>(packed.value).message.find(". Compressed to "), std::string::npos);
    EXPECT_EQ(test::read_file(dir.path() / "out.csv.gz").substr(0, 2), "\x1f\x8b");

    // The folder does not exist, and the export reports a failure instead of creating it.
    const TaskOutcome failed = export_patterns(dir.path() / "missing" / "out.csv", rows);
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Failed>(failed.value));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 2u) << "no temporary file is left beside the targets";
}

class PatternsWindowTest : public ::testing::Test {
protected:
    PatternsWindow& window() { return app.windows.find<PatternsWindow>(); }
    const PatternsRun& run_of(const Document& doc) {
        const PatternsRun* run = window().run_of(doc.id());
        EXPECT_NE(run, nullptr);
        return *run;
    }
    // Waits for the tab's filter job to finish. An ASSERT in a helper only leaves the helper, so a
    // failure here is recorded but the calling test goes on.
    void wait_filter(const Document& doc) {
        ASSERT_TRUE(filter_run(app, doc.id()));
        ASSERT_TRUE(test::wait_until([&] { return !filter_run(app, doc.id())->job->is_running(); }));
    }

    App app{RepaintNotifier{}};
    // Five lines starting at bytes 0, 18, 33, 52 and 67, with three templates: "full" and "user"
    // with two lines each, and "fullish" with one. The counts and offsets expected in the tests
    // below follow from this text.
    const std::string text = "ERROR disk 1 full\nINFO user 7 in\nERROR disk 22 full\nINFO user 9 in\nERROR disk 3 fullish\n";
};

TEST_F(PatternsWindowTest, TheCommandMinesAgainOnlyForANewTextOrAnotherChoice) {
    window().show(app);
    EXPECT_TRUE(window().open());
    EXPECT_EQ(window().run_of(0), nullptr) << "no tab: nothing runs";

    Document& doc = add_text_tab(app, text);
    window().show(app);
    // The shared state's pointer identifies a run. Holding it here also keeps the old state alive,
    // so a new run cannot end up at the same address and pass for the old one.
    const std::shared_ptr<SharedPatterns> first = run_of(doc).shared;
    const PatternsState s = wait_done(run_of(doc));
    ASSERT_TRUE(s.list);
    EXPECT_EQ(s.list->size(), 3u);
    // Two templates have two lines each; the one that appears first in the text leads.
    EXPECT_EQ(s.list->front().template_text, "ERROR disk <n> full");

    window().show(app);
    EXPECT_EQ(run_of(doc).shared, first) << "a run for the current text is kept";

    // One line is inserted before the five, so the new run must see six. Showing the window again
    // is what starts it; the edit alone is not expected to.
    doc.replace_range(0, 0, "DEBUG new 1\n", EditKind::Typing);
    window().show(app);
    EXPECT_NE(run_of(doc).shared, first) << "an edited text is mined again";
    EXPECT_EQ(wait_done(run_of(doc)).lines_seen, 6u);
}

TEST_F(PatternsWindowTest, FilteringByATemplateAndMiningOnlyTheFilteredLines) {
    Document& doc = add_text_tab(app, text);
    struct Case {
        bool hide;
        std::uint64_t kept;
    };
    // A whole template is closed at its end: the line that goes on ("fullish") is not one of its lines.
    for (const Case c : {Case{false, 2}, Case{true, 3}}) {
        SCOPED_TRACE(c.hide);
        // Sets the search bar's query as well as the filter. The template becomes a case-sensitive
        // regex, with the whole-word option off.
        filter_pattern_lines(app, "ERROR disk <n> full", c.hide);
        wait_filter(doc);
        EXPECT_TRUE(search_bar_state(app).query.regex);
        EXPECT_TRUE(search_bar_state(app).query.case_sensitive);
        EXPECT_FALSE(search_bar_state(app).query.whole_word);
        const std::shared_ptr<FilterRun> run = filter_run(app, doc.id());
        EXPECT_EQ(run->request.options.invert, c.hide);
        std::lock_guard lock(run->job->mutex);
        // The template has two lines of the five, so filtering keeps 2 and hiding keeps 5 - 2 = 3:
        // both "user" lines and the "fullish" one.
        EXPECT_EQ(run->job->state.line_starts.size(), c.kept);
    }

    // The hidden-lines filter is current and finished: the run takes its lines only.
    ASSERT_TRUE(finished_filter_hits(app, doc));
    // The loop ended on the hiding case, so the filter in force is the one that keeps three lines.
    // The choice is set before the start because the run takes its lines when it starts.
    window().set_only_filtered(true);
    window().start(app);
    EXPECT_TRUE(run_of(doc).restricted);
    const PatternsState s = wait_done(run_of(doc));
    ASSERT_TRUE(s.list);
    EXPECT_EQ(s.lines_seen, 3u);
    // The hidden template must be missing altogether: the "user" template has two of the three
    // lines and "fullish" has the third.
    ASSERT_EQ(s.list->size(), 2u);
    EXPECT_EQ(s.list->front().template_text, "INFO user <n> in");
    EXPECT_EQ(s.list->back().template_text, "ERROR disk <n> fullish");

    // A filter made for an older text gives no lines: the run reads the whole document.
    doc.replace_range(0, 0, "x\n", EditKind::Typing);
    // The edit moves every line, so offsets collected before it no longer point at line starts.
    // The choice of only filtered lines is still on, yet the next run must not be restricted.
    EXPECT_FALSE(finished_filter_hits(app, doc));
    window().start(app);
    EXPECT_FALSE(run_of(doc).restricted);
}

TEST_F(PatternsWindowTest, ExportWritesTheOrderShown) {
    const test::ScratchDir dir("patterns");
    Document& doc = add_text_tab(app, text);
    window().show(app);
    (void)wait_done(run_of(doc));
    // The order is changed after the run has finished, so the export must follow the window's
    // current order and not the order in which the templates were mined.
    window().set_rarest_first(true);
    const fs::path target = dir.path() / "rare.csv";
    window().export_to(app, target);
    // The export is awaited through the messages, and the file is read as soon as it exists, which
    // relies on it appearing under its name only once complete.
    ASSERT_TRUE(test::wait_until([&] {
        app.drain_messages();
        return fs::exists(target);
    }));
    // The one-line template comes first, with the same first and last offset. The two others tie
    // at two lines, and offset 0 goes before 18.
    EXPECT_EQ(test::read_file(target),
              "lines,level,template,first offset,last offset\n"
              "1,ERROR,ERROR disk <n> fullish,67,67\n"
              "2,ERROR,ERROR disk <n> full,0,33\n"
              "2,INFO,INFO user <n> in,18,52\n");
}

// After an edit a row's first offset belongs to the old text: the menu's Go to would land on
// another line, while filtering by the template (which uses no offset) still works.
TEST_F(PatternsWindowTest, AStaleRowsMenuOffersNoGoToButStillFilters) {
    Document& doc = add_text_tab(app, text);
    window().show(app);
    (void)wait_done(run_of(doc));
    test::HeadlessUi ui;
    const auto frame = [&] {
        ui.frame([&] {
            if (window().shown(app)) test::draw_window(window(), app);
            window().apply(app);
        });
    };
    // Both passes use the same finished run. The second edits the document without showing the
    // window again, so the rows stay listed while their offsets belong to the older text.
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "stale" : "current");
        if (stale) doc.replace_range(0, 0, "DEBUG new 1\n", EditKind::Typing);
        for (int i = 0; i < 3; ++i) frame();
        // The click is only queued here and takes effect over the frames that follow, so they are
        // drawn until none of it is pending.
        ASSERT_TRUE(ui.right_click("patterns/row/0"));
        while (ui.pending()) frame();
        const ProbeItem* go_to = nullptr;
        // The menu may need a few frames to appear after the click, so its entry is looked for in
        // up to three of them.
        for (int i = 0; i < 3 && !go_to; ++i) {
            frame();
            go_to = ui.probe().find("patterns/menu/first");
        }
        ASSERT_NE(go_to, nullptr);
        EXPECT_EQ(go_to->enabled, !stale);
        const ProbeItem* filter = ui.probe().find("patterns/menu/filter");
        ASSERT_NE(filter, nullptr);
        EXPECT_TRUE(filter->enabled);
        // A click beside the menu closes it (Escape would close the window).
        ASSERT_TRUE(ui.click("patterns/counts"));
        while (ui.pending()) frame();
    }
}

}  // namespace
}  // namespace quorvel
