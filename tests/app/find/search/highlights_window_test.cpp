// The Highlights window and the saved searches in the real program's window: a pattern added
// from the window's row and painted, its colour changed by a click on the swatch, a bad
// expression refused with its error; a search saved from the search bar's "★" menu and run
// from it again as a filter.
#include <gtest/gtest.h>

#include <fstream>

#include "support/program_window.h"

namespace quorvel {
namespace {

// Input reaches the program from outside and is handled later, so the tests put a wait_dump after
// most presses and keystrokes and go on once the dump shows the effect.
class HighlightsWindowTest : public ProgramWindowTest {
protected:
    static bool has(const std::string& dump, const std::string& line) { return dump.find("\n" + line + "\n") != std::string::npos; }
    // An id missing from the dump gives no value, which equals no text, so a wait on shows simply
    // goes on until the item appears.
    static bool shows(const std::string& dump, const std::string& id, const std::string& text) {
        return text_of(dump, id) == text;
    }
    // The temporary stream closes at the end of its statement, so the text is on disk before start
    // opens it. Waiting for the first row keeps later keys from arriving before the file is shown.
    void open_file(const std::string& text) {
        std::ofstream(dir / "text.log") << text;
        start({(dir / "text.log").string()});
        wait_dump([](const std::string& t) { return !rows_of(t).empty(); }, "the file", 30);
    }
};

TEST_F(HighlightsWindowTest, APatternIsAddedRecolouredAndABadOneRefused) {
    open_file("error one\nwarn two\nerror three\n");
    open_palette();
    xdo({"type", "--delay", "40", "highlights"});
    // Return acts on the palette as it stands, so row 0 has to be the Highlights command first;
    // value_or covers dumps in which the row does not exist yet.
    wait_dump([](const std::string& t) { return text_of(t, "palette/row/0").value_or("").find("Highlights") != std::string::npos; },
              "the command found", 30);
    xdo({"key", "Return"});
    std::string d = wait_dump([](const std::string& t) { return t.find("\nitem highlights/empty ") != std::string::npos; },
                              "the empty window", 30);
    press_item("highlights/text");
    xdo({"type", "--delay", "40", "error"});
    // Pressing add before all five letters have arrived would add a shorter pattern.
    wait_dump([](const std::string& t) { return shows(t, "highlights/text", "error"); }, "the typed pattern", 30);
    press_item("highlights/add");
    d = wait_dump([](const std::string& t) { return shows(t, "highlights/row/0/pattern", "error"); }, "the new row", 30);
    EXPECT_EQ(text_of(d, "highlights/row/0/colour"), "0");
    // value_or accepts both an item without text and an item that is not in the dump.
    EXPECT_EQ(text_of(d, "highlights/text").value_or(""), "") << "the row is emptied once added";
    screenshot("highlights-added");
    press_item("highlights/row/0/colour");
    wait_dump([](const std::string& t) { return shows(t, "highlights/row/0/colour", "1"); }, "the next colour", 30);

    press_item("highlights/regex");
    // The click on the regex switch came in between, so the field is pressed again before typing.
    press_item("highlights/text");
    // The group is never closed, which is an error only as a regular expression; taken literally
    // the same text would be added as a second row.
    xdo({"type", "--delay", "40", "wa(rn"});
    press_item("highlights/add");
    d = wait_dump([](const std::string& t) { return t.find("\nitem highlights/error ") != std::string::npos; }, "the error", 30);
    EXPECT_EQ(text_of(d, "highlights/text"), "wa(rn") << "the text stays to be corrected";
    // Row 0 still holds "error", so a wrongly accepted pattern would appear as row 1.
    EXPECT_FALSE(text_of(d, "highlights/row/1/pattern")) << "nothing was added";
    screenshot("highlights-error");

    press_item("highlights/remove-all");
    wait_dump([](const std::string& t) { return t.find("\nitem highlights/empty ") != std::string::npos; }, "emptied", 30);
}

TEST_F(HighlightsWindowTest, ASavedSearchRunsAsAFilter) {
    open_file("keep a\ndrop b\nkeep c\n");
    xdo({"key", "ctrl+f"});
    wait_dump([](const std::string& t) { return t.find("\npanel search ") != std::string::npos; }, "the search bar", 30);
    // No click comes first: opening the bar has to put the keyboard in its field.
    xdo({"type", "--delay", "40", "keep"});
    wait_dump([](const std::string& t) { return shows(t, "search/field", "keep"); }, "the pattern", 30);
    press_item("search/saved");
    wait_dump([](const std::string& t) { return t.find("\nitem search/saved/name ") != std::string::npos; }, "the menu", 30);
    press_item("search/saved/name");
    xdo({"type", "--delay", "40", "kept lines"});
    wait_dump([](const std::string& t) { return shows(t, "search/saved/name", "kept lines"); }, "the name", 30);
    press_item("search/saved/save");
    std::string d = wait_dump([](const std::string& t) { return shows(t, "search/saved/0", "kept lines"); }, "the saved entry", 30);
    EXPECT_EQ(text_of(d, "search/saved/name").value_or(""), "") << "the name field is emptied";
    screenshot("saved-search-menu");

    // Another pattern in the bar; running the saved search brings its own back and filters. The
    // first click only closes the menu.
    press_item("search/field");
    wait_dump([](const std::string& t) { return t.find("\nitem search/saved/name ") == std::string::npos; }, "the menu closed", 30);
    press_item("search/field");
    // Selecting the old pattern makes the typing replace it; otherwise the field would hold both
    // words.
    xdo({"key", "ctrl+a"});
    xdo({"type", "--delay", "40", "other"});
    // With "other" in the field, finding "keep" there later proves that the saved search brought
    // it back.
    wait_dump([](const std::string& t) { return shows(t, "search/field", "other"); }, "another pattern", 30);
    press_item("search/saved");
    wait_dump([](const std::string& t) { return t.find("\nitem search/saved/0 ") != std::string::npos; }, "the menu again", 30);
    press_item("search/saved/0");
    // Both conditions are tested on one dump, so the restored pattern and the filter panel are
    // present together.
    d = wait_dump([](const std::string& t) { return shows(t, "search/field", "keep") && t.find("\npanel filter ") != std::string::npos; },
                  "the filter of the saved search", 30);
    screenshot("saved-search-run");
}

}  // namespace
}  // namespace quorvel
