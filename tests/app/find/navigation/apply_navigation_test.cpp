// The navigation, fold and time results applied to real tabs through the drain.
#include "app/find/navigation/apply_navigation.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/split/split_link.h"
#include "app/logs/tools/time_all_tabs.h"
#include "app/logs/values/time_range.h"
#include "app/find/navigation/goto_window.h"
#include "app/find/search/find_all_run.h"
#include "app/find/search/search_bar.h"
#include "app/find/search/search_panel.h"
#include "app/frame/frame_test_documents.h"

namespace quorvel {
namespace {

class ApplyNavigation : public ::testing::Test {
protected:
    // The app must be declared before doc, because members are built in that order and the tab
    // that doc refers to is made inside the app.
    ApplyNavigation() : app(RepaintNotifier{}), doc(add_text_tab(app, text())) {}
    static std::string text() {
        std::string t;
        for (int i = 0; i < 50; ++i) t += "line " + std::to_string(i) + " {x}\n";
        return t;
    }
    // Queues the message and handles it before returning, so a test can check its effects on the
    // next line.
    void drain(AppMessage m) {
        send(app, std::move(m));
        app.drain_messages();
    }
    // A missing message reads as an empty string, which lets a test compare the text without
    // checking first that there is one.
    std::string status() const { return app.status.message ? app.status.message->text : std::string(); }
    GotoState& go_to() { return app.windows.find<GotoDialog>().state(); }

