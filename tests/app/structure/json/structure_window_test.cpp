// The structure panel in the real program: opened by its shortcut, a member expanded with the
// mouse, a row clicked to move the caret, the caret's path copied and a typed path gone to.
#include "support/program_window.h"

namespace quorvel {
namespace {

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

    press_item("json/expand/2");
    d = wait_dump([](const std::string& d) { return visible_item(d, "json/row/5"); }, "the items listed");
    EXPECT_EQ(text_of(d, "json/row/3"), "[0]: {\xE2\x80\xA6}");
    EXPECT_EQ(text_of(d, "json/row/5"), "[2]: {\xE2\x80\xA6}");

    const std::uint64_t second = text.find("{\"id\": 11}");
    press_item("json/row/4");
    d = wait_dump([&](const std::string& d) { return field(d, "caret") == second; }, "the caret on the second item");

    press_item("json/copy-path");
    d = wait_dump([](const std::string& d) { return text_of(d, "json/message") == "Copied $.items[1]"; },
                  "the caret's path copied");
    EXPECT_EQ(text_of(d, "json/path"), "$.items[1]") << "the path is left in the field";

    press_item("json/path");
    xdo({"key", "ctrl+a"});
    xdo({"type", "$.items[2].id"});
    xdo({"key", "Return"});
    const std::uint64_t value = text.find("12");
    d = wait_dump([&](const std::string& d) { return field(d, "caret") == value + 2; }, "the typed path's value selected");
    EXPECT_EQ(field(d, "anchor"), value);
    screenshot("structure-panel");
}

// The panel belongs to JSON and XML tabs: on a log tab it would read the first line as the
// top-level value. Its switch stays on, so it comes back on the next JSON or XML tab.
TEST_F(ProgramWindowTest, TheStructurePanelShowsOnlyOnJsonAndXmlTabs) {
    std::ofstream(dir / "app.log") << "2026-12-19T10:00:00Z INFO service started\n2026-12-19T10:00:01Z ERROR disk full\n";
    std::ofstream(dir / "data.json") << "{\"name\": \"demo\"}\n";
    std::ofstream(dir / "page.xml") << "<page><title>demo</title></page>\n";
    start({(dir / "app.log").string(), (dir / "page.xml").string(), (dir / "data.json").string()});
    wait_dump([](const std::string& d) { return d.starts_with("tab 3/3 data.json"); }, "data.json shown", 30);
    xdo({"key", "ctrl+shift+j"});
    wait_dump([](const std::string& d) { return text_of(d, "json/row/0") == "$: {\xE2\x80\xA6}"; }, "the JSON tree", 30);

    const auto on_tab = [](std::string tab, bool panel) {
        return [tab = std::move(tab), panel](const std::string& d) {
            return d.starts_with(tab) && (d.find("\nitem json/title ") != std::string::npos) == panel;
        };
    };
    xdo({"key", "ctrl+shift+F6"});
    wait_dump(on_tab("tab 2/3 page.xml", true), "the XML tab with the panel", 30);
    xdo({"key", "ctrl+shift+F6"});
    std::string d = wait_dump(on_tab("tab 1/3 app.log", false), "the log tab without the panel", 30);
    EXPECT_FALSE(text_of(d, "json/row/0")) << d;
    screenshot("structure-panel-log-tab");
    // Ctrl+Tab goes back to the tab used before: the panel is there again.
    xdo({"key", "ctrl+Tab"});
    d = wait_dump(on_tab("tab 2/3 page.xml", true), "the XML tab with the panel again", 30);
    EXPECT_TRUE(text_of(d, "json/row/0").has_value()) << d;
}

}  // namespace
}  // namespace quorvel
