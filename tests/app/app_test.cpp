/*
 * Runs an App without an ImGui context and checks how it handles worker results and interface
 * actions. Most tests put messages on app.message_sender, call drain_messages on the test's own
 * thread, then read what reached the documents, the find bar, the status line and the windows. A
 * result names its document and often the version, batch base, request number or generation it was
 * made for, so tests take these values before changing anything, and app.frame.stale_results
 * counts the refusals. Other tests call apply_ui_action, set_font, note_navigation and similar
 * functions directly. The last two change process-wide state, the interface language and
 * environment variables, and tidy up after themselves.
 */
#include "app/app.h"
#include "app/logs/live/alerts_window.h"
#include "app/logs/values/time_range.h"
#include "app/find/navigation/goto_window.h"
#include "app/status_bar/status_bar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/find/navigation/history.h"
#include "app/frame/app_frame.h"
#include "app/split/split_link.h"
#include "app/find/navigation/font_window.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_panel.h"
#include "app/shell/repaint.h"
#include "app/status.h"
#include "app/ui/confirm.h"
#include "app/frame/frame_test_documents.h"
#include "app/ui/error.h"
#include "i18n.h"
#include "support/app_drain.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh App with no tabs. Tabs come from add_tab, and document ids are chosen by
// the test, because messages find their document by id and not by its place in app.tabs.
class AppTest : public ::testing::Test {
protected:
    AppTest() : app([this] { ++repaints; }) {}
    // A ready, saved tab of `length` bytes whose text was typed in one edit (its version is 1),
    // the caret at its start.
    Document& add_tab(std::uint64_t id, std::string name = "doc", std::uint64_t length = 2000) {
        // The ids double as the handles used in messages, so two tabs of one test must not share
        // one.
        auto doc = Document::new_untitled(id, id);
        doc->name = std::move(name);
        doc->replace_range(0, 0, std::string(length, 'x'), EditKind::Other);
        // Marks the typed text as saved. Without this the tab would count as modified from the
        // start, and the window title test could not tell a clean tab from an edited one.
        doc->saved_modification_id = doc->modification_id;
        doc->set_caret(0);
        // Taken before the move. The Document stays where it is on the heap while app.tabs grows,
        // so the reference lasts until its tab is erased or app.tabs is cleared.
        Document& ref = *doc;
        app.tabs.push_back(std::move(doc));
        return ref;
    }
    // A failed ASSERT leaves only this helper, not the calling test, which goes on and then fails
    // on its own checks.
    void send(AppMessage m) { ASSERT_TRUE(app.message_sender.send(std::move(m))); }

    // Declared before app because members are built in declaration order and destroyed in reverse:
    // the repaint callback writes to this counter and may run at any time in the App's life.
    int repaints = 0;
    App app;
};

// An empty batch that carries nothing but its base, for rows where only the acceptance check
// matters. A base equal to the document's add buffer length fits; base + 1 does not.
std::unique_ptr<EditBatch> batch_on(std::uint64_t base) {
    auto b = std::make_unique<EditBatch>();
    b->base = base;
    return b;
}

// A Replace All batch that writes `bytes` over the document's first byte, built on its text now.
std::unique_ptr<EditBatch> batch_writing(const Document& doc, std::string bytes) {
    // The batch is tied to the text as it is at this call. Two batches built one after the other
    // with no edit between them therefore share a base, and applying one makes the other outdated.
    return std::make_unique<EditBatch>(doc.tree.snapshot().build_batch({{0, 1, std::move(bytes)}}));
}

// Each next-occurrence result adds a cursor and makes it the main one, so the document's extra
// selections list every result applied before the last, in the order they were applied.
AppMessage occurrence(std::uint64_t document_id, std::uint64_t version, std::uint64_t at) {
    // Selects the single byte from `at` to `at + 1`, so the caret ends at `at + 1`.
    return msg::NextOccurrenceResult{true, at, at + 1, document_id, version};
}
// The expected extra selections after `count` results, for a count of at least 1. For 3 results
// the list is {0,0}, {0,1}, {1,2}; the third result, {2,3}, is the main cursor and is not in the
// list.
std::vector<SelectionPair> occurrences_before(std::uint64_t count) {
    std::vector<SelectionPair> out = {{0, 0}};  // the caret the first result found
    for (std::uint64_t i = 0; i + 1 < count; ++i) out.push_back({i, i + 1});
    return out;
}

