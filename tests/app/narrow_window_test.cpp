// Windows of every size: at 800 x 600 and at 1600 x 1200 the bars fold what does not fit into a
// "⋯" menu instead of losing it, tool windows stay inside the main window with their close box
// in reach, open the first time fitted to what they show, Escape closes the focused tool
// window, nothing a window shows is cut at its edge, and text scrolled sideways stays out of the
// gutter. The status bar keeps the caret's fields and whole letters at every size while a long
// message gives way, tool-window titles end before their close box, the hex view scrolls
// sideways to the bytes a narrow window leaves out, and the side bar's long names end in "…".
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_window.h"

namespace quorvel {
namespace {

struct Bounds {
    std::string id;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // the item
    float cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;  // where its window lets it paint
};

class NarrowWindowTest : public ProgramWindowTest {
protected:
    static bool has(const std::string& d, const std::string& text) { return d.find(text) != std::string::npos; }

    // The items whose names start with `prefix`, as the dump's "bounds" lines give them; items
    // that are not laid out (no extent) are left out.
    static std::vector<Bounds> bounds_of(const std::string& d, const std::string& prefix) {
        std::vector<Bounds> out;
        std::istringstream lines(d);
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("bounds " + prefix)) continue;
            std::istringstream fields(line.substr(7));
            Bounds b;
            fields >> b.id >> b.x0 >> b.y0 >> b.x1 >> b.y1 >> b.cx0 >> b.cy0 >> b.cx1 >> b.cy1;
            if (b.x1 > b.x0 && b.y1 > b.y0) out.push_back(b);
        }
        return out;
    }
    // What of `prefix` reaches out of the screen of `width` x `height` or out of its window's
    // clip, one line per item, empty when nothing is cut.
    static std::string cut_items(const std::string& d, const std::string& prefix, int width, int height) {
        std::string out;
        // A selectable row's highlight reaches half the item spacing into the padding on each
        // side, as the toolkit draws it; that is not a cut.
        constexpr float slack = 1, row_slack = 4.5f, row_slack_y = 2.5f;
        for (const Bounds& b : bounds_of(d, prefix)) {
            // List rows reach into the padding and scroll out of view; a resize handle lies
            // on the edge: both by design.
            if (b.id.find("/row/") != std::string::npos || b.id.ends_with("/resize")) continue;
            const bool off_screen = b.x0 < -slack || b.y0 < -slack || b.x1 > float(width) + slack || b.y1 > float(height) + slack;
            const bool clipped =
                b.x0 < b.cx0 - row_slack || b.y0 < b.cy0 - row_slack_y || b.x1 > b.cx1 + row_slack || b.y1 > b.cy1 + slack;
            if (off_screen || clipped) {
                std::ostringstream line;
                line << "\n  " << b.id << " [" << b.x0 << "," << b.y0 << " - " << b.x1 << "," << b.y1 << "] in ["
                     << b.cx0 << "," << b.cy0 << " - " << b.cx1 << "," << b.cy1 << "]";
                out += line.str();
            }
        }
        return out;
    }
    // Pairs of the named items that cover each other.
    static std::string overlaps(const std::string& d, const std::vector<std::string>& ids) {
        std::vector<Bounds> items;
        for (const Bounds& b : bounds_of(d, "")) {
            for (const std::string& id : ids)
                if (b.id == id) items.push_back(b);
        }
        std::string out;
        for (std::size_t i = 0; i < items.size(); ++i) {
            for (std::size_t j = i + 1; j < items.size(); ++j) {
                const Bounds& a = items[i];
                const Bounds& b = items[j];
                if (a.x0 + 1 < b.x1 && b.x0 + 1 < a.x1 && a.y0 + 1 < b.y1 && b.y0 + 1 < a.y1)
                    out += "\n  " + a.id + " and " + b.id;
            }
        }
        return out;
    }
    void resize(int width, int height) { resize_window(width, height); }
    fs::path log_file(const std::string& name, int lines) {
        const fs::path folder = dir / "a-folder-with-a-rather-long-name-as-real-ones-have" / "service-logs-of-december";
        fs::create_directories(folder);
        const fs::path file = folder / name;
        std::ofstream out(file);
        for (int i = 0; i < lines; ++i) {
            out << "2026-12-28 10:" << (10 + i / 60) << ":" << (10 + i % 50) << " " << (i % 7 == 0 ? "ERROR" : "INFO")
                << " request " << i << " served for user " << (i * 37 % 1000) << " in " << (i % 90) << " ms\n";
        }
        return file;
    }
};

