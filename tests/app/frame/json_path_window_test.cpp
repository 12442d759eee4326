// The caret's JSON path in the real program: after the caret moves and rests, the path of the
// value under it is computed without any further input (the frame asks for its own repaint once
// the rest is over) and follows each move; at the start of a line it names the member the line holds.
#include "support/program_window.h"

namespace quorvel {
namespace {

std::string json_path_line(const std::string& dump_text) {
    const std::size_t at = dump_text.find("\njson-path ");
    if (at == std::string::npos) return {};
    const std::size_t end = dump_text.find('\n', at + 1);
    return dump_text.substr(at + 1, end - at - 1);
}

TEST_F(ProgramWindowTest, TheCaretsJsonPathFollowsItOnceItRests) {
    std::ofstream(dir / "data.json") << "{\"items\": [\n{\"id\": 1},\n{\"id\": 2, \"name\": \"x\"}\n]}\n";
    start({(dir / "data.json").string()});
    wait_dump([](const std::string& d) { return d.find("\n0\t") != std::string::npos; }, "data.json shown");
    std::string d = wait_dump([](const std::string& d) { return !json_path_line(d).empty(); }, "the path at the start");
    const std::string version = std::to_string(field(d, "version"));
    EXPECT_EQ(json_path_line(d), "json-path " + version + " 0 $");

    // Line 3 begins with the second item.
    xdo({"key", "Down"});
    xdo({"key", "Down"});
    d = wait_dump([](const std::string& d) { return json_path_line(d).ends_with(" $.items[1]"); }, "the second item's path");
    EXPECT_EQ(field(d, "caret"), 23u);
    EXPECT_EQ(json_path_line(d), "json-path " + version + " 23 $.items[1]");

    // Into the "name" member: the caret there once the twenty keys have moved it (the path says
    // ".name" from a few keys earlier on).
    for (int i = 0; i < 20; ++i) xdo({"key", "Right"});
    d = wait_dump([](const std::string& d) { return field(d, "caret") == 43 && json_path_line(d).ends_with(" 43 $.items[1].name"); },
                  "the member's path");
    EXPECT_EQ(field(d, "caret"), 43u);
    screenshot("json-path-of-the-caret");
}

// Go to line puts the caret at the start of the line, in the indentation before a pretty-printed
// member's key: the path is that member's, not the one the line before ended with.
TEST_F(ProgramWindowTest, AfterGoToLineThePathNamesTheMemberOfTheLine) {
    const std::string text =
        "{\n  \"shop\": {\n    \"stock\": {\n      \"warehouse\": \"north\",\n      \"count\": 599,\n"
        "      \"note\": null\n    }\n  }\n}\n";
    std::ofstream(dir / "shop.json") << text;
    start({(dir / "shop.json").string()});
    wait_dump([](const std::string& d) { return !json_path_line(d).empty(); }, "the path at the start");
    xdo({"key", "--delay", "15", "ctrl+g", "5", "Return"});
    const std::uint64_t line_start = text.find("      \"count\"");
    const std::string d = wait_dump([&](const std::string& d) { return field(d, "caret") == line_start; }, "the caret on line 5");
    const std::string expected = " " + std::to_string(line_start) + " $.shop.stock.count";
    const std::string shown =
        json_path_line(wait_dump([&](const std::string& d) { return json_path_line(d).ends_with(expected); }, "the count's path"));
    EXPECT_TRUE(shown.ends_with(expected)) << shown << "\n" << d;
}

}  // namespace
}  // namespace quorvel
