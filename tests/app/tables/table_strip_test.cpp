// The strip above the table grid in a headless frame: at every width and interface scale what it
// draws stays inside the view and its height, Text view is always on it, the count shortens and
// then goes before any control folds, and what folds into the "⋯" menu works from there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/tables/table_menus.h"
#include "support/headless_ui.h"
#include "view/table_view.h"

namespace quorvel {
namespace {

constexpr float kTop = 40;  // where the view the strip heads begins

struct Strip {
    TableGrid grid;
    bool table_mode = true;
    std::uint64_t columns = 12;

    explicit Strip(bool with_selection) {
        grid.dialect = Dialect{',', '"', 0};
        grid.has_header = true;
        if (with_selection) {
            grid.selected = {1, 2};
            grid.hidden = {5};
        }
    }
    // One frame of the strip heading a view `width` points wide, as the grid's window draws it
    // (no padding: the view fills the window).
    TableMenuAnswer draw(float width) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 300));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleVar();
        const TableMenuInput in{&table_mode, &grid, 1, columns, false, true, "Show the file as text", 0, kTop, width};
        const TableMenuAnswer answer = table_menu(in);
        ImGui::End();
        return answer;
    }
};

bool shown(const test::HeadlessUi& ui, std::string_view id) {
    const ProbeItem* item = ui.probe().find(id);
    return item && item->visible;
}

// What of the strip leaves the view (`width` wide, 8 points kept free at each side) or the strip's
// height, one line per item.
std::string outside(const test::HeadlessUi& ui, float width) {
    std::string out;
    for (const ProbeItem& item : ui.probe().items()) {
        if (!item.visible || !item.id.starts_with("table/")) continue;
        if (item.x0 < 8 - 0.5f || item.x1 > width - 8 + 0.5f || item.y0 < kTop || item.y1 > kTop + table_strip_height())
            out += "\n  " + item.id + " [" + std::to_string(item.x0) + "," + std::to_string(item.y0) + " - " +
                   std::to_string(item.x1) + "," + std::to_string(item.y1) + "]";
    }
    return out;
}

// From a view that leaves room for only the delimiter list, "⋯" and Text view to one wider than
// the whole row, at 100, 150 and 200 %, with and without selected and hidden columns: nothing
// drawn past the view's right edge or below the strip, Text view always there, and a wider view
// never shows less.
TEST(TableStrip, FitsEveryWidthAndKeepsTextView) {
    struct Case {
        float scale;
        bool selection;
    };
    const Case cases[] = {{1, false}, {1, true}, {1.5f, false}, {1.5f, true}, {2, false}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + (c.selection ? " with a selection" : " without a selection"));
        test::HeadlessUi ui(4000, 800);
        ImGui::GetIO().FontGlobalScale = c.scale;
        Strip strip(c.selection);
        // The items on the bar (the count among them) at the last width: never fewer at a wider one.
        int last_on_bar = 0;
        bool folded_before = true;
        for (float width = 240 * c.scale; width <= 3000; width += 20) {
            SCOPED_TRACE(width);
            for (int i = 0; i < 3; ++i) ui.frame([&] { strip.draw(width); });
            ASSERT_TRUE(shown(ui, "table/text-view")) << "Text view is on the strip";
            EXPECT_EQ(outside(ui, width), "");
            int on_bar = 0;
            for (const char* id : {"table/header", "table/options", "table/show-all", "table/selection", "table/delete",
                                   "table/clear"})
                on_bar += shown(ui, id);
            const bool folded = shown(ui, "table/more");
            EXPECT_GE(on_bar, last_on_bar);
            EXPECT_FALSE(folded && !folded_before) << "folded again in a wider view";
            last_on_bar = on_bar;
            folded_before = folded;
        }
        EXPECT_FALSE(folded_before) << "the widest view holds the whole row";
        ASSERT_NE(ui.probe().find("table/selection"), nullptr);
        // At the widest the count is whole; without a selection it carries its hint.
        EXPECT_EQ(ui.probe().find("table/selection")->text,
                  c.selection ? "2 of 12 columns selected" : "12 columns · click a column header to select it");
    }
}

// The count gives way before any control: in the view just wide enough for the row without it,
// the controls are all on the strip and the count is short or gone; nothing folds until it has.
TEST(TableStrip, TheCountGoesBeforeAnyControlFolds) {
    test::HeadlessUi ui(4000, 800);
    Strip strip(false);
    bool short_count = false, no_count = false;
    for (float width = 1400; width >= 300; width -= 10) {
        SCOPED_TRACE(width);
        for (int i = 0; i < 3; ++i) ui.frame([&] { strip.draw(width); });
        const ProbeItem* count = ui.probe().find("table/selection");
        if (shown(ui, "table/more")) {
            EXPECT_TRUE(no_count) << "a control folded while the count was still on the strip";
            break;
        }
        if (!count) {
            no_count = true;
        } else if (count->text == "12 columns") {
            EXPECT_FALSE(no_count);
            short_count = true;
        } else {
            EXPECT_FALSE(short_count) << "the count grew back in a narrower view";
        }
    }
    EXPECT_TRUE(short_count);
    EXPECT_TRUE(no_count);
}

// What folds into the "⋯" menu of a narrow strip works from the menu as it does on the strip.
TEST(TableStrip, FoldedControlsWorkFromTheMenu) {
    struct Case {
        const char* entry;
        const char* outcome;
    };
    const Case cases[] = {{"table/header", "header off"},
                          {"table/options", "options shown"},
                          {"table/show-all", "nothing hidden"},
                          {"table/delete", "delete asked"},
                          {"table/clear", "nothing selected"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        test::HeadlessUi ui;
        Strip strip(true);
        TableMenuAnswer answer;
        const auto frame = [&] {
            const TableMenuAnswer a = strip.draw(320);
            if (a.delete_selected) answer.delete_selected = true;
        };
        ASSERT_TRUE(ui.frames_until(frame, [&] { return shown(ui, "table/more"); }));
        EXPECT_FALSE(shown(ui, c.entry)) << "folded at this width";
        ASSERT_TRUE(ui.click("table/more"));
        while (ui.pending()) ui.frame(frame);
        ASSERT_TRUE(ui.frames_until(frame, [&] { return shown(ui, c.entry); }));
        ASSERT_TRUE(ui.click(c.entry));
        while (ui.pending()) ui.frame(frame);
        for (int i = 0; i < 3; ++i) ui.frame(frame);
        const std::string outcome = c.entry == std::string("table/header")     ? (strip.grid.has_header ? "header on" : "header off")
                                    : c.entry == std::string("table/options")  ? (shown(ui, "table/skip") ? "options shown" : "no options")
                                    : c.entry == std::string("table/show-all") ? (strip.grid.hidden.empty() ? "nothing hidden" : "hidden")
                                    : c.entry == std::string("table/delete")   ? (answer.delete_selected ? "delete asked" : "no delete")
                                    : strip.grid.selected.empty()              ? "nothing selected"
                                                                               : "selected";
        EXPECT_EQ(outcome, c.outcome);
    }
}

}  // namespace
}  // namespace quorvel
