// Merging logs from the window against a real App: the labels of the tabs, the task's body
// (the merged text, its status text, a cancelled or failed merge leaving no file), the dialog's
// ticks when it opens, and a start that refuses too few or unready tabs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/format.h"
#include "app/logs/tools/merge_logs.h"
#include "app/frame/frame_test_documents.h"
#include "decompress/unpacked.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "support/scratch_dir.h"
#include "support/typed_text.h"
#include "support/wait.h"
#include "view/highlight/language.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(MergeLabels, TitlesAreCutAndNumberedUntilUnlikeEveryEarlierOne) {
    const std::string forty(40, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> titles;
        std::vector<std::string> labels;
    };
    // The second "a" in the taken-name case would become "a (2)", but an earlier title already
    // holds that, so it goes on to "a (3)". Cutting comes before numbering: both 40-character
    // titles become 31 characters and an ellipsis, and only then does the repeat gain " (2)",
    // which takes it past 32 characters. The last title has 16 + 16 = 32 characters in 48 bytes,
    // so a limit counted in bytes would cut it.
    const Case cases[] = {
        {"repeats are numbered", {"app.log", "app.log", "db.log", "app.log"}, {"app.log", "app.log (2)", "db.log", "app.log (3)"}},
        {"a numbered name taken already", {"a", "a (2)", "a"}, {"a", "a (2)", "a (3)"}},
        {"32 characters stay whole", {std::string(32, 'y')}, {std::string(32, 'y')}},
        {"longer titles are cut to 31 and an ellipsis", {forty, forty}, {std::string(31, 'x') + "\u2026", std::string(31, 'x') + "\u2026 (2)"}},
        {"characters, not bytes", {std::string(16, 'a') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"},
         {std::string(16, 'a') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merge_tab_labels(c.titles), c.labels);
    }
}

TEST(MergeTask, WritesTheMergedLogAndWordsTheOutcome) {
    const test::ScratchDir dir("merge-task");
    // Each input brings a case of its own: a.log interleaves with b.log by time, b.log has a
    // continuation line without a time, and none.log has no times at all. Together they hold 2 + 3
    // + 1 = 6 lines, the count the status text gives.
    const std::vector<MergeInput> inputs = {
        {"a.log", test::typed("2024-01-01 10:00:02 a two\n2024-01-01 10:00:05 a five\n")},
        {"b.log", test::typed("2024-01-01 10:00:01 b one\n  at trace\n2024-01-01 10:00:03 b three\n")},
        {"none.log", test::typed("no time here\n")},
    };
    std::string expected;
    // The expected text comes from calling the merge directly with a sink that collects each
    // piece. The task's file is then compared with the merge's own output, so a change to the line
    // layout does not need a second literal here.
    ASSERT_EQ(merge_logs(inputs, [&](std::string_view b) -> IoStatus { expected += b; return {}; }, CancelFlag{}).kind,
              MergeOutcome::Kind::Done);

    // The test never makes the "out" folder, so the task body has to create it before it writes.
    const fs::path output = dir / "out" / "merged.log";
    const TaskOutcome done = merge_task_body(inputs, output, ProgressPair{}, CancelFlag{});
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Merged>(done.value));
    const auto& merged = std::get<TaskOutcome::Merged>(done.value);
    EXPECT_EQ(merged.path, output);
    EXPECT_EQ(merged.inputs, (std::vector<std::string>{"a.log", "b.log", "none.log"}));
    // Binary mode keeps the bytes as written, which both the comparison and the size in the status
    // text depend on.
    std::ifstream in(output, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, expected);
    EXPECT_EQ(merged.text, "Merged 3 logs: 6 lines (" + format_size(written.size()) +
                               "). 1 of them had no times; their lines come first.");

    // The flag is set before the call, so the body finds itself cancelled from the start. The path
    // is a new one, because the file of the finished merge above would otherwise still be there
    // when the test looks for leftovers.
    CancelFlag cancelled;
    cancelled.set();
    const fs::path stopped = dir / "stopped" / "merged.log";
    EXPECT_TRUE(std::holds_alternative<TaskOutcome::Cancelled>(merge_task_body(inputs, stopped, ProgressPair{}, cancelled).value));
    EXPECT_FALSE(fs::exists(stopped));

    // A folder that cannot be made: a file stands where it would go.
    std::ofstream(dir / "blocker") << "x";
    const fs::path blocked = dir / "blocker" / "merged.log";
    const TaskOutcome failed = merge_task_body(inputs, blocked, ProgressPair{}, CancelFlag{});
    ASSERT_TRUE(std::holds_alternative<TaskOutcome::Failed>(failed.value));
    EXPECT_TRUE(std::get<TaskOutcome::Failed>(failed.value).text.starts_with("Could not merge the logs into "));
}