// Properties of a file with a long path: inside the main window, nothing cut at 800 x 600, at
// the default size and at 1600 x 1200, and Escape closes it.
TEST_F(NarrowWindowTest, PropertiesFitsAndEscapeClosesIt) {
    const fs::path file = log_file("access-2026-12-28.log", 400);
    start({file.string()});
    wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the file shown", 60);
    struct Size {
        int width, height;
        const char* name;
    };
    const Size sizes[] = {{800, 600, "properties-800x600"}, {1200, 960, "properties-default"}, {1600, 1200, "properties-1600x1200"}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.name);
        resize(size.width, size.height);
        xdo({"key", "ctrl+alt+p"});
        wait_dump([](const std::string& t) { return has(t, "text properties/final-break\t"); }, "the count finished", 120);
        click_item("properties/compute");
        wait_dump([](const std::string& t) { return has(t, "text properties/sha256\t"); }, "the digest", 120);
        // Its place holds over two dumps: the window has fitted its rows.
        std::string d;
        for (const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(8));
             std::chrono::steady_clock::now() < until;) {
            test::pause(std::chrono::milliseconds(200));
            const std::string again = read_dump();
            if (item_at(again, "properties/copy") == item_at(d, "properties/copy")) break;
            d = again;
        }
        d = read_dump();
        ASSERT_TRUE(item_at(d, "properties/copy")) << d;
        EXPECT_EQ(cut_items(d, "properties/", size.width, size.height), "");
        screenshot(size.name);
        // Escape closes the window that has the keyboard.
        point_item("properties/size");
        xdo({"click", "1"});
        xdo({"key", "Escape"});
        wait_dump([](const std::string& t) { return !has(t, "\nitem properties/"); }, "the window closed by Escape", 30);
    }
}

// Each window size is a case of its own: sixteen tool windows opened and checked at one size take
// minutes in a sanitizer build on a busy machine.
struct WindowSize {
    int width, height;
    std::string name;
};
void PrintTo(const WindowSize& size, std::ostream* out) { *out << size.name; }
class NarrowToolWindowsTest : public NarrowWindowTest, public ::testing::WithParamInterface<WindowSize> {};

// Tool windows opened the first time, at the default size, at 800 x 600 and at 1600 x 1200, by
// keys only (no pointer moving to wake the program): each shows itself without further input,
// inside the main window, with what it laid out inside its edges (or scrolling to it), and its
// named items whole.
TEST_P(NarrowToolWindowsTest, ToolWindowsOpenFittedToWhatTheyShow) {
    const fs::path log = log_file("app-2026-12-28.log", 400);
    const fs::path csv = dir / "sales-by-city-and-quarter.csv";
    {
        std::ofstream out(csv);
        out << "city,quarter,qty\n";
        for (int i = 0; i < 40; ++i) out << (i % 3 == 0 ? "Oslo" : i % 3 == 1 ? "Rome" : "Lisbon") << ",Q" << (1 + i % 4) << "," << i << "\n";
    }
    struct Opened {
        const char* words;  // typed into the palette
        const char* row;    // how the palette's first row begins
        const char* id;     // the window's name, the prefix of its items
    };
    const Opened windows[] = {
        {"properties", "File: Properties", "properties"},
        {"go to line", "Home: Go to line", "goto"},
        {"find in files", "Home: Find in files", "find-in-files"},
        {"split file", "Advanced: Split file", "split-file"},
        {"export lines", "Advanced: Export lines", "export-lines"},
        {"column editor", "Edit: Column editor", "column-editor"},
        {"run command on selection", "Advanced: Run command", "run-command"},
        {"share safely", "Advanced: Share safely", "share-safely"},
        {"keyboard shortcuts", "Advanced: Keyboard shortcuts", "shortcuts"},
        {"highlights", "View: Highlights", "highlights"},
        {"font", "View: Font", "font"},
        {"third-party licenses", "Help: Third-party licenses", "licenses"},
        {"id patterns", "Home: Id patterns", "id-patterns"},
        {"alerts on new lines", "View: Alerts on new lines", "alerts"},
        {"message patterns", "Home: Message patterns", "patterns"},
        {"web log report", "Home: Web log report", "report"},
    };
    {
        const WindowSize& size = GetParam();
        start({csv.string(), log.string()});
        wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the log shown", 60);
        resize(size.width, size.height);
        // Settled: shown, and the same over two dumps a moment apart.
        const auto settled = [&](const std::string& id) {
            std::string d;
            const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(18));
            do {
                d = wait_dump([&](const std::string& t) { return visible_item(t, id + "/window"); }, (id + " shown").c_str(), 60);
                test::pause(std::chrono::milliseconds(300));
                if (read_dump() == d) return d;
            } while (std::chrono::steady_clock::now() < until);
            return d;
        };
        const auto check = [&](const std::string& id, const std::string& d) {
            const std::vector<Bounds> content = bounds_of(d, id + "/content");
            ASSERT_EQ(content.size(), 1u) << id << "\n" << d;
            const Bounds& c = content[0];
            EXPECT_LE(c.x1, c.cx1 + 1) << id << ": laid out past its right edge";
            EXPECT_LE(c.y1, c.cy1 + 1) << id << ": laid out past its bottom edge";
            // Its named items whole: the window inside the main one, items inside what their
            // window (or the list they are in) shows. A list's rows scroll out at its top and
            // bottom by design: an item of a region shorter than the window is cut only sideways.
            EXPECT_EQ(cut_items(d, id + "/window", size.width, size.height), "") << id;
            for (const Bounds& b : bounds_of(d, id + "/")) {
                if (b.id.ends_with("/window") || b.id.ends_with("/content") || b.id.find("/row/") != std::string::npos) continue;
                const bool in_list = b.cy0 > c.cy0 + 1 || b.cy1 < c.cy1 - 1;
                EXPECT_TRUE(b.x0 >= b.cx0 - 4.5f && b.x1 <= b.cx1 + 4.5f) << b.id << " cut at a side";
                if (!in_list) {
                    EXPECT_TRUE(b.y0 >= b.cy0 - 2.5f && b.y1 <= b.cy1 + 1) << b.id << " cut at the top or bottom";
                }
            }
            screenshot("fitted-" + id + "-" + size.name);
        };
        for (const Opened& w : windows) {
            SCOPED_TRACE(w.id);
            open_palette();
            xdo({"type", "--delay", "40", w.words});
            wait_dump([&](const std::string& t) { return has(t, std::string("text palette/row/0\t") + w.row); }, w.words, 30);
            xdo({"key", "Return"});
            const std::string id = w.id;
            check(id, settled(id));
            xdo({"key", "Escape"});
            wait_dump([&](const std::string& t) { return !has(t, "\nitem " + id + "/window "); }, (id + " closed").c_str(), 30);
        }
        // The table's Group rows window, from its column's menu.
        press_item("tabs/0");
        wait_dump([](const std::string& t) { return has(t, "text table/row/0\t"); }, "the table", 30);
        press_item("table/head/0", 3);
        wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/group"); }, "the column menu");
        press_item("table/menu/group");
        const std::string d = settled("group-rows");
        check("group-rows", d);
        // Its sentence keeps clear of the window's edge.
        const std::vector<Bounds> about = bounds_of(d, "group-rows/about"), content = bounds_of(d, "group-rows/content");
        ASSERT_EQ(about.size(), 1u);
        ASSERT_EQ(content.size(), 1u);
        EXPECT_LE(about[0].x1, content[0].cx1 - 8) << "the sentence runs up against the border";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, NarrowToolWindowsTest,
                         ::testing::Values(WindowSize{1200, 960, "default"}, WindowSize{800, 600, "800x600"},
                                           WindowSize{1600, 1200, "1600x1200"}),
                         [](const ::testing::TestParamInfo<WindowSize>& info) { return info.param.name; });

