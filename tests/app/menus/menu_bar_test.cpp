// The main menu bar in a headless frame: the ribbon's tabs in order, a frame with nothing
// chosen runs nothing, a chosen command runs once after the bar is drawn (also from the zen
// menu), the first command chosen in a frame wins while a theme radio replaces it, the theme
// switch, and the ribbon's keys (a tab's chord, the File menu's access letters and Escape).
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/document/document.h"
#include "app/appearance/view_commands.h"
#include "app/input/input_events.h"
#include "app/menus/menu_bar.h"
#include "app/menus/ribbon_keys.h"
#include "app/tabs/file_commands.h"
#include "app/ui/probe.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"

namespace quorvel {
namespace {

struct Fixture {
    float width, height;
    App app{RepaintNotifier{}};
    test::HeadlessUi ui;
    MenuBarPanel& bar = app.windows.find<MenuBarPanel>();
    // What was chosen between the drawing and the apply, frame by frame.
    std::vector<MenuPick> picks;
    std::vector<bool> on_after_draw;
    FrameInput input;

    explicit Fixture(float w = 1000, float h = 800) : width(w), height(h), ui(w, h) { app.new_untitled_tab(); }
    void frame() {
        ui.frame([&] {
            handle_ribbon_keys(app, ImGui::GetCurrentContext(), input);
            input.events.clear();
            PanelPlace place;
            place.free = PanelRect{0, 0, width, height};
            bar.dock(place);
            test::draw_window(bar, app);
            picks.push_back(bar.picked());
            on_after_draw.push_back(app.settings.show_ws);
            bar.apply(app);
        });
    }
    void settle() {
        while (ui.pending()) frame();
        frame();
    }
    void click(const std::string& id) {
        for (int i = 0; i < 10 && !named(id); ++i) frame();
        ASSERT_TRUE(ui.click(id)) << "no item " << id;
        settle();
    }
    // Rests the pointer on a submenu's title until its contents show `inner`.
    void hover_open(const std::string& id, const std::string& inner) {
        for (int i = 0; i < 30 && !named(inner); ++i) {
            const ProbeItem* item = ui.probe().find(id);
            ASSERT_NE(item, nullptr) << id;
            ui.move_to(ImVec2(item->x, item->y));
            frame();
        }
        ASSERT_TRUE(named(inner)) << inner;
    }
    void press(Key key, Modifiers m = {}) {
        input.events.push_back(InputEvent::key_press(key, m));
        frame();
        frame();
    }
    bool named(std::string_view id) const {
        const ProbeItem* item = ui.probe().find(id);
        return item && item->visible;
    }
    int runs() const {
        int n = 0;
        for (const MenuPick& p : picks) n += !p.empty();
        return n;
    }
};

TEST(MainMenuBar, HoldsTheRibbonTabsInOrder) {
    std::vector<std::string_view> titles(main_menu_titles().begin(), main_menu_titles().end());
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
    const ProbeItem* theme = f.ui.probe().find("menu/theme-switch");
    ASSERT_NE(theme, nullptr);
    EXPECT_GT(theme->x, x) << "the theme switch ends the row";
    EXPECT_EQ(theme->text, "Light");
}

// The switch stays inside the window and right of the last title, in a small window and at
// every interface scale; where the titles leave no room for it, it is left out whole.
TEST(MainMenuBar, TheThemeSwitchStaysInsideTheWindowBesideTheTitles) {
    struct Case {
        float width, height;
        std::uint16_t scale;
        bool shown;  // whether the titles leave room for it
    };
    for (const Case& c : {Case{640, 480, 100, true}, Case{640, 480, 125, false}, Case{640, 480, 150, false},
                          Case{640, 480, 200, false}, Case{800, 600, 100, true}, Case{800, 600, 125, true},
                          Case{800, 600, 150, false}, Case{800, 600, 200, false}, Case{1280, 800, 200, true}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " at " << c.scale << " %");
        Fixture f(c.width, c.height);
        f.app.settings.scale = c.scale;
        apply_appearance(f.app, ImGui::GetCurrentContext());
        f.frame();
        f.frame();
        const ProbeItem* help = f.ui.probe().find("menu/Help");
        ASSERT_NE(help, nullptr);
        const ProbeItem* theme = f.ui.probe().find("menu/theme-switch");
        EXPECT_EQ(theme != nullptr, c.shown);
        if (!theme) continue;
        EXPECT_TRUE(theme->visible);
        EXPECT_GE(theme->x0, help->x1) << "it covers no title";
        EXPECT_LE(theme->x1, c.width) << "inside the window";
        EXPECT_LE(theme->x1, theme->clip_x1) << "not cut by the bar";
        EXPECT_GT(theme->x1, c.width - 40) << "at the row's right end";
    }
}

TEST(MainMenuBar, AFrameWithNothingChosenRunsNothing) {
    Fixture f;
    f.click("menu/File");
    EXPECT_EQ(f.bar.open_tab(), 0u);
    ASSERT_TRUE(f.named("menu/File/new"));
    for (int i = 0; i < 3; ++i) f.frame();
    EXPECT_EQ(f.runs(), 0);
    EXPECT_FALSE(f.app.status.message.has_value());
}

TEST(MainMenuBar, AChosenCommandRunsOnceAfterTheBarIsDrawn) {
    for (const bool zen : {false, true}) {
        SCOPED_TRACE(zen ? "zen menu" : "menu panel");
        Fixture f;
        f.bar.set_zen(zen);
        const std::string prefix = zen ? "zen-menu" : "menu";
        f.click(prefix + "/View");
        ASSERT_TRUE(f.named(prefix + "/View/show_whitespace"));
        f.click(prefix + "/View/show_whitespace");
        for (int i = 0; i < 3; ++i) f.frame();
        EXPECT_TRUE(f.app.settings.show_ws);
        ASSERT_EQ(f.runs(), 1);
        // In the frame of the choice the command had not run while the bar was drawn.
        for (std::size_t i = 0; i < f.picks.size(); ++i) {
            if (f.picks[i].empty()) continue;
            EXPECT_EQ(f.picks[i].command, Command(cmd::kShowWhitespace));
            EXPECT_FALSE(f.on_after_draw[i]);
        }
        EXPECT_TRUE(f.bar.picked().empty());
    }
}

TEST(MainMenuBar, AGreyedEntryCannotBeChosen) {
    Fixture f;
    // Back is greyed while the navigation history is empty, as in a program just started.
    f.click("menu/Home");
    const ProbeItem* back = f.ui.probe().find("menu/Home/nav_back");
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->enabled);
    f.click("menu/Home/nav_back");
    EXPECT_EQ(f.runs(), 0);
    EXPECT_FALSE(f.app.status.message.has_value()) << "not even the not-available message";
}

TEST(MainMenuBar, RadiosOfTheThemeSubmenuAndTheScaleRunTheirCommand) {
    Fixture f;
    f.click("menu/View");
    f.hover_open("menu/View/Theme", "menu/View/Theme/theme.hc-dark");
    f.click("menu/View/Theme/theme.hc-dark");
    EXPECT_EQ(f.app.settings.theme, std::uint8_t(UiTheme::HighContrastDark));
    f.click("menu/View");
    f.hover_open("menu/View/Interface scale", "menu/View/Interface scale/150");
    f.click("menu/View/Interface scale/150");
    EXPECT_EQ(f.app.settings.scale, 150);
}

TEST(MainMenuBar, TheThemeSwitchGivesTheOtherVariant) {
    Fixture f;
    f.app.settings.theme = std::uint8_t(UiTheme::HighContrastDark);
    f.click("menu/theme-switch");
    EXPECT_EQ(f.app.settings.theme, std::uint8_t(UiTheme::HighContrastLight));
    EXPECT_FALSE(f.app.settings.theme_follows_system);
}

TEST(MainMenuBar, SubmenuChoicesActOnTheApp) {
    Fixture f;
    f.app.new_untitled_tab();
    ASSERT_EQ(f.app.active_tab, 1u);
    f.click("menu/Window");
    f.hover_open("menu/Window/Open documents", "menu/Window/Open documents/0");
    f.click("menu/Window/Open documents/0");
    EXPECT_EQ(f.app.active_tab, 0u);
    EXPECT_FALSE(f.bar.open_tab().has_value()) << "choosing a document closes the drop-down";
}

TEST(MainMenuBar, ATabsChordOpensItAndEscapeClosesIt) {
    Fixture f;
    f.frame();
    f.press(Key::E, Modifiers{.alt = true});
    EXPECT_EQ(f.bar.open_tab(), 2u) << "Alt+E opens Edit";
    EXPECT_TRUE(f.named("menu/Edit/select_all"));
    f.press(Key::Escape);
    EXPECT_FALSE(f.bar.open_tab().has_value());
    f.app.settings.zen_mode = true;
    f.press(Key::E, Modifiers{.alt = true});
    EXPECT_FALSE(f.bar.open_tab().has_value()) << "zen mode has no ribbon keys";
}

TEST(MainMenuBar, FileMenuAccessLetters) {
    Fixture f;
    f.app.new_untitled_tab();
    f.frame();
    f.press(Key::F, Modifiers{.alt = true});
    ASSERT_EQ(f.bar.open_tab(), 0u);
    // Ctrl+F is no access key: F (close all tabs) does not run.
    f.press(Key::F, Modifiers{.ctrl = true, .command = true});
    EXPECT_EQ(f.app.tabs.size(), 2u);
    EXPECT_EQ(f.bar.open_tab(), 0u);
    // E given also to "Save selection as…" is shared with "Close other tabs": the first press
    // marks the first, the second the second (while both are enabled), Enter runs the marked one.
    f.app.key_bindings.set(BindingTarget::file_menu(cmd::kSaveSelection), Chord::of(Key::E));
    f.app.active_document()->type_text("abc");
    f.app.active_document()->set_selection(0, 2);
    f.press(Key::E);
    EXPECT_EQ(f.bar.file_entry_pick(), Command(cmd::kCloseOthers));
    f.press(Key::E);
    EXPECT_EQ(f.bar.file_entry_pick(), Command(cmd::kSaveSelection));
    f.press(Key::E);
    EXPECT_EQ(f.bar.file_entry_pick(), Command(cmd::kCloseOthers));
    f.press(Key::Enter);
    EXPECT_FALSE(f.bar.file_entry_pick().has_value());
    EXPECT_EQ(f.app.tabs.size(), 1u) << "the other tab was closed";
    EXPECT_FALSE(f.bar.open_tab().has_value());
    // A letter that one enabled entry carries runs it at once and closes the drop-down: C
    // closes the tab.
    f.press(Key::F, Modifiers{.alt = true});
    ASSERT_EQ(f.bar.open_tab(), 0u);
    f.app.active_document()->modification_id = f.app.active_document()->saved_modification_id;
    ASSERT_FALSE(f.app.active_document()->modified());
    ASSERT_TRUE(command_enabled(f.app, cmd::kCloseTab));
    const std::uint64_t closing = f.app.active_document()->id();
    f.press(Key::C);
    ASSERT_EQ(f.app.tabs.size(), 1u);
    EXPECT_NE(f.app.active_document()->id(), closing) << "the last tab closed gives way to a new untitled one";
    EXPECT_FALSE(f.bar.open_tab().has_value());
}

}  // namespace
}  // namespace quorvel