TEST(MergeDialog, OpensWithTheLoadedLogsTickedAndStartsOnlyWithTwoReadyTabs) {
    App app{RepaintNotifier{}};
    // The language override is what makes a tab count as a log here, since its text comes from
    // memory. The returned references are used after further tabs are added, so a document must
    // keep its address while the tab list grows.
    const auto log_tab = [&](const std::string& text) -> Document& {
        Document& doc = add_text_tab(app, text);
        doc.language_override = static_cast<std::uint8_t>(LanguageTag::Log);
        return doc;
    };
    // Four tabs for two ticks: the plain one is no log, and the empty one is a log without any
    // text. Opening the dialog must leave both unticked.
    Document& first = log_tab("2024-01-01 10:00:00 one\n");
    Document& plain = add_text_tab(app, "just text\n");
    Document& empty = log_tab("");
    Document& second = log_tab("2024-01-01 10:00:01 two\n");
    (void)plain;
    (void)empty;
    MergeLogsDialog& dialog = app.windows.find<MergeLogsDialog>();
    dialog.open(app);
    EXPECT_TRUE(dialog.is_open());
    EXPECT_EQ(dialog.ticked(), (std::set<std::uint64_t>{first.id(), second.id()}));

    // Replaces the ticks set on opening. A refused start leaves the dialog open and adds no task,
    // so the same dialog can be tried again below.
    dialog.select({first.id()});
    dialog.start(app);
    EXPECT_TRUE(dialog.is_open()) << "one tab: nothing starts";
    EXPECT_TRUE(app.tasks.tasks.empty());

    // The phase is set by hand to stand for a file still being read. Two tabs are ticked now, so
    // the loading one is the only reason left to refuse.
    second.load_state.phase = LoadPhase::Loading;
    dialog.select({first.id(), second.id()});
    dialog.start(app);
    EXPECT_TRUE(app.tasks.tasks.empty()) << "a tab still opening: nothing starts";

    second.load_state.phase = LoadPhase::Ready;
    // The ticks are not chosen again: the refused start kept them, and the tab's phase is the only
    // thing that changed.
    dialog.start(app);
    EXPECT_FALSE(dialog.is_open());
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    EXPECT_EQ(app.tasks.tasks.front().label, "Merging logs");
    // The outcome opens the merged log as a read-only tab of its own.
    ASSERT_TRUE(test::wait_until([&] {
        // The finished task is taken off the list, and its merged tab opened, only when messages
        // are drained, so the wait has to drain on each try instead of just watching the list.
        app.drain_messages();
        return app.tasks.tasks.empty();
    }));
    const Document* merged = app.active_document();
    ASSERT_TRUE(merged && merged->path());
    EXPECT_TRUE(merged->tab_name().starts_with("Merged: ")) << merged->tab_name();
    // The merged log was written to a temporary place outside any scratch folder of this test, so
    // it is removed by hand.
    remove_temp_copy(*merged->path());
}

// In a window too narrow for a log's long name, each row keeps its size in view: the name gives up
// its middle, and a short name stays whole.
TEST(MergeDialog, ALongNameLeavesTheSizeInView) {
    App app{RepaintNotifier{}};
    test::HeadlessUi ui(640, 480);
    // Quotes, accented letters and wide characters come before 150 plain letters, so the name is
    // far wider than the 640-pixel window and shortening it has to cope with multi-byte text.
    const std::string long_name = "report \"quoted\" 'single' données ünïcödé 日本語 " + std::string(150, 'n') + ".log";
    std::vector<Document*> docs;
    for (const std::string& name : {long_name, std::string("app.log")}) {
        Document& doc = add_text_tab(app, "2024-01-01 10:00:00 one\n");
        doc.language_override = static_cast<std::uint8_t>(LanguageTag::Log);
        doc.name = name;
        docs.push_back(&doc);
    }
    MergeLogsDialog& dialog = app.windows.find<MergeLogsDialog>();
    dialog.open(app);
    // Looks up a part of a document's row by the document's id, so that the names, which may be
    // shortened on screen, play no part in finding it.
    const auto row = [&](const char* what, const Document& doc) {
        return ui.probe().find(fmt::format("merge-logs/{}/{}", what, doc.id()));
    };
    ASSERT_TRUE(ui.frames_until([&] { test::draw_window(dialog, app); }, [&] {
        const ProbeItem* size = row("size", *docs[0]);
        return size && size->visible;
    }));
    // Three more frames pass before anything is measured, so the positions do not come from the
    // frame in which the size first showed.
    for (int i = 0; i < 3; ++i) ui.frame([&] { test::draw_window(dialog, app); });
    for (const Document* doc : docs) {
        SCOPED_TRACE(doc->name);
        const ProbeItem* tick = row("tab", *doc);
        const ProbeItem* size = row("size", *doc);
        ASSERT_TRUE(tick && size);
        // The right edge is compared with the clip edge, because an item can be laid out beyond
        // the visible area and still have a position. Half a pixel is allowed for rounding.
        EXPECT_LE(size->x1, size->clip_x1 + 0.5f) << "the size is in view";
        EXPECT_LE(tick->x1, size->x0) << "the name ends before the size";
        EXPECT_LE(size->x1, 640);
    }
    // The short name is whole: its row is as wide as its box and text.
    const ProbeItem* short_tick = row("tab", *docs[1]);
    // A checkbox is a square as high as a frame, the inner spacing and then its text. A shortened
    // name would make the row narrower than this sum.
    EXPECT_NEAR(short_tick->x1 - short_tick->x0,
                ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize("app.log").x, 0.5f);
}

}  // namespace
}  // namespace quorvel