// Order is visible here because each result pushes the previous main cursor into the list: a
// swapped or lost message would change the list, not just the final caret.
TEST_F(AppTest, DrainAppliesEveryWaitingMessageInArrivalOrderAndReturnsWhenEmpty) {
    Document& doc = add_tab(7);
    app.drain_messages();  // nothing waiting: returns at once
    EXPECT_TRUE(doc.selections.empty());

    // All 500 are sent before the drain, so they carry one version. They can all be accepted only
    // because adding a cursor does not make a new version.
    for (std::uint64_t i = 0; i < 500; ++i) send(occurrence(7, doc.version(), i));
    send(msg::NoticeText{"remote says no"});
    app.drain_messages();
    EXPECT_EQ(doc.selections, occurrences_before(500)) << "no limit per frame, in arrival order";
    // The last result has at = 499 and covers 499 to 500, which puts the caret at 500.
    EXPECT_EQ(doc.caret(), 500u) << "the last one is the main cursor";
    EXPECT_EQ(error_text(app), "remote says no");
    EXPECT_FALSE(app.message_receiver.try_recv().has_value());

    // A sender alive on another thread that sends nothing does not make the drain wait.
    std::atomic<bool> stop{false};
    // The thread owns a copy of the sender, so the channel has a live sender during the drain. A
    // drain that waited for the senders to go away would hang here, since `stop` is set only after
    // it returns.
    std::thread idle([sender = app.message_sender, &stop] {
        while (!stop) std::this_thread::yield();
    });
    app.drain_messages();
    stop = true;
    idle.join();
    EXPECT_EQ(doc.selections.size(), 500u);
}

// The two workers may interleave in any way, so no order across them is checked. Each writes to
// its own document, which makes the order within one worker visible in that document's selections.
TEST_F(AppTest, MessagesFromEachWorkerKeepTheirOrder) {
    Document& one = add_tab(1);
    Document& two = add_tab(2);
    std::vector<std::thread> workers;
    for (Document* doc : {&one, &two}) {
        // Id and version are read on the test thread when the lambda is made, so the workers never
        // touch a Document. They share only the channel.
        workers.emplace_back([sender = app.message_sender, id = doc->id(), version = doc->version()] {
            for (std::uint64_t i = 0; i < 1500; ++i) sender.send(occurrence(id, version, i));
        });
    }
    // Joining before the drain guarantees that all 3,000 messages are waiting, so the one drain
    // below must see every one.
    for (auto& t : workers) t.join();
    app.drain_messages();
    EXPECT_EQ(one.selections, occurrences_before(1500));
    EXPECT_EQ(two.selections, occurrences_before(1500));
}

