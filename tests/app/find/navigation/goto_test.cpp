// Reading the go-to window's text, and the window's Go step on a real document: lines, offsets,
// messages for unreadable text, and the time search with its cancellation.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/find/navigation/goto_target.h"
#include "app/find/navigation/goto_window.h"
#include "support/app_drain.h"

namespace quorvel {
namespace {

using K = GoToTarget::Kind;

TEST(GotoTargetTest, ReadsEveryFormAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool offsets;
        std::optional<K> kind;  // none: unreadable
        std::int64_t value = 0;
        double percent = 0;
    };
    // Commas, spaces and underscores are dropped as digit grouping, while a tab makes the text
    // unreadable. "-5" keeps its sign, but "$-100" holds the plain distance 100 from the end. The
    // last rows cover the 64-bit edges: an absolute 2^64 - 1 is cut to the largest signed value,
    // 2^64 is refused, and a signed amount one past that largest value is refused, not cut.
    const Case cases[] = {
        {"1234", false, K::Line, 1234},
        {"1,000", false, K::Line, 1000},
        {"1 000 000", false, K::Line, 1000000},
        {"10_000_000", false, K::Line, 10000000},
        {"0x10", false, K::Line, 16},
        {"0X1f", true, K::Offset, 31},
        {"+100", false, K::LinesFromCaret, 100},
        {"-5", false, K::LinesFromCaret, -5},
        {"+0x10", false, std::nullopt},
        {"+0x10", true, K::OffsetFromCaret, 16},
        {"-0x100", true, K::OffsetFromCaret, -256},
        {"$", false, K::LinesFromEnd, 0},
        {"$", true, K::OffsetFromEnd, 0},
        {"$-0", false, K::LinesFromEnd, 0},
        {"$-100", false, K::LinesFromEnd, 100},
        {"$-0x10", true, K::OffsetFromEnd, 16},
        {"$-0x10", false, std::nullopt},
        {"$5", false, std::nullopt},
        {"50%", false, K::Percent, 0, 50},
        {"12.5%", true, K::Percent, 0, 12.5},
        {"100%", false, K::Percent, 0, 100},
        {"101%", false, std::nullopt},
        {"-1%", false, std::nullopt},
        {"inf%", false, std::nullopt},
        {"%", false, std::nullopt},
        {"", false, std::nullopt},
        {" , _", false, std::nullopt},
        {"12\t3", false, std::nullopt},
        {"12a", false, std::nullopt},
        {"0x", true, std::nullopt},
        {"-", false, std::nullopt},
        {"+9223372036854775807", false, K::LinesFromCaret, 9223372036854775807},
        {"+9223372036854775808", false, std::nullopt},
        {"18446744073709551616", false, std::nullopt},
        {"18446744073709551615", true, K::Offset, 9223372036854775807},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.offsets ? " (offsets)" : " (lines)"));
        const auto t = parse_goto_target(c.text, c.offsets);
        // An assertion, since the checks below dereference both optionals. It ends the whole test,
        // so rows after a failing one do not run.
        ASSERT_EQ(t.has_value(), c.kind.has_value());
        if (!t) continue;
        EXPECT_EQ(t->kind, *c.kind);
        // The field a form does not use must keep its default: "50%" has value 0, and "1234" has
        // percent 0.
        EXPECT_EQ(t->value, c.value);
        EXPECT_DOUBLE_EQ(t->percent, c.percent);
    }
}

class GotoWindowTest : public ::testing::Test {
protected:
    App app{RepaintNotifier{}};
    GotoState& go_to() { return app.windows.find<GotoDialog>().state(); }
    // Adds a tab at the back and fills it through the tree, not by typing, so the caret stays at
    // 0. Setting the saved id to the current one makes the text count as unmodified.
    Document& doc(const std::string& text) {
        app.new_untitled_tab();
        Document& d = *app.tabs.back();
        d.tree.replace(0, 0, text);
        d.saved_modification_id = d.modification_id;
        return d;
    }
    // Replaces the whole field and runs Go directly, with no frame or key event. The window must
    // have been opened first, because the text is read in the mode set there.
    void type_and_go(std::string text) {
        go_to().text = std::move(text);
        goto_go(app);
    }
};

