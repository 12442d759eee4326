// The comparison's frame steps over a real App: a comparison waiting for its tab, the
// side-by-side document, and the differences copied to the compared tab as marks, which the
// difference steps walk and which go with their tab or the comparison.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/ui/error.h"
#include "app/app.h"
#include "app/document/document.h"
#include "app/comparison/compare/compare_ops.h"
#include "app/comparison/compare/compare_state.h"
#include "app/comparison/compare/compare_steps.h"
#include "support/app_drain.h"
#include "support/app_files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Fixture for the frame steps. The tests call each step by hand, where the running program would
// repeat it, and these helpers read the outcome back from the App's compare state. Nothing is
// cached, so each call sees the state as it is then.
struct CompareStepsTest : test::AppFilesTest {
    CompareStepsTest() : AppFilesTest("compare-steps") {}

    CompareState& state() { return compare_state(app); }
    // The tab the comparison runs on, none while no comparison runs.
    std::optional<std::uint64_t> compared() {
        if (!state().side_by_side) return std::nullopt;
        return state().side_by_side->compared_document_id;
    }
    // The tab's marks, empty for a tab without any.
    DifferenceMarks marks_of(const Document& doc) const {
        // The lookup gives null for a tab without an entry, and folding that into an empty list
        // lets tests compare values. A test that must tell a removed entry from an empty one calls
        // difference_marks itself, as the closing checks do.
        const DifferenceMarks* marks = difference_marks(app, doc.id());
        return marks ? *marks : DifferenceMarks{};
    }
};

TEST_F(CompareStepsTest, APendingCompareWaitsForItsTabThenStartsWithItActive) {
    Document& first = open("a.txt", "one\n");
    const std::uint64_t first_id = first.id();
    Document& second = open("b.txt", "two\n");
    ASSERT_TRUE(loaded(first) && loaded(second));
    const fs::path other = dir.write("other.txt", "one\n");
    // The phase is set by hand after both files have loaded, so the wait doesn't depend on how
    // fast the loader is. The first settle must leave the request in place, the second must
    // consume it.
    first.load_state.phase = LoadPhase::Loading;  // still loading: it waits
    // The 3 sets the two lowest option bits, 1 + 2. The settings checked below show that these are
    // white space and case, and that time stamps aren't among them.
    state().pending = PendingCompare{first_id, other, 3};
    settle_pending_compare(app);
    EXPECT_EQ(compared(), std::nullopt);
    EXPECT_TRUE(state().pending.has_value());
    first.load_state.phase = LoadPhase::Ready;
    settle_pending_compare(app);
    EXPECT_EQ(compared(), first_id);
    EXPECT_EQ(state().side_by_side->other_file, other);
    // The options' bits: white space and case ignored, time stamps not.
    const CompareSettings& settings = compare_settings(app);
    EXPECT_TRUE(settings.ignore_white_space);
    EXPECT_TRUE(settings.ignore_case);
    EXPECT_FALSE(settings.ignore_timestamps);
    EXPECT_EQ(app.active_document()->id(), first_id);
    EXPECT_FALSE(state().pending.has_value());
}

TEST_F(CompareStepsTest, APendingCompareOfAClosedOrFailedTabIsDroppedSilently) {
    Document& doc = open("a.txt", "one\n");
    ASSERT_TRUE(loaded(doc));
    // An id 100 past the tab's own belongs to no tab here. The request is dropped before a
    // comparison starts, so the path needn't exist.
    state().pending = PendingCompare{doc.id() + 100, "/other.txt", 0};
    settle_pending_compare(app);
    EXPECT_FALSE(state().pending.has_value());
    // Unlike Loading, which keeps the request waiting, a failed load ends it: the request goes
    // without an error shown.
    doc.load_state.phase = LoadPhase::Failed;
    state().pending = PendingCompare{doc.id(), "/other.txt", 0};
    settle_pending_compare(app);
    EXPECT_FALSE(state().pending.has_value());
    EXPECT_EQ(compared(), std::nullopt);
    EXPECT_FALSE(error_shown(app));
}

