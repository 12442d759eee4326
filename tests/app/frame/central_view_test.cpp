// The central view's choice of view, the split's panes and scroll link, and what it does with
// the views' requests, over a real App without a window.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/comparison/compare/compare_state.h"
#include "frame_test_documents.h"
#include "app/frame/central_view.h"
#include "app/format.h"
#include "app/ops/clipboard/large_copy.h"
#include "app/ui/confirm.h"

namespace quorvel {
namespace {

// Numbers start at 1, so the row with number n has n - 1 rows before it. The newline after the
// number lets a search for "a5\n" find that row alone and not "a50".
std::string lines(int n, const std::string& stem) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += stem + std::to_string(i) + "\n";
    return text;
}

struct CentralTest : ::testing::Test {
    App app{RepaintNotifier{}};
    // The id is one more than the number of open tabs, so closing a tab and adding another here
    // would use an id twice. The returned reference stays good while more tabs are added, as the
    // list holds pointers to the documents, but ends with its tab.
    Document& add(const std::string& text) {
        app.tabs.push_back(text_document(app.tabs.size() + 1, text));
        return *app.tabs.back();
    }
};

// Most steps change one condition and undo it before the next, so the view expected after each
// step can be put down to that change alone.
TEST_F(CentralTest, TheViewIsChosenInTheOrderOfItsConditions) {
    EXPECT_EQ(choose_central_view(app).kind, CentralKind::Empty);
    Document& a = add("left\n");
    Document& b = add("right\n");
    app.active_tab = 0;
    EXPECT_EQ(choose_central_view(app).kind, CentralKind::Text);
    a.split_partner = SplitPartner{b.id(), SplitSync::Position, std::nullopt};
    CentralChoice c = choose_central_view(app);
    EXPECT_EQ(c.kind, CentralKind::Split);
    EXPECT_EQ(c.partner, &b);
    b.set_hex_view(true);  // the partner must be shown as text
    EXPECT_EQ(choose_central_view(app).kind, CentralKind::Text);
    b.set_hex_view(false);
    b.load_state.phase = LoadPhase::Loading;  // and loaded
    EXPECT_EQ(choose_central_view(app).kind, CentralKind::Text);
    b.load_state.phase = LoadPhase::Ready;
    // The split partner is still set and ready here, so the conditions of both views hold and the
    // result shows which is tested first.
    a.second_pane = SecondPane{};
    EXPECT_EQ(choose_central_view(app).kind, CentralKind::SecondPane) << "two panes win over the split";
    a.second_pane.reset();
    // The first tab still stores the closed partner's id, which no longer matches an open tab.
    // From here on b refers to a destroyed document and must not be used.
    app.tabs.pop_back();  // the partner closed: the tab alone
    EXPECT_EQ(choose_central_view(app).kind, CentralKind::Text);

    // Hex and table.
    a.set_hex_view(true);
    EXPECT_EQ(choose_central_view(app).kind, CentralKind::Hex);
    a.set_hex_view(false);
    a.table_view = true;
    EXPECT_EQ(choose_central_view(app).kind, CentralKind::Table);
    a.table_view = false;

    // Side by side: shown, comparing this tab, with its right-hand document.
    SideBySideCompare compare;
    compare.compared_document_id = a.id();
    compare_state(app).side_by_side = compare;
    compare_state(app).side_by_side_shown = true;
    EXPECT_EQ(choose_central_view(app).kind, CentralKind::Text) << "no right-hand document yet";
    app.side_by_side_document = text_document(99, "other\n");
    EXPECT_EQ(choose_central_view(app).kind, CentralKind::SideBySide);
}

TEST_F(CentralTest, TheComparedTabOfAShownSideBySideIsNotSplit) {
    Document& a = add("left\n");
    Document& b = add("right\n");
    app.active_tab = 0;
    a.split_partner = SplitPartner{b.id(), SplitSync::Position, std::nullopt};
    SideBySideCompare compare;
    compare.compared_document_id = a.id();
    compare_state(app).side_by_side = compare;
    compare_state(app).side_by_side_shown = true;
    // No right-hand document is set, so the side-by-side view itself could not be drawn yet; being
    // the compared tab of a shown comparison is already enough to rule out the split.
    EXPECT_NE(choose_central_view(app).kind, CentralKind::Split);
}

TEST(SplitSpans, PanesLieTwoPointsFromTheMiddleLine) {
    // The middle of 0 to 801 is 400.5, rounded to 401. The first pane ends at 401 - 2 = 399 and
    // the second starts at 401 + 2 = 403, so an odd width leaves them 399 and 398 points.
    const SplitSpans s = split_spans(0, 801);
    EXPECT_EQ(s.line, 401);  // 400.5 rounded
    EXPECT_EQ(s.first.start, 0);
    EXPECT_EQ(s.first.end, 399);
    EXPECT_EQ(s.second.start, 403);
    EXPECT_EQ(s.second.end, 801);
}

TEST_F(CentralTest, ScrollingByPositionFollowsTheShareOfTheText) {
    Document& a = add(lines(100, "a"));
    Document& b = add(lines(1000, "long line "));
    struct Case {
        const char* what;
        std::uint64_t top;
    };
    for (const Case& c : {Case{"start", 0}, Case{"middle", a.text_length() / 2}, Case{"end", a.text_length()}}) {
        a.set_view_top(c.top);
        // The same share of the partner's text, cut to a whole byte. For the middle, 196 of 392
        // bytes is half of 13,893, so byte 6946; the row holding it starts at 6934, 12 bytes
        // earlier.
        const std::uint64_t expected_at = std::min<std::uint64_t>(
            static_cast<std::uint64_t>(static_cast<long double>(c.top) / a.text_length() * b.text_length()), b.text_length());
        const std::uint64_t got = position_linked_top(a, b);
        EXPECT_LE(got, expected_at) << c.what;
        EXPECT_TRUE(got == 0 || b.tree.read_vec(got - 1, got).value_or("") == "\n") << c.what << ": a row start";
        EXPECT_LT(expected_at - got, 20u) << c.what;
    }
    // An empty active document counts as length 1: no division by zero.
    Document& empty = add("");
    EXPECT_EQ(position_linked_top(empty, b), 0u);
    b.set_view_top(5);
    EXPECT_EQ(position_linked_top(b, empty), 0u);
}

TEST_F(CentralTest, ScrollingByLineNumberKeepsTheLineCappedAtThePartnersLast) {
    Document& a = add(lines(100, "a"));
    Document& b = add(lines(10, "b"));
    a.set_view_top(a.tree.read_vec(0, a.text_length())->find("a5\n"));
    EXPECT_EQ(line_linked_top(a, b), b.tree.read_vec(0, b.text_length())->find("b5\n"));
    a.set_view_top(a.tree.read_vec(0, a.text_length())->find("a50\n"));
    // The last line's start is asked of the tree, so the expectation follows the tree's own count
    // of lines.
    const std::uint64_t last = b.tree.line_start(b.tree.line_count().lines - 1)->offset;
    EXPECT_EQ(line_linked_top(a, b), last);
}

TEST_F(CentralTest, TheSplitPartnerMovesOnlyWhenTheTopMoved) {
    Document& a = add(lines(100, "a"));
    Document& b = add(lines(100, "b"));
    a.split_partner = SplitPartner{b.id(), SplitSync::LineNumber, std::nullopt};
    const auto now = std::chrono::steady_clock::now();
    a.set_view_top(a.tree.line_start(10)->offset);
    // The link starts with no synced top, so this first call moves the partner and then notes the
    // active tab's top. The second call finds that top unchanged and leaves the partner at 0.
    sync_split(app, a, b, now);
    EXPECT_EQ(b.view_top(), b.tree.line_start(10)->offset);
    EXPECT_EQ(a.split_partner->synced_top, a.view_top());
    b.set_view_top(0);  // the partner scrolled on its own: kept until the active tab moves
    sync_split(app, a, b, now);
    EXPECT_EQ(b.view_top(), 0u);
}

TEST_F(CentralTest, ATimeLinkWithoutATimestampDoesNotMoveThePartnerAndJobsWait100Ms) {
    Document& a = add("no time here\nnor here\n");
    Document& b = add("2024-01-01 10:00:00 x\n");
    a.split_partner = SplitPartner{b.id(), SplitSync::Time, std::nullopt};
    const auto now = std::chrono::steady_clock::now();
    // A reference into the App's state, so the generation and the job read later are those after
    // the latest sync.
    const SplitLinkState& split = split_link(app);
    const std::uint64_t generation = split.generation();
    EXPECT_FALSE(sync_split(app, a, b, now).has_value());
    EXPECT_EQ(split.generation(), generation) << "no job without a timestamp";
    EXPECT_EQ(b.view_top(), 0u);

    Document& timed = add("2024-01-01 09:00:00 a\n2024-01-01 10:00:00 b\n");
    timed.split_partner = SplitPartner{b.id(), SplitSync::Time, std::nullopt};
    EXPECT_FALSE(sync_split(app, timed, b, now).has_value());
    EXPECT_EQ(split.generation(), generation + 1);
    // Copied before the next job takes its place in the state; the copy still reports the
    // cancellation, which is how the first job can be checked at the end.
    const CancelFlag first = *split.job();
    // The first row has 21 characters and a newline, so offset 22 is the start of the 10:00:00
    // row.
    timed.set_view_top(22);
    // Only 50 ms have passed since the first job, so none starts, and the wait returned is the
    // full interval, not the 50 ms left. Leaving the top unmarked is what lets the later call at
    // 150 ms still see a move and start the job.
    const auto wait = sync_split(app, timed, b, now + std::chrono::milliseconds(50));
    EXPECT_EQ(wait, kTimeLinkInterval) << "a job less than 100 ms ago: wait";
    EXPECT_NE(timed.split_partner->synced_top, std::optional<std::uint64_t>(22)) << "not marked synced";
    EXPECT_FALSE(sync_split(app, timed, b, now + std::chrono::milliseconds(150)).has_value());
    EXPECT_EQ(split.generation(), generation + 2);
    EXPECT_TRUE(first.is_set()) << "the previous job is cancelled";
    EXPECT_EQ(timed.split_partner->synced_top, std::optional<std::uint64_t>(22));
}

TEST_F(CentralTest, CopiesUpTo100MiBStartAtOnceAndLargerOnesAsk) {
    Document& doc = add("text\n");
    // One byte over the limit is the smallest size that asks; the second request below has exactly
    // the limit and must not.
    apply_view_requests(app, doc.id(), {ViewRequest{ViewRequest::Kind::TooLong, false, kCopyWithoutAsking + 1}});
    ASSERT_TRUE(pending_confirm(app).has_value());
    EXPECT_EQ(pending_confirm(app)->title, "Large copy");
    EXPECT_EQ(pending_confirm(app)->message,
              "Copy " + format_size(kCopyWithoutAsking + 1) + " to the clipboard? This needs that much memory.");
    // Without this reset the first question would still be pending and the last check would fail
    // whatever the second request did.
    pending_confirm(app).reset();
    doc.set_selection(0, 4);
    apply_view_requests(app, doc.id(), {ViewRequest{ViewRequest::Kind::TooLong, false, kCopyWithoutAsking}});
    EXPECT_FALSE(pending_confirm(app).has_value());
}

TEST_F(CentralTest, LeavingZenModeAndSavingAChangedViewState) {
    Document& doc = add("text\n");
    app.settings.zen_mode = true;
    apply_view_requests(app, doc.id(), {ViewRequest{ViewRequest::Kind::Escape, false, 0}});
    EXPECT_FALSE(app.settings.zen_mode);
    int saves = 0;
    // Saving is switched on before either call, so the count of 0 comes from the unchanged view
    // state and not from saving being off.
    app.run.session_saving = true;
    app.services.save_session = [&](App&) { ++saves; };
    save_changed_view_state(app, doc);
    EXPECT_EQ(saves, 0);
    doc.view_state_changed = true;
    save_changed_view_state(app, doc);
    EXPECT_EQ(saves, 1);
    // Saving clears the mark, so one change is not saved again on the next call.
    EXPECT_FALSE(doc.view_state_changed);
}

}  // namespace
}  // namespace quorvel
