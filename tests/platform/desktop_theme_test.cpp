// The desktop's light or dark preference read from a stand-in of the settings portal on a
// private session bus: the first answer from a current portal (ReadOne) and from an older one
// (Read, a variant in a variant), the changes it announces, the announcements of other settings
// that are not ours, a slow portal that holds nobody, a portal that comes later, and no bus.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/desktop_theme.h"
#include "support/scratch_dir.h"
#include "support/session_bus.h"
#include "support/wait.h"

namespace quorvel {
namespace {

using platform::ColourScheme;
using platform::ColourSchemeWatch;

// A private session bus named by DBUS_SESSION_BUS_ADDRESS, with a portal on it when asked.
struct PortalBus {
    test::ScratchDir dir{"desktop-theme"};
    std::string error;
    std::unique_ptr<test::SessionBus> bus = test::SessionBus::start(dir.path(), error);
    std::unique_ptr<test::SettingsPortal> portal;
    explicit PortalBus(std::optional<test::SettingsPortal::Options> options) {
        if (!bus) return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        if (options) portal = test::SettingsPortal::start(bus->address(), *options, error);
    }
    bool ready(bool with_portal) const { return bus && (!with_portal || portal); }
};

TEST(DesktopTheme, TheFirstAnswerOfCurrentAndOlderPortals) {
    struct Case {
        const char* what;
        std::uint32_t value;
        bool read_one;
        ColourScheme expected;
    };
    const Case cases[] = {
        {"dark, asked with ReadOne", 1, true, ColourScheme::Dark},
        {"light, asked with ReadOne", 2, true, ColourScheme::Light},
        {"no preference", 0, true, ColourScheme::NoPreference},
        {"a value not known yet counts as no preference", 7, true, ColourScheme::NoPreference},
        {"dark from an older portal that knows only Read", 1, false, ColourScheme::Dark},
        {"light from an older portal", 2, false, ColourScheme::Light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PortalBus session(test::SettingsPortal::Options{c.value, c.read_one});
        ASSERT_TRUE(session.ready(true)) << session.error;
        std::atomic<int> changes{0};
        const auto watch = ColourSchemeWatch::start([&] { ++changes; });
        ASSERT_TRUE(test::wait_until([&] { return watch->scheme().has_value(); }));
        EXPECT_EQ(watch->scheme(), c.expected);
        EXPECT_EQ(changes.load(), 1);
        EXPECT_EQ(session.portal->reads(), 1);
    }
}

TEST(DesktopTheme, FollowsTheChangesOfItsSettingOnly) {
    PortalBus session(test::SettingsPortal::Options{2});
    ASSERT_TRUE(session.ready(true)) << session.error;
    std::atomic<int> changes{0};
    const auto watch = ColourSchemeWatch::start([&] { ++changes; });
    ASSERT_TRUE(test::wait_until([&] { return watch->scheme() == ColourScheme::Light; }));

    session.portal->set_colour_scheme(1);
    ASSERT_TRUE(test::wait_until([&] { return watch->scheme() == ColourScheme::Dark; }));
    EXPECT_EQ(changes.load(), 2);
    // Other settings, and the same key of another namespace, are not the appearance's scheme.
    session.portal->change_other("org.freedesktop.appearance", "accent-color", 2);
    session.portal->change_other("org.gnome.desktop.interface", "color-scheme", 2);
    // A value announced again is no change.
    session.portal->set_colour_scheme(1);
    session.portal->set_colour_scheme(0);
    ASSERT_TRUE(test::wait_until([&] { return watch->scheme() == ColourScheme::NoPreference; }));
    EXPECT_EQ(changes.load(), 3);
    EXPECT_EQ(session.portal->reads(), 1) << "changes come from the signal, not from asking again";
}

TEST(DesktopTheme, ASlowPortalHoldsNobody) {
    PortalBus session(test::SettingsPortal::Options{1, true, std::chrono::milliseconds(1500)});
    ASSERT_TRUE(session.ready(true)) << session.error;
    const auto watch = ColourSchemeWatch::start({});
    EXPECT_EQ(watch->scheme(), std::nullopt) << "nothing known while the portal thinks";
    EXPECT_FALSE(watch->settled());
    EXPECT_TRUE(test::wait_until([&] { return watch->scheme() == ColourScheme::Dark; }));
    EXPECT_TRUE(watch->settled());
}

TEST(DesktopTheme, WithoutAPortalTheWatchListensAndWithoutABusItKnowsNothing) {
    {
        PortalBus session(std::nullopt);
        ASSERT_TRUE(session.ready(false)) << session.error;
        std::atomic<int> changes{0};
        const auto watch = ColourSchemeWatch::start([&] { ++changes; });
        // Nobody owns the portal's name: the first read is over at once, with nothing known.
        ASSERT_TRUE(test::wait_until([&] { return watch->settled(); }));
        EXPECT_EQ(watch->scheme(), std::nullopt);
        EXPECT_EQ(changes.load(), 1) << "the frame is told that no answer will come";
        // A portal that comes later is heard from its first announcement.
        session.portal = test::SettingsPortal::start(session.bus->address(), {}, session.error);
        ASSERT_TRUE(session.portal) << session.error;
        session.portal->set_colour_scheme(1);
        EXPECT_TRUE(test::wait_until([&] { return watch->scheme() == ColourScheme::Dark; }));
    }
    test::ScratchDir dir("desktop-theme");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);
    const auto watch = ColourSchemeWatch::start({});
    EXPECT_TRUE(test::wait_until([&] { return watch->settled(); }));
    EXPECT_EQ(watch->scheme(), std::nullopt);
}

}  // namespace
}  // namespace quorvel
