// The about box and the licence window: opened by their commands, showing the build's version
// and the libraries' licence texts (only the lines in view drawn), closed by Escape.
#include "app/side/about_window.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "support/draw_window.h"
#include "support/headless_ui.h"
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

}  // namespace
}  // namespace quorvel