    App app;
    Document& doc;
};

TEST_F(ApplyNavigation, FindNextSelectsTheMatchOrSaysThereIsNone) {
    const std::uint64_t jumps = doc.jump_counter();
    // The fields are found, start, end, document id, text version and wrapped.
    drain(msg::FindNextResult{true, 20, 24, doc.id(), doc.version(), true});
    EXPECT_EQ(doc.selection_start(), 20u);
    EXPECT_EQ(doc.selection_end(), 24u);
    EXPECT_TRUE(doc.scroll_to_caret && doc.center_caret);
    EXPECT_EQ(doc.jump_counter(), jumps + 1);
    EXPECT_EQ(search_bar_message(app), "Wrapped around");
    EXPECT_EQ(app.status.announcement, "Wrapped around");

    // A hit that did not wrap clears the note left by the one before. Its start at 30 is also what
    // the failed and the outdated result below must leave in place.
    drain(msg::FindNextResult{true, 30, 31, doc.id(), doc.version(), false});
    EXPECT_EQ(search_bar_message(app), "");
    drain(msg::FindNextResult{false, 0, 0, doc.id(), doc.version(), false});
    EXPECT_EQ(search_bar_message(app), "No matches");
    EXPECT_EQ(doc.selection_start(), 30u) << "the selection stays";

    // A result for an older text is dropped.
    drain(msg::FindNextResult{true, 0, 4, doc.id(), doc.version() + 1, false});
    EXPECT_EQ(doc.selection_start(), 30u);
}

TEST_F(ApplyNavigation, NotFoundTextsOfTheOtherSearches) {
    struct Case {
        const char* what;
        AppMessage message;
        std::string status;
    };
    std::vector<Case> cases;
    // The last field is a bit mask of the levels searched for, and the message names the levels
    // whose bits are set: 0b0011 gives ERROR and WARN, 0b1000 gives DEBUG.
    cases.push_back({"errors and warnings", msg::NextLevelResult{false, 0, 0, doc.id(), doc.version(), false, 0b0011},
                     "No ERROR, WARN lines"});
    cases.push_back({"debug only", msg::NextLevelResult{false, 0, 0, doc.id(), doc.version(), false, 0b1000},
                     "No DEBUG lines"});
    cases.push_back({"level wrapped", msg::NextLevelResult{true, 5, 9, doc.id(), doc.version(), true, 1}, "Wrapped around"});
    cases.push_back({"occurrence", msg::NextOccurrenceResult{false, 0, 0, doc.id(), doc.version()},
                     "Every occurrence already has a cursor"});
    cases.push_back({"bracket", msg::BracketMatch{false, 0, false, 0, doc.id(), doc.version()}, "No matching bracket"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset, a result that sets no status could pass on the text of the case
        // before it.
        app.status.message.reset();
        // The message is moved out of the case, so the loop needs a mutable reference and can send
        // a case just once.
        drain(std::move(c.message));
        EXPECT_EQ(status(), c.status);
    }
}

TEST_F(ApplyNavigation, BracketMatchSelectsBothBracketsOrMovesTheCaret) {
    // "line 0 {x}\n": the braces are at 7 and 9.
    drain(msg::BracketMatch{true, 9, true, 7, doc.id(), doc.version()});
    // The selection runs from the lower bracket to one past the higher one, whichever of them is
    // the target: min(9, 7) = 7 and max(9, 7) + 1 = 10.
    EXPECT_EQ(doc.selection_start(), 7u);
    EXPECT_EQ(doc.selection_end(), 10u);
    // With the third field false the other bracket at 7 plays no part, and the selection collapses
    // to a caret at 9.
    drain(msg::BracketMatch{true, 9, false, 7, doc.id(), doc.version()});
    EXPECT_EQ(doc.anchor(), 9u);
    EXPECT_EQ(doc.caret(), 9u);
    drain(msg::BracketMatch{true, 1u << 30, false, 7, doc.id(), doc.version()});
    EXPECT_EQ(doc.caret(), doc.text_length()) << "limited to the length";
}

TEST_F(ApplyNavigation, NextOccurrenceAddsACursor) {
    doc.set_selection(0, 4);
    drain(msg::NextOccurrenceResult{true, 11, 15, doc.id(), doc.version()});
    // The new match becomes the main selection, and the old one, 0 to 4, moves to the list of
    // extra selections.
    EXPECT_EQ(doc.selection_start(), 11u);
    ASSERT_EQ(doc.selections.size(), 1u);
    EXPECT_EQ(doc.selections[0], (SelectionPair{0, 4}));
}

// A result that a background job sends moves the caret where the user did not look: the
// gutter marks the row it landed on (the fixture's first lines are 11 bytes long), for the text of
// that version only; a failed search moves nothing and marks nothing.
TEST_F(ApplyNavigation, BackgroundResultsMarkTheRowTheCaretLandedOn) {
    struct Case {
        const char* what;
        AppMessage message;
        std::optional<std::uint64_t> marked;
    };
    std::vector<Case> cases;
    // The expected mark is the start of the row that holds the match start: 40 / 11 is row 3,
    // which starts at 33. In the same way 62 gives 55, 108 gives 99 and 13 gives 11.
    cases.push_back({"find next", msg::FindNextResult{true, 40, 44, doc.id(), doc.version(), false}, 33});
    cases.push_back({"next level", msg::NextLevelResult{true, 62, 63, doc.id(), doc.version(), false, 1}, 55});
    cases.push_back({"bracket", msg::BracketMatch{true, 108, false, 106, doc.id(), doc.version()}, 99});
    cases.push_back({"no bracket", msg::BracketMatch{false, 0, false, 0, doc.id(), doc.version()}, std::nullopt});
    cases.push_back({"occurrence", msg::NextOccurrenceResult{true, 13, 17, doc.id(), doc.version()}, 11});
    cases.push_back({"no level", msg::NextLevelResult{false, 0, 0, doc.id(), doc.version(), false, 1}, std::nullopt});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The mark and the extra cursors outlive a case, so both are cleared. Otherwise a failed
        // search would seem to have marked the row of the case before it.
        doc.jump_mark.reset();
        doc.selections.clear();
        drain(std::move(c.message));
        // This has to stop the test on a mismatch, since the mark is dereferenced below.
        ASSERT_EQ(doc.jump_mark.has_value(), c.marked.has_value());
        if (!c.marked) continue;
        EXPECT_EQ(doc.jump_mark->row_start, *c.marked);
        EXPECT_EQ(doc.jump_mark->version, doc.version());
    }
}

TEST(MergeFold, KeepsTheListSortedAndDropsFoldsInsideHiddenParts) {
    struct Case {
        const char* what;
        std::vector<Fold> before;
        Fold fold;
        std::vector<Fold> after;
    };
    // Outer spans 10 to 100 and so swallows inner (20 to 40) and the fold from 50 to 60, but not
    // the one at 200. The end is exclusive: a fold that starts at 40 lies next to inner and is
    // kept. For two folds with the same start, the one already in the list wins.
    const Fold outer{10, 100, 12, 9};
    const Fold inner{20, 40, 22, 2};
    const std::vector<Case> cases = {
        {"into an empty list", {}, inner, {inner}},
        {"inside a hidden part", {outer}, inner, {outer}},
        {"same start", {inner}, Fold{20, 30, 21, 1}, {inner}},
        {"around existing folds", {inner, Fold{50, 60, 52, 1}, Fold{200, 210, 202, 1}}, outer,
         {outer, Fold{200, 210, 202, 1}}},
        {"at the end of a hidden part", {inner}, Fold{40, 45, 41, 1}, {inner, Fold{40, 45, 41, 1}}},
        {"before the others", {Fold{200, 210, 202, 1}}, inner, {inner, Fold{200, 210, 202, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The merge changes the list in place, so it works on a copy of the constant case.
        std::vector<Fold> folds = c.before;
        merge_fold(folds, c.fold);
        EXPECT_EQ(folds, c.after);
    }
}

TEST_F(ApplyNavigation, FoldsAreMergedForTheirVersionAndTheCaretLeavesAHiddenPart) {
    // Offset 30 lies inside the fold from 10 to 60 that arrives below, so the caret would be
    // hidden if it stayed.
    doc.set_caret(30);
    // Stands for a fold job that is still running; the result has to clear it.
    doc.nav_cancel = CancelFlag{};
    drain(msg::FoldsReady{{Fold{10, 60, 12, 4}}, doc.id(), doc.version(), false, false});
    EXPECT_FALSE(doc.nav_cancel) << "the fold job is released";
    ASSERT_EQ(doc.folds.folds.size(), 1u);
    EXPECT_EQ(doc.folds.version, doc.version());
    EXPECT_EQ(doc.caret(), 10u) << "out of the hidden part, to the fold's start";
    EXPECT_EQ(status(), "");

    // A request answered after an edit changes nothing.
    doc.replace_range(0, 0, "x", EditKind::Typing);
    drain(msg::FoldsReady{{Fold{100, 160, 102, 4}}, doc.id(), doc.version() - 1, false, false});
    EXPECT_EQ(doc.folds.folds.size(), 1u);

    // The fourth field tells a fold-all request from a single fold, and it picks the text shown
    // when nothing was found.
    drain(msg::FoldsReady{{}, doc.id(), doc.version(), false, false});
    EXPECT_EQ(status(), "Nothing to fold here.");
    drain(msg::FoldsReady{{}, doc.id(), doc.version(), true, false});
    EXPECT_EQ(status(), "No objects or arrays at that level.");
    EXPECT_TRUE(doc.folds.folds.empty()) << "fold all replaces the list";
    // The last field says that the job stopped at its limit. The message follows from that flag
    // and not from the length of the list, which holds two folds here.
    drain(msg::FoldsReady{{Fold{1, 20, 2, 1}, Fold{30, 40, 31, 1}}, doc.id(), doc.version(), true, true});
    EXPECT_EQ(status(), "Folded the first 1000000 values.");
    EXPECT_EQ(doc.folds.folds.size(), 2u);
}

TEST_F(ApplyNavigation, GoToTimeClosesTheWindowOnlyWithAnOffset) {
    go_to().open = true;
    go_to().mode = GotoMode::Time;
    go_to().text = "12:00";
    // Each result is the one of the search the window waits for (it holds the same flag).
    CancelFlag search;
    go_to().time_cancel = search;
    drain(msg::GotoTimeResult{std::nullopt, true, doc.id(), doc.version(), search});
    EXPECT_TRUE(go_to().open);
    EXPECT_FALSE(go_to().error) << "a search cancelled by closing shows no error";
    EXPECT_FALSE(go_to().time_cancel);

    // A new flag stands for a new search. It is assigned to both variables, so the result below
    // carries the flag that the window now waits for.
    go_to().time_cancel = search = CancelFlag{};
    // The second field, cancelled, is false this time, so a missing offset counts as a real
    // failure: the error is shown and the window stays open for another try.
    drain(msg::GotoTimeResult{std::nullopt, false, doc.id(), doc.version(), search});
    EXPECT_EQ(go_to().error, "No timestamps found at the start of the file's lines.");
    EXPECT_TRUE(go_to().open);

    go_to().time_cancel = search = CancelFlag{};
    // The error of the failed search is still set at this point, so this also checks that a
    // success clears it.
    drain(msg::GotoTimeResult{std::uint64_t(44), false, doc.id(), doc.version(), search});
    EXPECT_FALSE(go_to().open);
    EXPECT_FALSE(go_to().error);
    EXPECT_EQ(doc.caret(), 44u);

    // Found in a text edited since: the search is over and the window closes, but the caret
    // stays where the edit left it.
    go_to().open = true;
    go_to().text = "13:00";
    go_to().time_cancel = search = CancelFlag{};
    doc.replace_range(0, 0, "x", EditKind::Typing);
    // Read after the edit, because inserting a byte at the start may itself move the caret.
    const std::uint64_t caret = doc.caret();
    drain(msg::GotoTimeResult{std::uint64_t(90), false, doc.id(), doc.version() - 1, search});
    EXPECT_FALSE(go_to().open);
    EXPECT_EQ(doc.caret(), caret);
}

TEST_F(ApplyNavigation, OnlyTheNewestTimeLinkRequestOfItsKindIsApplied) {
    // Both documents are used to the end of the test, so opening a second tab must not move or
    // replace the first.
    Document& other = add_text_tab(app, text());
    TimeAllTabsRequests& requests = app.windows.find<TimeAllTabsRequests>();
    requests.next();
    requests.next();  // the second request is the newest
    SplitLinkState& split = split_link(app);
    // Starts a link-time job, so that the test can tell whether results of the other kind leave it
    // running.
    split.start_job(CancelFlag{}, std::chrono::steady_clock::now(), LinkedTabs{other.id(), doc.id()});
    // The last two fields are the request number and the kind: 0 for time-all-tabs and 1 for
    // link-time. Each kind has its own counter, so a number is compared with the newest request of
    // its own kind.
    drain(msg::TimeLinkResult{true, 50, other.id(), other.version(), 1, 0});
    drain(msg::TimeLinkResult{true, 70, other.id(), other.version(), 2, 0});
    EXPECT_EQ(other.caret(), 70u);
    EXPECT_TRUE(split.job()) << "time-all-tabs results leave the link-time job alone";

    // link-time moves only the view, and releases its job.
    while (split.generation() < 5) split.start_job(CancelFlag{}, std::chrono::steady_clock::now(), LinkedTabs{other.id(), doc.id()});
    // The loop above has raised the split's generation to the 5 that this result carries, so it
    // counts as the newest. The offset is far past the 590 bytes of text.
    drain(msg::TimeLinkResult{true, 1u << 30, doc.id(), doc.version(), 5, 1});
    EXPECT_FALSE(split.job());
    EXPECT_EQ(doc.view_top(), doc.text_length()) << "limited to the length";
    EXPECT_EQ(doc.caret(), 0u);
}

TEST_F(ApplyNavigation, TimeRangeResultSetsTheRangeAndTakesThePendingRequest) {
    TimeRangeWindow& window = app.windows.find<TimeRangeWindow>();
    // The zeros are placeholders that the result must overwrite.
    window.range() = ActiveTimeRange{doc.id(), 0, 0, 0};
    // The 4 is the request number, and the result below carries the same one. The follow-up is
    // started when that result arrives.
    window.pending() = PendingTimeRange{doc.id(), TimeRangeFollowUp::FindAll, 0, CancelFlag{}, 4};
    // The follow-up search takes its query from the search bar, so the pattern must be set before
    // the result is drained.
    search_bar_state(app).query.pattern = "line";
    drain(msg::TimeRangeResult{msg::TimeRange{10, 90, 1234}, 4});
    ASSERT_TRUE(window.range());
    EXPECT_EQ(window.range()->start, 10u);
    EXPECT_EQ(window.range()->end, 90u);
    EXPECT_EQ(window.range()->ends_at_ms, 1234);
    EXPECT_FALSE(window.pending());
    const auto run = find_all_run(app, doc.id());
    ASSERT_TRUE(run) << "the follow-up runs for the active tab";
    EXPECT_EQ(run->query.pattern, "line");

    window.pending() = PendingTimeRange{doc.id(), TimeRangeFollowUp::StartFilter, 0, std::nullopt, 5};
    // The result holds either a range or an error text. The text goes to the status, and the range
    // set by the first result is removed instead of staying in force.
    drain(msg::TimeRangeResult{std::string("No timestamps in that range."), 5});
    EXPECT_FALSE(window.range());
    EXPECT_EQ(status(), "No timestamps in that range.");
}

}  // namespace
}  // namespace quorvel
