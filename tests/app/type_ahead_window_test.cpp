// Keys typed right after a chord, as a person types ahead, in the real program under Xvfb: each
// command that opens a field gives it the keyboard, and the keys pressed between the chord and
// the frame in which the field holds it go to that field, in order; none reaches the document.
// Every chord here is followed by its typing in one xdotool call, with no wait between them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/program_window.h"

namespace quorvel {
namespace {

class TypeAheadWindowTest : public ProgramWindowTest {
protected:
    // Starts the program on a small file and waits for its rows.
    std::uint64_t start_on_words() {
        const fs::path file = dir / "words.txt";
        std::ofstream(file) << "alpha beta\nbeta gamma\nstatus unpack half\n";
        fs::remove(dir / "view.txt");  // a dump of an earlier start is not this one's
        start({file.string()});
        wait_dump([](const std::string& t) { return rows_of(t).size() >= 3; }, "the file", 60);
        return fs::file_size(file);
    }
    // Presses the chord and types `text` at once, in one run of xdotool.
    void chord_then_type(const std::string& chord, const std::string& text) {
        xdo({"key", chord, "type", "--delay", "15", text});
    }
    // Waits until the field `id` shows `text`; the document kept its length and no edit.
    void expect_field(const std::string& id, const std::string& text, std::uint64_t length) {
        const std::string d = wait_dump(item_says(id, text), (id + " showing " + text).c_str(), 60);
        EXPECT_EQ(text_of(d, id), text) << d;
        EXPECT_EQ(field(d, "length"), length) << "typing reached the document";
        EXPECT_EQ(field(d, "modified"), 0u);
    }
};

// Every window that opens a field from a chord: the search bar (Find and Filter lines), go to,
// the command palette and quick open.
TEST_F(TypeAheadWindowTest, KeysTypedRightAfterTheChordReachTheFieldItOpened) {
    struct Case {
        const char* chord;
        const char* field;
        const char* typed;
    };
    const std::vector<Case> cases = {
        {"ctrl+f", "search/field", "gamma"},
        {"ctrl+alt+f", "search/field", "beta"},
        {"ctrl+g", "goto/text", "2"},
        {"ctrl+shift+p", "palette/query", "zoom"},
        {"ctrl+q", "quick-open/query", "words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chord);
        const std::uint64_t length = start_on_words();
        chord_then_type(c.chord, c.typed);
        expect_field(c.field, c.typed, length);
        stop();
    }
}

// Ctrl+F over a bar that holds an old pattern selects it, so typing replaces it; Ctrl+A in the
// field selects what it holds, and the key typed right after replaces all of it.
TEST_F(TypeAheadWindowTest, TypingReplacesTheSelectedOldPatternAndWhatCtrlASelected) {
    const std::uint64_t length = start_on_words();
    chord_then_type("ctrl+f", "status");
    expect_field("search/field", "status", length);
    xdo({"key", "Escape"});
    wait_dump([](const std::string& t) { return t.find("\npanel search ") == std::string::npos; }, "the bar closed", 60);

    chord_then_type("ctrl+f", "unpack");
    expect_field("search/field", "unpack", length);
    // Again while the field already has the keyboard.
    chord_then_type("ctrl+f", "half");
    expect_field("search/field", "half", length);

    xdo({"key", "ctrl+a", "type", "--delay", "15", "beta"});
    expect_field("search/field", "beta", length);
}

}  // namespace
}  // namespace quorvel
