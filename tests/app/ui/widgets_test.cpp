// The shared widgets in a headless frame: menu rows and button rows name themselves, run only
// what was chosen, and a greyed entry runs nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace quorvel
