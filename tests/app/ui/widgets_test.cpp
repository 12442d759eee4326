// The shared widgets in a headless frame: menu rows and button rows name themselves, run only
// what was chosen, and a greyed entry runs nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/frames.h"
#include "app/ui/widgets.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

TEST(Widgets, AMenuRunsTheRowClickedAndNoGreyedOne) {
    std::vector<std::string> ran;
    const MenuRow rows[] = {
        {"wrap", "Word wrap", "Ctrl+W", true, true, true, [&] { ran.push_back("wrap"); }},
        {},
        {"hex", "Hex view", "", false, false, true, [&] { ran.push_back("hex"); }},
        {"about", "About", "", true, false, false, [&] { ran.push_back("about"); }},
    };
    test::HeadlessUi ui;
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("menu-host");
        draw_menu("view", rows);
        ImGui::End();
    };
    ASSERT_TRUE(ui.frames_until(draw, [&] {
        const ProbeItem* item = ui.probe().find("view/about");
        return item && item->visible;
    }));
    for (const char* id : {"view/wrap", "view/hex", "view/about"}) EXPECT_NE(ui.probe().find(id), nullptr) << id;
    ASSERT_NE(ui.probe().find("view/hex"), nullptr);
    EXPECT_FALSE(ui.probe().find("view/hex")->enabled);

    ASSERT_TRUE(ui.click("view/hex"));
    while (ui.pending()) ui.frame(draw);
    EXPECT_TRUE(ran.empty()) << "a greyed entry runs nothing";
    ASSERT_TRUE(ui.click("view/about"));
    while (ui.pending()) ui.frame(draw);
    EXPECT_EQ(ran, std::vector<std::string>{"about"});
}

TEST(Widgets, AButtonRowReportsThePressedButtonAndSkipsDisabledOnes) {
    struct Case {
        const char* click;
        std::optional<std::size_t> pressed;
    };
    const Case cases[] = {{"row/first", 0}, {"row/third", 2}, {"row/second", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click);
        const RowButton buttons[] = {{"first", "First"}, {"second", "Second", false}, {"third", "Third"}};
        std::optional<std::size_t> pressed;
        test::HeadlessUi ui;
        const auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::Begin("buttons");
            const ButtonRow row = button_row("row", buttons);
            EXPECT_EQ(row.centres.size(), 3u);
            if (row.pressed) pressed = row.pressed;
            ImGui::End();
        };
        // A new window measures its content off screen in its first frame.
        ASSERT_TRUE(ui.frames_until(draw, [&] {
            const ProbeItem* item = ui.probe().find(c.click);
            return item && item->visible;
        }));
        ASSERT_TRUE(ui.click(c.click));
        while (ui.pending()) ui.frame(draw);
        EXPECT_EQ(pressed, c.pressed);
    }
}

// A bar in a window of a given width: what fits stays on it in order, the rest is in the "⋯"
// menu, from which it works the same; a separator never ends the bar; the room kept for the
// close box after it is left free.
TEST(Widgets, AFoldingBarPutsWhatDoesNotFitInItsMenu) {
    const std::vector<BarItem> items = {
        {.name = "one", .label = "One"},
        {.name = "two", .label = "Two", .on = true},
        {.name = "bar", .separator = true},
        {.name = "three", .label = "Three##3", .menu_text = "The third"},
        {.name = "four", .label = "Four", .enabled = false},
    };
    struct Case {
        std::size_t fits;  // the items the window is made wide enough for
        std::vector<std::string> on_bar;
        bool more;
    };
    const Case cases[] = {
        {5, {"one", "two", "three", "four"}, false},
        {1, {"one"}, true},
        {3, {"one", "two"}, true},  // room up to the separator: it folds with what follows it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fits);
        test::HeadlessUi ui;
        std::optional<std::size_t> pressed;
        float close_right = 0, window_right = 0;
        const auto draw = [&] {
            // The width that holds "Find", the first `fits` items, "⋯" when some fold, and the
            // close box, with the spacing between them.
            const ImGuiStyle& style = ImGui::GetStyle();
            float width = style.WindowPadding.x * 2 + ImGui::CalcTextSize("Find").x + style.ItemSpacing.x;
            for (std::size_t i = 0; i < c.fits; ++i)
                width += (items[i].separator ? ImGui::CalcTextSize("|").x : button_width(items[i].label)) + style.ItemSpacing.x;
            if (c.fits < items.size()) width += button_width("\xE2\x8B\xAF") + style.ItemSpacing.x;
            width += button_width("x") + 2;
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 200));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::TextUnformatted("Find");
            const float keep = style.ItemSpacing.x + button_width("x");
            const FoldingBar bar = folding_bar("bar", items, keep);
            if (bar.pressed) pressed = bar.pressed;
            ImGui::SameLine();
            ImGui::Button("x");
            close_right = ImGui::GetItemRectMax().x;
            window_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
            ImGui::End();
        };
        ASSERT_TRUE(ui.frames_until(draw, [&] {
            const ProbeItem* item = ui.probe().find("bar/one");
            return item && item->visible;
        }));
        ui.frame(draw);
        std::vector<std::string> on_bar;
        for (const char* id : {"one", "two", "three", "four"})
            if (ui.probe().find(std::string("bar/") + id)) on_bar.push_back(id);
        EXPECT_EQ(on_bar, c.on_bar);
        EXPECT_EQ(ui.probe().find("bar/more") != nullptr, c.more);
        EXPECT_LE(close_right, window_right + 1) << "the close box stays inside";
        if (!c.more) continue;
        // The folded items are entries of the menu: the third runs by its menu text's row, the
        // greyed fourth does not.
        ASSERT_TRUE(ui.click("bar/more"));
        while (ui.pending()) ui.frame(draw);
        ASSERT_TRUE(ui.frames_until(draw, [&] {
            const ProbeItem* item = ui.probe().find("bar/three");
            return item && item->visible;
        }));
        EXPECT_EQ(ui.probe().find("bar/three")->text, "The third");
        EXPECT_FALSE(ui.probe().find("bar/four")->enabled);
        ASSERT_TRUE(ui.click("bar/three"));
        while (ui.pending()) ui.frame(draw);
        EXPECT_EQ(pressed, 3u);
    }
}