// Runs one row per kind of result: measure the document, change it, deliver a result made for the
// measured state, then look for the effect. Version, batch base, a running disk operation and a
// closed window each matter to some kinds and not to others, and the table pins down which.
TEST_F(AppTest, StaleResultsAreRefusedByTheirKindsChecks) {
    // `change` runs after the version and base are taken but before the message is sent, so it
    // plays the part of what the user did while a worker was busy.
    struct Case {
        const char* what;
        std::function<void(App&, Document&)> change;  // what happened to the document meanwhile
        // The result, computed on the document's version `v` and add buffer length `base`.
        std::function<AppMessage(std::uint64_t v, std::uint64_t base)> make;
        // Whether what its applier does is there.
        std::function<bool(const App&, const Document&)> took;
        bool applied;
    };
    auto find_next = [](std::uint64_t v, std::uint64_t) { return AppMessage(msg::NextLevelResult{true, 0, 1, 5, v, false}); };
    // Relies on a new tab having a jump counter of 0; the set_caret in add_tab does not count as a
    // jump.
    auto jumped = [](const App&, const Document& d) { return d.jump_counter() > 0; };
    // Nothing replaced and no line to delete: the applier says so in the find bar.
    auto replace_all = [](std::uint64_t v, std::uint64_t base) { return AppMessage(msg::ReplaceAllDone{batch_on(base), 5, v, 0}); };
    auto replaced = [](const App& a, const Document&) { return search_bar_message(a) == "No matches"; };
    auto lines = [](std::uint64_t v, std::uint64_t base) { return AppMessage(msg::LinesToDelete{batch_on(base), 5, v, 0}); };
    auto deleted = [](const App& a, const Document&) { return search_bar_message(a) == "No line to delete."; };
    auto folds = [](std::uint64_t v, std::uint64_t) { return AppMessage(msg::FoldsReady{{Fold{0, 10, 1, 9}}, 5, v, true, false}); };
    auto folded = [](const App&, const Document& d) { return !d.folds.folds.empty(); };
    auto caret_path = [](std::uint64_t v, std::uint64_t) {
        return AppMessage(msg::JsonIndexReady{
            std::make_unique<std::variant<msg::JsonIndexReady::Checkpoints, msg::JsonIndexReady::CaretPath>>(
                msg::JsonIndexReady::CaretPath{std::vector<JsonPathStep>{}, 5, v, 0})});
    };
    // The status bar's breadcrumb of the tab.
    auto crumb_of = [](const App& a, const Document& d) { return a.windows.find<StatusBar>().json_crumbs().find(d.id()); };
    // The state exists as soon as `crumb` adds it, so finding it proves nothing. Its version is
    // filled in when a path has arrived.
    auto path_shown = [=](const App& a, const Document& d) {
        const JsonCrumbState* crumb = crumb_of(a, d);
        return crumb && crumb->version.has_value();
    };
    auto checkpoints = [](std::uint64_t v, std::uint64_t) {
        return AppMessage(msg::JsonIndexReady{
            std::make_unique<std::variant<msg::JsonIndexReady::Checkpoints, msg::JsonIndexReady::CaretPath>>(
                msg::JsonIndexReady::Checkpoints{JsonCheckpointList{}, 5, v})});
    };
    auto checkpoints_kept = [=](const App& a, const Document& d) {
        const JsonCrumbState* crumb = crumb_of(a, d);
        return crumb && crumb->checkpoints;
    };
    auto text_op = [](std::uint64_t v, std::uint64_t) {
        return AppMessage(msg::TextOpDone{std::make_unique<TextOpOutcome>(TextOpOutcome{TextOpUnchanged{}}), 5, v, 0, 1,
                                          TextOp::Upper});
    };
    // Only the end of the text is compared, so whatever precedes it in the message does not matter
    // here.
    auto text_op_said = [](const App& a, const Document&) {
        return a.status.message && a.status.message->text.ends_with("nothing to change.");
    };
    auto nothing = [](App&, Document&) {};
    // An undo makes a new version and leaves the add buffer as it was.
    auto new_version = [](App&, Document& d) { d.undo(); };
    auto busy = [](App&, Document& d) { d.begin_disk_op(RunningDiskOp{}); };
    // The breadcrumb's state of the tab exists once its path is wanted.
    auto crumb = [](App& a, Document& d) { a.windows.find<StatusBar>().json_crumbs().get_or_add(d.id()); };
    auto crumb_and_new_version = [=](App& a, Document& d) {
        crumb(a, d);
        d.undo();
    };
    // Each effect check used in a refused row is also seen to succeed in an applied row, so a
    // refusal cannot pass merely because its check never finds anything. Keep that pairing when
    // adding a kind.
    const std::vector<Case> cases = {
        {"fresh find", nothing, find_next, jumped, true},
        {"find of an older version", new_version, find_next, jumped, false},
        {"fresh batch", nothing, replace_all, replaced, true},
        {"batch on another base", nothing,
         [](std::uint64_t v, std::uint64_t base) { return AppMessage(msg::ReplaceAllDone{batch_on(base + 1), 5, v, 0}); },
         replaced, false},
        {"batch of an older version", new_version, replace_all, replaced, false},
        {"fresh line deletion", nothing, lines, deleted, true},
        {"line deletion while busy", busy, lines, deleted, false},
        {"busy does not matter to Replace All", busy, replace_all, replaced, true},
        {"fresh folds", nothing, folds, folded, true},
        {"folds of an older version", new_version, folds, folded, false},
        {"save check has no version check", new_version,
         [](std::uint64_t, std::uint64_t) { return AppMessage(msg::SaveCheckResult{5, false}); },
         [](const App& a, const Document&) { return pending_confirm_text(a) == "File changed on disk"; }, true},
        {"caret path ignores the version", crumb_and_new_version, caret_path, path_shown, true},
        {"fresh checkpoints", crumb, checkpoints, checkpoints_kept, true},
        {"checkpoints of an older version", crumb_and_new_version, checkpoints, checkpoints_kept, false},
        {"go-to-time with the window closed", nothing,
         [](std::uint64_t v, std::uint64_t) { return AppMessage(msg::GotoTimeResult{std::uint64_t(5), false, 5, v}); },
         jumped, false},
        {"fresh text operation", nothing, text_op, text_op_said, true},
        {"text operation of an older version", new_version, text_op, text_op_said, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row uses document id 5, and state such as the breadcrumb is kept by id outside the
        // Document. Without forgetting it, the checkpoints kept by one row would still be there in
        // the next row, which expects none. The ids come from the tabs, so this must run before
        // they are cleared.
        for (const auto& tab : app.tabs) app.forget_document(tab->id());
        app.tabs.clear();
        // The effect checks read these texts, so a message left by an earlier row, such as \"No
        // matches\", could pass for the result of this one.
        search_bar_state(app).message.clear();
        app.status.message.reset();
        clear_pending_confirm(app);
        Document& doc = add_tab(5);
        // Must stay ahead of `change`. Measured after it, both values would describe the changed
        // document and no row would be out of date.
        const std::uint64_t version = doc.version(), base = doc.add_buffer_length();
        c.change(app, doc);
        // The counter adds up over the whole loop, so each row compares only its own difference: 0
        // when applied, 1 when refused.
        const std::uint64_t stale_before = app.frame.stale_results;
        send(c.make(version, base));
        app.drain_messages();
        EXPECT_EQ(c.took(app, doc), c.applied);
        EXPECT_EQ(app.frame.stale_results - stale_before, c.applied ? 0u : 1u);
    }
}

// Covers two results that were both valid when made, where applying the first outdates the second
// within the same drain.
TEST_F(AppTest, SecondBatchOnTheSameBaseIsRefusedWithItsText) {
    Document& doc = add_tab(5, "doc", 4);
    const std::uint64_t version = doc.version();
    // Two Replace Alls prepared on the same text; the first one's operation still runs.
    auto first = batch_writing(doc, "ab");
    auto second = batch_writing(doc, "cd");
    doc.begin_disk_op(RunningDiskOp{});
    send(msg::ReplaceAllDone{std::move(first), 5, version, 1});
    send(msg::ReplaceAllDone{std::move(second), 5, version, 1});
    app.drain_messages();
    EXPECT_EQ(text_of(doc), "abxxx") << "the first batch is applied, the second is not";
    EXPECT_EQ(search_bar_message(app), "Document changed during replace; nothing replaced");
    EXPECT_EQ(app.frame.stale_results, 1u);
    EXPECT_FALSE(doc.disk_op_running());

    // A refused batch releases the tab's on-disk operation too.
    doc.begin_disk_op(RunningDiskOp{});
    // This batch is built on the current text, so its base fits, and only the version number, one
    // too low, is wrong. The disk operation was started again above because the first two messages
    // had already released it.
    send(msg::ReplaceAllDone{batch_writing(doc, "ef"), 5, doc.version() - 1, 1});
    app.drain_messages();
    EXPECT_EQ(text_of(doc), "abxxx");
    EXPECT_EQ(app.frame.stale_results, 2u);
    EXPECT_FALSE(doc.disk_op_running());
}

// A refusal must tell the user something, and the place differs by kind: a text operation reports
// as an error, a line deletion in the find bar.
TEST_F(AppTest, StaleTextsGoWhereTheirKindSays) {
    Document& doc = add_tab(5);
    const std::uint64_t older = doc.version() - 1;  // before the tab's last edit
    // Put there so the check below can show that a refused text operation still clears the find
    // bar.
    search_bar_state(app).message = "old";
    send(msg::TextOpDone{std::make_unique<TextOpOutcome>(TextOpOutcome{TextOpReplaced{"YY"}}), 5, older, 0, 2, TextOp::Upper});
    app.drain_messages();
    EXPECT_EQ(error_text(app), "The document changed while the operation ran; nothing was changed.");
    EXPECT_EQ(search_bar_message(app), "") << "the find bar is emptied first";
    // Writing an empty string over the first byte deletes it, so an applied batch would leave
    // 1,999 bytes and fail the length check below.
    send(msg::LinesToDelete{batch_writing(doc, ""), 5, older, 1});
    app.drain_messages();
    EXPECT_EQ(search_bar_message(app), "The document changed meanwhile; no line was deleted.");
    EXPECT_EQ(text_of(doc), std::string(2000, 'x'));
    EXPECT_EQ(app.frame.stale_results, 2u);
}

// A large cut arrives as a copied text plus the range to remove, and the two halves are decided
// separately: the text is copied even when the range can no longer be removed.
TEST_F(AppTest, CutOfAChangedDocumentStillCopiesButDoesNotCut) {
    Document& doc = add_tab(5, "doc", 20);
    const std::uint64_t v = doc.version();
    // No text is edited here. Being read-only is enough to leave the cut out while the copy goes
    // ahead.
    doc.set_read_only(true);
    send(msg::CopyText{false, "big text", true, 0, 8, v, 5});
    app.drain_messages();
    EXPECT_EQ(doc.text_length(), 20u);
    ASSERT_TRUE(app.status.message.has_value());
    EXPECT_EQ(app.status.message->text, "Copied. The document changed meanwhile, so nothing was cut.");

    doc.set_read_only(false);
    // The same message as before, now on a writable document: bytes 0 to 8 go, and 12 of the 20
    // remain.
    send(msg::CopyText{false, "big text", true, 0, 8, v, 5});
    // Handled after the cut has changed the text, and still shown: a failed read has nothing to
    // apply, so an old version does not silence it.
    send(msg::CopyText{true, "Could not read the selection", false, 0, 0, v, 5});
    app.drain_messages();
    EXPECT_EQ(doc.text_length(), 12u) << "the fresh cut removed its range";
    EXPECT_EQ(error_text(app), "Could not read the selection");
}

// Document 99 has no tab. A result for it is not counted as stale, but a finished output has left
// a file on disk that has to go with it.
TEST_F(AppTest, ResultsForClosedTabsAreDroppedAndTheirTemporaryOutputDeleted) {
    // The process id keeps test programs running at the same time out of each other's directory.
    const fs::path dir = fs::path(::testing::TempDir()) / ("quorvel-app-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path temp = dir / "out.quorvel.tmp";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before the message is sent.
    std::ofstream(temp) << "written";
    auto output = std::make_unique<WrittenOutput>();
    output->temp_path = temp;
    output->document_id = 99;
    Document& other = add_tab(5);
    send(msg::DiskOpWritten{std::move(output)});
    send(msg::NextLevelResult{true, 0, 1, 99, 1, false});
    app.drain_messages();
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(other.jump_counter(), 0u) << "no other tab takes them";
    EXPECT_EQ(app.frame.stale_results, 0u) << "dropped, not refused";
    fs::remove_all(dir);
}

// Document 8 is held in side_by_side_document and is not in app.tabs. Its version is current, so
// the find is ignored for where the document lives and not for being out of date.
TEST_F(AppTest, SideViewDocumentIsFoundOnlyByKindsThatLookThere) {
    app.side_by_side_document = Document::new_untitled(8, 1);
    Document& side = *app.side_by_side_document;
    send(msg::SaveCheckResult{8, false});
    send(msg::NextLevelResult{true, 0, 1, 8, side.version(), false});
    app.drain_messages();
    EXPECT_EQ(pending_confirm_text(app), "File changed on disk") << "the save check found the side view";
    EXPECT_EQ(side.jump_counter(), 0u) << "a find looks only in the tabs";
}

// Some answers are matched by a request number or generation instead of a document version. An
// older number must leave the waiting request untouched, or the real answer would find nothing
// waiting for it.
TEST_F(AppTest, NumberedRequestsRefuseOldNumbers) {
    Document& doc = add_tab(5);
    // The time range's window awaits request 7 (for a tab that is gone: no tool runs again).
    TimeRangeWindow& range = app.windows.find<TimeRangeWindow>();
    range.range() = ActiveTimeRange{9, 0, 0, 0};
    range.pending() = PendingTimeRange{9, TimeRangeFollowUp::StartFilter, 0, std::nullopt, 7};
    // Request 6 is refused and request 7 is taken. Both carry the same failure text, so only the
    // number can make the difference.
    send(msg::TimeRangeResult{std::string("no time"), 6});
    send(msg::TimeRangeResult{std::string("no time"), 7});
    SplitLinkState& split = split_link(app);
    while (split.generation() < 4) split.start_job(CancelFlag{}, std::chrono::steady_clock::now(), LinkedTabs{1, doc.id()});
    send(msg::TimeLinkResult{true, 10, 5, 1, 3, 1});
    app.drain_messages();
    EXPECT_TRUE(split.job().has_value()) << "an old generation must not release the current job";
    EXPECT_EQ(doc.view_top(), 0u) << "nor move the linked view";
    send(msg::TimeLinkResult{true, 10, 5, 1, 4, 1});
    app.drain_messages();
    EXPECT_FALSE(split.job().has_value());
    EXPECT_EQ(doc.view_top(), 10u) << "the current generation moves the linked view";
    EXPECT_FALSE(range.pending()) << "the answer to the request awaited is taken";
    EXPECT_FALSE(range.range()) << "its failure clears the range";
    // The two refusals are time range request 6 and link generation 3.
    EXPECT_EQ(app.frame.stale_results, 2u);
}

// The click message carries no data of its own: the tab and offset come from the target kept in
// the alerts window at the time the message is handled.
TEST_F(AppTest, NotificationClickGoesToItsTargetAndRaisesTheWindow) {
    add_tab(1);
    Document& doc = add_tab(2, "doc", 100);
    std::vector<bool> raised;
    // Stands in for the real window and records the flag of each call: false for a clicked
    // notification, true for a second launch.
    app.services.raise_window = [&](bool attention) { raised.push_back(attention); };

    send(msg::NotificationClicked{});  // no target yet: nothing at all
    app.drain_messages();
    EXPECT_TRUE(raised.empty());

    // A target holds a document id and an offset. Id 2 is the second tab, hence active_tab 1
    // below.
    app.windows.find<AlertsDialog>().notice_target() = NoticeTarget{2, 40};
    send(msg::NotificationClicked{});
    app.drain_messages();
    EXPECT_EQ(app.active_tab, 1u);
    EXPECT_EQ(doc.caret(), 40u);
    EXPECT_EQ(raised, std::vector<bool>{false});

    app.windows.find<AlertsDialog>().notice_target() = NoticeTarget{2, 100};  // at the length: the caret stays
    send(msg::NotificationClicked{});
    app.windows.find<AlertsDialog>().notice_target() = NoticeTarget{77, 0};  // the tab is gone: only the window is raised
    send(msg::NotificationClicked{});
    app.drain_messages();
    EXPECT_EQ(doc.caret(), 40u);
    EXPECT_EQ(raised, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(app.windows.find<AlertsDialog>().notice_target().has_value()) << "the target is kept for the next click";

    send(msg::OpenRequest{std::make_unique<OpenRequest>()});
    app.drain_messages();
    EXPECT_EQ(raised.back(), true) << "a second launch asks for attention";
}

TEST_F(AppTest, TaskFinishedRemovesItsRowAndTellsItsLabel) {
    // A copy of the entry, so it stays valid when the next add makes the list grow.
    const TaskEntry row = app.tasks.add("Counting");
    app.tasks.add("Other");
    // The message holds only the row's id and the outcome. The label for the status text has to be
    // taken from the row before the row is removed.
    send(msg::TaskFinished{std::make_shared<TaskOutcome>(TaskOutcome{TaskOutcome::Cancelled{}}), row.id});
    app.drain_messages();
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    EXPECT_EQ(app.tasks.tasks[0].label, "Other");
    ASSERT_TRUE(app.status.message.has_value());
    EXPECT_EQ(app.status.message->text, "Counting: cancelled.") << "the removed row's label goes with the outcome";

    // A task that ended without an outcome leaves only its row to remove.
    app.status.message.reset();
    // Row \"Other\" is the only one left. With a null outcome there is nothing to say, so the
    // status must stay empty.
    send(msg::TaskFinished{nullptr, app.tasks.tasks[0].id});
    app.drain_messages();
    EXPECT_TRUE(app.tasks.tasks.empty());
    EXPECT_FALSE(app.status.message.has_value());
}

// An exception in a task body must not escape its task: it becomes an error text built from the
// task's label and what().
TEST_F(AppTest, ATaskBodyThatThrowsEndsItsTaskWithAnError) {
    start_task(app.tasks, "Exporting", [](TaskEntry) { throw std::runtime_error("disk on fire"); });
    // This check does not race with the task: the row is there once start_task returns and goes
    // only when a drain handles the end of the task, even if the body has already thrown.
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    ASSERT_TRUE(drain_until(app, [&] { return app.tasks.tasks.empty(); })) << "the row goes";
    ASSERT_TRUE(error_text(app).has_value());
    EXPECT_EQ(*error_text(app), "Exporting stopped on an unexpected error: disk on fire");
}

// Works without the fixture because the App has to be destroyed inside the test while a copy of
// its sender lives on, as happens with a worker that finishes late. Its send returns false.
TEST(AppChannel, SendAfterTheAppIsGoneFailsQuietly) {
    MessageSender<AppMessage> kept;
    {
        App app(RepaintNotifier{});
        kept = app.message_sender;
    }
    EXPECT_FALSE(kept.send(msg::NoticeText{"late"}));
}

TEST_F(AppTest, StatusMessageReplacesTheEarlierAndIsAnnounced) {
    app.set_status("first");
    app.set_status("second", fs::path("/tmp/a.log"));
    ASSERT_TRUE(app.status.message.has_value());
    EXPECT_EQ(app.status.message->text, "second");
    EXPECT_EQ(app.status.message->path, fs::path("/tmp/a.log"));
    EXPECT_EQ(app.status.announcement, "second");
    // Times are counted from set_at, so the limit is tested without waiting. It is inclusive: the
    // message still shows at exactly 12,000 ms and is gone at 12,001.
    const auto at = app.status.message->set_at;
    EXPECT_TRUE(status_message_visible(*app.status.message, at + std::chrono::seconds(12)));
    EXPECT_FALSE(status_message_visible(*app.status.message, at + std::chrono::milliseconds(12001)));
}

// Passes a null ImGui context throughout, so each action used here has to work without one.
TEST_F(AppTest, InterfaceActionsActOnTheActiveTab) {
    // Without a tab the tab actions do nothing.
    apply_ui_action(app, nullptr, ui_action::ToggleReadOnly{});
    apply_ui_action(app, nullptr, ui_action::Jump{1, 5});

    Document& doc = add_tab(1);
    // The go-to window opens through its commands, with an empty field that takes the focus; in
    // the hex view the position opens the offset mode.
    GotoState& go_to = app.windows.find<GotoDialog>().state();
    // Puts the state back to its default after checking, so the next command must open the window
    // and set mode and focus itself. The assignment happens in place, which keeps the go_to
    // reference valid.
    const auto opened = [&](GotoMode mode) {
        EXPECT_TRUE(go_to.open);
        EXPECT_EQ(go_to.mode, mode);
        EXPECT_TRUE(go_to.focus);
        EXPECT_TRUE(go_to.text.empty());
        go_to = GotoState{};
    };
    doc.set_hex_view(true);
    apply_ui_action(app, nullptr, ui_action::OpenGoTo{});
    opened(GotoMode::ByteOffset);
    doc.set_hex_view(false);
    apply_ui_action(app, nullptr, ui_action::OpenGoTo{});
    opened(GotoMode::Line);
    apply_ui_action(app, nullptr, ui_action::OpenGoToByOffset{});
    opened(GotoMode::ByteOffset);

    // A jump recorded before an edit of the same frame is ignored.
    const std::uint64_t v = doc.version();
    app.status.actions.push_back(ui_action::Jump{v, 50});
    app.status.actions.push_back(ui_action::Jump{v + 1, 60});
    doc.type_text("y");
    apply_recorded_ui_actions(app, nullptr);
    EXPECT_EQ(doc.caret(), 60u);
    EXPECT_TRUE(app.status.actions.empty());

    int saves = 0;
    // The save hook runs only while this flag is set: the read-only toggle and the status bar
    // fields make two saves, and the toggle after the flag is cleared adds none.
    app.run.session_saving = true;
    app.services.save_session = [&](App&) { ++saves; };
    apply_ui_action(app, nullptr, ui_action::ToggleReadOnly{});
    EXPECT_TRUE(doc.read_only());
    apply_ui_action(app, nullptr, ui_action::StatusBarFields{{false, true, false, true, false, true, true}});
    EXPECT_EQ(app.windows.find<StatusBar>().fields(), (std::array<bool, 7>{false, true, false, true, false, true, true}));
    EXPECT_EQ(saves, 2);
    app.run.session_saving = false;
    apply_ui_action(app, nullptr, ui_action::ToggleReadOnly{});
    EXPECT_EQ(saves, 2);

    apply_ui_action(app, nullptr, ui_action::EncodingForSaving{3});
    apply_ui_action(app, nullptr, ui_action::LineEndingsForSaving{LineBreakKind::Crlf});
    EXPECT_EQ(doc.save_encoding, 3);
    EXPECT_EQ(doc.line_break_conversion, LineBreakKind::Crlf);
    doc.line_break_conversion = LineBreakKind::Lf;
    apply_ui_action(app, nullptr, ui_action::LineEndingsForSaving{LineBreakKind::None});
    EXPECT_FALSE(doc.line_break_conversion.has_value()) << "Keep as is drops the conversion";
    apply_ui_action(app, nullptr, ui_action::LoneCrBreaks{true});
    EXPECT_TRUE(doc.lone_cr_breaks);
    // The skew belongs to a time link, so without a split partner the action changes nothing. The
    // same action takes effect once a partner linked by time is set.
    apply_ui_action(app, nullptr, ui_action::TimeLinkSkew{250});
    EXPECT_EQ(doc.time_link_offset_ms, 0) << "not linked";
    doc.split_partner = SplitPartner{7, SplitSync::Time, 12};
    apply_ui_action(app, nullptr, ui_action::TimeLinkSkew{250});
    EXPECT_EQ(doc.time_link_offset_ms, 250);
    EXPECT_FALSE(doc.split_partner->synced_top.has_value()) << "the partner is moved again";

    // The alert lines' window opens through its command.
    apply_ui_action(app, nullptr, ui_action::OpenAlerts{});
    EXPECT_TRUE(app.windows.find<AlertsDialog>().is_open());

    apply_ui_action(app, nullptr, ui_action::CopyText{"abc"});
    EXPECT_EQ(app.status.announcement, "Copied");
    ASSERT_TRUE(app.status.message.has_value());
    EXPECT_EQ(app.status.message->text, "Copied");
}

TEST_F(AppTest, FontChoiceKeepsThePreviousFontOnFailure) {
    app.settings.user_font = fs::path("/fonts/old.ttf");
    app.services.load_user_font = [](ImGuiContext*, const FontChoice& choice) -> std::expected<bool, std::string> {
        if (choice && choice->extension() == ".txt") return std::unexpected(std::string("Not a usable font file: bad"));
        return choice && choice->filename() == "mono.ttf";
    };
    // The setting may change only after the load succeeds, so the old path survives here. The next
    // successful load must also clear the error this one leaves.
    set_font(app, nullptr, fs::path("/tmp/notes.txt"));
    EXPECT_EQ(app.settings.user_font, fs::path("/fonts/old.ttf"));
    EXPECT_EQ(app.windows.find<FontWindow>().error(), "Not a usable font file: bad");
    set_font(app, nullptr, fs::path("/fonts/sans.ttf"));
    EXPECT_EQ(app.settings.user_font, fs::path("/fonts/sans.ttf"));
    EXPECT_FALSE(app.windows.find<FontWindow>().error().has_value());
    EXPECT_TRUE(app.windows.find<FontWindow>().not_monospaced());
    set_font(app, nullptr, fs::path("/fonts/mono.ttf"));
    EXPECT_FALSE(app.windows.find<FontWindow>().not_monospaced());
    set_font(app, nullptr, std::nullopt);  // the built-in font
    EXPECT_FALSE(app.settings.user_font.has_value());
}

// note_navigation compares the current place with the last one noted. A tab switch or a jump
// records the place left behind; a caret moved by typing only updates the noted place.
TEST_F(AppTest, NavigationHistoryNotesSwitchesAndJumpsButNotTyping) {
    note_navigation(app);  // no tab: nothing
    EXPECT_FALSE(navigation_history(app).last.has_value());
    Document& a = add_tab(1);
    Document& b = add_tab(2);
    note_navigation(app);
    a.type_text("typed");  // typing moves the caret without a jump
    note_navigation(app);
    EXPECT_TRUE(navigation_history(app).back.empty());
    app.active_tab = 1;  // a tab switch
    note_navigation(app);
    ASSERT_EQ(navigation_history(app).back.size(), 1u);
    // The recorded caret is 5, after \"typed\", and not 0: the typing made no entry but did move
    // the noted position.
    EXPECT_EQ(navigation_history(app).back.back(), (NavPosition{1, 5, 0}));
    b.jump_to_offset(300);  // a jump in the same document
    note_navigation(app);
    ASSERT_EQ(navigation_history(app).back.size(), 2u);
    EXPECT_EQ(navigation_history(app).back.back(), (NavPosition{2, 0, 0}));

    // Added by hand to show that a new jump empties the forward list.
    navigation_history(app).forward.push_back({1, 1, 1});
    // Each jump records the place it leaves, so the last one, to 1149, records 1148. The limit
    // drops the oldest entries, and 1049 to 1148 remain, 100 in all. The offsets fit in the tab's
    // 2,000 bytes.
    for (int i = 0; i < 150; ++i) {
        b.jump_to_offset(1000 + i);
        note_navigation(app);
    }
    EXPECT_EQ(navigation_history(app).back.size(), kNavHistoryLimit);
    EXPECT_EQ(navigation_history(app).back.back(), (NavPosition{2, 1148, 0}));
    EXPECT_EQ(navigation_history(app).back.front(), (NavPosition{2, 1049, 0}));
    EXPECT_TRUE(navigation_history(app).forward.empty());

    // A noted position whose tab has closed is not recorded.
    app.tabs.erase(app.tabs.begin() + 1);
    app.active_tab = 0;
    const std::size_t before = navigation_history(app).back.size();
    note_navigation(app);
    EXPECT_EQ(navigation_history(app).back.size(), before);
}

TEST_F(AppTest, WindowTitleFollowsTheActiveTab) {
    EXPECT_EQ(app.window_title(), "Pendrasolve");
    Document& doc = add_tab(1, "notes.txt");
    doc.type_text("y");
    EXPECT_EQ(app.window_title(), "notes.txt \xE2\x97\x8F \xE2\x80\x94 Pendrasolve");
    // Undoing the typed text returns the document to its saved state, so the mark goes, although
    // an undo also makes a new version. The title therefore cannot depend on the version number.
    doc.undo();
    EXPECT_EQ(app.window_title(), "notes.txt \xE2\x80\x94 Pendrasolve");
}

TEST_F(AppTest, FrameTimesKeepTheLast240) {
    const auto t0 = App::Clock::now();
    // Frame i lasts i milliseconds. Of the 300 values the last 240 are kept, so the oldest one
    // left is 300 - 240 = 60.
    for (int i = 0; i < 300; ++i) app.note_frame_time(t0, t0 + std::chrono::milliseconds(i));
    ASSERT_EQ(app.frame.times.size(), kFrameTimesKept);
    EXPECT_FLOAT_EQ(app.frame.times.front(), 60.0f);
    EXPECT_FLOAT_EQ(app.frame.times.back(), 299.0f);
    EXPECT_FLOAT_EQ(app.frame.last_ms, 299.0f);
    ASSERT_TRUE(app.frame.first_after.has_value());
    // An end before the start would give -5 ms; it is recorded as 0.
    app.note_frame_time(t0, t0 - std::chrono::milliseconds(5));  // the clock went backwards
    EXPECT_FLOAT_EQ(app.frame.last_ms, 0.0f);
}

TEST(AppCreator, ChoosesTheInterfaceLanguageFromTheSystemLocale) {
    struct Case {
        LocaleVariables locale;  // LC_ALL, LC_MESSAGES, LANG, LANGUAGE
        UiLanguage expected;
    };
    // The rows fix the precedence: LC_MESSAGES wins over LANG, and the first entry of LANGUAGE
    // wins over LANG, so \"tr:de\" gives Turkish. French and an empty locale both end in English.
    const Case cases[] = {
        {{"", "", "ru_RU.UTF-8", ""}, UiLanguage::Russian},
        {{"", "zh_CN.UTF-8", "de_DE.UTF-8", ""}, UiLanguage::Chinese},
        {{"", "", "de_DE.UTF-8", "tr:de"}, UiLanguage::Turkish},
        {{"", "", "fr_FR.UTF-8", ""}, UiLanguage::English},
        {{"", "", "", ""}, UiLanguage::English},
    };
    RepaintHub repaint;
    for (const Case& c : cases) {
        // No row expects Portuguese, so a creator that left the language alone would fail in each
        // row, the English ones included.
        set_ui_language(UiLanguage::Portuguese);  // what an earlier window left behind
        AppCreation creation;
        creation.normal_run = false;
        creation.locale = c.locale;
        FrameHooks hooks;
        // The returned value is not kept; only the process-wide language it leaves behind is
        // checked.
        make_app_creator()(creation, hooks, repaint);
        EXPECT_EQ(current_ui_language(), c.expected) << c.locale.lang << " " << c.locale.language;
    }
    // The language outlives this test, and others compare English texts.
    set_ui_language(UiLanguage::English);
}

TEST(DefaultStateFilePath, FollowsTheEnvironment) {
    struct Case {
        const char* no_state;
        const char* appdata;
        const char* xdg;
        const char* home;
        std::optional<fs::path> expected;
    };
    // In order of precedence: the switch that turns the file off, then APPDATA, XDG_CONFIG_HOME
    // and HOME. Every row also sets the variables of lower rank, which shows that they are
    // ignored. Only the HOME path gains a .config directory.
    const std::vector<Case> cases = {
        {"", "/a", "/x", "/h", std::nullopt},  // any value, also an empty one
        {nullptr, "/a", "/x", "/h", fs::path("/a/Pendrasolve/state.txt")},
        {nullptr, nullptr, "/x", "/h", fs::path("/x/Pendrasolve/state.txt")},
        {nullptr, nullptr, nullptr, "/h", fs::path("/h/.config/Pendrasolve/state.txt")},
    };
    // A null value removes the variable, while an empty string sets it to empty. The first row
    // depends on that difference.
    auto set = [](const char* name, const char* value) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    };
    const char* saved_home = std::getenv("HOME");
    // Copied because the pointer from getenv may stop being valid once setenv changes HOME. After
    // the loop saved_home is only tested for null, and the text comes from the copy.
    const std::string home_copy = saved_home ? saved_home : "";
    for (const Case& c : cases) {
        set("QUORVEL_NO_STATE", c.no_state);
        set("APPDATA", c.appdata);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(default_state_file_path(), c.expected);
    }
    ::unsetenv("QUORVEL_NO_STATE");
    ::unsetenv("APPDATA");
    ::unsetenv("XDG_CONFIG_HOME");
    if (saved_home) ::setenv("HOME", home_copy.c_str(), 1);
}

}  // namespace
}  // namespace quorvel
