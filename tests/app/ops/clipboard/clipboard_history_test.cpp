// The clipboard history: which copies enter it and in what order, the labels of its list, the
// paste of a chosen entry, and its place in the state file.
#include <gtest/gtest.h>

#include <string>

#include "app/commands/dispatcher.h"
#include "app/frame/frame_test_documents.h"
#include "app/ops/clipboard/clipboard_commands.h"
#include "app/ops/clipboard/clipboard_history.h"
#include "app/ops/clipboard/paste_history_window.h"
#include "app/session_state.h"

namespace quorvel {
namespace {

// Two layers are checked here: bare ClipboardHistory objects filled through record, and the
// PasteHistoryWindow found among an App's windows, whose entries are reached through history().
// The window tests record texts directly instead of running a copy command, then look at the
// document's text, the status message or a session state that made a round trip. Each call of this
// helper starts from an empty history, so one expectation can't influence the next.
std::deque<std::string> recorded(std::initializer_list<std::string> copies) {
    ClipboardHistory h;
    for (const std::string& c : copies) h.record(c);
    return h.entries;
}

TEST(ClipboardHistory, NewestFirstNoRepeatsBoundedAndSized) {
    EXPECT_EQ(recorded({"a", "a"}), (std::deque<std::string>{"a"}));
    EXPECT_EQ(recorded({"A", "B", "A"}), (std::deque<std::string>{"A", "B"}));
    EXPECT_EQ(recorded({"", "x"}), (std::deque<std::string>{"x"})) << "an empty copy is not recorded";

    // The texts must differ, because a repeated one moves to the front instead of adding an entry.
    // Copies 0 to 30 make 31, so "copy 0" falls out and "copy 1" becomes the last.
    ClipboardHistory h;
    for (int i = 0; i < 31; ++i) h.record("copy " + std::to_string(i));
    ASSERT_EQ(h.entries.size(), 30u);
    EXPECT_EQ(h.entries.front(), "copy 30");
    EXPECT_EQ(h.entries.back(), "copy 1") << "the 31st copy drops the oldest";

    // The oversized text goes first, so the empty check can only be about that one; the second
    // record then shows that a refusal leaves the history usable.
    ClipboardHistory sized;
    sized.record(std::string(1'048'577, 'b'));
    EXPECT_TRUE(sized.entries.empty()) << "one byte over 1 MiB is not recorded";
    sized.record(std::string(1'048'576, 'a'));
    EXPECT_EQ(sized.entries.size(), 1u) << "exactly 1 MiB is";
}

std::string repeat(std::string_view piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

TEST(ClipboardHistory, LabelsShowTheFirstLineThatIsNotBlankAndTheLineCount) {
    struct Case {
        const char* name;
        std::string text;
        std::string label;
    };
    // The count is the number of line feeds plus one, and it is left out for a single line:
    // "hello\n" has one feed and gives 2. The cut comes after 80 characters, so 81 two-byte
    // characters (162 bytes) keep 160 bytes before the end mark.
    const Case cases[] = {
        {"two blank lines, then a letter between spaces", "\n  \n  x  ", "x  (3 lines)"},
        {"one line of 100 characters", std::string(100, 'q'), std::string(80, 'q') + "\xE2\x80\xA6"},
        {"one line and a line feed", "hello\n", "hello  (2 lines)"},
        {"the same without the line feed", "hello", "hello"},
        {"only line feeds and spaces", " \n \n", "  (3 lines)"},
        {"carriage returns go with the trimming", "\r\nfirst\r\nsecond\r\n", "first  (4 lines)"},
        {"characters, not bytes, are counted", repeat("\xC3\xA9", 81), repeat("\xC3\xA9", 80) + "\xE2\x80\xA6"},
        {"a no-break space is white space", "\xC2\xA0 word \xC2\xA0", "word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(label_with_line_count(c.text), c.label);
    }
}

TEST(PasteHistoryWindow, PastesTheChosenEntryIntoAnEditableTabOnly) {
    App app([] {});
    Document& doc = add_text_tab(app, "one\n");
    PasteHistoryWindow& window = app.windows.find<PasteHistoryWindow>();
    EXPECT_FALSE(command_enabled(app, Command(cmd::kPasteHistory))) << "nothing copied yet";
    window.open(app);
    EXPECT_FALSE(window.is_open());
    EXPECT_EQ(app.status.message->text, "Nothing copied yet.");

    // Index 0 is now "newer" and index 1 is "older".
    window.history().record("older");
    window.history().record("newer");
    EXPECT_TRUE(command_enabled(app, Command(cmd::kPasteHistory)));
    window.open(app);
    ASSERT_TRUE(window.is_open());
    EXPECT_EQ(window.selected(), 0u) << "the newest entry is selected";
    window.choose(app, 5);
    EXPECT_TRUE(window.is_open()) << "an index outside the history is ignored";
    // The entry goes in at the start of "one\n", which gives "olderone\n".
    window.choose(app, 1);
    EXPECT_FALSE(window.is_open());
    EXPECT_EQ(doc.tree.read_vec(0, doc.text_length()), std::optional<std::string>("olderone\n"));

    // Being read-only doesn't keep the window from opening; the choice itself takes the other path
    // and leaves the text as it was.
    doc.set_read_only(true);
    window.open(app);
    window.choose(app, 0);
    EXPECT_EQ(app.status.message->text, "The document is read-only: the text was copied to the clipboard.");
    EXPECT_EQ(doc.tree.read_vec(0, doc.text_length()), std::optional<std::string>("olderone\n"));
}

TEST(PasteHistoryWindow, TheStateFileHoldsTheTextsOnlyWhileKeepIsOn) {
    App app([] {});
    PasteHistoryWindow& window = app.windows.find<PasteHistoryWindow>();
    window.history().record("first\nline");
    window.history().record("back\\slash");
    EXPECT_TRUE(session_state_round_trip(app).lines.values(kPasteHistoryKey.key).empty()) << "keep is off";
    window.history().keep = true;
    const SessionState kept = session_state_round_trip(app);
    const auto clips = kept.lines.values(kPasteHistoryKey.key);
    // Values are stored escaped and newest first, so the second text recorded leads.
    EXPECT_EQ(std::vector<std::string>(clips.begin(), clips.end()),
              (std::vector<std::string>{escape_clip("back\\slash"), escape_clip("first\nline")}));

    // A second App begins with its own history, so whatever it holds afterwards came from the
    // loaded state.
    App next([] {});
    LoadedState loaded;
    loaded.state = kept;
    apply_loaded_state(next, loaded, false);
    const PasteHistoryWindow& restored = next.windows.find<PasteHistoryWindow>();
    // Equality covers order as well as unescaping: passing the stored values to record one by one,
    // newest first, would reverse them and fail here.
    EXPECT_EQ(restored.history().entries, window.history().entries);
    EXPECT_TRUE(restored.history().keep) << "a state file with entries turns keep on";
}

}  // namespace
}  // namespace quorvel
