// "System theme": the theme is the desktop's dark or light preference, light when it states none
// or no desktop answers, and the frame's theme step follows a change the desktop announces
// (a stand-in of the settings portal on a private session bus) without any input.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "app/app.h"
#include "app/commands/dispatcher.h"
#include "app/appearance/theme_step.h"
#include "app/appearance/view_commands.h"
#include "support/scratch_dir.h"
#include "support/session_bus.h"
#include "support/wait.h"

namespace quorvel {
namespace {

using platform::ColourScheme;

TEST(SystemTheme, TheDesktopsPreferenceOrLight) {
    struct Case {
        std::optional<ColourScheme> scheme;
        UiTheme theme;
    };
    const Case cases[] = {
        {ColourScheme::Dark, UiTheme::Dark},
        {ColourScheme::Light, UiTheme::Light},
        {ColourScheme::NoPreference, UiTheme::Light},
        {std::nullopt, UiTheme::Light},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(theme_for_system(c.scheme), c.theme) << int(c.scheme.value_or(ColourScheme(9)));
        App app{RepaintNotifier{}};
        app.settings.theme = std::uint8_t(UiTheme::HighContrastDark);
        follow_system_theme(app, nullptr, c.scheme);
        EXPECT_EQ(app.settings.theme, std::uint8_t(UiTheme::HighContrastDark)) << "a chosen theme stays";
        app.settings.theme_follows_system = true;
        follow_system_theme(app, nullptr, c.scheme);
        EXPECT_EQ(app.settings.theme, std::uint8_t(c.theme));
    }
}

TEST(SystemTheme, TheCommandAndTheFrameFollowTheDesktop) {
    test::ScratchDir dir("system-theme");
    std::string error;
    const auto bus = test::SessionBus::start(dir.path(), error);
    ASSERT_TRUE(bus) << error;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
    const auto portal = test::SettingsPortal::start(bus->address(), {1}, error);
    ASSERT_TRUE(portal) << error;

    std::atomic<int> wakes{0};
    auto app = std::make_shared<App>(RepaintNotifier([&] { ++wakes; }));
    app->settings.theme = std::uint8_t(UiTheme::Light);
    FrameContext ctx;
    const auto frame = [&] { follow_system_theme_step(*app, ctx); };
    frame();
    EXPECT_EQ(app->settings.theme, std::uint8_t(UiTheme::Light)) << "a chosen theme is not the desktop's";

    // Before the desktop has answered, the command gives light; the answer then wakes the frame.
    CommandContext context{*app};
    ASSERT_EQ(execute_command(context, Command(cmd::kSystemTheme)), CommandOutcome::Ran);
    EXPECT_TRUE(app->settings.theme_follows_system);
    frame();  // starts the watch
    ASSERT_TRUE(test::wait_until([&] { return wakes.load() >= 1; }));
    frame();
    EXPECT_EQ(app->settings.theme, std::uint8_t(UiTheme::Dark));
    EXPECT_TRUE(command_checked(*app, Command(cmd::kDarkTheme)));

    // The desktop turns light: the frame is woken and follows.
    portal->set_colour_scheme(2);
    ASSERT_TRUE(test::wait_until([&] { return wakes.load() >= 2; }));
    frame();
    EXPECT_EQ(app->settings.theme, std::uint8_t(UiTheme::Light));
    // A theme chosen by hand ends the following.
    ASSERT_EQ(execute_command(context, cmd::theme(UiTheme::HighContrastDark)), CommandOutcome::Ran);
    portal->set_colour_scheme(1);
    ASSERT_TRUE(test::wait_until([&] { return wakes.load() >= 3; }));
    frame();
    EXPECT_EQ(app->settings.theme, std::uint8_t(UiTheme::HighContrastDark));
}

}  // namespace
}  // namespace quorvel