// The search bar and the filter panel at 800 x 600: what does not fit is in the "⋯" menu, the
// close box stays, the filter header's buttons cover nothing; at 1600 x 1200 all is on the bar.
TEST_F(NarrowWindowTest, SearchBarAndFilterHeaderFold) {
    const fs::path file = log_file("app.log", 300);
    start({file.string()});
    wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the file shown", 60);
    resize(800, 600);
    xdo({"key", "ctrl+f"});
    wait_focus("search/field", 30);
    xdo({"type", "--delay", "40", "ERROR"});
    xdo({"key", "ctrl+alt+f"});
    std::string d = wait_dump([](const std::string& t) { return has(t, "\nitem filter/count ") && has(t, "\nitem filter/took "); },
                              "the filter's header", 60);
    const std::vector<std::string> header = {"filter/count", "filter/context", "filter/whole", "filter/took", "filter/save",
                                             "filter/copy", "filter/keep", "filter/delete", "filter/more", "filter/close"};
    EXPECT_EQ(cut_items(d, "search/", 800, 600), "");
    EXPECT_EQ(cut_items(d, "filter/", 800, 600), "");
    EXPECT_EQ(overlaps(d, header), "");
    EXPECT_TRUE(visible_item(d, "search/close")) << d;
    EXPECT_TRUE(visible_item(d, "filter/close")) << d;
    ASSERT_TRUE(visible_item(d, "search/more")) << d;
    screenshot("search-filter-800x600");
    // The folded buttons are in the menu and work from there.
    click_item("search/more");
    d = wait_dump([](const std::string& t) { return visible_item(t, "search/mark"); }, "Mark in the menu", 30);
    EXPECT_EQ(cut_items(d, "search/", 800, 600), "");
    screenshot("search-more-800x600");
    click_item("search/mark");
    wait_dump([](const std::string& t) { return !visible_item(t, "search/mark"); }, "the menu closed", 30);

    resize(1600, 1200);
    d = wait_dump([](const std::string& t) { return !has(t, "\nitem search/more ") && visible_item(t, "search/filter"); },
                  "the whole bar", 30);
    EXPECT_EQ(cut_items(d, "search/", 1600, 1200), "");
    EXPECT_EQ(cut_items(d, "filter/", 1600, 1200), "");
    EXPECT_EQ(overlaps(d, header), "");
    EXPECT_FALSE(has(d, "\nitem filter/more ")) << d;
    screenshot("search-filter-1600x1200");
}

