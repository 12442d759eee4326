// The main menu bar in a headless frame: its menus in order, the pick slot (a frame with nothing
// picked runs nothing; a picked command runs once, after the bar is drawn), and the zen menu's
// bar running its pick the same way.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/menus/menu_bar.h"
#include "app/ui/probe.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

void view_body(const App&, PickSlot& slot) {
    if (ImGui::MenuItem("Show white space")) slot = Command(CommandKind::ShowWhitespace);
    note_item("test/white-space");
}
constexpr MenuBarMenu kDoubleMenus[] = {{"File", nullptr}, {"View", view_body}};

struct Fixture {
    App app{RepaintNotifier{}};
    test::HeadlessUi ui{1000, 800};
    MenuBarPanel& bar = app.windows.find<MenuBarPanel>();
    // What the slot held between the drawing and the apply, frame by frame.
    std::vector<PickSlot> picks;
    std::vector<bool> on_after_draw;

    Fixture() { app.new_untitled_tab(); }
    void frame() {
        ui.frame([&] {
            PanelPlace place;
            place.free = PanelRect{0, 0, 1000, 800};
            bar.dock(place);
            bar.draw(app);
            picks.push_back(bar.picked());
            on_after_draw.push_back(app.settings.show_ws);
            bar.apply(app);
        });
    }
    void click(const std::string& id) {
        for (int i = 0; i < 10 && !named(id); ++i) frame();
        ASSERT_TRUE(ui.click(id)) << "no item " << id;
        while (ui.pending()) frame();
        frame();
    }
    bool named(std::string_view id) const {
        const ProbeItem* item = ui.probe().find(id);
        return item && item->visible;
    }
    int runs() const {
        int n = 0;
        for (const PickSlot& p : picks) n += p.has_value();
        return n;
    }
};

TEST(MainMenuBar, HoldsTheTopLevelMenusInOrder) {
    std::vector<std::string_view> titles;
    for (const MenuBarMenu& m : main_menus()) titles.push_back(m.title);
    EXPECT_EQ(titles, (std::vector<std::string_view>{"File", "Home", "Edit", "Format", "View", "Coding", "Project",
                                                     "Layout", "Window", "Advanced", "Help"}));
    Fixture f;
    f.frame();
    f.frame();
    float x = 0;
    for (std::string_view title : titles) {
        const ProbeItem* item = f.ui.probe().find("menu/" + std::string(title));
        ASSERT_NE(item, nullptr) << title;
        EXPECT_GT(item->x, x) << title;
        x = item->x;
    }
}

TEST(MainMenuBar, AFrameWithNothingPickedRunsNothing) {
    Fixture f;
    // The menus of this build say that their entries are not available: opening one picks
    // nothing.
    f.click("menu/File");
    for (int i = 0; i < 3; ++i) f.frame();
    EXPECT_EQ(f.runs(), 0);
    EXPECT_FALSE(f.app.status.message.has_value());
    EXPECT_TRUE(f.app.unapplied.empty());
}

TEST(MainMenuBar, APickedCommandRunsOnceAfterTheBarIsDrawn) {
    for (const bool zen : {false, true}) {
        SCOPED_TRACE(zen ? "zen menu" : "menu panel");
        Fixture f;
        f.bar.set_menus(kDoubleMenus);
        f.bar.set_zen(zen);
        const std::string prefix = zen ? "zen-menu" : "menu";
        f.click(prefix + "/View");
        ASSERT_TRUE(f.named("test/white-space"));
        f.click("test/white-space");
        for (int i = 0; i < 3; ++i) f.frame();
        EXPECT_TRUE(f.app.settings.show_ws);
        ASSERT_EQ(f.runs(), 1);
        // In the frame of the pick the command had not run while the bar was drawn.
        for (std::size_t i = 0; i < f.picks.size(); ++i) {
            if (!f.picks[i]) continue;
            EXPECT_EQ(*f.picks[i], Command(CommandKind::ShowWhitespace));
            EXPECT_FALSE(f.on_after_draw[i]);
        }
        EXPECT_FALSE(f.bar.picked().has_value());
    }
}

}  // namespace
}  // namespace quorvel
