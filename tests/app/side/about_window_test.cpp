// The about box and the licence window: opened by their commands, showing the build's version
// and the libraries' licence texts (only the lines in view drawn), closed by Escape.
#include "app/side/about_window.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/find/navigation/palette.h"
#include "app/input/input_events.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
#include "app/ui/probe.h"
#include "version.h"

namespace quorvel {
namespace {

struct Fixture {
    App app{RepaintNotifier{}};
    test::HeadlessUi ui;
    Fixture() { app.new_untitled_tab(); }
    void run(Command kind) {
        CommandContext context{app};
        ASSERT_EQ(execute_command(context, Command(kind)), CommandOutcome::Ran);
    }
    template <class W>
    void draw() {
        W& window = app.windows.find<W>();
        if (!window.shown(app)) return;
        test::draw_window(window, app);
        window.apply(app);
    }
};

TEST(AboutWindow, OpensOnItsCommandWithTheVersionAndClosesOnEscape) {
    Fixture f;
    EXPECT_FALSE(f.app.windows.find<AboutWindow>().is_open());
    f.run(cmd::kAbout);
    ASSERT_TRUE(f.ui.frames_until([&] { f.draw<AboutWindow>(); },
                                  [&] { return f.ui.probe().find("about/version") != nullptr; }));
    EXPECT_EQ(f.ui.probe().find("about/version")->text, "Version " + build_version_text());
    f.ui.key(ImGuiKey_Escape);
    EXPECT_TRUE(f.ui.frames_until([&] { f.draw<AboutWindow>(); },
                                  [&] { return !f.app.windows.find<AboutWindow>().is_open(); }));
}

// Below the version, a link names the maker; a click asks for the maker's web address (the
// window's apply hands it to the browser, which a test does not start).
TEST(AboutWindow, TheMakersLinkAsksForTheirWebAddress) {
    Fixture f;
    f.run(cmd::kAbout);
    AboutWindow& about = f.app.windows.find<AboutWindow>();
    const auto draw = [&] { test::draw_window(about, f.app); };
    ASSERT_TRUE(f.ui.frames_until(draw, [&] {
        const ProbeItem* link = f.ui.probe().find("about/maker");
        return link && link->visible;
    }));
    EXPECT_EQ(f.ui.probe().find("about/maker")->text, kMakerName);
    EXPECT_GT(f.ui.probe().find("about/maker")->y, f.ui.probe().find("about/version")->y) << "below the version";
    EXPECT_TRUE(kMakerAddress.starts_with("https://"));
    EXPECT_FALSE(about.address_to_open().has_value());
    ASSERT_TRUE(f.ui.click("about/maker"));
    ASSERT_TRUE(f.ui.frames_until(draw, [&] { return about.address_to_open().has_value(); }));
    EXPECT_EQ(about.address_to_open(), std::optional<std::string>(std::string(kMakerAddress)));
}

TEST(LicensesWindow, ShowsTheLibrariesLicencesDrawingOnlyTheLinesInView) {
    const std::string_view text = third_party_licenses_text();
    for (const char* heading : {"Dear ImGui (Debian package libimgui-dev)", "SDL2 (Debian package libsdl2-2.0-0)",
                                "PCRE2 (Debian package libpcre2-8-0)", "OpenSSL (Debian package libssl3)"})
        EXPECT_NE(text.find(heading), std::string_view::npos) << heading;
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 2000);

    Fixture f;
    f.run(cmd::kThirdPartyLicenses);
    ASSERT_TRUE(f.ui.frames_until([&] { f.draw<LicensesWindow>(); },
                                  [&] { return f.ui.probe().find("licenses/text") != nullptr; }));
    EXPECT_EQ(f.ui.probe().find("licenses/text")->text, "Dear ImGui (Debian package libimgui-dev)");
    // Four vertices a glyph: the whole text would take over a million.
    EXPECT_LT(f.ui.vertices(), 60'000);
    f.ui.key(ImGuiKey_Escape);
    EXPECT_TRUE(f.ui.frames_until([&] { f.draw<LicensesWindow>(); },
                                  [&] { return !f.app.windows.find<LicensesWindow>().is_open(); }));
}

// The frame's Escape reaches the two windows wherever the keyboard focus is: each press closes
// the licence window first, then the about box, and is taken out so nothing else acts on it; a
// window that takes the keyboard keeps its Escape.
TEST(AboutWindow, TheFramesEscapeClosesTheLicencesThenTheAboutBox) {
    Fixture f;
    AboutWindow& about = f.app.windows.find<AboutWindow>();
    LicensesWindow& licenses = f.app.windows.find<LicensesWindow>();
    about.open();
    licenses.open();
    FrameInput input;
    const auto press_escape = [&] {
        input.events.push_back(InputEvent::key_press(Key::Escape, Modifiers{}));
        close_about_windows_on_escape(f.app, input);
    };
    press_escape();
    EXPECT_FALSE(licenses.is_open());
    EXPECT_TRUE(about.is_open()) << "one press closes one window";
    EXPECT_TRUE(input.events.empty()) << "the press is taken";
    press_escape();
    EXPECT_FALSE(about.is_open());
    EXPECT_TRUE(input.events.empty());
    press_escape();
    EXPECT_EQ(input.events.size(), 1u) << "with neither open the press stays for the rest of the frame";

    input.events.clear();
    about.open();
    f.app.windows.find<CommandPalette>().open();
    press_escape();
    EXPECT_TRUE(about.is_open()) << "the palette takes the keyboard";
    EXPECT_EQ(input.events.size(), 1u);
}

}  // namespace
}  // namespace quorvel
