// Alerts against a real App: the refusals of a new rule, equal rules and the recent list, the
// scans of lines added to followed tabs, the throttle of one notification every 10 seconds for
// all tabs (notifications captured, time injected), the announcement options, truncation,
// unsaved edits, the unseen count and the click on a notification.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/logs/live/alerts_window.h"
#include "app/status_bar/status_facts.h"
#include "app/frame/frame_test_documents.h"
#include "platform/notify.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "support/wait.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::Notification;

// Builds the SearchQuery that the tests add and compare with. Matching is case-sensitive unless a
// test says otherwise, and the fifth field is false throughout, so two rules differ only in the
// pattern and the three flags passed here.
SearchQuery rule(std::string pattern, bool regex = false, bool case_sensitive = true, bool whole_word = false) {
    return {std::move(pattern), regex, case_sensitive, whole_word, false};
}

// Replaces the empty range at the end of the text, as a log that grows would. It works on the tree
// directly and leaves modification_id alone; the truncation test sets that id by hand when it
// wants unsaved edits.
void append(Document& doc, const std::string& text) { doc.tree.replace(doc.text_length(), doc.text_length(), text); }

// Holds one App per test, so rules, pending notices and the time of the last notification start
// afresh in each. Tests add lines with append, run polls through frames_until at a chosen time,
// then read the result through alerts_of and the captured notifications.
class AlertsTest : public ::testing::Test {
protected:
    void SetUp() override { platform::capture_notifications(); }

    AlertsDialog& dialog() { return app.windows.find<AlertsDialog>(); }
    // Runs frames at `now` until `done` holds.
    template <class Pred>
    bool frames_until(Pred done, Clock::time_point now, bool focused = false) {
        // Real time passes while this waits for a scan to end, but each poll gets the same `now`.
        // The throttle therefore sees only the time the test chose, which is what lets the tests
        // check waits to the exact second.
        return test::wait_until([&] {
            app.drain_messages();
            dialog().poll(app, focused, now);
            return done();
        });
    }
    // A tab without rules has a null tab_alerts. The static empty value then lets the calling test
    // record a failure and go on instead of dereferencing null, so tests that expect no rules must
    // ask tab_alerts themselves.
    const TabAlerts& alerts_of(const Document& doc) {
        const TabAlerts* a = dialog().tab_alerts(doc.id());
        EXPECT_NE(a, nullptr);
        static const TabAlerts none;
        return a ? *a : none;
    }
    std::vector<std::string> hit_texts(const Document& doc) {
        std::vector<std::string> out;
        for (const AlertHit& h : alerts_of(doc).hits) out.push_back(h.text);
        return out;
    }

    App app{RepaintNotifier{}};
    // Taken once per test; injected times are this value plus an offset, never a second reading of
    // the clock.
    const Clock::time_point t0 = Clock::now();
};

