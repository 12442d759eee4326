// A log tool's run stopped before it had anything to show says so, and offers Run again: the
// timeline and the gaps list do not claim that the file has no times or no gaps, the report and
// the message patterns do not say they are still reading, and Run again makes the result whole
// (the command keeps an unchanged tab's run, so without it the tab would stay as it is).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/logs/report/gaps_panel.h"
#include "app/logs/report/log_report_window.h"
#include "app/logs/report/timeline_panel.h"
#include "app/logs/tools/patterns_window.h"
#include "support/app_files.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

const char* const kAccessLog =
    "10.0.0.1 - - [01/May/2024:10:00:00 +0000] \"GET /a HTTP/1.1\" 200 10 \"-\" \"curl\"\n"
    "10.0.0.2 - - [01/May/2024:10:01:00 +0000] \"GET /b HTTP/1.1\" 500 20 \"-\" \"curl\"\n"
    "10.0.0.3 - - [01/May/2024:10:05:00 +0000] \"GET /a HTTP/1.1\" 404 30 \"-\" \"curl\"\n";

struct CancelledRunsTest : test::AppFilesTest {
    CancelledRunsTest() : AppFilesTest("cancelled-runs") {}
};

// One tool: how to start it, whether its run has ended, how to make that run a cancelled one
// that published nothing, the window to draw, the item that tells what the body shows in place
// of a result, and its Run again.
struct Tool {
    const char* name;
    std::function<void(App&)> show;
    std::function<bool(const App&, std::uint64_t)> done;
    std::function<void(const App&, std::uint64_t)> cancel_empty;
    std::function<Window&(App&)> window;
    const char* message_item;
    const char* run_again_item;
};

TEST_F(CancelledRunsTest, AStoppedRunSaysItWasCancelledAndRunAgainMakesItWhole) {
    const Tool tools[] = {
        {"timeline", [](App& a) { a.windows.find<TimelinePanel>().show(a); },
         [](const App& a, std::uint64_t id) { return a.windows.find<TimelinePanel>().job_of(id)->state.get().done; },
         [](const App& a, std::uint64_t id) {
             a.windows.find<TimelinePanel>().job_of(id)->state.set(TimelineState{.done = true, .cancelled = true});
         },
         [](App& a) -> Window& { return a.windows.find<TimelinePanel>(); }, "timeline/empty", "timeline/run-again"},
        {"time gaps", [](App& a) { a.windows.find<GapsPanel>().show(a); },
         [](const App& a, std::uint64_t id) { return a.windows.find<GapsPanel>().job_of(id)->state.get().done; },
         [](const App& a, std::uint64_t id) {
             a.windows.find<GapsPanel>().job_of(id)->state.set(GapsState{.done = true, .cancelled = true});
         },
         [](App& a) -> Window& { return a.windows.find<GapsPanel>(); }, "gaps/none", "gaps/run-again"},
        {"web log report", [](App& a) { a.windows.find<LogReportWindow>().show(a); },
         [](const App& a, std::uint64_t id) { return a.windows.find<LogReportWindow>().job_of(id)->state.get().done; },
         [](const App& a, std::uint64_t id) {
             a.windows.find<LogReportWindow>().job_of(id)->state.set(LogReportState{.done = true, .cancelled = true});
         },
         [](App& a) -> Window& { return a.windows.find<LogReportWindow>(); }, "report/reading", "report/run-again"},
        {"message patterns", [](App& a) { a.windows.find<PatternsWindow>().show(a); },
         [](const App& a, std::uint64_t id) {
             const PatternsRun* run = a.windows.find<PatternsWindow>().run_of(id);
             std::lock_guard lock(run->shared->mutex);
             return run->shared->state.done;
         },
         [](const App& a, std::uint64_t id) {
             const PatternsRun* run = a.windows.find<PatternsWindow>().run_of(id);
             std::lock_guard lock(run->shared->mutex);
             run->shared->state = PatternsState{.done = true, .cancelled = true};
         },
         [](App& a) -> Window& { return a.windows.find<PatternsWindow>(); }, "patterns/reading", "patterns/run-again"},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        app.tabs.clear();
        Document& doc = open(std::string(tool.name) + ".log", kAccessLog);
        ASSERT_TRUE(loaded(doc));
        const std::uint64_t id = doc.id();
        tool.show(app);
        ASSERT_TRUE(drain_until(app, [&] { return tool.done(app, id); }));
        tool.cancel_empty(app, id);

        test::HeadlessUi ui;
        Window& window = tool.window(app);
        const auto frame = [&] {
            ui.frame([&] {
                if (window.shown(app)) test::draw_window(window, app);
                window.apply(app);
            });
        };
        for (int i = 0; i < 3; ++i) frame();
        const ProbeItem* message = ui.probe().find(tool.message_item);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text, "No result: the scan was cancelled.");
        ASSERT_NE(ui.probe().find(tool.run_again_item), nullptr);

        ASSERT_TRUE(ui.click(tool.run_again_item));
        while (ui.pending()) frame();
        ASSERT_TRUE(drain_until(app, [&] { return tool.done(app, id); }));
        for (int i = 0; i < 2; ++i) frame();
        const ProbeItem* after = ui.probe().find(tool.message_item);
        EXPECT_EQ(after, nullptr) << "the whole result is shown, not: " << after->text;
        EXPECT_EQ(ui.probe().find(tool.run_again_item), nullptr) << "a whole run offers no Run again";
    }
}

}  // namespace
}  // namespace quorvel
