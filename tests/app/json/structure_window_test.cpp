// The structure panel in the real program: opened by its shortcut, a member expanded with the
// mouse, a row clicked to move the caret, the caret's path copied and a typed path gone to.
#include "support/program_window.h"

namespace quorvel {
namespace {

// The program reacts to keys and clicks in its own time, so the test waits for a dump that shows
// the effect and then checks that same dump, not a later one.
TEST_F(ProgramWindowTest, TheStructurePanelListsExpandsAndGoesToPaths) {
    const std::string text = "{\"name\": \"demo\",\n \"items\": [{\"id\": 10}, {\"id\": 11}, {\"id\": 12}]}\n";
    std::ofstream(dir / "data.json") << text;
    start({(dir / "data.json").string()});
    wait_dump([](const std::string& d) { return d.find("\n0\t") != std::string::npos; }, "data.json shown");

    xdo({"key", "ctrl+shift+j"});
    std::string d = wait_dump([](const std::string& d) { return visible_item(d, "json/row/2"); }, "the top level listed");
    EXPECT_EQ(text_of(d, "json/row/0"), "$: {\xE2\x80\xA6}");
    EXPECT_EQ(text_of(d, "json/row/1"), "name: \"demo\"");
    EXPECT_EQ(text_of(d, "json/row/2"), "items: [\xE2\x80\xA6]");
    EXPECT_FALSE(visible_item(d, "json/row/3")) << "nothing below the top level is read yet";

    // Rows are numbered by their place in the list, so the three items of the opened array take 3
    // to 5, and row 5 in view means the last of them is listed.
    press_item("json/expand/2");
    d = wait_dump([](const std::string& d) { return visible_item(d, "json/row/5"); }, "the items listed");
    EXPECT_EQ(text_of(d, "json/row/3"), "[0]: {\xE2\x80\xA6}");
    EXPECT_EQ(text_of(d, "json/row/5"), "[2]: {\xE2\x80\xA6}");

    // The second item starts at byte 40. Row 4 is [1], because the root, name and items take rows
    // 0 to 2.
    const std::uint64_t second = text.find("{\"id\": 11}");
    press_item("json/row/4");
    d = wait_dump([&](const std::string& d) { return field(d, "caret") == second; }, "the caret on the second item");

    press_item("json/copy-path");
    d = wait_dump([](const std::string& d) { return text_of(d, "json/message") == "Copied $.items[1]"; },
                  "the caret's path copied");
    EXPECT_EQ(text_of(d, "json/path"), "$.items[1]") << "the path is left in the field";

    // The field still holds $.items[1] from the copy, so it is selected whole first and the typed
    // path replaces it.
    press_item("json/path");
    xdo({"key", "ctrl+a"});
    xdo({"type", "$.items[2].id"});
    xdo({"key", "Return"});
    // The first "12" in the text is the value itself, at byte 59: the anchor lands there and the
    // caret at 61, just past it.
    const std::uint64_t value = text.find("12");
    d = wait_dump([&](const std::string& d) { return field(d, "caret") == value + 2; }, "the typed path's value selected");
    EXPECT_EQ(field(d, "anchor"), value);
    screenshot("structure-panel");
}

}  // namespace
}  // namespace quorvel
