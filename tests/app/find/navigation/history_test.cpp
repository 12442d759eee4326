// The navigation history over real documents: the frame notes jumps and tab changes, back and
// forward move through them across tabs, and closed tabs are skipped.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/find/navigation/history.h"
#include "app/find/navigation/nav_commands.h"
#include "file.h"
#include "index.h"
#include "support/scratch_dir.h"

namespace quorvel {
namespace {

class HistoryTest : public ::testing::Test {
protected:
    App app{RepaintNotifier{}};
    Document& tab(int lines) {
        app.new_untitled_tab();
        Document& d = *app.tabs.back();
        std::string text;
        for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + "\n";
        d.tree.replace(0, 0, text);
        d.saved_modification_id = d.modification_id;
        return d;
    }
    std::uint64_t line_of(const Document& d) { return d.tree.line_of_offset(d.caret()).line + 1; }
    // One frame: the history notes the active tab's position.
    void frame() { note_navigation(app); }
    void back() { navigate_history(app, true); frame(); }
    void forward() { navigate_history(app, false); frame(); }
};

TEST_F(HistoryTest, BackAndForwardAcrossAJumpRestoreCaretAndView) {
    Document& d = tab(1000);
    d.set_view_top(0);
    frame();
    d.go_to_line(500);
    d.set_view_top(d.caret());  // what the view does when it scrolls there
    frame();
    ASSERT_EQ(line_of(d), 500u);
    back();
    EXPECT_EQ(line_of(d), 1u);
    EXPECT_EQ(d.view_top(), 0u);
    EXPECT_FALSE(d.scroll_to_caret);
    forward();
    EXPECT_EQ(line_of(d), 500u);
    EXPECT_EQ(d.view_top(), d.caret());
    EXPECT_TRUE(navigation_history(app).forward.empty());
    EXPECT_EQ(navigation_history(app).back.size(), 1u) << "the move itself is not noted as a jump";
}

TEST_F(HistoryTest, CaretKeysAndTypingAreNoJumps) {
    Document& d = tab(100);
    frame();
    d.set_caret(40);  // a caret key
    frame();
    d.tree.replace(40, 40, "xyz");
    d.set_caret(43);
    frame();
    EXPECT_TRUE(navigation_history(app).back.empty());
}

TEST_F(HistoryTest, TabChangesAreNotedAndBackReturnsToTheTabLeft) {
    Document& a = tab(100);
    a.set_caret(30);
    Document& b = tab(100);
    app.active_tab = 0;
    frame();
    app.active_tab = 1;  // switched by hand
    frame();
    b.go_to_line(50);
    frame();
    back();
    EXPECT_EQ(app.active_tab, 1u);
    EXPECT_EQ(b.caret(), 0u);
    back();
    EXPECT_EQ(app.active_tab, 0u);
    EXPECT_EQ(a.caret(), 30u);
}

TEST_F(HistoryTest, KeepsAHundredEntriesAndRepeatsAreOne) {
    Document& d = tab(400);
    frame();
    for (int i = 2; i <= 151; ++i) {
        d.go_to_line(std::uint64_t(i));
        frame();
    }
    EXPECT_EQ(navigation_history(app).back.size(), kNavHistoryLimit);
    int steps = 0;
    while (command_enabled(app, cmd::kNavBack)) {
        back();
        ++steps;
        ASSERT_LE(steps, 200);
    }
    EXPECT_EQ(steps, 100);
    EXPECT_EQ(line_of(d), 51u) << "the oldest 50 were dropped";

    // A second jump to the same place is no jump; a new jump empties the forward list.
    navigation_history(app) = NavigationHistory{};
    frame();
    d.go_to_line(10);
    frame();
    d.go_to_line(10);
    frame();
    EXPECT_EQ(navigation_history(app).back.size(), 1u);
    back();
    EXPECT_FALSE(navigation_history(app).forward.empty());
    d.go_to_line(300);
    frame();
    EXPECT_TRUE(navigation_history(app).forward.empty());
}

// A jump that starts where the newest Back entry points adds no entry, but it is still a new
// jump: Forward must not lead back to where the user was before it.
TEST_F(HistoryTest, AJumpFromTheNewestBackEntryStillEmptiesForward) {
    Document& d = tab(400);
    frame();
    d.go_to_line(10);
    frame();
    d.go_to_line(20);
    frame();
    back();
    back();
    forward();  // at line 10, with line 1 behind and line 20 ahead
    ASSERT_EQ(line_of(d), 10u);
    ASSERT_EQ(navigation_history(app).forward.size(), 1u);
    d.set_caret(0);  // a caret key back to where the newest Back entry points
    frame();
    d.go_to_line(300);
    frame();
    EXPECT_EQ(navigation_history(app).back.size(), 1u) << "the same place is not noted twice";
    EXPECT_TRUE(navigation_history(app).forward.empty());
    EXPECT_FALSE(command_enabled(app, cmd::kNavForward));
}

TEST_F(HistoryTest, ClosedTabsAreSkippedAndNothingHappensWithoutAnEntry) {
    Document& a = tab(100);
    frame();
    a.go_to_line(40);
    frame();
    Document& b = tab(100);
    frame();
    const std::uint64_t b_id = b.id();
    b.go_to_line(60);
    frame();
    // Back entries now: a at line 40, b at line 1. Closing b leaves only a's.
    app.active_tab = 0;
    frame();
    app.close_tab(b_id, true);
    ASSERT_EQ(app.tabs.size(), 1u);
    frame();
    // The newest entries are b's (passed over) and a at line 40, where a is now (passed over).
    back();
    EXPECT_EQ(line_of(a), 1u);
    EXPECT_TRUE(navigation_history(app).back.empty());
    back();
    EXPECT_EQ(line_of(a), 1u);

    // Without an active document nothing happens.
    App empty{RepaintNotifier{}};
    navigation_history(empty).back.push_back(NavPosition{99, 1, 0});
    navigate_history(empty, true);
    EXPECT_EQ(navigation_history(empty).back.size(), 1u);
}

// A line asked for before the line index got there lands on an estimate and is set exact when
// the count arrives: that is one jump, so back returns to where the caret was before it.
TEST_F(HistoryTest, ALineSetExactLaterIsOneJump) {
    test::ScratchDir dir("history-estimate");
    std::string text;
    for (int i = 0; i < 200'000; ++i) text += (i % 3 ? "short\n" : "a longer line of text\n");
    const auto path = dir.write("big.log", text);
    auto source = open_source(path, false);
    ASSERT_TRUE(source.has_value());
    auto index = LineIndex::from_blocks(text.size(), {});
    app.new_untitled_tab();
    Document& d = *app.tabs.back();
    d.tree = PieceTree::open(*source, index, Encoding{});
    frame();
    d.go_to_line(150'000);
    ASSERT_TRUE(d.pending_goto.has_value()) << "the index has counted nothing yet";
    const std::uint64_t estimate = d.caret();
    frame();
    // The count arrives: per block of the file, its line breaks.
    std::vector<std::uint64_t> counts;
    for (std::uint64_t at = 0; at < text.size(); at += kIndexBlockSize) {
        const std::string_view block = std::string_view(text).substr(at, kIndexBlockSize);
        counts.push_back(std::uint64_t(std::count(block.begin(), block.end(), '\n')));
    }
    index->append_blocks(counts);
    d.tree.refresh_counts(1000);
    d.settle_pending_goto();
    const std::uint64_t exact = d.caret();
    ASSERT_NE(exact, estimate) << "the fixture's lines make the estimate miss";
    ASSERT_EQ(line_of(d), 150'000u);
    frame();
    back();
    EXPECT_EQ(d.caret(), 0u) << "back goes to where the caret was, not to the estimate";
    forward();
    EXPECT_EQ(d.caret(), exact);
}

}  // namespace
}  // namespace quorvel