TEST_F(CompareStepsTest, TheSideBySideDocumentIsMadeWhileShownAndDroppedWhenHidden) {
    Document& doc = open("left.txt", "left\n");
    ASSERT_TRUE(loaded(doc));
    const fs::path right = dir.write("right.txt", "right side\n");
    struct Case {
        const char* what;
        std::optional<fs::path> other;
        bool compared_exists;
        bool made;
        std::optional<fs::path> opened;
    };
    // A comparison without another file is against the saved copy of its own tab, so the second
    // case expects the tab's own path to be opened.
    const Case cases[] = {
        {"another file", right, true, true, right},
        {"the compared tab's saved file", std::nullopt, true, true, doc.path()},
        {"the compared tab is gone", std::nullopt, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a document, so the check for one made or not made speaks of
        // this case's call alone.
        app.side_by_side_document.reset();
        SideBySideCompare compare;
        compare.other_file = c.other;
        compare.compared_document_id = c.compared_exists ? doc.id() : doc.id() + 100;
        state().side_by_side = std::move(compare);
        state().side_by_side_shown = true;
        // The counter holds the last id given out: if it reads 2, the new document gets 3 and the
        // counter then reads 3. Drawing from the tabs' counter keeps the id apart from each tab's,
        // though the document is in no tab.
        const std::uint64_t next = app.tab_counters.next_document_id;
        keep_side_by_side_document(app);
        ASSERT_EQ(app.side_by_side_document != nullptr, c.made);
        if (!c.made) continue;
        EXPECT_EQ(app.side_by_side_document->id(), next + 1);
        EXPECT_EQ(app.tab_counters.next_document_id, next + 1);
        EXPECT_FALSE(app.tab_index_of(next + 1)) << "an id no tab has";
        EXPECT_EQ(app.side_by_side_document->path(), c.opened);
        Document* side = app.side_by_side_document.get();
        ASSERT_TRUE(drain_until(app, [&] { return side->ready(); }));
        keep_side_by_side_document(app);
        EXPECT_EQ(app.side_by_side_document.get(), side) << "made once";
    }
    state().side_by_side_shown = false;
    keep_side_by_side_document(app);
    EXPECT_EQ(app.side_by_side_document, nullptr);
}

TEST_F(CompareStepsTest, CompareMarksGoToTheComparedTabWhenTheirCountChanges) {
    Document& compared = open("a.txt", "a\nb\nc\n");
    Document& other = open("b.txt", "x\n");
    // These marks stand on a tab that isn't compared, and the copy below must clear them.
    state().marks.put(other.id(), {1, 2});
    SideBySideCompare compare;
    compare.compared_document_id = compared.id();
    compare.result.update([](FileCompareResult& r) {
        r.changes.push_back(Change{0, 1, 0, 2, 0, 1, 0, 2});
        return 0;
    });
    // The state gets a copy, yet the later update through the local `compare` reaches it too,
    // because copies share one result.
    state().side_by_side = compare;
    copy_compare_marks(app);
    EXPECT_EQ(marks_of(compared), DifferenceMarks{0});
    EXPECT_TRUE(marks_of(other).empty());
    // The count is unchanged: marks moved by hand stay.
    state().marks.put(compared.id(), {9});
    copy_compare_marks(app);
    EXPECT_EQ(marks_of(compared), DifferenceMarks{9});
    compare.result.update([](FileCompareResult& r) {
        r.changes.push_back(Change{2, 1, 4, 6, 2, 1, 4, 6});
        return 0;
    });
    copy_compare_marks(app);
    EXPECT_EQ(marks_of(compared), (DifferenceMarks{0, 4}));
}

TEST_F(CompareStepsTest, TheDifferenceStepsWalkTheMarksThatGoWithTheirTabOrTheComparison) {
    std::string same;
    // Ten equal lines between the changes keep them two separate differences.
    for (int i = 0; i < 10; ++i) same += "same\n";
    Document& a = open("a.txt", "first\n" + same + "second\n" + same);
    Document& b = open("b.txt", "x\n");
    ASSERT_TRUE(loaded(a) && loaded(b));
    const fs::path other = dir.write("other.txt", "FIRST\n" + same + "SECOND\n" + same);
    const std::uint64_t second = 6 + same.size();
    // The comparison runs on the active tab, so this must be set before the start.
    app.active_tab = 0;
    start_file_compare(app, CompareTarget{CompareTarget::Kind::File, other});
    // The outcome is set when the run ends; copying the marks before that could miss the second
    // difference.
    ASSERT_TRUE(drain_until(app, [&] {
        return state().side_by_side->result.update([](const FileCompareResult& r) { return r.outcome.has_value(); });
    }));
    copy_compare_marks(app);
    ASSERT_EQ(marks_of(a), (DifferenceMarks{0, second}));

    app.active_tab = 1;  // the step goes to the compared tab
    // The caret is at 0, on the first mark, so the next one is 56. From there nothing lies ahead
    // and the step wraps to 0; backwards from 0 it wraps to 56.
    go_to_difference(app, true);
    EXPECT_EQ(app.active_document(), &a);
    EXPECT_EQ(a.caret(), second) << "the next after the caret's line";
    ASSERT_TRUE(app.status.message);
    EXPECT_EQ(app.status.message->text, "Difference 2 of 2");
    go_to_difference(app, true);
    EXPECT_EQ(a.caret(), 0u) << "wraps to the first";
    go_to_difference(app, false);
    EXPECT_EQ(a.caret(), second) << "and back to the last";

    // Closing the comparison takes every tab's marks with it.
    close_compare(app);
    EXPECT_EQ(difference_marks(app, a.id()), nullptr);

    // A closed tab's marks go with it.
    const std::uint64_t b_id = b.id();
    state().marks.put(b_id, {0});
    app.close_tab(b_id, true);
    EXPECT_EQ(difference_marks(app, b_id), nullptr);
}

// Closing the compared tab ends the comparison: its job is stopped, and the comparison and the
// right-hand text go with the tab; closing another tab leaves it.
TEST_F(CompareStepsTest, ClosingTheComparedTabEndsTheComparison) {
    Document& a = open("a.txt", "one\n");
    Document& b = open("b.txt", "two\n");
    ASSERT_TRUE(loaded(a) && loaded(b));
    const std::uint64_t a_id = a.id(), b_id = b.id();
    const fs::path other = dir.write("other.txt", "ONE\n");
    app.active_tab = 0;
    start_file_compare(app, CompareTarget{CompareTarget::Kind::File, other});
    state().side_by_side_shown = true;
    keep_side_by_side_document(app);
    ASSERT_TRUE(app.side_by_side_document);
    ASSERT_TRUE(compare_session(app));
    // The session is gone after the closing, so a copy of its flag is kept. The copy shares its
    // state with the session's, and so still shows the cancel.
    const CancelFlag cancel = compare_session(app)->cancel;

    app.close_tab(b_id, true);
    EXPECT_EQ(compared(), a_id) << "another tab's closing leaves the comparison";
    EXPECT_TRUE(app.side_by_side_document);
    EXPECT_FALSE(cancel.is_set());

    // No frame step runs after this call, so what is checked below is done by the closing itself.
    app.close_tab(a_id, true);
    EXPECT_EQ(compared(), std::nullopt);
    EXPECT_FALSE(compare_session(app)) << "the differences panel has nothing left to show";
    EXPECT_TRUE(cancel.is_set()) << "the comparison's job is stopped";
    EXPECT_EQ(app.side_by_side_document, nullptr) << "the right-hand text goes at once";
}

}  // namespace
}  // namespace quorvel
