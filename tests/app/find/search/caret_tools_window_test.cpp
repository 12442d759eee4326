// Stepping and caret tools in the real program's window: F4 and Shift+F4 through the Find All
// matches with "Match i of n" and wrap, the matching lines copied from the results panel, the bracket pair at the caret highlighted, Ctrl+] to its
// partner and Ctrl+B selecting the pair, and Ctrl+; adding a cursor at each next occurrence.
#include <gtest/gtest.h>

#include <fstream>

#include "support/program_window.h"

namespace quorvel {
namespace {

class CaretToolsWindowTest : public ProgramWindowTest {
protected:
    static bool selected(const std::string& dump, std::uint64_t anchor, std::uint64_t caret) {
        return field(dump, "anchor") == anchor && field(dump, "caret") == caret;
    }
    static bool has(const std::string& dump, const std::string& line) { return dump.find("\n" + line + "\n") != std::string::npos; }
    std::string open_file(const std::string& text) {
        std::ofstream(dir / "text.txt") << text;
        start({(dir / "text.txt").string()});
        return wait_dump([](const std::string& t) { return !rows_of(t).empty(); }, "the file", 30);
    }
};

TEST_F(CaretToolsWindowTest, F4StepsThroughTheFindAllMatchesAndWraps) {
    // "beta" at 6, 11 and 28.
    open_file("alpha beta\nbeta gamma\nalpha beta\n");
    xdo({"key", "ctrl+f"});
    wait_dump([](const std::string& t) { return t.find("\npanel search ") != std::string::npos; }, "the search bar");
    xdo({"type", "--delay", "40", "beta"});
    wait_dump([](const std::string& t) { return t.find("\ntext search/field\tbeta\n") != std::string::npos; }, "the pattern");
    click_item("search/find-all");
    wait_dump([](const std::string& t) { return t.find("\ntext results/count\t3 matches\n") != std::string::npos; }, "Find All", 30);
    struct Step {
        const char* key;
        std::uint64_t anchor, caret;
        const char* status;
    };
    const Step steps[] = {
        {"F4", 6, 10, "Match 1 of 3"},       {"F4", 11, 15, "Match 2 of 3"}, {"shift+F4", 6, 10, "Match 1 of 3"},
        {"shift+F4", 28, 32, "Match 3 of 3"}, {"F4", 6, 10, "Match 1 of 3"},
    };
    for (const Step& s : steps) {
        xdo({"key", s.key});
        wait_dump([&](const std::string& t) { return selected(t, s.anchor, s.caret) && has(t, std::string("status ") + s.status); },
                  s.status, 30);
    }
    screenshot("result-steps");

    // "Copy lines" takes every line with a match; pasted at the end, the text doubles.
    click_item("results/copy");
    xdo({"key", "ctrl+End"});
    xdo({"key", "ctrl+v"});
    wait_dump([](const std::string& t) { return field(t, "length") == 66; }, "the copied lines pasted", 30);
}

TEST_F(CaretToolsWindowTest, TheBracketPairIsHighlightedAndCtrlBracketAndCtrlBUseIt) {
    // "(" at 4 pairs with ")" at 14, "[" at 8 with "]" at 13.
    std::string d = open_file("call(a, [1, 2]) end\n");
    for (int i = 0; i < 4; ++i) xdo({"key", "Right"});
    d = wait_dump([](const std::string& t) { return field(t, "caret") == 4 && has(t, "brackets 4-5 14-15"); },
                  "the pair at the caret highlighted", 30);
    screenshot("bracket-pair");
    xdo({"key", "ctrl+bracketright"});
    d = wait_dump([](const std::string& t) { return selected(t, 14, 14); }, "the caret on the partner", 30);
    xdo({"key", "ctrl+b"});
    d = wait_dump([](const std::string& t) { return selected(t, 4, 15); }, "the whole pair selected", 30);
    EXPECT_EQ(d.find("\nbrackets "), std::string::npos) << "no highlight while text is selected";
}

TEST_F(CaretToolsWindowTest, CtrlSemicolonAddsACursorAtEachNextOccurrence) {
    // "foo" at 0, 8 and 16; "Foo" at 20 does not count.
    open_file("foo bar foo baz foo Foo\n");
    xdo({"key", "ctrl+semicolon"});
    wait_dump([](const std::string& t) { return selected(t, 0, 3); }, "the word selected", 30);
    xdo({"key", "ctrl+semicolon"});
    wait_dump([](const std::string& t) { return selected(t, 8, 11) && has(t, "cursors 2"); }, "a second cursor", 30);
    xdo({"key", "ctrl+semicolon"});
    wait_dump([](const std::string& t) { return selected(t, 16, 19) && has(t, "cursors 3"); }, "a third cursor", 30);
    screenshot("next-occurrence");
    xdo({"key", "ctrl+semicolon"});
    const std::string d = wait_dump([](const std::string& t) { return has(t, "status Every occurrence already has a cursor"); },
                                    "every occurrence has a cursor", 30);
    EXPECT_TRUE(has(d, "cursors 3"));
    // Typing goes to every cursor.
    xdo({"type", "X"});
    wait_dump([](const std::string& t) { return field(t, "length") == 18; }, "three occurrences replaced by X", 30);
}

}  // namespace
}  // namespace quorvel