// The search bar beside the folder side bar at 800 x 600 and at 640 x 480: the field gives way
// so that the "⋯" menu and the close box stay on the bar, nothing of it is cut, the field keeps
// room to read its text, and Find All and Filter work from the menu.
TEST_F(NarrowWindowTest, TheSearchBarBesideTheSideBarKeepsItsMenuAndCloseBox) {
    const fs::path file = log_file("app.log", 300);
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{800, 600}, Case{640, 480}}) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        stop();
        start({file.parent_path().string(), file.string()});
        wait_dump([](const std::string& t) { return has(t, "\n0\t") && has(t, "\npanel folder "); }, "the file and the side bar", 60);
        resize(c.width, c.height);
        xdo({"key", "ctrl+f"});
        wait_focus("search/field", 30);
        xdo({"type", "--delay", "15", "ERROR"});
        std::string d = wait_dump(item_says("search/field", "ERROR"), "the pattern", 30);
        d = settled_dump();
        EXPECT_EQ(cut_items(d, "search/", c.width, c.height), "") << d;
        EXPECT_TRUE(visible_item(d, "search/more")) << d;
        EXPECT_TRUE(visible_item(d, "search/close")) << d;
        const std::vector<Bounds> field = bounds_of(d, "search/field");
        ASSERT_EQ(field.size(), 1u) << d;
        EXPECT_GE(field[0].x1 - field[0].x0, 100) << "room to read the pattern";
        screenshot("search-beside-side-bar-" + size);
        // Find All and Filter from the menu.
        for (const char* item : {"search/find-all", "search/filter"}) {
            SCOPED_TRACE(item);
            click_item("search/more");
            wait_dump([&](const std::string& t) { return visible_item(t, item); }, item, 30);
            screenshot(std::string("search-beside-side-bar-menu-") + size);
            click_item(item);
        }
        wait_dump([](const std::string& t) { return has(t, "\npanel results ") && has(t, "\npanel filter "); },
                  "Find All's list and the filter", 60);
        click_item("search/close");
        wait_dump([](const std::string& t) { return !has(t, "\npanel search "); }, "the bar closed", 30);
    }
}

