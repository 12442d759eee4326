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
#include <thread>
#include <vector>

#include "app/frame/app_frame.h"
#include "app/find/navigation/font_window.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_panel.h"
#include "app/shell/repaint.h"
#include "app/status.h"
#include "i18n.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

struct Applied {
    std::string kind;
    std::uint64_t document_id = 0;
    std::uint64_t order = 0;  // a payload number, where the test gives one
};

class AppTest : public ::testing::Test {
protected:
    AppTest() : app([this] { ++repaints; }) {
        app.services.apply_message = [this](App&, Document* doc, AppMessage& m) {
            Applied a{std::string(app_message_kind_name(m)), doc ? doc->id() : 0, 0};
            if (auto* f = std::get_if<msg::NextLevelResult>(&m)) a.order = f->start;
            applied.push_back(a);
        };
    }
    // A ready, saved tab of `length` bytes whose text was typed in one edit (its version is 1),
    // the caret at its start.
    Document& add_tab(std::uint64_t id, std::string name = "doc", std::uint64_t length = 2000) {
        auto doc = Document::new_untitled(id, id);
        doc->name = std::move(name);
        doc->replace_range(0, 0, std::string(length, 'x'), EditKind::Other);
        doc->saved_modification_id = doc->modification_id;
        doc->set_caret(0);
        Document& ref = *doc;
        app.tabs.push_back(std::move(doc));
        return ref;
    }
    void send(AppMessage m) { ASSERT_TRUE(app.message_sender.send(std::move(m))); }
    std::vector<std::string> kinds() const {
        std::vector<std::string> out;
        for (const Applied& a : applied) out.push_back(a.kind);
        return out;
    }

    int repaints = 0;
    App app;
    std::vector<Applied> applied;
};

std::unique_ptr<EditBatch> batch_on(std::uint64_t base) {
    auto b = std::make_unique<EditBatch>();
    b->base = base;
    return b;
}

TEST_F(AppTest, DrainAppliesEveryWaitingMessageInArrivalOrderAndReturnsWhenEmpty) {
    add_tab(7);
    app.drain_messages();  // nothing waiting: returns at once
    EXPECT_TRUE(applied.empty());

    for (std::uint64_t i = 0; i < 500; ++i) send(msg::NextLevelResult{true, i, i + 1, 7, 1, false});
    send(msg::NoticeText{"remote says no"});
    app.drain_messages();
    ASSERT_EQ(applied.size(), 500u) << "no limit per frame";
    for (std::uint64_t i = 0; i < 500; ++i) EXPECT_EQ(applied[i].order, i);
    EXPECT_EQ(app.error_text, "remote says no");
    EXPECT_FALSE(app.message_receiver.try_recv().has_value());

    // A sender alive on another thread that sends nothing does not make the drain wait.
    std::atomic<bool> stop{false};
    std::thread idle([sender = app.message_sender, &stop] {
        while (!stop) std::this_thread::yield();
    });
    app.drain_messages();
    stop = true;
    idle.join();
    EXPECT_EQ(applied.size(), 500u);
}

TEST_F(AppTest, MessagesFromEachWorkerKeepTheirOrder) {
    add_tab(1);
    add_tab(2);
    std::vector<std::thread> workers;
    for (std::uint64_t w = 1; w <= 2; ++w) {
        workers.emplace_back([sender = app.message_sender, w] {
            for (std::uint64_t i = 0; i < 2000; ++i) sender.send(msg::NextLevelResult{true, i, i, w, 1, false});
        });
    }
    for (auto& t : workers) t.join();
    app.drain_messages();
    ASSERT_EQ(applied.size(), 4000u);
    std::uint64_t next[3] = {0, 0, 0};
    for (const Applied& a : applied) EXPECT_EQ(a.order, next[a.document_id]++) << "worker " << a.document_id;
}