// Buttons kept at the right end of a row of text: beside a short text they end at the right edge
// on its row; a text that leaves them no room sends them to the right end of the next row, never
// over the text.
TEST(Widgets, AtRowEndKeepsButtonsAtTheRightEdgeAndOffTheText) {
    struct Case {
        const char* text;
        bool next_row;
    };
    const Case cases[] = {
        {"3 matches", false},
        {"7,143 matches of a pattern in 0.00s (32,989 lines searched in /srv/logs/a-long-folder)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::HeadlessUi ui;
        ImVec2 text_min, text_max, close_min, close_max;
        float right = 0;
        const auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(360, 200));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::TextUnformatted(c.text);
            text_min = ImGui::GetItemRectMin(), text_max = ImGui::GetItemRectMax();
            at_row_end(button_width("Copy") + ImGui::GetStyle().ItemSpacing.x + button_width("x"));
            ImGui::Button("Copy");
            ImGui::SameLine();
            ImGui::Button("x");
            close_min = ImGui::GetItemRectMin(), close_max = ImGui::GetItemRectMax();
            right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
            ImGui::End();
        };
        for (int i = 0; i < 3; ++i) ui.frame(draw);
        EXPECT_NEAR(close_max.x, right, 1) << "the last button ends at the right edge";
        if (c.next_row) {
            EXPECT_GE(close_min.y, text_max.y) << "below the text";
        } else {
            EXPECT_LT(close_min.y, text_max.y) << "on the text's row";
            EXPECT_GT(close_min.x, text_max.x);
        }
    }
}

// A window is moved no further than needed to lie inside the main window; one larger than it
// keeps its title bar (the top left corner) inside.
// Text cut to a width: whole when it fits, else the longest start that fits with "…", cut only
// between characters; "…" alone when no character fits.
TEST(Widgets, FittedTextEndsInAnEllipsisAtACharacter) {
    test::HeadlessUi ui;
    ui.frame([] {
        const auto width = [](const std::string& t) { return ImGui::CalcTextSize(t.c_str()).x; };
        const std::string name = "r\xC3\xA9sum\xC3\xA9-of-the-year.log";  // résumé-of-the-year.log
        EXPECT_EQ(fitted_text(name, width(name)), name);
        EXPECT_EQ(fitted_text(name, 1000), name);
        const std::string cut = fitted_text(name, width("r\xC3\xA9sum\xC3\xA9\xE2\x80\xA6"));
        EXPECT_EQ(cut, "r\xC3\xA9sum\xC3\xA9\xE2\x80\xA6");
        EXPECT_EQ(fitted_text(name, width("r\xE2\x80\xA6")), "r\xE2\x80\xA6");
        EXPECT_EQ(fitted_text(name, width("r\xC3\xA9\xE2\x80\xA6") - 0.5f), "r\xE2\x80\xA6") << "never half a character";
        EXPECT_EQ(fitted_text(name, 1), "\xE2\x80\xA6");
        for (float w = 0; w < width(name); w += 3) {
            const std::string t = fitted_text(name, w);
            EXPECT_TRUE(t.ends_with("\xE2\x80\xA6"));
            EXPECT_TRUE(width(t) <= w || t == "\xE2\x80\xA6") << w << " " << t;
        }
    });
}

TEST(Frames, KeepInsideMovesAWindowBackOntoTheMainWindow) {
    struct Case {
        ImVec2 pos, size, kept;
    };
    const Case cases[] = {
        {{100, 100}, {300, 200}, {100, 100}},   // inside: stays
        {{600, 100}, {300, 200}, {500, 100}},   // out at the right
        {{-50, -20}, {300, 200}, {0, 0}},       // out at the top left
        {{500, 450}, {300, 200}, {500, 400}},   // out at the bottom
        {{-100, 50}, {900, 700}, {0, 0}},       // larger than the main window
    };
    for (const Case& c : cases) {
        const ImVec2 kept = keep_inside(c.pos, c.size, ImVec2(0, 0), ImVec2(800, 600));
        EXPECT_EQ(kept.x, c.kept.x) << c.pos.x << "," << c.pos.y;
        EXPECT_EQ(kept.y, c.kept.y) << c.pos.x << "," << c.pos.y;
    }
}

}  // namespace
}  // namespace quorvel