// The ribbon's theme switch in small windows and at a larger interface scale: never cut at the
// window's edge nor drawn over a title; where the titles leave it no room it is left out whole.
TEST_F(NarrowWindowTest, TheThemeSwitchStaysInsideTheMenuBar) {
    std::ofstream(dir / "notes.txt") << "some notes\n";
    start({(dir / "notes.txt").string()});
    wait_dump([](const std::string& t) { return has(t, "\nitem menu/Help "); }, "the ribbon", 60);
    const std::vector<std::string> row = {"menu/File",   "menu/Home",   "menu/Edit",   "menu/Format",
                                          "menu/View",   "menu/Coding", "menu/Project", "menu/Layout",
                                          "menu/Window", "menu/Advanced", "menu/Help", "menu/theme-switch"};
    struct Case {
        int width, height;
        std::string scale;  // the interface scale, chosen in the View tab when it changes
        bool shown;
    };
    // The row's height, which grows with the interface scale.
    const auto row_height = [](const std::string& t) {
        const std::vector<Bounds> help = bounds_of(t, "menu/Help");
        return help.empty() ? 0.0f : help.front().y1;
    };
    std::string scale = "100";
    for (const Case& c : {Case{640, 480, "100", false}, Case{800, 600, "100", true}, Case{800, 600, "125", true},
                          Case{640, 480, "125", false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + c.scale + " %");
        if (c.scale != scale) {
            const float height = row_height(read_dump());
            click_item("menu/View");
            point_item("menu/View/Interface scale");
            click_item("menu/View/Interface scale/" + c.scale);
            wait_dump([&](const std::string& t) { return row_height(t) > height; }, "the titles scaled", 30);
            scale = c.scale;
        }
        resize(c.width, c.height);
        const std::string d = read_dump();
        EXPECT_EQ(visible_item(d, "menu/theme-switch"), c.shown) << d;
        EXPECT_EQ(cut_items(d, "menu/theme-switch", c.width, c.height), "");
        EXPECT_EQ(overlaps(d, row), "");
        screenshot("theme-switch-" + std::to_string(c.width) + "-" + c.scale);
    }
}

// The strip above a table of a dozen columns, with and without selected columns, in small windows
// and at a larger interface scale: nothing on it is cut at the window's edge or reaches into the
// header row, Text view is always on it, and what does not fit is in its "⋯" menu.
TEST_F(NarrowWindowTest, TheTableStripFitsTheWindow) {
    start({dozen_column_table().string()});
    wait_dump([](const std::string& t) { return has(t, "text table/row/0\t"); }, "the table", 60);
    struct Case {
        int width, height;
        std::string scale;
    };
    // The header row's top, from the centres of its first cell and of the first row below it (a
    // row's height apart): the strip ends above it.
    const auto header_top = [](const std::string& t) {
        const auto head = item_at(t, "table/head/0"), row = item_at(t, "table/row/0");
        return head && row ? float(head->second) - float(row->second - head->second) / 2 : 0.0f;
    };
    std::string scale = "100";
    for (const Case& c : {Case{800, 600, "100"}, Case{640, 480, "100"}, Case{800, 600, "150"}, Case{640, 480, "150"}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + c.scale + " %");
        if (c.scale != scale) {
            const float height = header_top(read_dump());
            click_item("menu/View");
            point_item("menu/View/Interface scale");
            click_item("menu/View/Interface scale/" + c.scale);
            wait_dump([&](const std::string& t) { return header_top(t) > height + 5; }, "the interface scaled", 30);
            scale = c.scale;
        }
        resize(c.width, c.height);
        for (const bool selected : {false, true}) {
            SCOPED_TRACE(selected ? "two columns selected" : "nothing selected");
            if (selected) {
                press_item("table/head/1");
                press_item("table/head/2", 1, "shift");
            }
            const std::string d = wait_dump(
                [&](const std::string& t) { return visible_item(t, "table/text-view") && has(t, "text table/head/0\t"); },
                "the strip", 30);
            EXPECT_EQ(cut_items(d, "table/text-view", c.width, c.height), "");
            for (const char* id : {"table/delimiter", "table/header", "table/options", "table/selection", "table/delete",
                                   "table/clear", "table/more"}) {
                EXPECT_EQ(cut_items(d, id, c.width, c.height), "");
                for (const Bounds& b : bounds_of(d, id)) EXPECT_LE(b.y1, header_top(d) + 1) << id << " reaches into the header row";
            }
            screenshot("table-strip-" + std::to_string(c.width) + "-" + c.scale + (selected ? "-selected" : ""));
            if (selected) xdo({"key", "Escape"});
        }
    }
}

// A file name of 200 characters with spaces, quotes and letters beyond ASCII, at 640 x 480: the
// notice of its unpacked copy keeps its button inside the window, and the column statistics of
// its table keep their window and content inside the main one.
TEST_F(NarrowWindowTest, AHostileLongFileNameStaysInsideTheWindows) {
    std::string name = "report \"quoted\" 'single' données ünïcödé 日本語 ";
    while (name.size() < 190) name += "very long name ";
    const fs::path csv = dir / (name + ".csv"), gz = dir / (name + ".log.gz");
    {
        std::ofstream out(csv);
        out << "id,city,qty\n";
        for (int i = 0; i < 30; ++i) out << i << ",Oslo," << i * 3 << "\n";
    }
    {
        std::ofstream out(dir / "plain.log");
        for (int i = 0; i < 30; ++i) out << "2026-12-28 10:10:" << 10 + i << " INFO line " << i << "\n";
    }
    ASSERT_EQ(test::run_tool({"sh", "-c", "gzip -c \"$0\" > \"$1\"", (dir / "plain.log").string(), gz.string()}).exit_code, 0);
    start({gz.string(), csv.string()});
    wait_dump([](const std::string& t) { return has(t, "text table/row/0\t"); }, "the table", 60);
    resize(640, 480);
    press_item("table/head/1", 3);
    wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/statistics"); }, "the column menu");
    press_item("table/menu/statistics");
    std::string d = wait_dump([](const std::string& t) { return has(t, "text column-stats/Rows\t30"); }, "the statistics", 60);
    d = settled_dump();
    EXPECT_EQ(cut_items(d, "column-stats/", 640, 480), "");
    screenshot("long-name-column-stats");
    xdo({"key", "Escape"});
    wait_dump([](const std::string& t) { return !has(t, "\nitem column-stats/window "); }, "the statistics closed", 30);
    press_item("tabs/0");
    d = wait_dump([](const std::string& t) { return visible_item(t, "banner/0"); }, "the unpacked copy's notice", 60);
    EXPECT_EQ(cut_items(d, "banner/", 640, 480), "");
    screenshot("long-name-banner");
}

// A long status message (a refusal: no id on the caret's line) at 1600 x 1200, 800 x 600 and
// 640 x 480: the caret's fields stay whole in the window, the message gives way with "…", and no
// item of the bar reaches past its edges (the bottoms of "," and "()" were cut by the window's
// last pixel row).
TEST_F(NarrowWindowTest, TheStatusBarKeepsTheCaretsFieldsAndWholeLetters) {
    const fs::path file = log_file("access-2026-12-28.log", 40);
    start({file.string()});
    wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the file shown", 60);
    const std::string refusal =
        "No id on this line (select one, or add its key in Home \xE2\x86\x92 Logs \xE2\x86\x92 Id patterns\xE2\x80\xA6)";
    struct Size {
        int width, height;
        const char* name;
        bool cut;  // the message is too long for the bar
    };
    for (const Size& size : {Size{1600, 1200, "1600x1200", false}, Size{800, 600, "800x600", true},
                             Size{640, 480, "640x480", true}}) {
        SCOPED_TRACE(size.name);
        resize(size.width, size.height);
        xdo({"key", "ctrl+alt+i"});
        std::string d = wait_dump([&](const std::string& t) { return visible_item(t, "status/message") && has(t, "\nstatus " + refusal + "\n"); },
                                  "the message in the bar", 30);
        d = settled_dump();
        EXPECT_EQ(cut_items(d, "status/", size.width, size.height), "");
        for (const char* id : {"status/position", "status/offset"}) {
            const std::vector<Bounds> b = bounds_of(d, id);
            ASSERT_EQ(b.size(), 1u) << id << " is shown\n" << d;
            EXPECT_LE(b[0].x1, float(size.width)) << id;
        }
        EXPECT_EQ(overlaps(d, {"status/position", "status/offset", "status/message", "status/lines"}), "");
        const std::string shown = text_of(d, "status/message").value_or("");
        if (size.cut) {
            EXPECT_TRUE(shown.ends_with("\xE2\x80\xA6") && shown.size() < refusal.size()) << shown;
            EXPECT_TRUE(refusal.starts_with(shown.substr(0, shown.size() - 3))) << shown;
        } else {
            EXPECT_EQ(shown, refusal);
        }
        screenshot(std::string("status-bar-message-") + size.name);
    }
}

// Properties of a file with a long name, at 100 % and at 200 %: the title ends in "…" before the
// close box instead of running under it.
TEST_F(NarrowWindowTest, ALongTitleEndsBeforeTheCloseBox) {
    std::string name = "quarterly-export-of-the-payment-service-access-log";
    while (name.size() < 150) name += "-and-more";
    const fs::path file = dir / (name + ".log");
    {
        std::ofstream out(file);
        for (int i = 0; i < 20; ++i) out << "2026-12-28 10:10:" << 10 + i << " INFO line " << i << "\n";
    }
    keep_state = true;
    for (const int scale : {100, 200}) {
        SCOPED_TRACE(scale);
        stop();
        fs::create_directories(data_dir() / "Pendrasolve");
        std::ofstream(data_dir() / "Pendrasolve" / "state.txt") << "# Quorvel session state\nscale=" << scale << "\n";
        start({file.string()});
        wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the file shown", 60);
        resize(1200, 960);
        xdo({"key", "ctrl+alt+p"});
        wait_dump([](const std::string& t) { return visible_item(t, "properties/window"); }, "Properties", 60);
        std::string d;
        for (const auto until = std::chrono::steady_clock::now() + test::patient(std::chrono::seconds(8));
             std::chrono::steady_clock::now() < until;) {
            test::pause(std::chrono::milliseconds(200));
            const std::string again = read_dump();
            if (!d.empty() && bounds_of(again, "properties/title").size() == 1 && item_at(again, "properties/window") == item_at(d, "properties/window")) {
                d = again;
                break;
            }
            d = again;
        }
        ASSERT_EQ(bounds_of(d, "properties/title").size(), 1u) << d;
        EXPECT_EQ(cut_items(d, "properties/title", 1200, 960), "");
        screenshot("long-title-" + std::to_string(scale));
        xdo({"key", "Escape"});
        wait_dump([](const std::string& t) { return !has(t, "\nitem properties/window "); }, "Properties closed", 30);
    }
}

// The column statistics window, as narrow as its figures, at 800 x 600 and at 640 x 480: its
// title "Column “qty”" fits its bar and shows whole (it showed as "…", cut against the
// window's width before the window had fitted itself).
TEST_F(NarrowWindowTest, AToolWindowsTitleShowsWholeWhereItFits) {
    const fs::path csv = dir / "stock.csv";
    {
        std::ofstream out(csv);
        out << "id,city,qty\n";
        for (int i = 0; i < 30; ++i) out << i << ",Oslo," << i * 3 << "\n";
    }
    start({csv.string()});
    wait_dump([](const std::string& t) { return has(t, "text table/row/0\t"); }, "the table", 60);
    const std::string title = "Column \xE2\x80\x9Cqty\xE2\x80\x9D";
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{640, 480}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size);
        resize(width, height);
        press_item("table/head/2", 3);
        wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/statistics"); }, "the column menu");
        press_item("table/menu/statistics");
        wait_dump([](const std::string& t) { return has(t, "text column-stats/Rows\t30"); }, "the statistics", 60);
        const std::string d = settled_dump();
        EXPECT_EQ(text_of(d, "column-stats/title"), title) << d;
        EXPECT_EQ(cut_items(d, "column-stats/title", width, height), "");
        screenshot("column-stats-title-" + size);
        xdo({"key", "Escape"});
        wait_dump([](const std::string& t) { return !has(t, "\nitem column-stats/window "); }, "the statistics closed", 30);
    }
}