TEST_F(GotoWindowTest, LinesAndOffsetsMoveTheCaretAndCloseTheWindow) {
    std::string text;
    for (int i = 1; i <= 2000; ++i) text += "line " + std::to_string(i) + "\n";
    Document& d = doc(text);
    const auto line_start = [&](int n) { return d.tree.line_start(std::uint64_t(n - 1))->offset; };

    open_goto_window(app, GotoMode::Line);
    EXPECT_TRUE(go_to().open);
    EXPECT_TRUE(go_to().focus);
    type_and_go("1,000");
    EXPECT_FALSE(go_to().open);
    EXPECT_EQ(d.caret(), line_start(1000));

    open_goto_window(app, GotoMode::Line);
    type_and_go("-5");
    EXPECT_EQ(d.caret(), line_start(995));

    open_goto_window(app, GotoMode::Line);
    type_and_go("$");
    EXPECT_EQ(d.caret(), line_start(2001)) << "the last line is the empty one after the final break";

    open_goto_window(app, GotoMode::ByteOffset);
    type_and_go("0x10");
    EXPECT_EQ(d.caret(), 16u);
    open_goto_window(app, GotoMode::ByteOffset);
    // Counts from the caret at 16 left by the absolute jump: 16 + 16 = 32.
    type_and_go("+0x10");
    EXPECT_EQ(d.caret(), 32u);
    EXPECT_FALSE(go_to().open);
}

TEST_F(GotoWindowTest, UnreadableTextKeepsTheWindowOpenWithItsMessage) {
    Document& d = doc("a\nb\nc\n");
    // The start of "b", not 0, so that a wrong jump to the start of the text would show.
    d.set_caret(2);
    struct Case {
        GotoMode mode;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {GotoMode::Line, "+0x10", "Enter a number"},
        {GotoMode::Line, "101%", "Enter a number"},
        {GotoMode::ByteOffset, "12\t", "Enter a number"},
        {GotoMode::Time, "soon", "Enter a time like 14:32:05 or 2024-05-01 14:32:05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        open_goto_window(app, c.mode);
        type_and_go(c.text);
        EXPECT_TRUE(go_to().open);
        ASSERT_TRUE(go_to().error.has_value());
        EXPECT_EQ(*go_to().error, c.message);
        // Refused text must not start a search, in Time mode either.
        EXPECT_FALSE(go_to().time_cancel.has_value());
        EXPECT_EQ(d.caret(), 2u);
    }
    // Opening again starts over with an empty field and no message.
    open_goto_window(app, GotoMode::Line);
    // The last case left "soon" and its message behind, so it is the opening that clears them.
    EXPECT_TRUE(go_to().text.empty());
    EXPECT_FALSE(go_to().error.has_value());
}

TEST_F(GotoWindowTest, HexViewAsksForAnOffset) {
    Document& d = doc("abc\n");
    d.set_hex_view(true);
    // Asks for Line on purpose: the hex view overrides the requested mode.
    open_goto_window(app, GotoMode::Line);
    EXPECT_EQ(go_to().mode, GotoMode::ByteOffset);
}

// One line per second from midnight, so the index of a line from 0 is its time in seconds: index
// 3661 is stamped 01:01:01. Up to 86400 lines stay within the one day.
std::string timed_log(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2024-05-01 %02d:%02d:%02d", i / 3600, (i / 60) % 60, i % 60);
        text += std::string(stamp) + " INFO event " + std::to_string(i) + "\n";
    }
    return text;
}

TEST_F(GotoWindowTest, TimeSearchJumpsToTheFirstLineAtOrAfterTheTime) {
    Document& d = doc(timed_log(7200));
    open_goto_window(app, GotoMode::Time);
    // The spaces around the time are ignored. The log runs to 01:59:59, so the time sought lies
    // inside it.
    type_and_go("  2024-05-01 01:00:00  ");
    ASSERT_TRUE(go_to().time_cancel.has_value()) << "the search runs";
    EXPECT_TRUE(go_to().open);
    const std::uint64_t jumps = d.jump_count;
    type_and_go("2024-05-01 00:00:10");  // ignored while the search runs
    ASSERT_TRUE(drain_until(app, [&] { return !go_to().open; }));
    // 01:00:00 is second 3600. Had the second Go been accepted, the caret would be at index 10.
    EXPECT_EQ(d.caret(), d.tree.line_start(3600)->offset);
    EXPECT_EQ(d.jump_count, jumps + 1);
}