TEST_F(AppTest, StaleResultsAreRefusedByTheirKindsChecks) {
    struct Case {
        const char* what;
        std::function<void(Document&)> change;  // what happened to the document meanwhile
        // The result, computed on the document's version `v` and add buffer length `base`.
        std::function<AppMessage(std::uint64_t v, std::uint64_t base)> make;
        bool applied;
    };
    auto find_next = [](std::uint64_t v, std::uint64_t) { return AppMessage(msg::NextLevelResult{true, 0, 1, 5, v, false}); };
    auto replace_all = [](std::uint64_t v, std::uint64_t base) { return AppMessage(msg::ReplaceAllDone{batch_on(base), 5, v, 4}); };
    auto lines = [](std::uint64_t v, std::uint64_t base) { return AppMessage(msg::LinesToDelete{batch_on(base), 5, v, 2}); };
    auto nothing = [](Document&) {};
    // An undo makes a new version and leaves the add buffer as it was.
    auto new_version = [](Document& d) { d.undo(); };
    auto busy = [](Document& d) { d.begin_disk_op(RunningDiskOp{}); };
    const std::vector<Case> cases = {
        {"fresh find", nothing, find_next, true},
        {"find of an older version", new_version, find_next, false},
        {"fresh batch", nothing, replace_all, true},
        {"batch on another base", nothing,
         [](std::uint64_t v, std::uint64_t base) { return AppMessage(msg::ReplaceAllDone{batch_on(base + 1), 5, v, 4}); },
         false},
        {"batch of an older version", new_version, replace_all, false},
        {"line deletion while busy", busy, lines, false},
        {"line deletion, busy does not matter to Replace All", busy, replace_all, true},
        {"folds of an older version", new_version,
         [](std::uint64_t v, std::uint64_t) { return AppMessage(msg::FoldsReady{{Fold{0, 10, 1, 9}}, 5, v, false, false}); },
         false},
        {"save check has no version check", new_version,
         [](std::uint64_t, std::uint64_t) { return AppMessage(msg::SaveCheckResult{5, false}); }, true},
        {"caret path ignores the version", new_version,
         [](std::uint64_t v, std::uint64_t) {
             return AppMessage(msg::JsonIndexReady{std::make_unique<std::variant<msg::JsonIndexReady::Checkpoints,
                                                                                 msg::JsonIndexReady::CaretPath>>(
                 msg::JsonIndexReady::CaretPath{std::vector<JsonPathStep>{}, 5, v, 0})});
         },
         true},
        {"checkpoints of an older version", new_version,
         [](std::uint64_t v, std::uint64_t) {
             return AppMessage(msg::JsonIndexReady{std::make_unique<std::variant<msg::JsonIndexReady::Checkpoints,
                                                                                 msg::JsonIndexReady::CaretPath>>(
                 msg::JsonIndexReady::Checkpoints{std::string("bad"), 5, v})});
         },
         false},
        {"go-to-time with the window closed", nothing,
         [](std::uint64_t v, std::uint64_t) { return AppMessage(msg::GotoTimeResult{std::uint64_t(5), false, 5, v}); }, false},
        {"text operation of an older version", new_version,
         [](std::uint64_t v, std::uint64_t) {
             return AppMessage(msg::TextOpDone{std::make_unique<TextOpOutcome>(), 5, v, 0, 1, TextOp::Upper});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.tabs.clear();
        applied.clear();
        Document& doc = add_tab(5);
        const std::uint64_t version = doc.version(), base = doc.add_buffer_length();
        c.change(doc);
        const std::uint64_t stale_before = app.stale_results;
        send(c.make(version, base));
        app.drain_messages();
        EXPECT_EQ(applied.size(), c.applied ? 1u : 0u);
        EXPECT_EQ(app.stale_results - stale_before, c.applied ? 0u : 1u);
    }
}

TEST_F(AppTest, SecondBatchOnTheSameBaseIsRefusedWithItsText) {
    Document& doc = add_tab(5);
    const std::uint64_t version = doc.version(), base = doc.add_buffer_length();
    doc.begin_disk_op(RunningDiskOp{});
    // Applying the first batch appends its bytes to the add buffer; the second Replace All's
    // operation is still running then.
    std::vector<bool> busy_when_applied;
    app.services.apply_message = [&](App&, Document* d, AppMessage& m) {
        applied.push_back({std::string(app_message_kind_name(m)), d->id(), 0});
        busy_when_applied.push_back(d->disk_op_running());
        (void)d->tree.replace(0, 0, "abcd");
        d->begin_disk_op(RunningDiskOp{});
    };
    send(msg::ReplaceAllDone{batch_on(base), 5, version, 2});
    send(msg::ReplaceAllDone{batch_on(base), 5, version, 2});
    app.drain_messages();
    EXPECT_EQ(applied.size(), 1u);
    EXPECT_EQ(search_bar_message(app), "Document changed during replace; nothing replaced");
    // Both results released the tab's on-disk operation, the stale one too.
    EXPECT_EQ(busy_when_applied, std::vector<bool>{false});
    EXPECT_FALSE(doc.disk_op_running());
}

TEST_F(AppTest, StaleTextsGoWhereTheirKindSays) {
    Document& doc = add_tab(5);
    const std::uint64_t older = doc.version() - 1;  // before the tab's last edit
    search_bar_state(app).message = "old";
    send(msg::TextOpDone{std::make_unique<TextOpOutcome>(), 5, older, 0, 1, TextOp::Upper});
    app.drain_messages();
    EXPECT_EQ(app.error_text, "The document changed while the operation ran; nothing was changed.");
    EXPECT_EQ(search_bar_message(app), "") << "the find bar is emptied first";
    send(msg::LinesToDelete{batch_on(0), 5, older, 2});
    app.drain_messages();
    EXPECT_EQ(search_bar_message(app), "The document changed meanwhile; no line was deleted.");
    EXPECT_TRUE(applied.empty());
}

TEST_F(AppTest, CutOfAChangedDocumentStillCopiesButDoesNotCut) {
    Document& doc = add_tab(5);
    const std::uint64_t v = doc.version();
    doc.set_read_only(true);
    send(msg::CopyText{false, "big text", true, 0, 8, v, 5});
    app.drain_messages();
    EXPECT_TRUE(applied.empty());
    ASSERT_TRUE(app.status.message.has_value());
    EXPECT_EQ(app.status.message->text, "Copied. The document changed meanwhile, so nothing was cut.");

    doc.set_read_only(false);
    send(msg::CopyText{false, "big text", true, 0, 8, v, 5});
    send(msg::CopyText{true, "Could not read the selection", false, 0, 0, v, 5});
    app.drain_messages();
    EXPECT_EQ(kinds(), std::vector<std::string>{"CopyText"});
    EXPECT_EQ(app.error_text, "Could not read the selection");
}

TEST_F(AppTest, ResultsForClosedTabsAreDroppedAndTheirTemporaryOutputDeleted) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("quorvel-app-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path temp = dir / "out.quorvel.tmp";
    std::ofstream(temp) << "written";
    auto output = std::make_unique<WrittenOutput>();
    output->temp_path = temp;
    output->document_id = 99;
    send(msg::DiskOpWritten{std::move(output)});
    send(msg::NextLevelResult{true, 0, 1, 99, 1, false});
    app.drain_messages();
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(fs::exists(temp));
    fs::remove_all(dir);
}

TEST_F(AppTest, SideViewDocumentIsFoundOnlyByKindsThatLookThere) {
    app.side_by_side_document = Document::new_untitled(8, 1);
    send(msg::SaveCheckResult{8, false});
    send(msg::NextLevelResult{true, 0, 1, 8, 1, false});
    app.drain_messages();
    EXPECT_EQ(kinds(), std::vector<std::string>{"SaveCheckResult"});
}

TEST_F(AppTest, NumberedRequestsRefuseOldNumbers) {
    add_tab(5);
    // The time range's window awaits request 7 (for a tab that is gone: no tool runs again).
    TimeRangeWindow& range = app.windows.find<TimeRangeWindow>();
    range.range() = ActiveTimeRange{9, 0, 0, 0};
    range.pending() = PendingTimeRange{9, TimeRangeFollowUp::StartFilter, 0, std::nullopt, 7};
    send(msg::TimeRangeResult{std::string("no time"), 6});
    send(msg::TimeRangeResult{std::string("no time"), 7});
    app.requests.time_link_generation = 4;
    app.requests.time_link_job = CancelFlag{};
    send(msg::TimeLinkResult{true, 10, 5, 1, 3, 1});
    app.drain_messages();
    EXPECT_TRUE(app.requests.time_link_job.has_value()) << "an old generation must not release the current job";
    send(msg::TimeLinkResult{true, 10, 5, 1, 4, 1});
    app.drain_messages();
    EXPECT_FALSE(app.requests.time_link_job.has_value());
    EXPECT_FALSE(range.pending()) << "the answer to the request awaited is taken";
    EXPECT_EQ(kinds(), (std::vector<std::string>{"TimeLinkResult"}));
    EXPECT_EQ(app.stale_results, 2u);
}

TEST_F(AppTest, NotificationClickGoesToItsTargetAndRaisesTheWindow) {
    add_tab(1);
    Document& doc = add_tab(2, "doc", 100);
    std::vector<bool> raised;
    app.services.raise_window = [&](bool attention) { raised.push_back(attention); };

    send(msg::NotificationClicked{});  // no target yet: nothing at all
    app.drain_messages();
    EXPECT_TRUE(raised.empty());

    app.notice_target->target = NoticeTarget{2, 40};
    send(msg::NotificationClicked{});
    app.drain_messages();
    EXPECT_EQ(app.active_tab, 1u);
    EXPECT_EQ(doc.caret(), 40u);
    EXPECT_EQ(raised, std::vector<bool>{false});

    app.notice_target->target = NoticeTarget{2, 100};  // at the length: the caret stays
    send(msg::NotificationClicked{});
    app.notice_target->target = NoticeTarget{77, 0};  // the tab is gone: only the window is raised
    send(msg::NotificationClicked{});
    app.drain_messages();
    EXPECT_EQ(doc.caret(), 40u);
    EXPECT_EQ(raised, (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(app.notice_target->target.has_value()) << "the target is kept for the next click";

    send(msg::OpenRequest{std::make_unique<OpenRequest>()});
    app.drain_messages();
    EXPECT_EQ(raised.back(), true) << "a second launch asks for attention";
}

TEST_F(AppTest, TaskFinishedRemovesItsRow) {
    const TaskEntry row = app.tasks.add("Counting");
    app.tasks.add("Other");
    send(msg::TaskFinished{nullptr, row.id});
    app.drain_messages();
    ASSERT_EQ(app.tasks.tasks.size(), 1u);
    EXPECT_EQ(app.tasks.tasks[0].label, "Other");
    EXPECT_EQ(kinds(), std::vector<std::string>{"TaskFinished"});
}

TEST_F(AppTest, WithoutASubsystemMessagesAreRecordedAsUnapplied) {
    app.services.apply_message = nullptr;
    add_tab(5);
    send(msg::NextLevelResult{true, 0, 1, 5, 1, false});
    send(msg::UpdateDownloaded{});
    app.drain_messages();
    ASSERT_EQ(app.unapplied.size(), 2u);
    EXPECT_EQ(app.unapplied[0].kind, "NextLevelResult");
    EXPECT_EQ(app.unapplied[0].document_id, 5u);
    EXPECT_EQ(app.unapplied[1].kind, "UpdateDownloaded");
}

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
    const auto at = app.status.message->set_at;
    EXPECT_TRUE(status_message_visible(*app.status.message, at + std::chrono::seconds(12)));
    EXPECT_FALSE(status_message_visible(*app.status.message, at + std::chrono::milliseconds(12001)));
}

TEST_F(AppTest, InterfaceActionsActOnTheActiveTab) {
    // Without a tab the tab actions do nothing.
    apply_ui_action(app, nullptr, ui_action::ToggleReadOnly{});
    apply_ui_action(app, nullptr, ui_action::Jump{1, 5});

    Document& doc = add_tab(1);
    // The go-to window opens through its commands, with an empty field that takes the focus; in
    // the hex view the position opens the offset mode.
    GotoState& go_to = app.windows.find<GotoDialog>().state();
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

TEST_F(AppTest, NavigationHistoryNotesSwitchesAndJumpsButNotTyping) {
    app.note_navigation();  // no tab: nothing
    EXPECT_FALSE(app.nav.last.has_value());
    Document& a = add_tab(1);
    Document& b = add_tab(2);
    app.note_navigation();
    a.type_text("typed");  // typing moves the caret without a jump
    app.note_navigation();
    EXPECT_TRUE(app.nav.back.empty());
    app.active_tab = 1;  // a tab switch
    app.note_navigation();
    ASSERT_EQ(app.nav.back.size(), 1u);
    EXPECT_EQ(app.nav.back.back(), (NavPosition{1, 5, 0}));
    b.jump_to_offset(300);  // a jump in the same document
    app.note_navigation();
    ASSERT_EQ(app.nav.back.size(), 2u);
    EXPECT_EQ(app.nav.back.back(), (NavPosition{2, 0, 0}));

    app.nav.forward.push_back({1, 1, 1});
    for (int i = 0; i < 150; ++i) {
        b.jump_to_offset(1000 + i);
        app.note_navigation();
    }
    EXPECT_EQ(app.nav.back.size(), kNavHistoryLimit);
    EXPECT_EQ(app.nav.back.back(), (NavPosition{2, 1148, 0}));
    EXPECT_EQ(app.nav.back.front(), (NavPosition{2, 1049, 0}));
    EXPECT_TRUE(app.nav.forward.empty());

    // A noted position whose tab has closed is not recorded.
    app.tabs.erase(app.tabs.begin() + 1);
    app.active_tab = 0;
    const std::size_t before = app.nav.back.size();
    app.note_navigation();
    EXPECT_EQ(app.nav.back.size(), before);
}

TEST_F(AppTest, WindowTitleFollowsTheActiveTab) {
    EXPECT_EQ(app.window_title(), "Pendrasolve");
    Document& doc = add_tab(1, "notes.txt");
    doc.type_text("y");
    EXPECT_EQ(app.window_title(), "notes.txt \xE2\x97\x8F \xE2\x80\x94 Pendrasolve");
    doc.undo();
    EXPECT_EQ(app.window_title(), "notes.txt \xE2\x80\x94 Pendrasolve");
}

TEST_F(AppTest, FrameTimesKeepTheLast240) {
    const auto t0 = App::Clock::now();
    for (int i = 0; i < 300; ++i) app.note_frame_time(t0, t0 + std::chrono::milliseconds(i));
    ASSERT_EQ(app.frame.times.size(), kFrameTimesKept);
    EXPECT_FLOAT_EQ(app.frame.times.front(), 60.0f);
    EXPECT_FLOAT_EQ(app.frame.times.back(), 299.0f);
    EXPECT_FLOAT_EQ(app.frame.last_ms, 299.0f);
    ASSERT_TRUE(app.frame.first_after.has_value());
    app.note_frame_time(t0, t0 - std::chrono::milliseconds(5));  // the clock went backwards
    EXPECT_FLOAT_EQ(app.frame.last_ms, 0.0f);
}

TEST(AppCreator, ChoosesTheInterfaceLanguageFromTheSystemLocale) {
    struct Case {
        LocaleVariables locale;  // LC_ALL, LC_MESSAGES, LANG, LANGUAGE
        UiLanguage expected;
    };
    const Case cases[] = {
        {{"", "", "ru_RU.UTF-8", ""}, UiLanguage::Russian},
        {{"", "zh_CN.UTF-8", "de_DE.UTF-8", ""}, UiLanguage::Chinese},
        {{"", "", "de_DE.UTF-8", "tr:de"}, UiLanguage::Turkish},
        {{"", "", "fr_FR.UTF-8", ""}, UiLanguage::English},
        {{"", "", "", ""}, UiLanguage::English},
    };
    RepaintHub repaint;
    for (const Case& c : cases) {
        set_ui_language(UiLanguage::Portuguese);  // what an earlier window left behind
        AppCreation creation;
        creation.normal_run = false;
        creation.locale = c.locale;
        FrameHooks hooks;
        make_app_creator()(creation, hooks, repaint);
        EXPECT_EQ(current_ui_language(), c.expected) << c.locale.lang << " " << c.locale.language;
    }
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
    const std::vector<Case> cases = {
        {"", "/a", "/x", "/h", std::nullopt},  // any value, also an empty one
        {nullptr, "/a", "/x", "/h", fs::path("/a/Pendrasolve/state.txt")},
        {nullptr, nullptr, "/x", "/h", fs::path("/x/Pendrasolve/state.txt")},
        {nullptr, nullptr, nullptr, "/h", fs::path("/h/.config/Pendrasolve/state.txt")},
    };
    auto set = [](const char* name, const char* value) {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    };
    const char* saved_home = std::getenv("HOME");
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