// "Add column…" on a table of orders at 800 x 600 and at 640 x 480, with an expression typed
// key by key into its Expression field: the window changes what it shows under the fields at
// every key (a compile error, then the preview of the rows on screen), and after each key its
// Name and Expression fields are still inside what the window shows, not scrolled out of it.
TEST_F(NarrowWindowTest, TheAddColumnWindowKeepsItsFieldsInViewWhileAnExpressionIsTyped) {
    const fs::path csv = dir / "orders.csv";
    {
        std::ofstream out(csv);
        out << "order_id,customer,product,quantity,unit_price,shipped_to\n";
        for (int i = 0; i < 80; ++i) {
            out << 10'000 + i << ",Customer number " << i * 7 << " of the northern region,"
                << (i % 2 ? "Stainless steel water bottle 750 ml" : "Ceramic mug with a blue glaze") << "," << 1 + i % 9 << ","
                << (i % 5) * 3 + 0.25 << ",Warehouse " << i % 4 << " by the harbour\n";
        }
    }
    start({csv.string()});
    wait_dump([](const std::string& t) { return has(t, "text table/row/0\t"); }, "the table", 60);
    const std::string expression = "{quantity} * {unit_price}";
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{640, 480}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size);
        resize(width, height);
        press_item("table/head/0", 3);
        wait_dump([&](const std::string& t) { return visible_item(t, "table/menu/add-column"); }, "the column menu");
        press_item("table/menu/add-column");
        wait_dump([](const std::string& t) { return text_of(t, "derive/expression") == "{order_id}"; }, "the window");
        wait_focus("derive/expression", 30);
        xdo({"key", "ctrl+a"});
        xdo({"key", "BackSpace"});
        // An empty field shows no text in the dump.
        wait_dump([](const std::string& t) { return visible_item(t, "derive/expression") && !text_of(t, "derive/expression"); },
                  "the field emptied", 30);
        for (std::size_t n = 1; n <= expression.size(); ++n) {
            const std::string typed = expression.substr(0, n);
            SCOPED_TRACE(typed);
            xdo({"type", "--delay", "0", expression.substr(n - 1, 1)});
            const std::string d = wait_dump([&](const std::string& t) { return text_of(t, "derive/expression") == typed; },
                                            typed.c_str(), 30);
            ASSERT_EQ(bounds_of(d, "derive/name").size(), 1u) << d;
            ASSERT_EQ(bounds_of(d, "derive/expression").size(), 1u) << d;
            EXPECT_EQ(cut_items(d, "derive/name", width, height), "") << d;
            EXPECT_EQ(cut_items(d, "derive/expression", width, height), "") << d;
            EXPECT_EQ(cut_items(d, "derive/window", width, height), "") << d;
        }
        const std::string d = wait_dump([](const std::string& t) { return has(t, "text derive/preview/0\t"); }, "the preview", 30);
        EXPECT_EQ(cut_items(d, "derive/name", width, height), "") << d;
        EXPECT_EQ(cut_items(d, "derive/expression", width, height), "") << d;
        screenshot("add-column-typed-" + size);
        xdo({"key", "Escape"});
        wait_dump([](const std::string& t) { return !has(t, "\nitem derive/window "); }, "the window closed", 30);
    }
}

