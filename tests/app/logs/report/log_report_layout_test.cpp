// The web log report window laid out in a small main window (640 x 480) while its run goes on:
// the run's bar and its Cancel button wrap under the figures instead of running past the
// window's right edge.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/document/document.h"
#include "app/logs/report/log_report_window.h"
#include "support/app_files.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

struct LogReportLayoutTest : test::AppFilesTest {
    LogReportLayoutTest() : AppFilesTest("report-layout") {}
};

TEST_F(LogReportLayoutTest, TheRunsBarAndCancelStayInsideASmallWindow) {
    std::string log;
    for (int i = 0; i < 50; ++i) {
        log += "10.0.0." + std::to_string(i % 9) + " - - [01/May/2024:10:00:" + (i < 10 ? "0" : "") + std::to_string(i % 60) +
               " +0000] \"GET /shop/item/" + std::to_string(i) + " HTTP/1.1\" " + (i % 4 == 0 ? "503" : "200") +
               " 1234567 \"-\" \"curl\"\n";
    }
    Document& doc = open("access.log", log);
    ASSERT_TRUE(loaded(doc));
    LogReportWindow& window = app.windows.find<LogReportWindow>();
    window.show(app);
    const LogReportJob* job = window.job_of(doc.id());
    ASSERT_TRUE(job);
    ASSERT_TRUE(drain_until(app, [&] { return job->state.get().done; }));
    // The figures of a run that goes on: what the window shows between two snapshots.
    job->state.update([](LogReportState& s) { s.done = false; });
    job->progress.total.store(100);
    job->progress.done.store(40);

    test::HeadlessUi ui(640, 480);
    for (int i = 0; i < 4; ++i) ui.frame([&] { test::draw_window(window, std::as_const(app)); });
    const ProbeItem* frame = ui.probe().find("report/window");
    ASSERT_TRUE(frame);
    ASSERT_TRUE(ui.probe().find("report/sent")) << "the figures are shown";
    for (const char* id : {"report/progress", "report/cancel"}) {
        SCOPED_TRACE(id);
        const ProbeItem* item = ui.probe().find(id);
        ASSERT_TRUE(item);
        EXPECT_LE(item->x1, frame->x1) << "past the window's right edge";
        EXPECT_LE(item->x1, 640.0f);
        EXPECT_GE(item->x0, frame->x0);
    }
}

}  // namespace
}  // namespace quorvel