TEST_F(AlertsTest, RefusedRulesLeaveEverythingAsItWas) {
    // This has to run before the first tab is added, as the refusal depends on there being no tab.
    EXPECT_EQ(dialog().start_alerts(app, rule("ERROR")).error(), "Open a log first.");
    Document& doc = add_text_tab(app, "INFO ok\n");
    struct Case {
        const char* name;
        SearchQuery query;
        // "?" stands for any non-empty message, used where the wording of a bad expression's error
        // is not pinned down.
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {"only line breaks", rule("\r\n\n"), "Type a pattern first."},
        {"empty", rule(""), "Type a pattern first."},
        {"bad expression", rule("(", true), "?"},
        {"spaces are a pattern", rule("  "), ""},
        {"trailing breaks are cut", rule("ERROR\r\n"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto added = dialog().start_alerts(app, c.query);
        if (c.error.empty()) {
            EXPECT_TRUE(added.has_value());
        } else {
            ASSERT_FALSE(added.has_value());
            if (c.error != "?") {
                EXPECT_EQ(added.error(), c.error);
            }
            EXPECT_FALSE(added.error().empty());
        }
    }
    // Only the two accepted cases are left, in the order they were added. The pattern "ERROR\r\n"
    // was stored as "ERROR", while the two spaces were kept as typed.
    EXPECT_EQ(alerts_of(doc).rules, (std::vector<SearchQuery>{rule("  "), rule("ERROR")}));
}

TEST_F(AlertsTest, EqualRulesAreOneRuleAndTheRecentListKeepsTwelve) {
    Document& doc = add_text_tab(app, "x\n");
    ASSERT_TRUE(dialog().start_alerts(app, rule("ERROR")));
    ASSERT_TRUE(dialog().start_alerts(app, rule("WARN")));
    // Adding an equal rule again succeeds without making a second one. The rules keep the order of
    // their first adding, but the recent list moves the pattern to its front, so ERROR stands
    // ahead of WARN there.
    ASSERT_TRUE(dialog().start_alerts(app, rule("ERROR")));
    // Differs from the first rule only in case sensitivity, which is enough to make it a rule and
    // a recent entry of its own.
    ASSERT_TRUE(dialog().start_alerts(app, rule("ERROR", false, false)));
    EXPECT_EQ(alerts_of(doc).rules, (std::vector<SearchQuery>{rule("ERROR"), rule("WARN"), rule("ERROR", false, false)}));
    EXPECT_EQ(dialog().recent().front(), (AlertPattern{"ERROR", false, false, false}));
    EXPECT_EQ(dialog().recent()[1], (AlertPattern{"ERROR", false, true, false}));
    EXPECT_EQ(dialog().recent().size(), 3u);
    // With the three from above this makes 23 distinct patterns, more than the recent list holds,
    // so the oldest drop off its end and the newest, P19, leads.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(dialog().start_alerts(app, rule("P" + std::to_string(i))));
    EXPECT_EQ(dialog().recent().size(), kRecentAlertRules);
    EXPECT_EQ(dialog().recent().front().pattern, "P19");

    // Removal goes by position and the later rules move up, so removing index 0 repeatedly empties
    // the list.
    dialog().remove_alert(app, 0);
    EXPECT_EQ(alerts_of(doc).rules.front(), rule("WARN"));
    while (dialog().tab_alerts(doc.id())) dialog().remove_alert(app, 0);
    // Removing the last rule drops the tab's whole entry rather than leaving an empty one.
    EXPECT_EQ(dialog().tab_alerts(doc.id()), nullptr);
}

TEST_F(AlertsTest, TheStatusBarCountsTheActiveTabsRulesAndHits) {
    // Gathers the facts anew on each call, so every check sees the state at that moment.
    const auto facts = [&] { return gather_status_facts(app, StatusFields{}, t0).alerts; };
    Document& doc = add_text_tab(app, "INFO ok\n");
    // Remembered because add_text_tab below makes the new tab the active one.
    const std::size_t doc_tab = app.active_tab;
    EXPECT_FALSE(facts()) << "a tab without rules shows no bell";
    ASSERT_TRUE(dialog().start_alerts(app, rule("ERROR")));
    ASSERT_TRUE(dialog().start_alerts(app, rule("WARN")));
    ASSERT_TRUE(facts());
    EXPECT_EQ(facts()->patterns, 2u);
    EXPECT_EQ(facts()->hits, 0u);
    append(doc, "ERROR boom\nWARN low\n");
    ASSERT_TRUE(frames_until([&] { return alerts_of(doc).matched == 2; }, t0));
    EXPECT_EQ(facts()->hits, 2u);
    add_text_tab(app, "other\n");
    EXPECT_FALSE(facts()) << "the bar follows the active tab";
    // Without going back to this tab, the last check would pass merely because the other tab has
    // no rules.
    app.active_tab = doc_tab;
    while (dialog().tab_alerts(doc.id())) dialog().remove_alert(app, 0);
    EXPECT_FALSE(facts()) << "the last rule removed takes the bell away";
}

TEST_F(AlertsTest, AddedLinesAlertOnceAndTheNextNotificationWaitsTenSeconds) {
    Document& doc = add_text_tab(app, "INFO ok\n");
    ASSERT_TRUE(dialog().start_alerts(app, rule("ERROR")));
    // The second line has no line break yet, so only "ERROR boom" counts as a match.
    append(doc, "ERROR boom\nERROR half");
    ASSERT_TRUE(frames_until([&] { return alerts_of(doc).matched == 1; }, t0));
    EXPECT_EQ(hit_texts(doc), std::vector<std::string>{"ERROR boom"});
    EXPECT_EQ(platform::captured_notifications(), (std::vector<Notification>{{"Pendrasolve: Untitled-1", "ERROR boom", true}}));
    EXPECT_EQ(alerts_of(doc).unseen, 1u);
    ASSERT_TRUE(dialog().notice_target().has_value());
    // The target is the start of the matching line: "INFO ok\n" takes bytes 0 to 7, so "ERROR
    // boom" starts at 8.
    EXPECT_EQ(dialog().notice_target()->offset, 8u);
    // The unfinished line is not scanned again and again while it stays unfinished.
    dialog().poll(app, false, t0);
    EXPECT_FALSE(alerts_of(doc).scan.has_value());

    // The leading break completes "ERROR half", which is now matched as a whole line although its
    // text arrived with the earlier append.
    append(doc, "\nINFO done\n");
    ASSERT_TRUE(frames_until([&] { return alerts_of(doc).matched == 2; }, t0 + 1s));
    EXPECT_EQ(hit_texts(doc), (std::vector<std::string>{"ERROR boom", "ERROR half"}));
    EXPECT_EQ(dialog().pending().size(), 1u);
    // While a notice is held back, poll returns the time left: the last notification went out at
    // t0, so at 9 s there is 1 s to go. At exactly 10 s the notice is sent, and poll returns
    // nothing because none is waiting.
    EXPECT_EQ(dialog().poll(app, false, t0 + 9s), std::optional<Clock::duration>(1s));
    EXPECT_EQ(platform::captured_notifications().size(), 1u);
    EXPECT_EQ(dialog().poll(app, false, t0 + 10s), std::nullopt);
    EXPECT_EQ(platform::captured_notifications().back(), (Notification{"Pendrasolve: Untitled-1", "ERROR half", true}));
    EXPECT_TRUE(dialog().pending().empty());
}

TEST_F(AlertsTest, TheTenSecondsCountFromWhenTheNotificationWasSent) {
    Document& doc = add_text_tab(app, "INFO ok\n");
    ASSERT_TRUE(dialog().start_alerts(app, rule("ERROR")));
    append(doc, "ERROR boom\n");
    // A send that takes 3 seconds (a slow session bus): the clock reads t0 until the
    // notification is out, t0 + 3 s after.
    const auto slow_send = [&] { return platform::captured_notifications().empty() ? t0 : t0 + 3s; };
    // Written out instead of using frames_until because poll is given a function here, which it
    // can call again after the send to get a later time.
    ASSERT_TRUE(test::wait_until([&] {
        app.drain_messages();
        dialog().poll(app, false, slow_send);
        return !platform::captured_notifications().empty();
    }));
    EXPECT_EQ(dialog().last_notice(), std::optional<Clock::time_point>(t0 + 3s));

    append(doc, "ERROR again\n");
    ASSERT_TRUE(frames_until([&] { return alerts_of(doc).matched == 2; }, t0 + 10s));
    // The send ended at t0 + 3 s, so the next is due at t0 + 13 s, and at t0 + 10 s there are 3 s
    // left.
    EXPECT_EQ(dialog().poll(app, false, t0 + 10s), std::optional<Clock::duration>(3s)) << "10 s after the send, not its start";
    EXPECT_EQ(platform::captured_notifications().size(), 1u);
    EXPECT_EQ(dialog().poll(app, false, t0 + 13s), std::nullopt);
    EXPECT_EQ(platform::captured_notifications().size(), 2u);
}

TEST_F(AlertsTest, NoticesOfSeveralTabsMakeOneNotification) {
    Document& a = add_text_tab(app, "");
    // start_alerts works on the active tab, so each call must directly follow the adding of the
    // tab it is meant for.
    ASSERT_TRUE(dialog().start_alerts(app, rule("ERROR")));
    Document& b = add_text_tab(app, "");
    ASSERT_TRUE(dialog().start_alerts(app, rule("ERROR")));
    Document& c = add_text_tab(app, "");
    ASSERT_TRUE(dialog().start_alerts(app, rule("ERROR")));
    // Uses up the notification allowed at t0, so that everything matched in the next 10 seconds
    // has to queue.
    append(a, "ERROR first\n");
    ASSERT_TRUE(frames_until([&] { return alerts_of(a).matched == 1; }, t0));
    ASSERT_EQ(platform::captured_notifications().size(), 1u);

    // Notices queue in the order their scans end; b's scan ends before c's lines arrive, so b's
    // notice is the first whatever the scheduler does.
    append(b, "ERROR b1\nERROR b2\n");
    ASSERT_TRUE(frames_until([&] { return alerts_of(b).matched == 2; }, t0 + 2s));
    append(c, "ERROR c\n");
    ASSERT_TRUE(frames_until([&] { return alerts_of(c).matched == 1; }, t0 + 2s));
    append(b, "ERROR b3\n");
    ASSERT_TRUE(frames_until([&] { return alerts_of(b).matched == 3; }, t0 + 3s));
    // There is one notice per tab, not per scan: b3 joined the notice b already had, leaving one
    // for b and one for c.
    EXPECT_EQ(dialog().pending().size(), 2u);
    EXPECT_EQ(platform::captured_notifications().size(), 1u);
    dialog().poll(app, false, t0 + 10s);
    // Four lines were held back: b1, b2, c and b3. The body quotes the first and counts the other
    // three, and the title gives the number of tabs instead of a name.
    EXPECT_EQ(platform::captured_notifications().back(),
              (Notification{"Pendrasolve: 2 tabs", "ERROR b1\n(+3 more lines)", true}));
}

TEST_F(AlertsTest, SixHundredLinesAreCountedAndTheLast500Kept) {
    Document& doc = add_text_tab(app, "start\n");
    ASSERT_TRUE(dialog().start_alerts(app, rule("ERROR")));
    std::string lines;
    for (int i = 0; i < 600; ++i) lines += "ERROR " + std::to_string(i) + "\n";
    append(doc, lines);
    ASSERT_TRUE(frames_until([&] { return alerts_of(doc).matched == 600; }, t0));
    EXPECT_EQ(alerts_of(doc).hits.size(), 500u);
    EXPECT_EQ(alerts_of(doc).hits.front().text, "ERROR 100");
    // The quoted line is the first one kept, but the count covers all the matches: 600 less the
    // quoted one is 599.
    EXPECT_EQ(platform::captured_notifications().back(), (Notification{"Pendrasolve: Untitled-1", "ERROR 100\n(+599 more lines)", true}));
    // More lines later: the tab still keeps 500, counting all.
    append(doc, "ERROR again\n");
    ASSERT_TRUE(frames_until([&] { return alerts_of(doc).matched == 601; }, t0 + 20s));
    EXPECT_EQ(alerts_of(doc).hits.size(), 500u);
    EXPECT_EQ(alerts_of(doc).hits.back().text, "ERROR again");
}

TEST_F(AlertsTest, ATruncatedLogIsScannedFromItsStartAndEditsHoldScansBack) {
    Document& doc = add_text_tab(app, "INFO one\nINFO two\n");
    ASSERT_TRUE(dialog().start_alerts(app, rule("ERROR")));
    // The text shrinks from 18 bytes to 10, below the length it had when the rule was added. A
    // scan of only what lies past byte 18 would find nothing, so the match at offset 0 shows that
    // scanning began again at the start.
    doc.tree.replace(0, doc.text_length(), "ERROR new\n");
    ASSERT_TRUE(frames_until([&] { return alerts_of(doc).matched == 1; }, t0));
    EXPECT_EQ(alerts_of(doc).hits.back().line_start, 0u);

    // Unsaved edits: no scan until they are saved.
    doc.modification_id = doc.saved_modification_id + 1;
    append(doc, "ERROR edited\n");
    dialog().poll(app, false, t0 + 20s);
    EXPECT_FALSE(alerts_of(doc).scan.has_value());
    EXPECT_EQ(alerts_of(doc).matched, 1u);
    doc.saved_modification_id = doc.modification_id;
    ASSERT_TRUE(frames_until([&] { return alerts_of(doc).matched == 2; }, t0 + 20s));
}

TEST_F(AlertsTest, AnnouncementOptions) {
    struct Case {
        const char* name;
        // In order: show a notification, play a sound, announce only while the program is in the
        // background.
        AlertSwitches switches;
        bool focused;
        // The last field of a Notification is its sound. A beep alone is captured as one with
        // empty title and body.
        std::vector<Notification> captured;
        // Having both outputs switched off still counts as an announcement and sets the time of
        // the last notice; being held back by focus does not.
        bool last_notice_moves;
    };
    const Case cases[] = {
        {"notification with sound", {true, true, false}, false, {{"Pendrasolve: Untitled-1", "ERROR", true}}, true},
        {"silent notification", {true, false, false}, false, {{"Pendrasolve: Untitled-1", "ERROR", false}}, true},
        {"beep only", {false, true, false}, false, {{"", "", true}}, true},
        {"neither", {false, false, false}, false, {}, true},
        {"only in the background, focused elsewhere", {true, true, true}, true, {}, false},
        {"only in the background, not focused", {true, true, true}, false, {{"Pendrasolve: Untitled-1", "ERROR", true}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the capture again so that each case sees only its own notifications.
        platform::capture_notifications();
        // A new App per case, since all cases run at t0 and a last notice left by an earlier one
        // would hold the next back.
        App fresh{RepaintNotifier{}};
        AlertsDialog& d = fresh.windows.find<AlertsDialog>();
        d.state().switches = c.switches;
        Document& alerting = add_text_tab(fresh, "");
        ASSERT_TRUE(d.start_alerts(fresh, rule("ERROR")));
        add_text_tab(fresh, "");  // the active tab is another one than the alerting tab
        append(alerting, "ERROR\n");
        // frames_until would poll the fixture's App, so this loop polls the new one itself.
        ASSERT_TRUE(test::wait_until([&] {
            d.poll(fresh, c.focused, t0);
            const TabAlerts* a = d.tab_alerts(alerting.id());
            return a && a->matched == 1;
        }));
        EXPECT_EQ(platform::captured_notifications(), c.captured);
        EXPECT_EQ(d.last_notice().has_value(), c.last_notice_moves);
        // A notice withheld because of focus is discarded, not kept for when the focus goes.
        EXPECT_TRUE(d.pending().empty());
    }
}

TEST_F(AlertsTest, UnseenCountsOnlyWhatTheUserDidNotSee) {
    Document& doc = add_text_tab(app, "");
    ASSERT_TRUE(dialog().start_alerts(app, rule("ERROR")));
    append(doc, "ERROR a\n");
    // The window is focused and the alerting tab is the active one, so the line counts as seen.
    // The next append differs only in being polled without focus.
    ASSERT_TRUE(frames_until([&] { return alerts_of(doc).matched == 1; }, t0, true));
    EXPECT_EQ(alerts_of(doc).unseen, 0u);
    append(doc, "ERROR b\n");
    ASSERT_TRUE(frames_until([&] { return alerts_of(doc).matched == 2; }, t0, false));
    EXPECT_EQ(alerts_of(doc).unseen, 1u);
    // Opening the alerts window marks the tab's hits as seen.
    dialog().open(app);
    EXPECT_EQ(alerts_of(doc).unseen, 0u);
}

TEST_F(AlertsTest, AClickOnTheNotificationGoesToTheLine) {
    Document& doc = add_text_tab(app, "INFO\n");
    ASSERT_TRUE(dialog().start_alerts(app, rule("ERROR")));
    add_text_tab(app, "other\n");
    app.active_tab = 0;
    append(doc, "INFO x\nERROR here\n");
    app.active_tab = 1;
    ASSERT_TRUE(frames_until([&] { return alerts_of(doc).matched == 1; }, t0));
    int raised = 0;
    app.services.raise_window = [&](bool) { ++raised; };
    ASSERT_EQ(alerts_of(doc).unseen, 1u) << "matched while another tab was shown";
    // The click arrives as a message and takes effect only when the messages are drained.
    send(app, msg::NotificationClicked{});
    app.drain_messages();
    EXPECT_EQ(app.active_tab, 0u);
    // "INFO\n" is 5 bytes and "INFO x\n" is 7, so the matching line starts at 12.
    EXPECT_EQ(doc.caret(), 12u);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(alerts_of(doc).unseen, 0u) << "the click went to the lines, focused window or not";
    // A later unfocused poll must not count the line as unseen again.
    dialog().poll(app, false, t0);
    EXPECT_EQ(alerts_of(doc).unseen, 0u);

    // After its tab closed, a click only brings the window forward.
    app.tabs.erase(app.tabs.begin());
    // The remaining tab has moved from index 1 to 0, so the index must be set again before the
    // next poll.
    app.active_tab = 0;
    dialog().poll(app, false, t0);
    send(app, msg::NotificationClicked{});
    app.drain_messages();
    EXPECT_EQ(app.active_tab, 0u);
    EXPECT_EQ(raised, 2);
}

// The window for a log with a long name, in a main window of 640 x 480: the name wraps inside
// the window, which lays out nothing past its right edge, and stays inside the main window.
TEST_F(AlertsTest, ALongFileNameWrapsInsideTheWindow) {
    test::HeadlessUi ui(640, 480);
    Document& doc = add_text_tab(app, "2024-01-01 10:00:00 ERROR one\n");
    // Mixes quotes, accented and Japanese letters with a run of 40 letters that has no space to
    // break at.
    doc.name = "report \"quoted\" 'single' données ünïcödé 日本語 " + std::string(40, 'n') + " very long name very long name very long name.log";
    dialog().open(app);
    // Looks the item up again on each call, as it may not be there in the first frames.
    const auto content = [&] { return ui.probe().find("alerts/content"); };
    ASSERT_TRUE(ui.frames_until([&] { test::draw_window(dialog(), app); }, [&] { return content() && content()->visible; }));
    // Draws a few more frames once the content is visible, so that the checks read a later layout
    // than the first one shown.
    for (int i = 0; i < 5; ++i) ui.frame([&] { test::draw_window(dialog(), app); });
    const ProbeItem* c = content();
    ASSERT_NE(c, nullptr);
    // The 1 added here and below allows the edge to be off by up to one pixel.
    EXPECT_LE(c->x1, c->clip_x1 + 1) << "laid out past its right edge";
    const ProbeItem* window = ui.probe().find("alerts/window");
    ASSERT_NE(window, nullptr);
    EXPECT_LE(window->x1, 640 + 1) << "past the main window";
}

}  // namespace
}  // namespace quorvel