// A binary file in the hex view of a 640 x 480 window: a row's sixteen bytes and characters are
// wider than the view, so the caret's moves and the wheel's sideways turns scroll it sideways,
// and Home brings the row's start back.
TEST_F(NarrowWindowTest, TheHexViewScrollsSidewaysInANarrowWindow) {
    const fs::path file = dir / "data.bin";
    {
        std::string bytes;
        for (int i = 0; i < 4'096; ++i) bytes += char(i % 256);
        std::ofstream(file, std::ios::binary) << bytes;
    }
    start({file.string()});
    wait_dump([](const std::string& t) { return has(t, "central text"); }, "the text view", 60);
    resize(640, 480);
    xdo({"key", "ctrl+h"});
    wait_dump([](const std::string& t) { return has(t, "\nhex 0 256 10\n") && has(t, "\nhex-scroll 0\n"); }, "the hex view", 30);
    xdo({"key", "--repeat", "15", "--delay", "30", "Right"});
    std::string d = wait_dump([](const std::string& t) { return field(t, "caret") == 15; }, "the row's last byte", 30);
    d = wait_dump([](const std::string& t) { return field(t, "hex-scroll") > 0 && field(t, "hex-scroll") != ~0ULL; },
                  "scrolled to the caret's byte", 30);
    screenshot("hex-view-640-scrolled");
    xdo({"key", "ctrl+Home"});
    wait_dump([](const std::string& t) { return field(t, "caret") == 0 && field(t, "hex-scroll") == 0; }, "back at the start", 30);
    // The wheel's sideways turn over the view (the toolkit reads X's button 6 as a turn that
    // brings the row's end into view, as in the text view).
    const Layout l = layout_of(read_dump());
    xdo({"mousemove", "--window", window, "200", std::to_string(int(l.top) + 60)});
    xdo({"click", "--repeat", "4", "6"});
    wait_dump([](const std::string& t) { return field(t, "hex-scroll") > 0 && field(t, "hex-scroll") != ~0ULL; },
              "scrolled by the wheel", 30);
}

// The folder side bar at 640 x 480: a name longer than its row ends in "…" before the file's
// size (its start shown), where it was cut off without a sign before.
TEST_F(NarrowWindowTest, ALongNameInTheSideBarEndsInAnEllipsis) {
    const fs::path folder = dir / "project";
    fs::create_directories(folder);
    std::string name = "a-file-whose-name-is-much-longer-than-the-side-bar-is-wide";
    while (name.size() < 120) name += "-still-going";
    std::ofstream(folder / (name + ".log")) << "one line\n";
    start({folder.string()});
    resize(640, 480);
    const std::string id = "folder/row/" + name + ".log";
    std::string d = wait_dump([&](const std::string& t) { return visible_item(t, id); }, "the long name's row", 60);
    const std::string shown = text_of(d, id).value_or("");
    EXPECT_TRUE(shown.ends_with("\xE2\x80\xA6")) << shown;
    EXPECT_TRUE(shown.size() > 10 && name.starts_with(shown.substr(0, shown.size() - 3))) << shown;
    screenshot("side-bar-long-name");
}

// Line numbers shown from the View menu, then text scrolled sideways is not drawn over them: the
// strip between the numbers and the text stays the background's colour.
TEST_F(NarrowWindowTest, TextScrolledSidewaysStaysOutOfTheGutter) {
    const fs::path file = dir / "wide.txt";
    {
        std::ofstream out(file);
        for (int i = 0; i < 60; ++i) out << std::string(400, 'M') << "\n";
    }
    start({file.string()});
    std::string d = wait_dump([](const std::string& t) { return has(t, "\n0\t") && has(t, "layout "); }, "the file shown", 60);
    // Line numbers are off until View > Line numbers turns them on: the gutter then widens.
    const float without = layout_of(d).left;
    EXPECT_LT(without, 20) << "no line numbers by default";
    click_item("menu/View");
    wait_dump([](const std::string& t) { return visible_item(t, "menu/View/line_numbers"); }, "the View tab", 30);
    click_item("menu/View/line_numbers");
    d = wait_dump([&](const std::string& t) { return has(t, "layout ") && layout_of(t).left > without + 20; },
                  "the gutter with line numbers", 30);
    xdo({"key", "End"});
    d = wait_dump([](const std::string& t) { return has(t, "\ncaret 400") || has(t, " caret 400"); }, "the caret at the end", 30);
    const Layout l = layout_of(settled_dump());
    ASSERT_GT(l.left, 20) << "line numbers are shown";
    screenshot("gutter-scrolled");
    const fs::path shot = shots / "gutter-scrolled.png";
    // 5 points of the gutter's own background: the numbers end 14 points before the text, the
    // gutter 6 points before it.
    const std::string crop = "5x" + std::to_string(int(l.row_height * 10)) + "+" + std::to_string(int(l.left) - 12) + "+" +
                             std::to_string(int(l.top));
    const test::ToolRun spread =
        test::run_tool({"convert", shot.string(), "-crop", crop, "+repage", "-format", "%[fx:standard_deviation]", "info:"});
    ASSERT_EQ(spread.exit_code, 0) << crop;
    EXPECT_LT(std::stod(spread.out), 0.01) << "something is drawn between the numbers and the text (" << crop << ")";
}

// The web log report, Message patterns and the comparison at 800 x 600 and at 1600 x 1200:
// inside the main window, nothing they show cut at their edges.
TEST_F(NarrowWindowTest, LogToolsAndTheComparisonFitBothSizes) {
    const fs::path log = dir / "access.log";
    const fs::path other = dir / "access-before.log";
    {
        std::ofstream out(log), before(other);
        for (int i = 0; i < 600; ++i) {
            const int status = i % 11 == 0 ? 503 : i % 7 == 0 ? 404 : 200;
            const std::string line = "10.0.0." + std::to_string(i % 50) + " - - [28/Dec/2026:10:" + std::to_string(10 + i / 60) +
                                     ":" + std::to_string(10 + i % 50) + " +0000] \"GET /api/orders/" +
                                     std::to_string(i % 13) + "?page=" + std::to_string(i % 5) + " HTTP/1.1\" " +
                                     std::to_string(status) + " " + std::to_string(200 + i) +
                                     " \"-\" \"Mozilla/5.0 (X11; Linux x86_64) client/" + std::to_string(i % 3) + "\"\n";
            out << line;
            before << (i % 97 == 5 ? "changed " + line : line);
        }
    }
    const fs::path script = dir / "chooser.txt";
    std::ofstream(script) << other.string() << "\n";
    start({log.string()}, {{"QUORVEL_TEST_FILE_CHOOSER", script.string()}});
    wait_dump([](const std::string& t) { return has(t, "\n0\t"); }, "the log shown", 60);
    const auto run_from_palette = [&](const char* words, const char* row) {
        open_palette();
        xdo({"type", "--delay", "40", words});
        wait_dump([&](const std::string& t) { return has(t, std::string("text palette/row/0\t") + row); }, words, 30);
        xdo({"key", "Return"});
    };
    struct Size {
        int width, height;
        std::string name;
    };
    for (const Size& size : {Size{800, 600, "800x600"}, Size{1600, 1200, "1600x1200"}}) {
        SCOPED_TRACE(size.name);
        resize(size.width, size.height);
        run_from_palette("web log report", "Home: Web log report");
        std::string d = wait_dump([](const std::string& t) { return has(t, "\ntext report/requests\t600 requests"); }, "the report", 60);
        d = settled_dump();
        EXPECT_EQ(cut_items(d, "report/", size.width, size.height), "");
        screenshot("logreport-" + size.name);
        xdo({"key", "Escape"});
        wait_dump([](const std::string& t) { return !has(t, "\nitem report/requests "); }, "the report closed", 30);

        run_from_palette("message patterns", "Home: Message patterns");
        d = wait_dump([](const std::string& t) { return has(t, "\ntext patterns/counts\t"); }, "the patterns", 60);
        d = settled_dump();
        EXPECT_EQ(cut_items(d, "patterns/", size.width, size.height), "");
        screenshot("patterns-" + size.name);
        xdo({"key", "Escape"});
        wait_dump([](const std::string& t) { return !has(t, "\nitem patterns/counts "); }, "the patterns closed", 30);
    }
    // The comparison side by side, its toolbar whole or folded, ▶ in reach.
    xdo({"key", "alt+F11"});
    wait_dump([](const std::string& t) { return has(t, "text diff/status\t"); }, "the comparison", 120);
    press_item("diff/side-by-side");
    // The click counts in the layout it was made in: the window is resized once it shows the
    // other file (a resize that reached the program in the click's frame would move the box).
    wait_dump([](const std::string& t) { return has(t, "\ncentral side-by-side"); }, "side by side on", 60);
    for (const Size& size : {Size{800, 600, "800x600"}, Size{1600, 1200, "1600x1200"}}) {
        SCOPED_TRACE(size.name);
        resize(size.width, size.height);
        std::string d = wait_dump([](const std::string& t) { return has(t, "\ncentral side-by-side"); }, "side by side", 60);
        EXPECT_EQ(cut_items(d, "diff/", size.width, size.height), "");
        EXPECT_TRUE(visible_item(d, "diff/next") || visible_item(d, "diff/more")) << d;
        screenshot("compare-" + size.name);
    }
}

}  // namespace
}  // namespace quorvel