TEST_F(GotoWindowTest, TimeSearchInATextWithoutTimesSaysSo) {
    doc("no times here\nnor here\n");
    open_goto_window(app, GotoMode::Time);
    type_and_go("14:32:05");
    // Waits for the search to end, not for the window to close, because the window stays open when
    // no times are found.
    ASSERT_TRUE(drain_until(app, [&] { return !go_to().time_cancel.has_value(); }));
    EXPECT_TRUE(go_to().open);
    ASSERT_TRUE(go_to().error.has_value());
    EXPECT_EQ(*go_to().error, "No timestamps found at the start of the file's lines.");
}

TEST_F(GotoWindowTest, ClosingStopsTheTimeSearchAndItsLateResultChangesNothing) {
    Document& d = doc(timed_log(7200));
    d.set_caret(5);
    open_goto_window(app, GotoMode::Time);
    type_and_go("01:30:00");
    ASSERT_TRUE(go_to().time_cancel.has_value());
    // The copy shares its state with the window's flag, so it still shows the cancel after the
    // window has closed.
    const CancelFlag search = *go_to().time_cancel;
    close_goto_window(app);
    EXPECT_TRUE(search.is_set());
    EXPECT_FALSE(go_to().open);
    // The result the search sent before the cancel reached it.
    const auto late = [&] {
        // Document id and version match the open tab, so the search flag alone marks this result
        // as outdated. Offset 100 differs from the caret at 5, so accepting it would show.
        msg::GotoTimeResult m;
        m.offset = 100;
        m.document_id = d.id();
        m.version = d.version();
        m.search = search;
        return m;
    };
    app.message_sender.send(late());
    app.drain_messages();
    EXPECT_EQ(d.caret(), 5u);
    EXPECT_FALSE(go_to().open) << "the window is gone";

    // The window opened again is not the one that asked.
    open_goto_window(app, GotoMode::Time);
    // Sets the text without Go: the window is open but has no search of its own when the late
    // result comes.
    go_to().text = "2024-05-01 00:10:00";
    app.message_sender.send(late());
    app.drain_messages();
    EXPECT_TRUE(go_to().open) << "the reopened window stays";
    EXPECT_EQ(go_to().text, "2024-05-01 00:10:00");
    EXPECT_EQ(d.caret(), 5u);

    // Nor is its own search: the late result neither ends it nor moves the caret; its own does.
    type_and_go("2024-05-01 00:10:00");
    ASSERT_TRUE(go_to().time_cancel.has_value());
    const CancelFlag own = *go_to().time_cancel;
    app.message_sender.send(late());
    app.drain_messages();
    if (go_to().open) {  // unless its own result came first
        ASSERT_TRUE(go_to().time_cancel.has_value()) << "the search still runs";
        EXPECT_TRUE(go_to().time_cancel->same_as(own));
    }
    ASSERT_TRUE(drain_until(app, [&] { return !go_to().open; }));
    // 00:10:00 is second 600; the late result would have left the caret at 100.
    EXPECT_EQ(d.caret(), d.tree.line_start(600)->offset);
}

// A time found in a tab that was closed meanwhile moves nothing, and the window still closes.
TEST_F(GotoWindowTest, ATimeFoundInATabClosedMeanwhileStillClosesTheWindow) {
    Document& d = doc(timed_log(60));
    open_goto_window(app, GotoMode::Time);
    const CancelFlag search;
    // Stands in for a running search without starting one, so no real result can arrive first.
    go_to().time_cancel = search;
    msg::GotoTimeResult m;
    m.offset = 40;
    // An id no open tab has. The flag does match the window's search, so the result is accepted as
    // its own and closes the window, while the caret of the tab still open must not go to 40.
    m.document_id = d.id() + 1000;
    m.version = d.version();
    m.search = search;
    app.message_sender.send(std::move(m));
    app.drain_messages();
    EXPECT_FALSE(go_to().open);
    EXPECT_EQ(d.caret(), 0u);
}

}  // namespace
}  // namespace quorvel
