// Keys typed right after a chord, as a person types ahead, in the real program under Xvfb: each
// command that opens a field gives it the keyboard, and the keys pressed between the chord and
// the frame in which the field holds it go to that field, in order; none reaches the document.
// Every chord here is followed by its typing in one xdotool call, with no wait between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "support/program_window.h"

namespace quorvel {
namespace {

// A CPU load of about twice the machine's cores while it lives: busy processes that end by
// themselves after four minutes at the latest, and are stopped when it goes.
class BusyMachine {
public:
    BusyMachine() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < 2 * cores; ++i) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::alarm(240);
                for (;;) asm volatile("" ::: "memory");  // a loop the compiler keeps
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~BusyMachine() {
        for (const pid_t child : children_) ::kill(child, SIGKILL);
        for (const pid_t child : children_) ::waitpid(child, nullptr, 0);
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    std::vector<pid_t> children_;
};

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

// Export lines, chosen in the palette, gives "From line" the keyboard with the caret's line
// selected: the number typed right after Enter replaces it, the second opening too (the toolkit
// would put the caret back after the old number).
TEST_F(TypeAheadWindowTest, ANumberTypedRightAfterExportLinesOpensIsItsFirstLine) {
    const std::uint64_t length = start_on_words();
    for (const char* typed : {"2", "3"}) {
        SCOPED_TRACE(typed);
        open_palette();
        xdo({"type", "--delay", "15", "export lines"});
        wait_dump(item_says("palette/row/0", "Advanced: Export lines\u2026"), "the command found", 60);
        xdo({"key", "Return", "type", "--delay", "15", typed});
        expect_field("export-lines/from", typed, length);
        xdo({"key", "Escape"});
        wait_dump([](const std::string& t) { return !visible_item(t, "export-lines/window"); }, "the window closed", 60);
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

// Escape ends the find field's editing and closes its bar; the keys typed right after it are the
// document's again, also in the very next frame, which the toolkit still begins as if the field
// were being typed into.
TEST_F(TypeAheadWindowTest, KeysTypedRightAfterEscapeFromAFieldReachTheDocument) {
    const std::uint64_t length = start_on_words();
    xdo({"key", "--delay", "0", "ctrl+f", "b", "e", "t", "a", "Escape", "ctrl+End", "type", "--delay", "0", "!"});
    const std::string d = wait_dump([&](const std::string& t) { return field(t, "length") == length + 1; }, "the mark typed", 60);
    EXPECT_EQ(field(d, "caret"), length + 1) << "Ctrl+End went to the end before the mark\n" << d;
    EXPECT_EQ(d.find("\npanel search "), std::string::npos) << d;
}

// The same in the table grid, on a loaded machine: a cell clicked, the find field opened and
// typed into, then Escape and five Downs at once. The Downs arriving in the frame after the one
// in which Escape ended the field's editing are the grid's too: the view moves five rows.
TEST_F(TypeAheadWindowTest, TheTableGridTakesTheKeysTypedRightAfterEscapeFromAField) {
    const fs::path file = dir / "rows.csv";
    std::string text = "id,name\n";
    for (int i = 1; i <= 1000; ++i) text += std::to_string(i) + ",row" + std::to_string(i) + "\n";
    std::ofstream(file, std::ios::binary) << text;
    std::vector<std::uint64_t> line_starts{0};
    for (std::size_t at = text.find('\n'); at + 1 < text.size(); at = text.find('\n', at + 1)) line_starts.push_back(at + 1);
    // The line the grid's top stands on ("top N" in its summary), or -1.
    const auto top_line = [&](const std::string& d) -> long {
        const std::string summary = text_of(d, "table/grid").value_or("");
        const std::size_t at = summary.find(" top ");
        if (at == std::string::npos) return -1;
        const std::uint64_t top = std::stoull(summary.substr(at + 5));
        const auto it = std::find(line_starts.begin(), line_starts.end(), top);
        return it == line_starts.end() ? -1 : long(it - line_starts.begin());
    };
    start({file.string()});
    std::string d = wait_dump([&](const std::string& t) { return visible_item(t, "table/row/0") && top_line(t) >= 0; },
                              "the grid", 60);
    const BusyMachine load;
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE("try " + std::to_string(n + 1));
        const long before = top_line(settled_dump());
        ASSERT_GE(before, 0);
        press_item("table/row/1");
        xdo({"key", "--delay", "0", "ctrl+f", "x", "Escape", "Down", "Down", "Down", "Down", "Down"});
        d = wait_dump([&](const std::string& t) { return top_line(t) == before + 5 && !t.contains("\npanel search "); },
                      "the view five rows down and the search bar closed", 120);
        ASSERT_EQ(top_line(d), before + 5) << d;
        EXPECT_EQ(field(d, "length"), text.size()) << "typing reached the document";
    }
}

// A chord typed ahead on a loaded machine, as a person types with no wait: the keys after it
// are the text of the field it opened, Enter chooses from what that text lists, and none runs a
// chord or reaches the document. Each case is tried ten times in one run of the program.
struct LoadedCase {
    const char* name;
    std::vector<std::string> keys;  // one run of xdotool ("type" takes the rest); "{word}" is the try's word
    const char* field = "";   // the field that shows the try's word once the keys took effect
    const char* window = "";  // or an item that shows then
    const char* panel = "";   // and a panel that shows then
    const char* gone = "";    // what Escape takes away again
    bool pattern_first = false;  // the search bar holds a pattern, the keyboard is in the document
};

// Two words in turn, so that a field still showing the last try's never passes for this one's.
const char* word_of_try(int n) { return n % 2 == 0 ? "gamma" : "beta"; }

class LoadedTypeAheadWindowTest : public TypeAheadWindowTest, public ::testing::WithParamInterface<LoadedCase> {
protected:
    static bool has(const std::string& d, const std::string& text) { return d.find(text) != std::string::npos; }
    static bool took_effect(const LoadedCase& c, const std::string& d, int n) {
        if (*c.field && text_of(d, c.field) != std::string(word_of_try(n))) return false;
        if (*c.window && !has(d, std::string("\nitem ") + c.window + " ")) return false;
        return !*c.panel || has(d, std::string("\npanel ") + c.panel + " ");
    }
};

TEST_P(LoadedTypeAheadWindowTest, KeysAfterTheChordAreTheFieldsText) {
    const LoadedCase& c = GetParam();
    const std::uint64_t length = start_on_words();
    if (c.pattern_first) {
        chord_then_type("ctrl+f", "alpha");
        expect_field("search/field", "alpha", length);
        xdo({"key", "Escape"});
        wait_dump([](const std::string& t) { return !has(t, "\npanel search "); }, "the bar closed", 60);
    }
    const BusyMachine load;
    for (int n = 0; n < 10; ++n) {
        SCOPED_TRACE("try " + std::to_string(n + 1));
        std::vector<std::string> keys = c.keys;
        for (std::string& k : keys) {
            if (k == "{word}") k = word_of_try(n);
        }
        xdo(keys);
        // Another tab is a chord that ran (Ctrl+N, or New chosen from an empty query).
        const std::string d = wait_dump(
            [&](const std::string& t) { return took_effect(c, t, n) || !t.starts_with("tab 1/1 "); }, c.name, 120);
        ASSERT_TRUE(d.starts_with("tab 1/1 words.txt")) << "a chord ran\n" << d;
        ASSERT_TRUE(took_effect(c, d, n)) << d;
        EXPECT_EQ(field(d, "length"), length) << "typing reached the document";
        xdo({"key", "Escape"});
        wait_dump([&](const std::string& t) { return !has(t, c.gone); }, "closed again", 120);
    }
}

// Keys typed ahead on a loaded machine, many in one slow frame: each press has its effect, also
// a second press of one key, a key the toolkit's field acts on after another, text after such a
// key, Shift changing between them, and Escape after an Escape that a window took from the
// frame's events (the shortcuts window's). The field's runs pause 8 ms between keys, half of it
// between a key's release and the next press: a key let go and pressed again within 2 ms
// reaches the program as one held key repeating.
// A copy or cut of more than a few mebibytes runs as a job, so its text reaches the clipboard a
// few frames later: the paste or the edit typed right after it waits for that text.
TEST_F(TypeAheadWindowTest, APasteOrEditTypedRightAfterALongCopyOrCutHasItsText) {
    const fs::path file = dir / "long.log";
    {
        std::ofstream out(file);
        for (int i = 0; i < 70'000; ++i) out << "2026-12-30 08:00:00 INFO request " << i << " served from the second cache\n";
    }
    const std::uint64_t length = fs::file_size(file);
    ASSERT_GT(length, 4'194'304u) << "a copy of this much runs as a job";
    start({file.string()});
    wait_dump([](const std::string& t) { return rows_of(t).size() >= 5; }, "the file", 60);

    xdo({"key", "--delay", "0", "ctrl+a", "ctrl+c", "ctrl+n", "ctrl+v"});
    std::string d = wait_dump([&](const std::string& t) { return t.starts_with("tab 2/2 Untitled") && field(t, "length") == length; },
                              "the new tab with the pasted file", 120);
    EXPECT_EQ(field(d, "modified"), 1u);

    // Right then Return, typed before the cut reached the clipboard, would change the text under
    // the cut: it would copy and remove nothing.
    xdo({"key", "--delay", "0", "ctrl+a", "ctrl+x", "Right", "Return"});
    d = wait_dump([&](const std::string& t) { return field(t, "length") == 1 || field(t, "length") == length + 1; },
                  "the cut and the line break", 120);
    EXPECT_EQ(field(d, "length"), 1u) << "the line break came before the cut";
    xdo({"key", "ctrl+alt+1"});
    wait_dump([](const std::string& t) { return t.starts_with("tab 1/2 long.log"); }, "the first tab", 60);
    xdo({"key", "--delay", "0", "ctrl+End", "ctrl+v"});
    d = wait_dump([&](const std::string& t) { return field(t, "length") == 2 * length; }, "the cut text pasted", 120);
    EXPECT_EQ(field(d, "modified"), 1u);
}

TEST_F(TypeAheadWindowTest, EveryKeyTypedAheadOnABusyMachineHasItsEffect) {
    const fs::path file = dir / "list.txt";
    std::ofstream(file) << "keep\npear\napple\nfig\nlast\n";
    start({file.string()});
    wait_dump([](const std::string& t) { return rows_of(t).size() >= 5; }, "the file", 60);
    const std::uint64_t length = fs::file_size(file);
    const BusyMachine load;
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE("try " + std::to_string(n + 1));
        xdo({"key", "--delay", "0", "ctrl+shift+p", "k", "e", "y", "b", "o", "a", "r", "d", "space", "s", "h", "o", "r", "t",
             "c", "u", "t", "s", "Return"});
        wait_dump([](const std::string& t) { return visible_item(t, "shortcuts/window"); }, "the shortcuts window", 120);
        xdo({"key", "Escape"});
        wait_dump([](const std::string& t) { return t.find("\nitem shortcuts/window ") == std::string::npos; },
                  "the shortcuts window closed", 120);
        // Three lines selected from the second one, and the Run command window (F9) over them.
        xdo({"key", "--delay", "0", "ctrl+Home", "Down", "shift+Down", "shift+Down", "shift+Down", "F9"});
        std::string d = wait_dump([](const std::string& t) { return t.find("\nitem run-command/command ") != std::string::npos; },
                                  "the Run command window", 120);
        EXPECT_EQ(field(d, "anchor"), 5u) << d;
        EXPECT_EQ(field(d, "caret"), 20u) << "each Shift+Down moves a line\n" << d;
        xdo({"key", "Escape"});
        wait_dump([](const std::string& t) { return t.find("\nitem run-command/") == std::string::npos; },
                  "the window closed by Escape", 120);

        // The search bar's field: "xgamxma", Left twice, Backspace, Home and Delete leave "gamma";
        // "gamma" with Shift+Home selected and typed over is "beta".
        const bool edits = n % 2 == 0;
        std::vector<std::string> keys = {"key", "--delay", "8", "ctrl+f"};
        for (const char* k : edits ? std::vector<const char*>{"x", "g", "a", "m", "x", "m", "a", "Left", "Left", "BackSpace",
                                                              "Home", "Delete"}
                                   : std::vector<const char*>{"g", "a", "m", "m", "a", "shift+Home", "b", "e", "t", "a"})
            keys.emplace_back(k);
        xdo(keys);
        const char* word = edits ? "gamma" : "beta";
        d = wait_dump([&](const std::string& t) { return text_of(t, "search/field") == std::string(word); }, word, 120);
        EXPECT_EQ(field(d, "length"), length) << "typing reached the document";
        xdo({"key", "Escape"});
        wait_dump([](const std::string& t) { return t.find("\npanel search ") == std::string::npos; }, "the bar closed", 120);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chords, LoadedTypeAheadWindowTest,
    ::testing::Values(
        // "go to line" and Enter: the go-to window, not the first command of an empty query (New).
        LoadedCase{.name = "palette_then_enter",
                   .keys = {"key", "--delay", "0", "ctrl+shift+p", "g", "o", "space", "t", "o", "space", "l", "i", "n", "e",
                            "Return"},
                   .window = "goto/text", .gone = "\nitem goto/text "},
        LoadedCase{.name = "quick_open", .keys = {"key", "ctrl+q", "type", "--delay", "0", "{word}"},
                   .field = "quick-open/query", .gone = "\nitem quick-open/query "},
        LoadedCase{.name = "go_to_time", .keys = {"key", "ctrl+shift+t", "type", "--delay", "0", "{word}"},
                   .field = "goto/text", .gone = "\nitem goto/text "},
        // The filter runs with the bar's pattern, and the keys typed next replace it in the field.
        LoadedCase{.name = "filter_over_a_pattern", .keys = {"key", "ctrl+alt+f", "type", "--delay", "0", "{word}"},
                   .field = "search/field", .panel = "filter", .gone = "\npanel search ", .pattern_first = true}),
    [](const ::testing::TestParamInfo<LoadedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
