// A small window crowded with menus and panels, in the real program under Xvfb: a click in a
// field gives it the keyboard whatever menu was open before, and the panels below the text leave
// it rows to read, squeezing themselves for one more or saying why it cannot show.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/program_window.h"

namespace quorvel {
namespace {

class CrowdedWindowTest : public ProgramWindowTest {
protected:
    static bool has(const std::string& d, const std::string& text) { return d.find(text) != std::string::npos; }
    // A log of `lines` lines, every seventh an ERROR line, with a timestamp each.
    fs::path log_file(int lines) {
        const fs::path file = dir / "app.log";
        std::ofstream out(file);
        for (int i = 0; i < lines; ++i) {
            out << "2026-12-28 10:" << (10 + i / 60) << ":" << (10 + i % 50) << " " << (i % 7 == 0 ? "ERROR" : "INFO")
                << " request " << i << " served in " << (i % 90) << " ms\n";
        }
        return file;
    }
    // The search bar holding ERROR, and the filter of it below the text.
    void search_and_filter() {
        xdo({"key", "ctrl+f"});
        wait_focus("search/field", 30);
        xdo({"type", "--delay", "15", "ERROR"});
        wait_dump(item_says("search/field", "ERROR"), "the pattern", 30);
        xdo({"key", "Return"});  // found once: the pattern is in the history
        xdo({"key", "ctrl+alt+f"});
        wait_dump([](const std::string& t) { return has(t, "\nitem filter/count ") && has(t, "\nitem filter/row/0 "); },
                  "the filter's lines", 60);
    }
    // Opens the menu behind `menu` and waits for `inside` in it; with `escape`, presses Escape
    // (which leaves the menu open); then a click in `field` and `typed` right after it, with no
    // wait: the field shows what it held with `typed` after it, and the document is as it was.
    void click_field_after_menu(const std::string& menu, const std::string& inside, bool escape, const std::string& field,
                                const std::string& typed) {
        SCOPED_TRACE(menu + (escape ? ", Escape" : "") + " then " + field);
        const std::string before = read_dump();
        const std::string held = text_of(before, field).value_or("");
        const std::uint64_t length = ProgramWindowTest::field(before, "length");
        click_item(menu);
        wait_dump([&](const std::string& t) { return visible_item(t, inside); }, inside.c_str(), 30);
        if (escape) xdo({"key", "Escape"});
        click_item(field);
        xdo({"type", "--delay", "0", typed});
        const std::string d = wait_dump(
            [&](const std::string& t) {
                return text_of(t, field) == held + typed || ProgramWindowTest::field(t, "length") != length;
            },
            (typed + " in " + field).c_str(), 30);
        EXPECT_EQ(text_of(d, field), held + typed) << d;
        EXPECT_EQ(ProgramWindowTest::field(d, "length"), length) << "the keys went to the document";
    }
};

// The folded "⋯" menus of the search bar and the filter header, and the search history's list,
// at 800 x 600: a click in the search field or the filter's narrowing field after any of them.
TEST_F(CrowdedWindowTest, AClickInAFieldTakesTheKeyboardWhateverMenuWasOpen) {
    start({log_file(300).string()});
    wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the file shown", 60);
    resize_window(800, 600);
    search_and_filter();
    struct Case {
        const char* menu;
        const char* inside;
        bool escape;  // Escape pressed first, as a person tries to close the menu
        const char* field;
        const char* typed;
    };
    const std::vector<Case> cases = {
        {"search/more", "search/mark", true, "search/field", "zq"},
        {"search/more", "search/mark", false, "search/field", "zr"},
        {"filter/more", "filter/delete", true, "search/field", "zw"},
        {"filter/more", "filter/delete", false, "filter/narrow", "zv"},
        {"search/more", "search/mark", false, "filter/narrow", "zx"},
        {"search/history", "search/history/0", false, "filter/narrow", "zy"},
        {"search/history", "search/history/0", true, "search/field", "zu"},
    };
    for (const Case& c : cases) click_field_after_menu(c.menu, c.inside, c.escape, c.field, c.typed);
    screenshot("crowded-field-after-menu");
}

// The "⋯" menu of a table's strip at 640 x 480, then a click in the search field.
TEST_F(CrowdedWindowTest, AClickInTheSearchFieldAfterTheTableStripsMenu) {
    start({dozen_column_table().string()});
    wait_dump([](const std::string& t) { return has(t, "text table/row/0\t"); }, "the table", 60);
    resize_window(640, 480);
    xdo({"key", "ctrl+f"});
    wait_focus("search/field", 30);
    press_item("table/head/1");
    wait_dump([](const std::string& t) { return visible_item(t, "table/more"); }, "the strip's menu button", 30);
    click_field_after_menu("table/more", "table/clear", false, "search/field", "28");
    // Escape also reaches the table, which lets go of the selected column.
    click_field_after_menu("table/more", "table/clear", true, "search/field", "17");
}

// Find All and the filter at 800 x 600 and at 640 x 480: the text keeps at least five rows and
// each panel shows rows of its list. At 800 x 600 the time histogram takes its room from the two;
// at 640 x 480 there is none, and the status bar says why it does not show, until the filter
// closes and gives it room.
TEST_F(CrowdedWindowTest, PanelsLeaveTheTextItsRowsAndSayWhenOneHasNoRoom) {
    start({log_file(300).string()});
    wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the file shown", 60);
    resize_window(800, 600);
    search_and_filter();
    open_palette();
    xdo({"type", "--delay", "15", "Find all"});
    xdo({"key", "Return"});
    wait_dump([](const std::string& t) { return has(t, "\nitem results/row/0 ") && has(t, "\npanel filter "); },
              "Find All's list", 60);
    const std::string refusal = "No room for another panel: close a panel or make the window larger.";
    // The panel of `id` in a dump: its top and its bottom.
    const auto panel_span = [](const std::string& d, const std::string& id) -> std::optional<std::pair<int, int>> {
        const auto at = d.find("\npanel " + id + " ");
        if (at == std::string::npos) return std::nullopt;
        int x = 0, y = 0, w = 0, h = 0;
        std::istringstream(d.substr(at + 8 + id.size())) >> x >> y >> w >> h;
        return std::pair{y, y + h};
    };
    // The first row of a panel's list lies inside it.
    const auto shows_a_row = [&](const std::string& d, const std::string& panel, const std::string& row) {
        const auto span = panel_span(d, panel);
        const auto at = item_at(d, row);
        return span && at && at->second > span->first && at->second < span->second;
    };
    struct Case {
        int width, height;
        bool room;  // for the histogram too
    };
    for (const Case& c : {Case{800, 600, true}, Case{640, 480, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        resize_window(c.width, c.height);
        std::string d = wait_dump([](const std::string& t) { return has(t, "\npanel results ") && has(t, "\npanel filter "); },
                                  "both panels", 30);
        EXPECT_GE(rows_visible(d), 5) << d;
        EXPECT_TRUE(shows_a_row(d, "results", "results/row/0")) << d;
        EXPECT_TRUE(shows_a_row(d, "filter", "filter/row/0")) << d;
        xdo({"key", "ctrl+shift+h"});
        if (c.room) {
            d = wait_dump([](const std::string& t) { return has(t, "\npanel timeline "); }, "the histogram", 60);
        } else {
            // In a narrow window the message gives way to the caret's fields: it may end in "…".
            const auto says_why = [&](const std::string& t) {
                const std::optional<std::string> shown = text_of(t, "status/message");
                if (!shown) return false;
                if (*shown == refusal) return true;
                const std::string ellipsis = "\xE2\x80\xA6";
                return shown->size() > ellipsis.size() + 8 && shown->ends_with(ellipsis) &&
                       refusal.starts_with(shown->substr(0, shown->size() - ellipsis.size()));
            };
            d = wait_dump(says_why, "why it does not show", 60);
            EXPECT_FALSE(has(d, "\npanel timeline ")) << d;
        }
        EXPECT_GE(rows_visible(d), 5) << d;
        EXPECT_TRUE(shows_a_row(d, "results", "results/row/0")) << d;
        EXPECT_TRUE(shows_a_row(d, "filter", "filter/row/0")) << d;
        screenshot("crowded-panels-" + std::to_string(c.width));
        if (c.room) {
            xdo({"key", "ctrl+shift+h"});
            wait_dump([](const std::string& t) { return !has(t, "\npanel timeline "); }, "the histogram off", 30);
        }
    }
    press_item("filter/close");
    const std::string d = wait_dump([](const std::string& t) { return has(t, "\npanel timeline "); }, "the histogram given room", 60);
    EXPECT_GE(rows_visible(d), 5) << d;
}

// A new tab beside one whose panels fill the window: Find All, the filter and the histogram at
// 800 x 600 and at 1600 x 1200, the filter and the histogram at 640 x 480.
// Those panels show that tab's results; the new tab has none, so its text reaches down to the
// status bar as in a window without panels, and the panels come back with their tab.
TEST_F(CrowdedWindowTest, ANewTabTakesTheHeightTheOtherTabsPanelsUse) {
    struct Case {
        int width, height;
        bool find_all;
    };
    // The panels docked in a dump, by name.
    const auto docked = [](const std::string& d) {
        std::vector<std::string> ids;
        std::istringstream lines(d);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("panel ")) ids.push_back(line.substr(6, line.find(' ', 6) - 6));
        }
        return ids;
    };
    for (const Case& c : {Case{800, 600, true}, Case{1600, 1200, true}, Case{640, 480, false}}) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        stop();
        start({log_file(300).string()});
        wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the file shown", 60);
        resize_window(c.width, c.height);
        search_and_filter();
        if (c.find_all) {
            open_palette();
            xdo({"type", "--delay", "15", "Find all"});
            xdo({"key", "Return"});
            wait_dump([](const std::string& t) { return has(t, "\nitem results/row/0 ") && has(t, "\npanel filter "); },
                      "Find All's list", 60);
        }
        xdo({"key", "ctrl+shift+h"});
        wait_dump([](const std::string& t) { return has(t, "\npanel timeline "); }, "the histogram", 60);
        const std::vector<std::string> crowded = docked(read_dump());
        xdo({"key", "ctrl+n"});
        wait_dump([](const std::string& t) { return has(t, "tab 2/2 "); }, "the new tab", 30);
        std::string d = settled_dump();
        EXPECT_EQ(docked(d), (std::vector<std::string>{"menu", "status", "tabs", "search"})) << d;
        const Layout l = layout_of(d);
        const auto status = d.find("\npanel status ");
        ASSERT_NE(status, std::string::npos) << d;
        int x = 0, status_top = 0;
        std::istringstream(d.substr(status + 14)) >> x >> status_top;
        // Its last row ends above the status bar by less than a row and the sideways scroll bar.
        const float text_bottom = l.top + l.row_height * float(rows_visible(d));
        EXPECT_GT(text_bottom, float(status_top) - l.row_height - 20) << d;
        screenshot("new-tab-beside-panels-" + size);
        // Back in the first tab, its panels are there again.
        press_item("tabs/0");
        wait_dump([&](const std::string& t) { return docked(t) == crowded; }, "its panels back", 30);
    }
}

}  // namespace
}  // namespace quorvel
