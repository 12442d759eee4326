// The first row of the Find All results as the panel draws it: a local run shows its share of the
// file and its speed; a run on the ssh server has neither (the server sends only its matches)
// and says where it runs instead.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/frame/frame_test_documents.h"
#include "app/find/search/results_panel.h"
#include "app/ui/window_set.h"
#include "search/find_all_job.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

TEST(FindAllResultsRow, ProgressAndTimeOfALocalAndOfAServerRun) {
    struct Case {
        const char* name;
        bool on_server;
        bool done;
        FindAllOutcome outcome;
        const char* item;
        const char* text;
        std::chrono::nanoseconds elapsed = std::chrono::seconds(2);
    };
    using std::chrono::microseconds, std::chrono::nanoseconds;
    const Case cases[] = {
        {"local, running", false, false, FindAllOutcome::Running, "results/progress", "searching 25%"},
        {"server, running", true, false, FindAllOutcome::Running, "results/progress", "searching on the server"},
        {"local, done", false, true, FindAllOutcome::Finished, "results/time", "in 2.00s (2 MB/s)"},
        {"server, done", true, true, FindAllOutcome::Finished, "results/time", "on the server in 2.00s"},
        {"server, cancelled", true, true, FindAllOutcome::Cancelled, "results/time", "on the server in 2.00s (cancelled)"},
        // A short run's speed comes from its time in full, not rounded to milliseconds; under a
        // microsecond counts as one.
        {"local, half a millisecond", false, true, FindAllOutcome::Finished, "results/time", "in 0.00s (8000 MB/s)",
         microseconds(500)},
        {"local, under a microsecond", false, true, FindAllOutcome::Finished, "results/time", "in 0.00s (4000000 MB/s)",
         nanoseconds(300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App app{RepaintNotifier{}};
        test::HeadlessUi ui;
        Document& doc = add_text_tab(app, "alpha\nbeta\n");
        auto job = std::make_shared<FindAllJob>();
        job->on_server = c.on_server;
        job->version = doc.version();
        job->range_start = 0;
        job->range_end = 4 * 1'048'576;
        job->progress.total.store(100);
        job->progress.done.store(25);
        job->state.done = c.done;
        job->state.outcome = c.outcome;
        job->state.elapsed = c.elapsed;
        ResultsPanel& panel = app.windows.find<ResultsPanel>();
        panel.put_run(doc.id(), job);
        app.windows.find<ResultsPanel>().set_switched_on(true);
        ASSERT_TRUE(panel.shown(app));
        for (int i = 0; i < 2; ++i) ui.frame([&] { test::draw_window(panel, app); });
        const ProbeItem* item = ui.probe().find(c.item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text, c.text);
    }
}

// The row drawn selected is the one whose match holds the caret, whatever the selection's other
// end: a selection from outside into a match still marks that match's row.
TEST(FindAllResultsRow, TheRowOfTheMatchTheCaretIsInIsSelected) {
    struct Case {
        const char* name;
        std::uint64_t anchor, caret;
        std::optional<std::string> row;  // none: no row is selected
    };
    // "one two one\n": matches [0, 3) and [8, 11).
    const Case cases[] = {
        {"caret inside the second match", 9, 9, "1"},
        {"selection from before it into it", 2, 9, "1"},
        {"caret at a match's end", 5, 3, "0"},
        {"caret between the matches", 9, 5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App app{RepaintNotifier{}};
        test::HeadlessUi ui;
        Document& doc = add_text_tab(app, "one two one\n");
        doc.set_selection(c.anchor, c.caret);
        auto job = std::make_shared<FindAllJob>();
        job->version = doc.version();
        job->range_end = doc.text_length();
        job->state.matches = {{0, 3}, {8, 11}};
        job->state.done = true;
        job->state.outcome = FindAllOutcome::Finished;
        ResultsPanel& panel = app.windows.find<ResultsPanel>();
        panel.put_run(doc.id(), job);
        panel.set_switched_on(true);
        for (int i = 0; i < 2; ++i) ui.frame([&] { test::draw_window(panel, app); });
        ASSERT_NE(ui.probe().find("results/row/1"), nullptr);
        const ProbeItem* selected = ui.probe().find("results/selected");
        EXPECT_EQ(selected ? std::optional<std::string>(selected->text) : std::nullopt, c.row);
    }
}

}  // namespace
}  // namespace quorvel
